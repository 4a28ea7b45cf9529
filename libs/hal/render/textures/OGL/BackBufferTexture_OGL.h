#pragma once

#include "hal/render/TextureFormat.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <cstdint>

namespace kor::render {

class GLDriver;

// One buffer of the window's own framebuffer (its colour or its depth buffer) described as a
// texture, so that the back buffer can be a render target with texture attachments. It owns no GL
// texture: its name is a placeholder while it stands for the window's buffer, or a renderbuffer
// name given to it. Owning thread of the context only. A texture of target GL_RENDERBUFFER, so
// that the back-buffer render target carries it as an attachment.
class BackBufferTexture_OGL : public Texture_OGL {
public:
    static constexpr std::uint32_t kWindowBufferName = 0xFFFFFFFF;

    // The driver must outlive the object.
    explicit BackBufferTexture_OGL(GLDriver& driver);
    ~BackBufferTexture_OGL() override;
    BackBufferTexture_OGL(const BackBufferTexture_OGL&) = delete;
    BackBufferTexture_OGL& operator=(const BackBufferTexture_OGL&) = delete;

    // Describes the window buffer GL_BACK or GL_DEPTH: placeholder name, fresh description with
    // the detected format, write-only access, untracked.
    void InitFromWindow(std::uint32_t attachment);
    // Deletes a renderbuffer it was given (with a new identity); the placeholder stays.
    void ReleaseGLObjects() override;
    // A window placeholder, or a renderbuffer GL still knows.
    bool IsValid() const override;

    // The format code of the window buffer GL_BACK or GL_DEPTH of the bound draw framebuffer;
    // TextureFormat_None when it is not recognised.
    static std::int32_t DetectWindowFormat(GLDriver& driver, std::uint32_t attachment);

    // The placeholder or renderbuffer name is set from outside (tests, renderbuffer hand-over).
    using Texture_OGL::m_glName;

private:
    GLDriver& m_driver;
};

// The block-compressed upload tests the capability probe runs. Each consumes the GL errors it
// raises and leaves GL_TEXTURE_2D unbound.
// True when one-block DXT1 and DXT5 uploads work; srgb is cleared when their sRGB forms fail.
bool TestS3TCSupport(GLDriver& driver, bool& srgb);
// True when ETC2 RGBA8 uploads and one-block sub-image uploads work; srgb is cleared when the
// sRGB form fails, subImageQuirk set when a one-block sub-image needs 32 bytes.
bool TestETC2Support(GLDriver& driver, bool& srgb, bool& subImageQuirk);

}  // namespace kor::render
