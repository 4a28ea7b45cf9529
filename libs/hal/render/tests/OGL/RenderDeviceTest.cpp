/*
 * Drives a RenderDevice through a FakeDevice, whose surface and driver count live contexts, swaps
 * and finishes so that the effects of a call can be checked. Small logging classes play the
 * resources, listeners and worker hooks: they record a name or bump a counter when the device
 * calls them, and some run an action inside that call to change the device's lists during a walk.
 * Settings that steer creation, such as cap overrides, hooks and the worker-context delay, go in
 * before Create. Tests that use the pool declare its guard before the fake, so the device is gone
 * before the threads end.
 */
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/testing/FakeDevice.h"

#include "core/threadpool/ThreadPool.h"
#include "heap/ThreadId.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kor::render {
namespace {

// A resource that logs its calls and may run an action while the device releases everything.
class LoggingResource final : public DeviceResource {
public:
    LoggingResource(std::string name, std::int32_t resourceKind, std::vector<std::string>* log)
        : m_name(std::move(name)), m_log(log)
    {
        // The member belongs to the base class, so it cannot be set in the initialiser list.
        kind = resourceKind;
    }
    void ReleaseDeviceObjects() override
    {
        // The name is logged before the action runs, so a resource that unregisters itself still
        // leaves its mark in the order.
        m_log->push_back(m_name);
        if (onRelease)
            onRelease();
    }
    void OnBackBufferResized(const DeviceRect& rect) override { resizes.push_back(rect); }

    // Empty unless a test sets it; it runs in the middle of the device's walk, so it can change
    // the registry being walked.
    std::function<void()> onRelease;
    std::vector<DeviceRect> resizes;

private:
    std::string m_name;
    // Borrowed from the test, which must keep the log alive for as long as the device may call
    // this resource.
    std::vector<std::string>* m_log;
};

class LoggingListener final : public DeviceListener {
public:
    LoggingListener(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    void OnFramePresented() override
    {
        // Logged before the action, so a listener that removes itself during the round still
        // appears once in that round.
        m_log->push_back(m_name);
        if (onPresented)
            onPresented();
    }
    std::function<void()> onPresented;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

// Counts both hook calls and answers the first with a fixed value, so a refusal can be told apart
// from a hook that was not asked.
class ScriptedHook final : public DeviceWorkerHook {
public:
    // The default argument also makes this the default constructor, which an array made with
    // make_unique needs.
    explicit ScriptedHook(bool answer = true) : m_answer(answer) {}
    bool OnWorkerContextsCreated() override
    {
        ++created;
        return m_answer;
    }
    void OnDeviceShutdown() override { ++shutdowns; }
    int created = 0;
    int shutdowns = 0;

private:
    bool m_answer;
};

// Ends the default pool (and with it the worker threads) when a test that used it is over.
struct DefaultPoolGuard {
    // Locals are destroyed in reverse order, so a guard declared ahead of the FakeDevice runs
    // after it, when no device uses the threads any longer.
    ~DefaultPoolGuard() { ThreadPool::DestroyDefault(); }
};

// Lists the resource and sets its flag together, so the two agree. A test that later unregisters
// such a resource by hand has to clear the flag itself.
void Register(RenderDevice& device, DeviceResource& resource)
{
    device.RegisterResource(&resource);
    resource.registered = true;
}

TEST(RenderDeviceTest, FirstContextIsImmediateProbedAndOwnedByTheCreatingThread)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    RenderContext* context = fake.device->GetContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->kind, 0);
    EXPECT_TRUE(fake.device->IsRegistered(context));
    EXPECT_FALSE(context->IsLost());
    EXPECT_EQ(fake.device->GetCurrentContext(), context);
    EXPECT_TRUE(fake.device->deviceCaps.m_probed);
    EXPECT_NE(RenderStateLibrary::Get(), nullptr);
    EXPECT_TRUE(RenderDevice::IsRenderThread());
    EXPECT_FALSE(RenderDevice::IsDeferredCaller());

    // Both flags start as true, the opposite of what is expected, so they fail the test if the
    // thread does not write them.
    bool otherIsRenderThread = true;
    bool otherIsDeferred = true;
    std::thread other([&] {
        otherIsRenderThread = RenderDevice::IsRenderThread();
        otherIsDeferred = RenderDevice::IsDeferredCaller();
    });
    // The flags are plain bools written by the other thread; joining first makes reading them here
    // well defined.
    other.join();
    EXPECT_FALSE(otherIsRenderThread);
    EXPECT_FALSE(otherIsDeferred);

    // Destroying the device takes the state library and the context with it, and this thread stops
    // counting as the render thread.
    RenderDevice::Destroy();
    EXPECT_EQ(RenderDevice::Get(), nullptr);
    EXPECT_EQ(RenderStateLibrary::Get(), nullptr);
    EXPECT_EQ(fake.surface->GetLiveContexts(), 0);
    EXPECT_FALSE(RenderDevice::IsRenderThread());
}

// Asks for deferred rendering under three conditions that each rule it out, and expects the same
// working immediate context from all of them.
TEST(RenderDeviceTest, DeferredRequestsKeepTheImmediateContext)
{
    struct Case {
        const char* name;
        bool workerContexts;
        std::uint8_t overrides;
    };
    const Case cases[] = {
        {"deferred rendering not allowed", true, 0x01},
        {"no worker contexts", false, 0x00},
        {"allowed, but no render thread in this build", true, 0x02},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message, since all cases share the same expectations.
        SCOPED_TRACE(c.name);
        FakeDevice fake;
        // Set before Create, because the choice of context is made during creation.
        fake.device->SetCapOverrides(c.overrides);
        ASSERT_TRUE(fake.Create([&](RenderContextSettings& s) {
            s.deferred = true;
            s.workerContexts = c.workerContexts;
        }));
        RenderContext* context = fake.device->GetContext();
        ASSERT_NE(context, nullptr);
        EXPECT_FALSE(context->IsDeferred());
        EXPECT_TRUE(RenderContext::IsOwnerThread(*context));
        EXPECT_FALSE(context->IsLost());
        // The kept context clears and presents both buffers once, whether it was probed first or not.
        EXPECT_EQ(fake.surface->GetSwapCount(), 2);
    }
}

// The registry works before any context exists: Create is not called here. Registering the same
// resource twice gives one entry, and null or unlisted pointers are ignored.
TEST(RenderDeviceTest, RegistriesListOnceAndIgnoreUnknownRemovals)
{
    FakeDevice fake;
    std::vector<std::string> log;
    LoggingResource a("a", 1, &log);
    LoggingResource stranger("stranger", 1, &log);
    fake.device->RegisterResource(&a);
    fake.device->RegisterResource(&a);
    fake.device->RegisterResource(nullptr);
    fake.device->UnregisterResource(&stranger);
    fake.device->UnregisterResource(nullptr);
    fake.device->ReleaseAllResources();
    // One entry shows that the second registration of a added nothing and that stranger was not
    // picked up by its removal.
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    // This resource was listed without the Register helper, so its flag was not set here; it is
    // taken off by hand while the device still exists.
    fake.device->UnregisterResource(&a);
    EXPECT_FALSE(fake.device->IsRegistered(&a));
}

TEST(RenderDeviceTest, ReleaseAllWalksKindsInRegistrationOrderAndRemovesSelfUnregisteredAfterTheWalk)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    std::vector<std::string> log;
    // Registered first but with the highest kind, so it must come out last: kind decides before
    // registration order does.
    LoggingResource pool("pool", 3, &log);
    LoggingResource first("first", 1, &log);
    LoggingResource leaving("leaving", 1, &log);
    LoggingResource victim("victim", 1, &log);
    LoggingResource last("last", 1, &log);
    for (LoggingResource* r : {&pool, &first, &leaving, &victim, &last})
        Register(*fake.device, *r);

    // One resource unregisters itself and a later one from inside the walk.
    leaving.onRelease = [&] {
        // Runs inside ReleaseAllResources, the only stretch in which this is expected to be true.
        EXPECT_TRUE(fake.device->IsReleasingResources());
        fake.device->UnregisterResource(&leaving);
        fake.device->UnregisterResource(&victim);
    };
    fake.device->ReleaseAllResources();

    // The kind 1 resources come first in registration order, then kind 3. Leaving removes itself
    // without making the walk skip last, and victim is missing because it was removed before its
    // turn.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "leaving", "last", "pool"}));
    EXPECT_FALSE(fake.device->IsReleasingResources());
    EXPECT_FALSE(fake.device->IsRegistered(&leaving));
    EXPECT_FALSE(fake.device->IsRegistered(&victim));
    EXPECT_TRUE(fake.device->IsRegistered(&first));
    // Releasing everything also marks the main context lost and drops its default texture, so the
    // name reads 0.
    EXPECT_TRUE(fake.device->GetContext()->IsLost());
    EXPECT_EQ(fake.device->GetContext()->GetGL().GetDefaultTexture(), 0u);
    // Both were unregistered by hand during the walk, so their flags are cleared to match.
    leaving.registered = false;
    victim.registered = false;
}

// Both objects die in the inner block while the device lives on. Had the device kept either
// pointer, the calls after the block would reach a destroyed object; an empty log shows that
// neither was called.
TEST(RenderDeviceTest, DestroyedResourcesAndListenersLeaveTheDevice)
{
    FakeDevice fake;
    std::vector<std::string> log;
    ASSERT_TRUE(fake.Create());
    {
        LoggingResource resource("short-lived", 1, &log);
        Register(*fake.device, resource);
        LoggingListener listener("short-lived", &log);
        fake.device->AddListener(&listener);
        listener.registered = true;
    }
    fake.device->NotifyFramePresented();
    fake.device->ReleaseAllResources();
    EXPECT_TRUE(log.empty());
}

TEST(RenderDeviceTest, ListenersRunLatestFirstOnceEachAndSkipThoseRemovedMeanwhile)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    std::vector<std::string> log;
    LoggingListener a("a", &log), b("b", &log), c("c", &log), d("d", &log);
    for (LoggingListener* l : {&a, &b, &c, &d})
        fake.device->AddListener(l);
    // Adding b again must not list it twice, since a second entry could outlast the single removal
    // by d and put b in the log.
    fake.device->AddListener(&b);
    fake.device->AddListener(nullptr);
    // d runs first and removes b, which has not run yet; c removes itself.
    d.onPresented = [&] { fake.device->RemoveListener(&b); };
    // A listener may remove itself while it is being called; the walk still has to go on to a.
    c.onPresented = [&] { fake.device->RemoveListener(&c); };
    fake.device->NotifyFramePresented();
    // Added as a, b, c, d and run backwards: d logs and removes b, c logs and removes itself, then
    // a logs.
    EXPECT_EQ(log, (std::vector<std::string>{"d", "c", "a"}));

    log.clear();
    // Dropped because b is already gone; the second round then shows just the two listeners still
    // listed.
    d.onPresented = nullptr;
    fake.device->NotifyFramePresented();
    EXPECT_EQ(log, (std::vector<std::string>{"d", "a"}));

    // Nothing is told while the main context is lost.
    log.clear();
    fake.device->GetContext()->SetLost();
    fake.device->NotifyFramePresented();
    EXPECT_TRUE(log.empty());
}

TEST(RenderDeviceTest, WorkerContextsAreSharedPerPoolThreadAndReleasedAtShutdown)
{
    DefaultPoolGuard pool;
    FakeDevice fake;
    // Listed twice below but expected to be asked once, with a refusing hook beside it to show
    // that a refusal does not stop the device from using worker contexts.
    ScriptedHook agrees(true);
    ScriptedHook refuses(false);
    fake.device->AddWorkerHook(&agrees);
    fake.device->AddWorkerHook(&refuses);
    fake.device->AddWorkerHook(&agrees);
    ASSERT_TRUE(fake.Create([](RenderContextSettings& s) { s.workerContexts = true; }));

    // Every hook is asked once, though one says no.
    EXPECT_EQ(agrees.created, 1);
    EXPECT_EQ(refuses.created, 1);

    RenderContext* main = fake.device->GetContext();
    // Kept so the workers can compare their share source with it without touching the main
    // context.
    const GLContextHandle mainHandle = main->GetGL().GetHandle();
    EXPECT_EQ(fake.surface->GetCurrentContext(), mainHandle);  // bound again on its thread

    const std::int32_t threads = ThreadPool::Instance()->GetThreadCount();
    // Guards the set and the counter, which several pool threads change at the same time.
    std::mutex mutex;
    std::set<const RenderContext*> contexts;
    int shared = 0;
    // The results are read below without the lock, so this relies on the call returning after
    // every worker has run the job.
    ThreadPool::Instance()->RunOnEachWorker([&] {
        RenderContext* context = fake.device->GetCurrentContext();
        std::lock_guard<std::mutex> lock(mutex);
        contexts.insert(context);
        // The null test comes first because the later conditions use the context. A context counts
        // if it is not the main one, shares with the main one, is marked as shared and belongs to
        // the thread asking.
        if (context && context != main && fake.surface->GetShareOf(context->GetGL().GetHandle()) == mainHandle &&
            context->GetGL().GetSettings().sharedContext && RenderContext::IsOwnerThread(*context))
            ++shared;
    });
    // The set drops repeats, so a size equal to the thread count means no two workers got the same
    // context. With 4 threads that is 4 entries, 4 counted as shared and 5 live contexts.
    EXPECT_EQ(static_cast<std::int32_t>(contexts.size()), threads);
    EXPECT_EQ(shared, threads);
    // The main one and one per pool thread.
    EXPECT_EQ(fake.surface->GetLiveContexts(), threads + 1);
    // Shared contexts neither choose a pixel format nor present.
    EXPECT_EQ(fake.surface->GetPixelFormatSelections(), 1);
    EXPECT_EQ(fake.surface->GetSwapCount(), 2);

    // Done by hand, not left to the fake: the hooks are declared after it and would be destroyed
    // first, yet the device calls them at shutdown.
    RenderDevice::Destroy();
    EXPECT_EQ(agrees.shutdowns, 1);
    EXPECT_EQ(refuses.shutdowns, 1);
    EXPECT_EQ(fake.surface->GetLiveContexts(), 0);
}

TEST(RenderDeviceTest, WorkerContextsLeftForLaterComeOnceWhenAsked)
{
    DefaultPoolGuard pool;
    FakeDevice fake;
    ScriptedHook hook;
    fake.device->AddWorkerHook(&hook);
    std::vector<std::string> steps;
    // Collects the creation steps by name, so the test can tell when the worker contexts were made
    // and not just that they exist.
    fake.device->SetStepLog([&steps](const char* step) { steps.emplace_back(step); });
    // Must come before Create, which then makes the main context and leaves the worker contexts
    // pending.
    fake.device->SetWorkerContextsLater(true);
    ASSERT_TRUE(fake.Create([](RenderContextSettings& s) { s.workerContexts = true; }));

    // The start goes on with the main context alone; GL jobs run where they would without workers.
    EXPECT_EQ(hook.created, 0);
    EXPECT_FALSE(fake.device->HasWorkerContexts());
    EXPECT_EQ(fake.surface->GetLiveContexts(), 1);
    std::thread::id ranOn;
    // Waiting on the future means ranOn is written before it is read, whichever thread ran the
    // task.
    fake.device->RunResourceTask([&ranOn](RenderContext*) { ranOn = std::this_thread::get_id(); }).get();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(steps, std::vector<std::string>{"main context made"});

    // Makes the contexts Create left out, asks the hook for the first time and leaves the main
    // context bound on this thread.
    ASSERT_TRUE(fake.device->CreatePendingWorkerContexts());
    EXPECT_EQ(hook.created, 1);
    EXPECT_TRUE(fake.device->HasWorkerContexts());
    const std::int32_t threads = ThreadPool::Instance()->GetThreadCount();
    EXPECT_EQ(fake.surface->GetLiveContexts(), threads + 1);
    RenderContext* main = fake.device->GetContext();
    EXPECT_EQ(fake.surface->GetCurrentContext(), main->GetGL().GetHandle());  // bound again on its thread
    EXPECT_EQ(steps, (std::vector<std::string>{"main context made", "worker contexts made"}));

    // Once only.
    EXPECT_TRUE(fake.device->CreatePendingWorkerContexts());
    // A repeated call reports success but makes nothing: the hook count and the live contexts stay
    // as they were.
    EXPECT_EQ(hook.created, 1);
    EXPECT_EQ(fake.surface->GetLiveContexts(), threads + 1);

    RenderDevice::Destroy();
    EXPECT_EQ(fake.surface->GetLiveContexts(), 0);
}

TEST(RenderDeviceTest, WaitingForWorkerContextsKeepsServingTheMainThread)
{
    DefaultPoolGuard pool;
    FakeDevice fake;
    std::mutex mutex;
    std::condition_variable changed;
    bool served = false;
    int pumps = 0;
    // The pump runs while the main thread waits for the worker contexts. It sets the flag under
    // the mutex and then wakes the blocked pool job.
    fake.device->SetMainThreadPump([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++pumps;
        served = true;
        changed.notify_all();
    });
    // A pool job that cannot finish until the main thread has served its tasks: without that the
    // worker-context job queued behind it would never run.
    std::future<bool> blocked = ThreadPool::Instance()->Submit([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The wait gives up the mutex while sleeping, so the pump can take it. The time limit
        // turns a missing pump into a false result instead of a test that hangs.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return served; });
    });
    ASSERT_TRUE(fake.Create([](RenderContextSettings& s) { s.workerContexts = true; }));
    EXPECT_TRUE(blocked.get());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GT(pumps, 0);
}

// An array fixes the address order of the hooks, which are added as 2, 0, 1 and 0 again. Shutdown
// reaches hook 0 once despite the repeat, and removing hook 1 a second time does no harm.
TEST(RenderDeviceTest, WorkerHooksStaySortedWithoutDuplicates)
{
    FakeDevice fake;
    auto hooks = std::make_unique<ScriptedHook[]>(3);
    fake.device->AddWorkerHook(&hooks[2]);
    fake.device->AddWorkerHook(&hooks[0]);
    fake.device->AddWorkerHook(&hooks[1]);
    fake.device->AddWorkerHook(&hooks[0]);
    fake.device->RemoveWorkerHook(&hooks[1]);
    fake.device->RemoveWorkerHook(&hooks[1]);
    // Shutdown calls the remaining hooks even though no context was ever created. It has to happen
    // here, while the array still exists.
    RenderDevice::Destroy();
    EXPECT_EQ(hooks[0].shutdowns, 1);
    EXPECT_EQ(hooks[1].shutdowns, 0);
    EXPECT_EQ(hooks[2].shutdowns, 1);
}

TEST(RenderDeviceTest, ResourceTasksRunHereWithoutWorkerContextsAndOnThePoolWithThem)
{
    DefaultPoolGuard pool;
    {
        FakeDevice fake;
        ASSERT_TRUE(fake.Create());
        RenderContext* seen = nullptr;
        std::thread::id thread;
        std::future<void> done = fake.device->RunResourceTask([&](RenderContext* context) {
            seen = context;
            thread = std::this_thread::get_id();
        });
        // A zero wait that finds the future ready shows the task had already run when
        // RunResourceTask returned.
        EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(seen, fake.device->GetContext());
        EXPECT_EQ(thread, std::this_thread::get_id());
    }
    {
        FakeDevice fake;
        ASSERT_TRUE(fake.Create([](RenderContextSettings& s) { s.workerContexts = true; }));
        ASSERT_TRUE(fake.device->deviceCaps.m_multithreadedBufferManagement);
        RenderContext* seen = nullptr;
        bool poolThread = false;
        bool current = false;
        fake.device->RunResourceTask([&](RenderContext* context) {
                seen = context;
                // Only plain values are gathered on the worker; they are checked on the test's own
                // thread once get has returned.
                poolThread = ThreadPool::Instance()->GetCurrentThreadIndex() < ThreadPool::Instance()->GetThreadCount();
                current = context && fake.surface->GetCurrentContext() == context->GetGL().GetHandle();
            }).get();
        EXPECT_NE(seen, nullptr);
        EXPECT_NE(seen, fake.device->GetContext());
        EXPECT_TRUE(poolThread);
        EXPECT_TRUE(current);
    }
}

TEST(RenderDeviceTest, PresentShowsOnlyAFrameBegunSinceTheLastPresent)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    RenderContext& context = *fake.device->GetContext();
    // Creation itself presents both buffers, so later counts are taken relative to this one.
    const int afterCreation = fake.surface->GetSwapCount();
    EXPECT_EQ(afterCreation, 2);

    context.Present();
    // No frame has begun since creation, so there is nothing to show and the count stays at 2.
    EXPECT_EQ(fake.surface->GetSwapCount(), afterCreation);

    ASSERT_TRUE(context.BeginFrame(false));
    EXPECT_TRUE(context.GetGL().IsFrameBegun());
    context.EndFrame();
    EXPECT_FALSE(context.GetGL().IsFrameBegun());
    context.Present();
    context.Present();
    // Two presents after one frame give one swap, from 2 to 3: the first present uses the frame
    // up.
    EXPECT_EQ(fake.surface->GetSwapCount(), afterCreation + 1);

    // A flush runs a frame but never shows it.
    context.Flush();
    context.Present();
    EXPECT_EQ(fake.surface->GetSwapCount(), afterCreation + 1);
    EXPECT_GE(fake.driver->GetCounts().finishes, 1);

    // A lost context draws and shows nothing.
    context.SetLost();
    EXPECT_FALSE(context.BeginFrame(false));
    // Passing true lets a frame begin on a lost context, yet the present after it still swaps
    // nothing.
    EXPECT_TRUE(context.BeginFrame(true));
    context.EndFrame();
    context.Present();
    EXPECT_EQ(fake.surface->GetSwapCount(), afterCreation + 1);
}

TEST(RenderDeviceTest, BackBufferFollowsTheDrawableAndTellsResources)
{
    FakeDevice fake;
    fake.surface->size = {320, 200};
    ASSERT_TRUE(fake.Create());
    RenderContext& context = *fake.device->GetContext();
    EXPECT_EQ(context.GetGL().GetBackBufferWidth(), 320);
    EXPECT_EQ(context.GetGL().GetBackBufferHeight(), 200);

    std::vector<std::string> log;
    LoggingResource resource("r", 1, &log);
    Register(*fake.device, resource);
    // The size is unchanged and false does not force an announcement, so the resource hears
    // nothing.
    context.ResizeBackBuffer(false);
    EXPECT_TRUE(resource.resizes.empty());

    fake.surface->size = {800, 600};
    context.ResizeBackBuffer(false);
    // Stops the test if the list is empty, because the next lines index into it.
    ASSERT_EQ(resource.resizes.size(), 1u);
    EXPECT_EQ(resource.resizes[0].right, 800);
    EXPECT_EQ(resource.resizes[0].bottom, 600);
    EXPECT_EQ(context.GetGL().GetBackBufferWidth(), 800);

    // A minimised window (no area) is followed but not announced.
    fake.surface->size = {0, 0};
    context.ResizeBackBuffer(false);
    EXPECT_EQ(resource.resizes.size(), 1u);
    context.ResizeBackBuffer(true);
    EXPECT_EQ(resource.resizes.size(), 1u);
    fake.surface->size = {640, 480};
    context.ResizeBackBuffer(false);
    context.ResizeBackBuffer(true);
    // One call for 800 by 600, one for the change from no area to 640 by 480, and one forced by
    // true at an unchanged size; the two calls without area added none.
    EXPECT_EQ(resource.resizes.size(), 3u);
}

TEST(RenderDeviceTest, ReplacingTheDeviceShutsThePreviousOneDown)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    // Made on the same driver while the first device is still in place. No context has been
    // created on the new one, so zero live contexts means the old one was shut down, and the caps
    // and names still hold their unprobed defaults.
    RenderDevice* replacement = RenderDevice::Create(fake.driver);
    EXPECT_EQ(RenderDevice::Get(), replacement);
    EXPECT_EQ(fake.surface->GetLiveContexts(), 0);
    EXPECT_FALSE(replacement->deviceCaps.m_probed);
    EXPECT_TRUE(replacement->m_renderer.empty());
    EXPECT_EQ(replacement->m_vendorName, "Other");
    EXPECT_EQ(replacement->m_vendor, GpuVendor::Unknown);
}

}  // namespace
}  // namespace kor::render
