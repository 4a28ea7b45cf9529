// The back buffer as a render target: the "BackBuffer" target whose attachments are the window's
// own colour and depth buffers, its size, its clear mask, resizing and release.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/context/OGL/ImmediateRenderContext_OGL.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "heap/Assert.h"

#include <GL/glew.h>

#include <algorithm>

namespace kor::render {
namespace {

// Sizes the window buffers on the owning thread (the render thread reads them between commands).
struct InitialiseBackBufferTask {
    const std::int32_t* width;
    const std::int32_t* height;

    void operator()(RenderContext& context) const { context.GetGL().SetBackBufferSize(*width, *height); }
};

// The window buffers carry the size only while they stand for the window: a buffer with a GL
// object of its own keeps the size it was made with.
bool StandsForWindow(const BackBufferTexture_OGL& texture)
{
    return texture.GetGLName() == 0 || texture.GetGLName() == BackBufferTexture_OGL::kWindowBufferName;
}

}  // namespace

// ---- the back-buffer target --------------------------------------------------------------------

void RenderTarget_OGL::AttachWindowBuffers(Texture_OGL* colour, Texture_OGL* depth)
{
    m_name = "BackBuffer";
    m_flags.store(RenderTargetFlag_KeepContents | RenderTargetFlag_Pooled | RenderTargetFlag_BackBuffer);
    m_colourTextures.clear();
    if (colour)
        m_colourTextures.push_back(colour);
    m_colourTexturesRT = m_colourTextures;
    m_depthStencilTexture = depth;
    m_depthStencilTextureRT = depth;
}

void ImmediateRenderContext_OGL::CreateBackBuffer()
{
    m_driver->BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    m_windowColour.InitFromWindow(GL_BACK);
    if (m_settings.depthBits != 0)
        m_windowDepth.InitFromWindow(GL_DEPTH);
    kor::shared_ptr<RenderTarget_OGL> target = kor::MakeShared<RenderTarget_OGL>();
    KOR_ASSERT(target, "the back buffer target could not be made");
    target->AttachWindowBuffers(&m_windowColour, m_settings.depthBits != 0 ? &m_windowDepth : nullptr);
    m_backBuffer = std::move(target);
    m_hasBackBuffer.store(true);
}

void ImmediateRenderContext_OGL::ReleaseBackBuffer()
{
    m_windowColour.ReleaseGLObjects();
    m_windowDepth.ReleaseGLObjects();
    if (m_hasBackBuffer.exchange(false)) {
        // The target owns no framebuffer and no attachment: dropping it deletes nothing in GL.
        m_backBuffer = {};
    }
}

RenderTarget_OGL* ImmediateRenderContext_OGL::GetBackBuffer() const
{
    return m_hasBackBuffer.load() ? m_backBuffer.Get() : nullptr;
}

std::int32_t ImmediateRenderContext_OGL::GetBackBufferWidth() const
{
    RenderTarget_OGL* target = GetBackBuffer();
    if (!target)
        return 0;
    target->RetainForFrame();
    return m_windowColour.GetDesc().width != 0 ? m_windowColour.GetDesc().width : m_windowDepth.GetDesc().width;
}

std::int32_t ImmediateRenderContext_OGL::GetBackBufferHeight() const
{
    RenderTarget_OGL* target = GetBackBuffer();
    if (!target)
        return 0;
    target->RetainForFrame();
    return m_windowColour.GetDesc().height != 0 ? m_windowColour.GetDesc().height : m_windowDepth.GetDesc().height;
}

void ImmediateRenderContext_OGL::SetBackBufferSize(std::int32_t width, std::int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (m_settings.colourBits != 0 && StandsForWindow(m_windowColour)) {
        m_windowColour.m_desc.width = width;
        m_windowColour.m_desc.height = height;
    }
    if (m_settings.depthBits != 0 && StandsForWindow(m_windowDepth)) {
        m_windowDepth.m_desc.width = width;
        m_windowDepth.m_desc.height = height;
    }
}

std::uint32_t ImmediateRenderContext_OGL::GetBackBufferClearMask() const
{
    RenderTarget_OGL* target = GetBackBuffer();
    return target ? target->GetClearMask() : 0;
}

// ---- the render context's back buffer ----------------------------------------------------------

bool RenderContext::InitialiseBackBuffer(const RenderContextSettings& settings)
{
    const kor::shared_ptr<GLSurface>& surface = settings.window;
    const GLDrawableSize size = surface ? surface->GetDrawableSize() : GLDrawableSize{};
    const std::int32_t width = size.width;
    const std::int32_t height = size.height;
    WaitIdle(InitialiseBackBufferTask{&width, &height}, true);
    return true;
}

void RenderContext::ResizeBackBuffer(bool force)
{
    // The drawable is asked and the window buffers resized on the owning thread, between two
    // commands: what was recorded before the resize still draws at the size it was recorded for.
    // A context whose GL context was never made has no window buffers to size.
    if (!m_deferred && !m_gl.GetHandle())
        return;
    bool changed = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    WaitIdle([force, &changed, &width, &height](RenderContext& context) {
        ImmediateRenderContext_OGL& gl = context.m_gl;
        width = gl.GetBackBufferWidth();
        height = gl.GetBackBufferHeight();
        if (!force) {
            const kor::shared_ptr<GLSurface>& surface = gl.GetSurface();
            const GLDrawableSize size = surface ? surface->GetDrawableSize() : GLDrawableSize{};
            if (size.width == width && size.height == height)
                return;
            width = size.width;
            height = size.height;
        }
        InitialiseBackBufferTask{&width, &height}(context);
        changed = true;
    });
    if (!changed)
        return;
    if (width != 0 && height != 0) {
        if (RenderDevice* device = RenderDevice::Get())
            device->NotifyBackBufferResized(DeviceRect{0, 0, width, height});
    }
    if (RenderTarget_OGL* backBuffer = m_gl.GetBackBuffer())
        BindRenderTarget(backBuffer);
}

}  // namespace kor::render
