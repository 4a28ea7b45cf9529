#include "content/assets/AssetGpu.h"
#include "content/assets/AssetWorkerPool.h"

#include "content/assets/testing/FunctionAssetTask.h"
#include "content/assets/testing/GatedSleeper.h"
#include "core/testing/WaitFor.h"
#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/StandingWorkerHooks.h"
#include "hal/render/testing/FakeDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

// The pool on the process's render device seam over a device without a display.
namespace kor {
namespace {

using core::testing::WaitFor;

struct DefaultPoolGuard {
    ~DefaultPoolGuard() { ThreadPool::DestroyDefault(); }
};

// What every worker finds on its thread: its own context, shared with the main one.
struct WorkerContexts {
    std::atomic<int> withContext{0};
    std::atomic<int> shared{0};
    std::atomic<int> asked{0};
};

void Survey(AssetWorkerPool& pool, render::FakeDevice& fake, WorkerContexts& out)
{
    render::RenderContext* main = fake.device->GetContext();
    const render::GLContextHandle mainHandle = main->GetGL().GetHandle();
    pool.RunOnEachWorker([&] {
        render::RenderContext* context = fake.device->GetCurrentContext();
        if (context && context != main) {
            out.withContext.fetch_add(1);
            if (fake.surface->GetShareOf(context->GetGL().GetHandle()) == mainHandle)
                out.shared.fetch_add(1);
        }
        out.asked.fetch_add(1);
    });
    ASSERT_TRUE(WaitFor([&] { return out.asked.load() == static_cast<int>(pool.GetWorkerCount()); }));
}

// What a worker saw while it uploaded: its context current, and the finishes before it unlocked.
struct UploadSeen {
    std::atomic<bool> locked{false};
    std::atomic<int> finishesBefore{-1};
};

shared_ptr<FunctionAssetTask> MakeUploadTask(render::FakeDevice& fake, UploadSeen& seen)
{
    return MakeShared<FunctionAssetTask>(1, [&fake, &seen](AssetTask& task, std::uint32_t) {
        AssetUploadScope upload(task.GetGpu());
        render::RenderContext* context = fake.device->GetCurrentContext();
        seen.locked = context && fake.surface->GetCurrentContext() == context->GetGL().GetHandle();
        seen.finishesBefore = fake.driver->GetCounts().finishes;
        return MakeShared<AssetObject>();
    });
}

TEST(AssetWorkerDeviceTest, PoolMadeBeforeTheDeviceGivesEveryWorkerASharedContext)
{
    DefaultPoolGuard guard;
    GatedSleeper sleeper;
    AssetWorkerPool pool(3, nullptr, &sleeper);
    {
        render::FakeDevice fake;
        // What the render facade does right after it made the device.
        render::AttachStandingWorkerHooks(*fake.device);
        ASSERT_TRUE(fake.Create([](render::RenderContextSettings& s) { s.workerContexts = true; }));
        WorkerContexts contexts;
        Survey(pool, fake, contexts);
        EXPECT_EQ(contexts.withContext.load(), 3);
        EXPECT_EQ(contexts.shared.load(), 3);

        const int liveBefore = fake.surface->GetLiveContexts();
        const int poolThreads = ThreadPool::Instance()->GetThreadCount();
        EXPECT_EQ(liveBefore, 1 + poolThreads + 3);

        // An upload holds the worker's context current and waits for the GPU before it unlocks.
        UploadSeen seen;
        const int finishes = fake.driver->GetCounts().finishes;
        auto task = MakeUploadTask(fake, seen);
        ASSERT_TRUE(RunToFinish(pool, task));
        EXPECT_TRUE(seen.locked.load());
        EXPECT_EQ(seen.finishesBefore.load(), finishes);
        EXPECT_EQ(fake.driver->GetCounts().finishes, finishes + 1);
        EXPECT_EQ(task->m_resultCode, kAssetResultPresent);

        // The device's shutdown takes the workers' contexts away before its own.
        render::RenderDevice::Destroy();
        EXPECT_EQ(fake.surface->GetLiveContexts(), 0);
    }
}

TEST(AssetWorkerDeviceTest, PoolMadeAfterTheContextsLeavesItsWorkersWithout)
{
    DefaultPoolGuard guard;
    GatedSleeper sleeper;
    render::FakeDevice fake;
    render::AttachStandingWorkerHooks(*fake.device);
    ASSERT_TRUE(fake.Create([](render::RenderContextSettings& s) { s.workerContexts = true; }));
    AssetWorkerPool pool(2, nullptr, &sleeper);
    WorkerContexts contexts;
    Survey(pool, fake, contexts);
    // Worker contexts are handed out when the device makes its contexts: the client makes the pool
    // before the device for that reason.
    EXPECT_EQ(contexts.withContext.load(), 0);
}

}  // namespace
}  // namespace kor
