/*
 * Owns the process-wide render device: its main context, the shared contexts of worker threads,
 * and the lists of resources, listeners and hooks that follow its life. Create publishes the
 * device, CreateContext makes the main context, and worker contexts come with it or later. Each
 * thread finds its context through thread-local slots keyed by the device's address. The lists
 * hold plain pointers that are not owned, so the destructors of the listed objects take themselves
 * out through Get. Shutdown must run while Get still returns the device, because that teardown
 * relies on it.
 */
#include "hal/render/RenderDevice.h"

#include "core/Thread.h"
#include "core/ThreadLocalSlots.h"
#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderStateLibrary.h"
#include "heap/Assert.h"
#include "heap/ThreadId.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <thread>

namespace kor::render {
namespace {

// Stored with release and read with acquire, so a thread that sees the pointer also sees the
// constructed device. Null means there is no device, and the destructors below then have nothing
// to leave.
std::atomic<RenderDevice*> s_device{nullptr};

void DeleteRenderContext(void* context) { delete static_cast<RenderContext*>(context); }

// Returns 0 when the system gives no answer. The product is formed in 64 bits because it would
// overflow 32: 4194304 pages of 4096 bytes come to 16384 MB.
std::uint32_t ReadPhysicalMemoryMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) /
                                      (1024u * 1024u));
}

}  // namespace

DeviceResource::~DeviceResource()
{
    if (registered) {
        if (RenderDevice* device = RenderDevice::Get())
            device->UnregisterResource(this);
    }
}

DeviceListener::~DeviceListener()
{
    if (registered) {
        if (RenderDevice* device = RenderDevice::Get())
            device->RemoveListener(this);
    }
}

// A hook carries no registered flag here, so the device is always asked; removing a hook that is
// not listed does nothing.
DeviceWorkerHook::~DeviceWorkerHook()
{
    if (RenderDevice* device = RenderDevice::Get())
        device->RemoveWorkerHook(this);
}

RenderDevice* RenderDevice::Create(kor::shared_ptr<GLDriver> driver)
{
    // An earlier device is torn down first, so pointers to it must not be used after this call.
    Destroy();
    auto* device = new RenderDevice(driver ? std::move(driver) : CreateSystemGLDriver());
    s_device.store(device, std::memory_order_release);
    return device;
}

void RenderDevice::Destroy()
{
    RenderDevice* device = s_device.load(std::memory_order_acquire);
    if (!device)
        return;
    // Shut down while still reachable: the contexts and resources being torn down find the device.
    device->Shutdown();
    s_device.store(nullptr, std::memory_order_release);
    delete device;
}

RenderDevice* RenderDevice::Get() { return s_device.load(std::memory_order_acquire); }

RenderDevice::RenderDevice(kor::shared_ptr<GLDriver> driver) : m_driver(std::move(driver))
{
    m_systemInfo.physicalMemoryMB = ReadPhysicalMemoryMB();
    for (Registry& registry : m_registries)
        registry.order.reserve(16);
    m_listeners.reserve(128);
}

RenderDevice::~RenderDevice() = default;

// Gives the calling thread's own entry, so two threads can get different contexts from the same
// device. The result may be null.
RenderContext* RenderDevice::GetCurrentContext() const
{
    return static_cast<RenderContext*>(hal::ThreadLocalSlots::Get(this));
}

// No deleter is passed: this slot only points at a context, while ownership lies with m_context or
// the thread's second slot.
void RenderDevice::SetCurrentContext(RenderContext* context) { hal::ThreadLocalSlots::Set(this, context, nullptr); }

void RenderDevice::SetThreadContext(RenderContext* context)
{
    // The thread's own context lives in a second slot, deleted with the thread when still there.
    const void* key = reinterpret_cast<const char*>(this) + 1;
    // The address one byte into the device serves purely as a distinct key and is not read
    // through.
    hal::ThreadLocalSlots::Set(key, context, &DeleteRenderContext);
}

// Replaces the main context. When this returns false after a failed creation, the failed context
// stays in m_context and is deleted by the next CreateContext or by Shutdown.
bool RenderDevice::CreateContext(const RenderContextSettings& settings)
{
    const RenderContextSettings requested = settings;
    RenderContextSettings firstPass = settings;
    firstPass.deferred = false;
    // A context that may be replaced by a deferred one is made for its capabilities alone; the
    // context kept makes the rest.
    const bool mayDefer = requested.deferred && requested.workerContexts;
    firstPass.capabilityProbe = mayDefer;

    // Taken out of m_context before deletion, so GetContext no longer hands out the context being
    // destroyed.
    if (RenderContext* previous = m_context.exchange(nullptr)) {
        if (GetCurrentContext() == previous)
            SetCurrentContext(nullptr);
        delete previous;
    }
    auto* context = new RenderContext();
    m_context.store(context, std::memory_order_release);

    // The first context is always immediate: the capabilities it probes decide whether a deferred
    // context may follow.
    SetCurrentContext(context);
    if (!context->GetGL().CreateForWindow(firstPass) || !context->InitialiseBackBuffer(firstPass))
        return false;

    // A deferred main context also needs the recording thread's own shared context for uploads.
    if (mayDefer && deviceCaps.m_deferredRendering) {
        // What the first context made has to be released while that context still exists; only
        // then is it unset, unpublished and deleted.
        ReleaseAllResources();
        context->GetGL().Lock();
        context->GetGL().ReleaseDefaults();
        context->GetGL().Unlock();
        SetCurrentContext(nullptr);
        m_context.store(nullptr, std::memory_order_release);
        delete context;
        context = new RenderContext();
        m_context.store(context, std::memory_order_release);
        if (!context->Start(requested))
            return false;
    } else if (mayDefer) {
        // No deferred context follows after all, so the probed context is the one kept and must be
        // finished here.
        context->GetGL().CompleteProbe();
    }

    if (m_stepLog)
        m_stepLog("main context made");
    // The flag keeps the context from being registered twice and tells Shutdown that there is an
    // entry to remove.
    if (!context->registered) {
        context->kind = 0;
        RegisterResource(context);
        context->registered = true;
    }
    m_workerContextsPending = false;
    if (deviceCaps.m_multiContext && requested.workerContexts) {
        if (!m_workerContextsLater) {
            CreateWorkerContexts();
        } else {
            // The pool threads' contexts wait for CreatePendingWorkerContexts.
            m_workerContextsPending = true;
            // The recording thread uploads through its own context from its first frame on.
            if (context->IsDeferred())
                MakeWorkerContexts(true, false);
        }
    }
    return true;
}

bool RenderDevice::CreateWorkerContexts() { return MakeWorkerContexts(true, true); }

// Returns true when nothing is pending. The flag is cleared before the attempt, so a failed
// attempt is not repeated by calling again. The calling thread is left out because CreateContext
// has already served it.
bool RenderDevice::CreatePendingWorkerContexts()
{
    if (!m_workerContextsPending)
        return true;
    m_workerContextsPending = false;
    return MakeWorkerContexts(false, true);
}

// Makes shared contexts for the calling thread, the pool threads or both. The calling thread gets
// one only if the main context is deferred, and if that fails the pool threads are skipped. The
// main context is bound again at the end on success and on failure alike.
bool RenderDevice::MakeWorkerContexts(bool callingThread, bool poolThreads)
{
    RenderContext* main = GetContext();
    if (!main)
        return false;

    // Sharing needs the main context released while the shared ones are made.
    main->WaitIdle([](RenderContext& context) {
        std::lock_guard<std::mutex> lock(ImmediateRenderContext_OGL::GetContextMutex());
        context.GetGL().GetSurface()->MakeCurrent(nullptr);
    });

    bool result = true;
    if (callingThread && main->IsDeferred() && !CreateThreadContext())
        result = false;

    if (result && poolThreads) {
        ThreadPool* pool = ThreadPool::Instance();
        // Set before the jobs run, whereas m_workerContextsReady is set only if all succeed.
        // Shutdown can thus clean up the workers after a partial failure, while RunResourceTask
        // uses the pool only after full success.
        m_workerContextsCreated.store(true);
        std::atomic<bool> allCreated{true};
        auto job = [this, &allCreated] {
            if (!CreateThreadContext())
                allCreated.store(false);
        };
        if (m_mainThreadPump) {
            // A pool thread may be busy with a job that waits for the main thread: keep serving it.
            std::atomic<bool> done{false};
            std::exception_ptr failure;
            // RunOnEachWorker blocks until its jobs are over, so it runs on a helper thread while
            // this one keeps pumping. An exception leaving a std::thread would end the process, so
            // it is carried over and thrown again after the join.
            std::thread waiter([&] {
                try {
                    pool->RunOnEachWorker(job);
                } catch (...) {
                    failure = std::current_exception();
                }
                done.store(true);
            });
            while (!done.load()) {
                m_mainThreadPump();
                hal::SleepNanoseconds(500);
            }
            waiter.join();
            if (failure)
                std::rethrow_exception(failure);
        } else {
            pool->RunOnEachWorker(job);
        }
        result = allCreated.load();
        m_workerContextsReady.store(result);
        if (result) {
            // The call stands before the && so that each hook is told even when an earlier one has
            // returned false.
            for (DeviceWorkerHook* hook : m_workerHooks)
                result = hook->OnWorkerContextsCreated() && result;
        }
    }

    // Bind the main context again on its owning thread.
    main->WaitIdle([](RenderContext&) {});
    if (poolThreads && m_stepLog)
        m_stepLog("worker contexts made");
    return result;
}

// Runs on the thread that is to own the context. The static mutex lets one thread at a time
// through, since pool workers may arrive together.
bool RenderDevice::CreateThreadContext()
{
    static std::mutex s_threadContextMutex;
    std::lock_guard<std::mutex> lock(s_threadContextMutex);
    RenderContext* main = GetContext();
    if (!main)
        return false;

    // Starts from a copy of the main context's settings, pointed at its surface and marked shared.
    // Deferred is switched off, so a thread context is immediate even under a deferred main one.
    RenderContextSettings settings = main->GetGL().GetSettings();
    settings.window = main->GetGL().GetSurface();
    settings.sharedContext = true;
    settings.deferred = false;

    auto* context = new RenderContext();
    // Both slots are filled before creation: the calls below find a current context, and one that
    // fails to create still has an owner.
    SetThreadContext(context);
    SetCurrentContext(context);
    return context->GetGL().CreateForWindow(settings) && context->InitialiseBackBuffer(settings);
}

void RenderDevice::ReleaseThreadContext()
{
    // The current pointer goes first, so it does not go on naming a context that its owning slot
    // has let go.
    SetCurrentContext(nullptr);
    SetThreadContext(nullptr);
}

// Runs the task on the pool when the caller is the main or owner thread, the capability is there
// and the worker contexts are ready. Otherwise the task runs here, and the returned future is
// already complete. In both cases the task gets the context of the thread it runs on, which may be
// null.
std::future<void> RenderDevice::RunResourceTask(ResourceTask task)
{
    RenderContext* main = GetContext();
    const bool renderSide = hal::IsMainThread() || (main && RenderContext::IsOwnerThread(*main));
    if (renderSide && deviceCaps.m_multithreadedBufferManagement && m_workerContextsReady.load()) {
        return ThreadPool::Instance()->Submit([this, task = std::move(task)] {
            RenderContext* context = GetCurrentContext();
            // An immediate context is locked around the task; a deferred one only if this thread
            // owns it.
            const bool lock = context && (!context->IsDeferred() || RenderContext::IsOwnerThread(*context));
            if (lock)
                context->Lock();
            task(context);
            if (lock)
                context->Unlock();
        });
    }

    std::promise<void> promise(std::allocator_arg, FutureStateAllocator<char>());
    std::future<void> future = promise.get_future();
    try {
        task(GetCurrentContext());
        promise.set_value();
    } catch (...) {
        // Handed to the caller through the future, as a pool task's exception would be, instead of
        // leaving this call directly.
        promise.set_exception(std::current_exception());
    }
    return future;
}

void RenderDevice::AddListener(DeviceListener* listener)
{
    if (!listener)
        return;
    // The mutex is recursive because a listener may add or remove listeners from inside its
    // callback, while NotifyFramePresented holds the lock.
    std::lock_guard<std::recursive_mutex> lock(m_listenerMutex);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return;
    m_listeners.push_back(listener);
}

void RenderDevice::RemoveListener(DeviceListener* listener)
{
    if (!listener)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_listenerMutex);
    // Fills the gap with the last entry, so removal does not keep the order of the list.
    auto removeFrom = [listener](std::vector<DeviceListener*>& list) {
        auto it = std::find(list.begin(), list.end(), listener);
        if (it == list.end())
            return;
        *it = list.back();
        list.pop_back();
    };
    removeFrom(m_listeners);
    // A listener removed during a notification must leave the working copy too, or the walk would
    // call one that may already be destroyed.
    if (m_notifyingListeners)
        removeFrom(m_listenerWalk);
}

void RenderDevice::NotifyFramePresented()
{
    RenderContext* main = GetContext();
    if (!main || main->IsLost())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_listenerMutex);
    m_notifyingListeners = true;
    // Walks a copy from the back: A, B, C are called as C, B, A. Each is popped before its call,
    // so it may remove itself. One added meanwhile waits for the next frame.
    m_listenerWalk = m_listeners;
    while (!m_listenerWalk.empty()) {
        DeviceListener* listener = m_listenerWalk.back();
        m_listenerWalk.pop_back();
        listener->OnFramePresented();
    }
    m_notifyingListeners = false;
}

// The kind picks the registry and must be in range. The set rejects duplicates, and the vector
// keeps the order of registration for the walks.
void RenderDevice::RegisterResource(DeviceResource* resource)
{
    if (!resource)
        return;
    KOR_ASSERT(resource->kind >= 0 && resource->kind < kResourceKinds, "device resource kind %d out of range",
               resource->kind);
    std::lock_guard<std::mutex> lock(m_registryMutex);
    Registry& registry = m_registries[resource->kind];
    if (registry.set.insert(resource).second)
        registry.order.push_back(resource);
}

void RenderDevice::UnregisterResource(DeviceResource* resource)
{
    if (!resource)
        return;
    if (m_releasingResources.load()) {
        // The walk holds the registry lock; the entry goes once the walk is over.
        std::lock_guard<std::mutex> lock(m_deferredUnregisterMutex);
        m_deferredUnregister.insert(resource);
        return;
    }
    std::lock_guard<std::mutex> lock(m_registryMutex);
    // Looks through the registries of all kinds, so the result does not depend on the kind the
    // resource holds now.
    for (Registry& registry : m_registries) {
        if (registry.set.erase(resource) == 0)
            continue;
        auto it = std::find(registry.order.begin(), registry.order.end(), resource);
        if (it != registry.order.end())
            registry.order.erase(it);
    }
}

bool RenderDevice::IsRegistered(const DeviceResource* resource) const
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (const Registry& registry : m_registries) {
        if (registry.set.count(const_cast<DeviceResource*>(resource)) != 0)
            return true;
    }
    return false;
}

// Flushes the contexts, marks the main one lost, then has each registered resource give up its
// device objects, kind by kind in order of registration. The resources stay registered unless they
// unregister during the walk.
void RenderDevice::ReleaseAllResources()
{
    RenderContext* main = GetContext();
    auto markLost = [main] {
        if (main && !main->IsLost())
            main->WaitIdle([](RenderContext& context) { context.SetLost(); });
    };
    if (main && !main->IsLost()) {
        RenderContext* current = GetCurrentContext();
        if (current && current != main)
            current->Flush();
        main->Flush();
        markLost();
    }

    m_releasingResources.store(true);
    {
        // This mutex is not recursive and is held across the callbacks, so ReleaseDeviceObjects
        // must not register a resource. Unregistering works because it is only noted.
        std::lock_guard<std::mutex> lock(m_registryMutex);
        for (Registry& registry : m_registries) {
            // By index: the list stays put during the walk (unregistering is only noted).
            for (std::size_t i = 0; i < registry.order.size(); ++i) {
                DeviceResource* resource = registry.order[i];
                bool gone;
                {
                    std::lock_guard<std::mutex> deferredLock(m_deferredUnregisterMutex);
                    gone = m_deferredUnregister.count(resource) != 0;
                }
                // Releasing one resource may destroy another further on in the list; its pointer
                // is still there but must not be followed.
                if (!gone)
                    resource->ReleaseDeviceObjects();
            }
        }
    }
    if (main)
        main->ReleaseDeviceObjects();
    // Has to be cleared before the noted entries are worked off, or UnregisterResource would only
    // note them again.
    m_releasingResources.store(false);

    std::unordered_set<DeviceResource*> deferred;
    {
        std::lock_guard<std::mutex> lock(m_deferredUnregisterMutex);
        // Swapped out under the lock, so the entries are then removed without holding it.
        deferred.swap(m_deferredUnregister);
    }
    for (DeviceResource* resource : deferred)
        UnregisterResource(resource);

    markLost();
}

// The callbacks run under the registry lock and outside a release walk, so OnBackBufferResized
// must neither register nor unregister a resource: both take the same lock.
void RenderDevice::NotifyBackBufferResized(const DeviceRect& rect)
{
    std::lock_guard<std::mutex> lock(m_registryMutex);
    for (Registry& registry : m_registries) {
        for (std::size_t i = 0; i < registry.order.size(); ++i)
            registry.order[i]->OnBackBufferResized(rect);
    }
}

void RenderDevice::AddWorkerHook(DeviceWorkerHook* hook)
{
    if (!hook)
        return;
    // The list is kept sorted by address, which makes both the duplicate check and the removal a
    // binary search. Hooks are therefore called in address order, not in the order they were
    // added.
    auto it = std::lower_bound(m_workerHooks.begin(), m_workerHooks.end(), hook);
    if (it == m_workerHooks.end() || *it != hook)
        m_workerHooks.insert(it, hook);
}

void RenderDevice::RemoveWorkerHook(DeviceWorkerHook* hook)
{
    auto it = std::lower_bound(m_workerHooks.begin(), m_workerHooks.end(), hook);
    if (it != m_workerHooks.end() && *it == hook)
        m_workerHooks.erase(it);
}

void RenderDevice::SetAnisotropy(float level)
{
    if (RenderStateLibrary* library = RenderStateLibrary::Get())
        library->SetAnisotropy(level);
}

// False when there is no device or no main context, as in IsDeferredCaller.
bool RenderDevice::IsRenderThread()
{
    RenderDevice* device = Get();
    RenderContext* context = device ? device->GetContext() : nullptr;
    return context && RenderContext::IsOwnerThread(*context);
}

// True only for a thread other than the owner while the main context is deferred.
bool RenderDevice::IsDeferredCaller()
{
    RenderDevice* device = Get();
    RenderContext* context = device ? device->GetContext() : nullptr;
    return context && context->IsDeferred() && !RenderContext::IsOwnerThread(*context);
}

// Tears down from the outside in: state library, hooks, worker contexts, the caller's own context,
// the lists, and the main context last, since the others may still need it.
void RenderDevice::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(RenderStateLibrary::GetMutex());
        delete RenderStateLibrary::Get();
    }
    // Walks a copy, because a hook may remove itself from the list while it is being told.
    for (DeviceWorkerHook* hook : std::vector<DeviceWorkerHook*>(m_workerHooks))
        hook->OnDeviceShutdown();
    // Each context is released on the thread whose slots hold it, which is why this goes through
    // the workers.
    if (m_workerContextsCreated.load())
        ThreadPool::Instance()->RunOnEachWorker([this] { ReleaseThreadContext(); });
    m_workerContextsReady.store(false);

    RenderContext* main = GetContext();
    // When another thread owns the main context, the caller may have a shared context of its own
    // from MakeWorkerContexts.
    if (main && !RenderContext::IsOwnerThread(*main))
        ReleaseThreadContext();
    if (main && main->registered) {
        UnregisterResource(main);
        // Keeps the DeviceResource destructor from going back to the registry when the context is
        // deleted below.
        main->registered = false;
    }

    m_workerHooks.clear();
    {
        std::lock_guard<std::recursive_mutex> lock(m_listenerMutex);
        m_listeners.clear();
        m_listenerWalk.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_deferredUnregisterMutex);
        m_deferredUnregister.clear();
    }
    {
        // Only the entries go; the resources belong to others and may outlive the device. Their
        // destructors then find no device, or no entry, and do nothing more.
        std::lock_guard<std::mutex> lock(m_registryMutex);
        for (Registry& registry : m_registries) {
            registry.set.clear();
            registry.order.clear();
        }
    }

    SetCurrentContext(nullptr);
    // Unpublished before the render thread is stopped and the context deleted, so GetContext
    // returns null from here on.
    m_context.store(nullptr, std::memory_order_release);
    if (main && main->IsDeferred()) {
        // The render thread runs what the shutdown submitted, then deletes its GL context.
        main->StopRenderThread();
        main->AllowTeardown();
    }
    delete main;
}

}  // namespace kor::render
