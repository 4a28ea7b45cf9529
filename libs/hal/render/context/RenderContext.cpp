#include "hal/render/RenderContext.h"

#include "hal/render/RenderDevice.h"
#include "heap/ThreadId.h"

namespace kor::render {
namespace {

constexpr float kClearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

RenderContext::RenderContext() { kind = 1; }

RenderContext::~RenderContext()
{
    m_gl.SetLost(true);
    m_gl.DeleteContext();
}

void RenderContext::ReleaseDeviceObjects()
{
    // Nothing to release on a context whose GL context was never made.
    if (!m_gl.GetHandle())
        return;
    WaitIdle([](RenderContext& context) { context.m_gl.ReleaseDefaults(); });
}

bool RenderContext::IsOwnerThread(const RenderContext& context)
{
    return hal::GetCurrentThreadId() == context.GetOwnerThread();
}

bool RenderContext::Start(const RenderContextSettings& settings)
{
    if (settings.deferred)
        return false;
    if (RenderDevice* device = RenderDevice::Get())
        device->SetCurrentContext(this);
    return m_gl.CreateForWindow(settings) && InitialiseBackBuffer(settings);
}

bool RenderContext::InitialiseBackBuffer(const RenderContextSettings& settings)
{
    const kor::shared_ptr<GLSurface>& surface = m_gl.GetSurface() ? m_gl.GetSurface() : settings.window;
    const GLDrawableSize size = surface ? surface->GetDrawableSize() : GLDrawableSize{};
    WaitIdle([size](RenderContext& context) { context.m_gl.SetBackBufferSize(size.width, size.height); });
    return true;
}

bool RenderContext::BeginFrame(bool force)
{
    if (!force && IsLost())
        return false;
    m_gl.RunFrameStatistics();
    m_frameOpen = true;
    m_gl.ClearBackBuffer(kClearColour, 1.0f, 0, m_gl.GetBackBufferClearMask());
    // A lost context has nothing to show.
    m_framePending = !IsLost();
    return true;
}

void RenderContext::EndFrame(const std::function<void()>& completion)
{
    m_frameOpen = false;
    m_gl.BindBackBuffer();
    if (completion)
        completion();
}

void RenderContext::Present()
{
    // Only a frame that was begun since the last present is shown: presenting otherwise would show
    // a buffer nobody drew (or swap a context that is gone).
    if (!m_framePending)
        return;
    m_framePending = false;
    if (IsLost())
        return;
    m_gl.SwapBuffers();
}

void RenderContext::WaitIdle(const std::function<void(RenderContext&)>& task)
{
    m_gl.Lock();
    task(*this);
    m_gl.Unlock();
}

void RenderContext::Flush()
{
    if (!m_gl.GetHandle())
        return;
    if (!m_gl.GetSettings().sharedContext) {
        if (!m_frameOpen)
            BeginFrame(true);
        EndFrame();
        // What a flush ran is never presented.
        m_framePending = false;
    }
    WaitIdle([](RenderContext& context) { context.m_gl.GetDriver().Finish(); });
}

void RenderContext::ResizeBackBuffer(bool force)
{
    std::int32_t width = m_gl.GetBackBufferWidth();
    std::int32_t height = m_gl.GetBackBufferHeight();
    if (!force) {
        const kor::shared_ptr<GLSurface>& surface = m_gl.GetSurface();
        const GLDrawableSize size = surface ? surface->GetDrawableSize() : GLDrawableSize{};
        if (size.width == width && size.height == height)
            return;
        width = size.width;
        height = size.height;
    }
    m_gl.SetBackBufferSize(width, height);
    if (width != 0 && height != 0) {
        if (RenderDevice* device = RenderDevice::Get())
            device->NotifyBackBufferResized(DeviceRect{0, 0, width, height});
    }
    if (m_gl.HasBackBuffer())
        BindBackBuffer();
}

void RenderContext::BindBackBuffer() { m_gl.BindDefaultFramebuffer(); }

bool RenderContext::SetWindow(const kor::shared_ptr<GLSurface>& window) { return m_gl.InitialiseDeviceContext(window); }

}  // namespace kor::render
