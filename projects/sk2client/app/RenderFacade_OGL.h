#pragma once

#include "core/SharedPtr.h"
#include "sk2client/app/RenderFacade.h"

#include <functional>
#include <memory>

namespace kor::hal {
class RenderView;
}

namespace kor::render {

class GLSurface;

// The application's render device on the process's OpenGL device (RenderDevice): the main
// context draws into the window's render view. Main thread unless said otherwise.
class RenderFacade_OGL final : public RenderFacade {
public:
    // Finds the render view behind AppContextSettings::window (null when it is not a real view).
    using ViewLookup = std::function<kor::shared_ptr<hal::RenderView>(const void* view)>;

    // pump runs while the main thread waits for worker threads (the application's main-thread
    // tasks); it may be empty. stepLog hears of each finished step of the device's context
    // creation; it may be empty.
    RenderFacade_OGL(ViewLookup lookup, std::function<void()> pump, std::function<void(const char*)> stepLog = {});
    // Shuts the device down when Shutdown was not called.
    ~RenderFacade_OGL() override;

    // Creates the device (with the system's facts) and its main context on the view's surface;
    // false without a view or when the device cannot make the context (the device is gone then).
    bool CreateContext(const AppContextSettings& settings) override;
    void CreatePendingWorkerContexts() override;
    bool IsContextUsable() const override;
    bool IsContextWindow(const void* view) const override;
    // Any thread: act on the calling thread's current context, when it has one.
    void LockContext() override;
    void ReleaseContext() override;
    void BindBackBuffer() override;
    void ResizeBackBuffer() override;
    bool BeginFrame() override;
    void EndFrame() override;
    void Present() override;
    void NotifyFramePresented() override;
    void SetSwapInterval(std::int32_t interval) override;
    std::int32_t GetSwapInterval() const override { return m_swapInterval; }
    RenderThreadFrameStats* GetRenderThreadStats() override { return m_renderStats.get(); }
    void Shutdown() override;

private:
    ViewLookup m_lookup;
    std::function<void()> m_pump;
    std::function<void(const char*)> m_stepLog;
    const void* m_view = nullptr;
    kor::shared_ptr<GLSurface> m_surface;
    bool m_ownsDevice = false;
    std::int32_t m_swapInterval = -1;
    // Fed by the render thread of a deferred main context.
    std::unique_ptr<RenderThreadFrameStats> m_renderStats;
};

}  // namespace kor::render
