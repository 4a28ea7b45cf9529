#pragma once

#include "core/SharedPtr.h"
#include "hal/render/TextureFormat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kor::render {

class RenderContext;
class Texture_OGL;

// Render-target flags.
enum RenderTargetFlag : std::int32_t {
    RenderTargetFlag_KeepContents = 0x01,  // binding never invalidates the attachments
    RenderTargetFlag_Pooled = 0x02,        // a pool keeps it alive: no per-frame retain
    RenderTargetFlag_Caller = 0x04,        // a caller's bit, part of the pool key
    RenderTargetFlag_Synchronous = 0x08,   // created at once and quietly: failures return false
    RenderTargetFlag_BackBuffer = 0x10,    // the window's own framebuffer
};

// At most four colour attachments; a plain value so that commands can carry a copy.
struct AttachmentList {
    static constexpr std::size_t kCapacity = 4;
    Texture_OGL* items[kCapacity] = {};
    std::size_t count = 0;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    Texture_OGL* operator[](std::size_t i) const { return items[i]; }
    Texture_OGL* const* begin() const { return items; }
    Texture_OGL* const* end() const { return items + count; }
    void clear() { count = 0; }
    // False (and unchanged) when full.
    bool push_back(Texture_OGL* texture);
    bool operator==(const AttachmentList& other) const;
};

// The layer's framebuffer object: up to four colour attachments and one depth-stencil attachment.
// Each list exists twice: the recording side, changed at once by the caller, and the render side,
// changed only by commands on the render thread, so commands recorded earlier keep the
// attachments they were recorded with. Made with kor::MakeShared and always held through
// kor::shared_ptr. Operations may be called from any thread unless said.
class RenderTarget_OGL : public kor::EnableSharedFromThis<RenderTarget_OGL> {
public:
    static constexpr std::size_t kMaxColourAttachments = AttachmentList::kCapacity;

    RenderTarget_OGL();
    ~RenderTarget_OGL();
    RenderTarget_OGL(const RenderTarget_OGL&) = delete;
    RenderTarget_OGL& operator=(const RenderTarget_OGL&) = delete;

    // Creates one texture per colour description (of the target's GL target) and a 2-D depth
    // texture when the depth description has a depth format (its attachment byte is set), then
    // the framebuffer. More than four colour descriptions, a texture that cannot be made or an
    // incomplete framebuffer are fatal ("RT Colour %s", "RT Depth %s", "RT Create %s") unless
    // flags has RenderTargetFlag_Synchronous, which waits for the framebuffer and returns false
    // on any failure. Without that flag the framebuffer is made by a command and true returned.
    bool Initialise(const std::string& name, std::uint32_t glTarget, const TextureDesc* colourDescs,
                    std::size_t colourCount, TextureDesc& depthDesc, std::int32_t flags);
    // Render thread (run by Initialise). True when the framebuffer is complete.
    bool CreateFramebuffer(RenderContext& context);

    // Replaces the colour attachments (not owned). False, changing nothing, for more than four.
    bool SetColourTextures(Texture_OGL* const* textures, std::size_t count);
    // Replaces the depth-stencil attachment (not owned; null: none). True.
    bool SetDepthStencilTexture(Texture_OGL* texture);
    // Attaches that face of the cube-map colour attachment 0.
    void SetCubeFace(std::uint32_t face);
    // Attaches that layer of colour attachment 0 (3-D or array textures).
    void SetColourLayer(std::int32_t layer);
    // Detaches and drops every attachment (owned textures are deleted).
    void DetachAll();
    void DetachDepthStencil();
    // Deletes the framebuffer and the owned textures (by a command off the render thread).
    void ReleaseGLObjects();
    // Keeps the target alive until the frame recorded now has run (not on the render thread,
    // not while pooled).
    void RetainForFrame();
    // Render thread: every attachment of the side the caller sees exists, is usable and has a
    // GL name.
    bool IsUsable(RenderContext& context);
    // The GL buffer bits a full clear names (0x4000, 0x100, 0x400).
    std::uint32_t GetClearMask() const;
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }

    // The side of the lists the calling thread sees: the render side on the render thread.
    const AttachmentList& GetColourTextures() const;
    Texture_OGL* GetDepthStencilTexture() const;
    std::int32_t GetFlags() const { return m_flags.load(); }
    void SetFlags(std::int32_t flags) { m_flags.store(flags); }
    std::uint32_t GetFramebuffer() const { return m_framebuffer.load(); }
    std::uint16_t GetCubeFace() const { return m_cubeFace; }
    std::uint64_t GetId() const { return m_id; }

    // ---- back buffer ----
    // Makes this the context's "BackBuffer" target: the window's own framebuffer (flags 0x13, no
    // framebuffer object) with the window's colour buffer and, when given, its depth buffer as
    // attachments on both sides. Owning thread of the context, before the target is shared.
    void AttachWindowBuffers(Texture_OGL* colour, Texture_OGL* depth);
    // ---- end back buffer ----

private:
    void ReleaseOnRenderThread(RenderContext* context);

    std::uint64_t m_id;
    AttachmentList m_colourTextures;
    AttachmentList m_colourTexturesRT;
    AttachmentList m_ownedColourTextures;
    Texture_OGL* m_depthStencilTexture = nullptr;
    Texture_OGL* m_depthStencilTextureRT = nullptr;
    Texture_OGL* m_ownedDepthStencilTexture = nullptr;
    std::atomic<std::int32_t> m_flags{0};
    std::string m_name;
    std::uint16_t m_cubeFace = 0xFFFF;
    std::atomic<std::uint32_t> m_framebuffer{0};
};

// The capability probe's test of a format: whether a quiet 1 x 1 target "CapsTestRT" with one
// attachment of the format (colour, or depth alone for depth formats) can be made complete. GL
// thread of the device's context; leaves nothing behind and drains the GL errors it raised.
bool ProbeRenderTargetFormat(std::int32_t format);

}  // namespace kor::render
