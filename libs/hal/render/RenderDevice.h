#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/GLDriver.h"
#include "hal/render/RenderContextSettings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace kor::render {

class RenderContext;
class ImmediateRenderContext_OGL;

// Machine facts the memory estimate and the driver rules use. The application fills them from its
// system information before the device probes; the defaults read the physical memory only.
struct DeviceSystemInfo {
    std::uint32_t physicalMemoryMB = 0;
    std::uint32_t dedicatedVideoMemoryMB = 0;
    std::int32_t driverYear = 0;  // year of the display driver's date; 0 when unknown
};

// The one OpenGL device of the process: owns the main render context, remembers each thread's
// current context, holds the capability record, keeps the resource registries, listeners and
// worker hooks, gives worker threads shared contexts and estimates memory. Reached through Get().
class RenderDevice {
public:
    static constexpr int kResourceKinds = 4;
    // A GL job: called with the calling thread's current context (null when it has none).
    using ResourceTask = std::function<void(RenderContext*)>;

    // Main thread. Builds the device and makes it the global one; a previous device is shut down
    // and deleted first. A null driver takes the system one.
    static RenderDevice* Create(kor::shared_ptr<GLDriver> driver = {});
    // Main thread. Shuts the global device down and deletes it; none is fine.
    static void Destroy();
    // The global device, or null. Any thread.
    static RenderDevice* Get();

    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Before CreateContext. Machine facts for the memory estimate and the driver-date rules.
    void SetSystemInfo(const DeviceSystemInfo& info) { m_systemInfo = info; }
    // Before CreateContext. The override bits (low six kept); they force capabilities off.
    void SetCapOverrides(std::uint8_t overrides) { deviceCaps.m_overrides = overrides & kDeviceCapOverrideMask; }
    // Run while the main thread waits for worker threads (the application's main-thread tasks).
    void SetMainThreadPump(std::function<void()> pump) { m_mainThreadPump = std::move(pump); }
    // Told of each finished step of context creation by name (the application times its start-up
    // with it); may be empty.
    void SetStepLog(std::function<void(const char*)> log) { m_stepLog = std::move(log); }

    // Main thread. Creates the main context for the settings' drawable on the calling thread,
    // probes the capabilities on the first one, and gives worker threads contexts when allowed.
    // False when the context or its back buffer cannot be set up.
    bool CreateContext(const RenderContextSettings& settings);
    // Main thread. A shared context for every thread of the default pool; true when all succeeded
    // and every worker hook agreed.
    bool CreateWorkerContexts();
    // Before CreateContext. When set, CreateContext leaves the pool's and the worker hooks'
    // contexts to CreatePendingWorkerContexts, so that the start need not wait for them (a deferred
    // main context's recording thread still gets its own at once); until then GL jobs run where
    // they would without worker contexts.
    void SetWorkerContextsLater(bool later) { m_workerContextsLater = later; }
    // Main thread, outside a frame. Makes the contexts CreateContext left for later, once; true
    // when none were left or all succeeded and every worker hook agreed.
    bool CreatePendingWorkerContexts();
    // A shared context of the main one for the calling thread; true when usable.
    bool CreateThreadContext();
    // Drops the calling thread's own context.
    void ReleaseThreadContext();

    // Runs task with a GL context: from the main or render thread with multithreaded buffer
    // management (and worker contexts), on a pool thread, and the future completes once it ran;
    // otherwise at once here, and the future is complete on return.
    std::future<void> RunResourceTask(ResourceTask task);

    // Listeners: told once per presented frame, latest added first. Null is ignored; adding twice
    // lists once. Any thread.
    void AddListener(DeviceListener* listener);
    void RemoveListener(DeviceListener* listener);
    // Main thread, once per presented frame while the main context is usable.
    void NotifyFramePresented();

    // Registries by resource kind. Null is ignored; registering twice lists once. Any thread.
    void RegisterResource(DeviceResource* resource);
    // Removes the resource; while ReleaseAllResources walks, only notes it for removal after the walk.
    void UnregisterResource(DeviceResource* resource);
    bool IsRegistered(const DeviceResource* resource) const;
    // Flushes the contexts, marks the main context lost, asks every registered resource (kinds 0-3,
    // in registration order) to release its GL objects, then removes those that unregistered meanwhile.
    void ReleaseAllResources();
    // Tells every registered resource of the back buffer's new size.
    void NotifyBackBufferResized(const DeviceRect& rect);

    // Main thread. Worker hooks, kept sorted by address; adding twice lists once.
    void AddWorkerHook(DeviceWorkerHook* hook);
    void RemoveWorkerHook(DeviceWorkerHook* hook);

    // Fills the memory estimate from the system facts and the driver's memory queries.
    void EstimateMemory();

    // Probing (owning thread of the first context). Fills the strings, the vendor and deviceCaps,
    // then the memory estimate; onCapsReady gets the finished limits and must be callable.
    void ProbeCapabilities(ImmediateRenderContext_OGL& context,
                           const std::function<void(const DeviceCaps&)>& onCapsReady);
    void ProbeLimits(GpuVendor vendor, const std::string& renderer, std::int32_t glMajor, std::int32_t glMinor,
                     bool legacyContext, const std::function<void(const DeviceCaps&)>& onCapsReady);
    void CheckFeatureSupport(GpuVendor vendor, std::int32_t glMajor, std::int32_t glMinor, bool legacyContext);
    void ProbeRenderTargetFormats(GpuVendor vendor, const std::string& renderer);
    // Whether GL (or, failing that, the platform) announces the extension, asked the way a
    // context of that GL major version lists them.
    bool HasExtension(const char* name, std::int32_t glMajor);

    // Sets the maximum anisotropy of the anisotropic samplers of the render state library.
    void SetAnisotropy(float level);

    // Thread tests. The calling thread owns the main context: it may call GL now.
    static bool IsRenderThread();
    // The main context is deferred and the calling thread does not own it: it must record instead.
    static bool IsDeferredCaller();

    // The main context, or null.
    RenderContext* GetContext() const { return m_context.load(std::memory_order_acquire); }
    // The calling thread's current context, or null.
    RenderContext* GetCurrentContext() const;
    void SetCurrentContext(RenderContext* context);
    GLDriver& GetDriver() const { return *m_driver; }
    const kor::shared_ptr<GLDriver>& GetDriverHandle() const { return m_driver; }
    bool IsReleasingResources() const { return m_releasingResources.load(); }

    // Programs
    // Whether the default pool's threads hold shared contexts (builds may run there). Any thread.
    bool HasWorkerContexts() const { return m_workerContextsReady.load(); }
    // Main thread, while it waits for another thread: runs the main-thread pump. False when none is set.
    bool RunMainThreadPump()
    {
        if (!m_mainThreadPump)
            return false;
        m_mainThreadPump();
        return true;
    }

    std::string m_renderer;
    std::string m_vendorName = "Other";
    std::string m_version;
    GpuVendor m_vendor = GpuVendor::Unknown;
    DeviceCaps deviceCaps;
    // Texture quality level from the preferences; below 1, new sprite pages are capped at 2048.
    std::int32_t m_textureQualityLevel = 1;

    std::uint32_t m_systemMemoryMB = 0;
    std::uint32_t m_availableSystemMemoryMB = 0;
    std::int32_t m_systemMemoryTier = 1;
    std::uint32_t m_totalVideoMemoryMB = 0;
    std::uint32_t m_videoMemoryMB = 0;
    std::int32_t m_videoMemoryTier = 1;
    bool m_lowVideoMemory = false;

private:
    explicit RenderDevice(kor::shared_ptr<GLDriver> driver);
    ~RenderDevice();
    void Shutdown();
    void SetThreadContext(RenderContext* context);
    // With the main context released: the calling thread's own context when the main one is
    // deferred (callingThread), then the pool's and the worker hooks' contexts (poolThreads).
    bool MakeWorkerContexts(bool callingThread, bool poolThreads);

    struct Registry {
        std::unordered_set<DeviceResource*> set;
        std::vector<DeviceResource*> order;
    };

    kor::shared_ptr<GLDriver> m_driver;
    DeviceSystemInfo m_systemInfo;
    std::function<void()> m_mainThreadPump;
    std::function<void(const char*)> m_stepLog;

    std::atomic<RenderContext*> m_context{nullptr};
    // Worker threads received their own contexts (the pool may run GL jobs).
    std::atomic<bool> m_workerContextsReady{false};
    // Worker contexts were handed out (the pool threads hold contexts to release).
    std::atomic<bool> m_workerContextsCreated{false};
    bool m_workerContextsLater = false;
    // CreateContext left the pool's contexts for CreatePendingWorkerContexts.
    bool m_workerContextsPending = false;

    Registry m_registries[kResourceKinds];
    mutable std::mutex m_registryMutex;
    std::unordered_set<DeviceResource*> m_deferredUnregister;
    std::mutex m_deferredUnregisterMutex;
    std::atomic<bool> m_releasingResources{false};

    std::vector<DeviceListener*> m_listeners;
    std::vector<DeviceListener*> m_listenerWalk;
    std::recursive_mutex m_listenerMutex;
    bool m_notifyingListeners = false;

    std::vector<DeviceWorkerHook*> m_workerHooks;
};

}  // namespace kor::render
