// Frame fences, the render thread's frame timing and its teardown gate.
#include "hal/render/RenderContext.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/context/DeferredFrames.h"

#include <chrono>

namespace kor::render {
namespace {

std::uint64_t NowNs()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

RenderContext::FrameTimes RenderContext::GetFrameTimes()
{
    std::lock_guard<std::mutex> lock(m_frameTimesMutex);
    return m_frameTimes;
}

void RenderContext::RecordFrameStart()
{
    const std::uint64_t now = NowNs();
    std::lock_guard<std::mutex> lock(m_frameTimesMutex);
    FrameTimes& t = m_frameTimes;
    // A stamp of 0 means no frame has started or ended yet, so that interval is reported as 0
    // instead of the whole clock reading.
    t.sinceStartNs = t.startNs ? now - t.startNs : 0;
    t.sinceEndNs = t.endNs ? now - t.endNs : 0;
    t.startNs = now;
}

void RenderContext::RecordFrameEnd()
{
    const std::uint64_t now = NowNs();
    FrameTimes times;
    {
        std::lock_guard<std::mutex> lock(m_frameTimesMutex);
        FrameTimes& t = m_frameTimes;
        t.endNs = now;
        t.durationNs = t.startNs ? now - t.startNs : 0;
        ++t.frames;
        // The listener gets this copy after m_frameTimesMutex is released, so it may call
        // GetFrameTimes without deadlocking.
        times = t;
    }
    std::lock_guard<std::mutex> lock(m_frameListenerMutex);
    // The listener runs under m_frameListenerMutex, so it must not call SetFrameTimesListener.
    // Once that method returns on another thread, the replaced listener is no longer running.
    if (m_frameListener)
        m_frameListener(times);
}

void RenderContext::SetFrameTimesListener(FrameTimesListener listener)
{
    std::lock_guard<std::mutex> lock(m_frameListenerMutex);
    m_frameListener = std::move(listener);
}

void RenderContext::PlaceFrameFence(DeferredFrame& frame)
{
    frame.m_fence = nullptr;
    RenderDevice* device = RenderDevice::Get();
    RenderContext* own = device ? device->GetCurrentContext() : nullptr;
    // Sync objects are shared only with contexts made to share this one's objects.
    if (!own || own == this || own->IsLost() || !own->GetGL().GetSettings().sharedContext)
        return;
    GLDrawDriver* gl = own->GetState().GetDriver();
    frame.m_fence = gl->FenceSync();
    // Without the flush the fence could stay in this context's command queue, and another context
    // waiting on it might never see it signalled.
    gl->Flush();
}

void RenderContext::AllowTeardown()
{
    std::unique_lock<std::mutex> lock(m_teardownMutex);
    // Returns at once if the render loop has not yet reached WaitForTeardown, or if teardown has
    // already been allowed.
    if (!m_renderLoopFinished || m_teardownAllowed)
        return;
    m_teardownAllowed = true;
    m_teardownChanged.notify_all();
    // The wait releases m_teardownMutex, which lets WaitForTeardown wake, see m_teardownAllowed
    // and go on; this thread resumes once m_renderThreadDone is set.
    m_teardownChanged.wait(lock, [this] { return m_renderThreadDone; });
}

void RenderContext::WaitForTeardown()
{
    std::unique_lock<std::mutex> lock(m_teardownMutex);
    m_renderLoopFinished = true;
    m_teardownChanged.notify_all();
    m_teardownChanged.wait(lock, [this] { return m_teardownAllowed; });
}

}  // namespace kor::render
