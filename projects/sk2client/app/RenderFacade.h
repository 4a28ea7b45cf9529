#pragma once

#include <cstdint>

namespace kor {
class RenderThreadFrameStats;
}

// The render device and its main context as the application base sees them. The frame loop
// reaches the device only through RenderFacade, so it runs (and is tested) with the null
// implementation until the GL device plugs in its own.
namespace kor::render {

// How the main context is made. The application base fills it and lets the derived application
// adjust it before the context is created.
struct AppContextSettings {
    std::int32_t swapInterval = 0;
    std::int32_t colourBits = 0;
    std::int32_t depthBits = 0;
    std::int32_t stencilBits = 0;
    bool debugContext = false;
    bool legacyContext = false;
    bool sharedContext = false;
    bool deferred = false;
    bool workerContexts = false;
    bool skipDefaultObjects = false;
    bool asyncProgramBinaries = false;
    // Device capabilities forced off (six bits), applied before the context is made.
    std::uint8_t capOverrides = 0;
    // The render view the context presents to (AppWindow::GetRenderView); null without a window.
    const void* window = nullptr;
};

// Main thread unless said otherwise. Failures are results; nothing here throws.
class RenderFacade {
public:
    virtual ~RenderFacade() = default;

    // Creates the device caches and the main context; false when the context cannot be made.
    virtual bool CreateContext(const AppContextSettings& settings) = 0;
    // Main thread, outside a frame, once the start has shown its loading screen: gives the worker
    // threads the contexts CreateContext left for later. Nothing to do by default.
    virtual void CreatePendingWorkerContexts() {}
    // The main context exists and is not lost.
    virtual bool IsContextUsable() const = 0;
    // True when view is the window the main context presents to (never for null).
    virtual bool IsContextWindow(const void* view) const = 0;

    // Locks the calling thread's current context when this thread drives it (an immediate context,
    // or a deferred one owned by this thread) and does nothing otherwise. Every lock is paired with
    // one ReleaseContext on the same thread; locks nest.
    virtual void LockContext() = 0;
    // Undoes one LockContext; a thread that is neither the main nor the render thread also flushes.
    virtual void ReleaseContext() = 0;

    // Binds the back buffer (or no target when the context has none) for the first frame.
    virtual void BindBackBuffer() = 0;
    // Follows the window's size with the back buffer; cheap when nothing changed.
    virtual void ResizeBackBuffer() = 0;
    // Starts recording a frame; false when this frame cannot be drawn (nothing is drawn then).
    virtual bool BeginFrame() = 0;
    // Ends the frame that BeginFrame started.
    virtual void EndFrame() = 0;
    // Shows the back buffer in the context's window.
    virtual void Present() = 0;
    // Tells the device's listeners that a frame was presented (pools age, read-backs count down).
    virtual void NotifyFramePresented() = 0;
    // Vertical sync: 0 off, 1 on (queued for the render thread when the context is deferred);
    // nothing without a context. The last interval asked for is readable.
    virtual void SetSwapInterval(std::int32_t interval) = 0;
    virtual std::int32_t GetSwapInterval() const = 0;
    // The render thread's frame-time history while a deferred main context runs; null otherwise.
    virtual RenderThreadFrameStats* GetRenderThreadStats() { return nullptr; }

    // Releases every device object, stops the render thread, destroys the caches and the main
    // context. Afterwards IsContextUsable is false.
    virtual void Shutdown() = 0;
};

// A device that draws nothing and always succeeds: headless runs and tests. It counts what it
// was asked to do, and tests can make context creation or frames fail and lose the context.
class NullRenderFacade final : public RenderFacade {
public:
    struct Counts {
        std::uint32_t contextsCreated = 0;
        std::uint32_t locks = 0;
        std::uint32_t releases = 0;
        std::uint32_t backBufferBinds = 0;
        std::uint32_t resizes = 0;
        std::uint32_t framesBegun = 0;
        std::uint32_t framesEnded = 0;
        std::uint32_t presents = 0;
        std::uint32_t framesPresented = 0;
        std::uint32_t shutdowns = 0;
        std::uint32_t workerContextRequests = 0;
    };

    bool CreateContext(const AppContextSettings& settings) override;
    bool IsContextUsable() const override { return m_hasContext && !m_lost; }
    bool IsContextWindow(const void* view) const override;
    void LockContext() override;
    void ReleaseContext() override;
    void BindBackBuffer() override { ++m_counts.backBufferBinds; }
    void ResizeBackBuffer() override { ++m_counts.resizes; }
    bool BeginFrame() override;
    void EndFrame() override { ++m_counts.framesEnded; }
    void Present() override { ++m_counts.presents; }
    void NotifyFramePresented() override { ++m_counts.framesPresented; }
    void CreatePendingWorkerContexts() override { ++m_counts.workerContextRequests; }
    void SetSwapInterval(std::int32_t interval) override { m_swapInterval = interval; }
    std::int32_t GetSwapInterval() const override { return m_swapInterval; }
    void Shutdown() override;

    const Counts& GetCounts() const { return m_counts; }
    // Locks held now (LockContext minus ReleaseContext).
    std::int32_t GetLockDepth() const { return m_lockDepth; }
    const AppContextSettings& GetSettings() const { return m_settings; }

    void SetCreateContextResult(bool result) { m_createResult = result; }
    void SetBeginFrameResult(bool result) { m_beginFrameResult = result; }
    void SetContextLost(bool lost) { m_lost = lost; }

private:
    Counts m_counts;
    AppContextSettings m_settings;
    std::int32_t m_lockDepth = 0;
    std::int32_t m_swapInterval = -1;
    bool m_hasContext = false;
    bool m_lost = false;
    bool m_createResult = true;
    bool m_beginFrameResult = true;
};

}  // namespace kor::render
