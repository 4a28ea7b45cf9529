/*
 * Lets the window's own colour or depth buffer stand in for a texture object. Initialising from
 * the window stores a placeholder name and asks GL for the buffer's sizes and encoding to pick a
 * format code; it needs the window's framebuffer bound for drawing. The other methods test for the
 * placeholder before they pass the name to GL, since GL has no object of that name. A real
 * renderbuffer name set from outside goes through the same methods but is checked with GL and
 * deleted on release.
 */
#include "hal/render/textures/OGL/BackBufferTexture_OGL.h"

#include "hal/render/GLDriver.h"
#include "hal/render/GpuObjectId.h"
#include "hal/render/context/OGL/GLErrors_OGL.h"

#include <GL/glew.h>

namespace kor::render {
namespace {

// Bounded: a lost context may keep reporting an error.
std::int32_t GetAttachmentParameter(GLDriver& gl, GLenum attachment, GLenum parameter)
{
    // Starts at 0 so that a query GL rejects without writing a result reads as 0.
    std::int32_t value = 0;
    gl.GetFramebufferAttachmentParameter(GL_DRAW_FRAMEBUFFER, attachment, parameter, &value);
    return value;
}

}  // namespace

BackBufferTexture_OGL::BackBufferTexture_OGL(GLDriver& driver)
    : Texture_OGL(GL_RENDERBUFFER), m_driver(driver)
{
}

BackBufferTexture_OGL::~BackBufferTexture_OGL()
{
    BackBufferTexture_OGL::ReleaseGLObjects();
    // The release leaves the placeholder in place, so it is cleared here before the base class
    // destructor runs and finds it as a name.
    if (m_glName == kWindowBufferName)
        m_glName = 0;
}

void BackBufferTexture_OGL::InitFromWindow(std::uint32_t attachment)
{
    m_glName = kWindowBufferName;
    m_desc = TextureDesc{};
    m_desc.format = DetectWindowFormat(m_driver, attachment);
    // Never sampled, so no sampler state is ever applied to it.
    m_desc.access = GL_WRITE_ONLY;
    m_kind = 3;
}

void BackBufferTexture_OGL::ReleaseGLObjects()
{
    if (m_glName != 0 && m_glName != kWindowBufferName) {
        m_id = NextGpuObjectId();
        // The name is copied and cleared first, so the object no longer refers to the renderbuffer
        // once it is deleted.
        const std::uint32_t renderbuffer = m_glName;
        m_glName = 0;
        if (m_driver.IsRenderbuffer(renderbuffer))
            m_driver.DeleteRenderbuffer(renderbuffer);
    }
    // This also runs for the placeholder, which stays valid but loses its detected format until
    // InitFromWindow is called again.
    m_desc = TextureDesc{};
    m_mipCount = 0;
}

bool BackBufferTexture_OGL::IsValid() const
{
    // Zero and the placeholder are settled without a call; GL is asked about real renderbuffer
    // names only.
    return m_glName != 0 && (m_glName == kWindowBufferName || m_driver.IsRenderbuffer(m_glName));
}

std::int32_t BackBufferTexture_OGL::DetectWindowFormat(GLDriver& gl, std::uint32_t attachment)
{
    // Errors left by earlier calls are cleared, so that the check after the probe below sees the
    // probe's own error.
    DrainErrors(gl);
    // The value is thrown away; this query only shows whether GL answers for the window's buffers.
    GetAttachmentParameter(gl, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE);
    if (gl.GetError() != GL_NO_ERROR) {
        // No queries of the window's own buffers: look at what is attached instead.
        DrainErrors(gl);
        const GLenum slot = attachment == GL_DEPTH ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0;
        const std::int32_t name = GetAttachmentParameter(gl, slot, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
        if (name == 0)
            return TextureFormat_None;
        // This binding is left in place when the function returns.
        gl.BindRenderbuffer(static_cast<std::uint32_t>(name));
        std::int32_t internalFormat = 0;
        gl.GetRenderbufferParameter(GL_RENDERBUFFER_INTERNAL_FORMAT, &internalFormat);
        // The lowest matching code wins: GL_RGBA8 is the storage of two entries, and the scan
        // returns TextureFormat_RGBA8. An internal format still at 0 matches the empty entry and
        // so gives TextureFormat_None.
        for (std::int32_t code = 0; code < TextureFormat_Count; ++code) {
            if (GetStorageFormat(code) == static_cast<std::uint32_t>(internalFormat))
                return code;
        }
        return TextureFormat_None;
    }

    if (attachment == GL_BACK) {
        std::int32_t readFormat = 0;
        gl.GetIntegers(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat, 1);
        const std::int32_t encoding = GetAttachmentParameter(gl, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING);
        const std::int32_t type = GetAttachmentParameter(gl, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE);
        const std::int32_t red = GetAttachmentParameter(gl, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE);
        const std::int32_t green = GetAttachmentParameter(gl, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE);
        const std::int32_t blue = GetAttachmentParameter(gl, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE);
        const std::int32_t alpha = GetAttachmentParameter(gl, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
        // All three colour channels must be 8-bit normalised. An RGB read format ignores alpha, so
        // an RGB window is also described as RGBA8 or SRGB8A8; an RGBA one needs 8 alpha bits too.
        const bool rgb8 = type == GL_UNSIGNED_NORMALIZED && red == 8 && green == 8 && blue == 8;
        bool supported = false;
        if (readFormat == GL_RGB)
            supported = rgb8;
        else if (readFormat == GL_RGBA)
            supported = rgb8 && alpha == 8;
        if (!supported)
            return TextureFormat_None;
        if (encoding == GL_LINEAR)
            return TextureFormat_RGBA8;
        if (encoding == GL_SRGB)
            return TextureFormat_SRGB8A8;
        return TextureFormat_None;
    }

    if (attachment == GL_DEPTH) {
        const std::int32_t depth = GetAttachmentParameter(gl, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE);
        const std::int32_t stencil = GetAttachmentParameter(gl, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE);
        if (depth == 16 && stencil == 0)
            return TextureFormat_D16;
        // 24 depth bits are accepted with any stencil size, and 8 stencil bits select D24S8. The
        // 16- and 32-bit depths are recognised only without stencil, so 32 with 8 gives
        // TextureFormat_None.
        if (depth == 24)
            return stencil == 8 ? TextureFormat_D24S8 : TextureFormat_D24;
        if (depth == 32 && stencil == 0)
            return TextureFormat_D32F;
        return TextureFormat_None;
    }
    return TextureFormat_None;
}

}  // namespace kor::render
