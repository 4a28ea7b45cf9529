/*
 * Checks a job's way through the pool as driven from the test's thread: Submit lists it, StepJobs
 * prepares and queues it, a worker runs it, and a later step finishes it. Timing is kept under
 * control in three ways: a pool with zero workers leaves queued jobs queued, a Door holds a run at
 * a chosen point, and WaitFor polls for what workers do on their own. ScriptedAssetTask supplies
 * the answers, while FakeAssetGpu and GatedSleeper stand in for the graphics context and the
 * workers' pauses.
 */
#include "content/assets/AssetWorkerPool.h"

#include "content/assets/testing/FakeAssetGpu.h"
#include "content/assets/testing/GatedSleeper.h"
#include "content/assets/testing/ScriptedAssetTask.h"
#include "core/Thread.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kor {
namespace {

using core::testing::WaitFor;
using Script = ScriptedAssetTask::Script;

// A door a worker's run waits at until the test opens it; Entered says a run is waiting there.
class Door {
public:
    // Counts itself in before it blocks, so Entered turns true while the run is held. Waiting
    // releases the mutex, which lets Entered and Open take it meanwhile.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stays open for good: a run that arrives later passes straight through.
        m_open = true;
        m_changed.notify_all();
    }
    bool Entered()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The count never goes down, so this means a run has arrived at some time, also after the
        // door was opened.
        return m_entered > 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_open = false;
};

// Runs of several tasks in the order workers started them.
class RunOrder {
public:
    void Add(int id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(id);
    }
    std::vector<int> Get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_ids;
};

shared_ptr<ScriptedAssetTask> MakeTask(std::int32_t priority, Script script = {},
                                       std::shared_ptr<DestructorLog> log = {})
{
    // With the default empty log, destructors are not recorded.
    return MakeShared<ScriptedAssetTask>(priority, std::move(script), std::move(log));
}

// Steps the pool until the task is finished; false when the safety limit passes first.
bool StepUntilFinished(AssetWorkerPool& pool, const ScriptedAssetTask& task)
{
    // The stepping sits inside the polled condition because a worker only brings a job to
    // kAssetWorkDone; it takes another step on this thread to finish it.
    return WaitFor([&] {
        pool.StepJobs();
        return task.GetState() == kAssetFinished;
    });
}

// One row of the table: a script and what the job must look like after one step and at the end.
// The last field is the expected number of runs.
struct StateCase {
    const char* name;
    Script script;
    std::int32_t stateAfterFirstStep;  // -1: any state a worker may have reached
    std::int32_t resultCode;
    bool hasResult;
    std::int32_t runs;
};

TEST(AssetWorkerPoolTest, JobStateTable)
{
    // Rows whose Prepare settles the matter expect kAssetFinished after one step and no run. The
    // row with two Pending answers expects three runs: both scripted ones, then the Ready that
    // follows a used-up list.
    const StateCase cases[] = {
        {"prepare failed", Script().Prepare(LoadResult::Failed()), kAssetFinished, kAssetResultFailed, false, 0},
        {"ready without input", Script().NoInput(), kAssetFinished, kAssetResultEmpty, false, 0},
        {"pending twice then ready", Script().Runs({&LoadResult::Pending(), &LoadResult::Pending()}),
         -1, kAssetResultPresent, true, 3},
        {"ready without a result", Script().NoResult(), -1, kAssetResultEmpty, false, 1},
        {"finish drops the result", Script().FinishDrops(), -1, kAssetResultEmpty, false, 1},
        {"run failed", Script().Runs({&LoadResult::Failed()}), -1, kAssetResultFailed, false, 1},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAssetGpu gpu;
        GatedSleeper sleeper;
        AssetWorkerPool pool(2, &gpu, &sleeper);
        auto task = MakeTask(100, c.script);
        pool.Submit(task);
        // Submit only lists the job; Prepare has to wait for a step.
        EXPECT_EQ(task->GetState(), kAssetPreparing);
        pool.StepJobs();
        if (c.stateAfterFirstStep >= 0) {
            EXPECT_EQ(task->GetState(), c.stateAfterFirstStep);
            // A job that ends in its Prepare leaves the list within the same step.
            EXPECT_EQ(pool.GetJobCount(), 0u);
        } else {
            // A worker may already have taken the job, so only a lower bound holds here. The
            // comparison relies on the state constants rising in the order a job passes through
            // them.
            EXPECT_GE(task->GetState(), kAssetQueued);
        }
        ASSERT_TRUE(StepUntilFinished(pool, *task));
        EXPECT_EQ(task->m_resultCode, c.resultCode);
        EXPECT_EQ(static_cast<bool>(task->m_result), c.hasResult);
        EXPECT_EQ(task->GetRunCount(), c.runs);
        // Every run saw the job running, also the runs after Pending.
        for (std::int32_t state : task->GetStatesSeenInRuns())
            EXPECT_EQ(state, kAssetRunning);
        // A Pending answer from a run repeats the run, not the Prepare.
        EXPECT_EQ(task->GetPrepareCount(), 1);
        EXPECT_EQ(pool.GetJobCount(), 0u);
    }
}

TEST(AssetWorkerPoolTest, ReadyJobIsQueuedInTheStepThatPreparedIt)
{
    FakeAssetGpu gpu;
    // With zero workers nothing takes the job from the heap, so the queued state can be checked
    // without a race.
    AssetWorkerPool pool(0, &gpu);
    auto task = MakeTask(7);
    pool.Submit(task);
    pool.StepJobs();
    EXPECT_EQ(task->GetState(), kAssetQueued);
    EXPECT_EQ(pool.GetQueuedCount(), 1u);
    EXPECT_EQ(pool.GetJobCount(), 1u);

    // A prepare that stays Pending is asked again each step.
    auto waiting = MakeTask(7, Script().Prepare(LoadResult::Pending()));
    pool.Submit(waiting);
    pool.StepJobs();
    pool.StepJobs();
    EXPECT_EQ(waiting->GetState(), kAssetPreparing);
    EXPECT_EQ(waiting->GetPrepareCount(), 2);
}

TEST(AssetWorkerPoolTest, HigherPriorityIsTakenFirst)
{
    FakeAssetGpu gpu;
    AssetWorkerPool pool(1, &gpu);
    Door door;
    RunOrder order;
    // Keeps the only worker busy until both other jobs are in the heap; otherwise it could take
    // the first one before the second was there to compete.
    auto blocker = MakeTask(0, Script().OnRun([&](std::uint32_t) { door.Wait(); }));
    pool.Submit(blocker);
    pool.StepJobs();
    ASSERT_TRUE(WaitFor([&] { return door.Entered(); }));

    auto low = MakeTask(512, Script().OnRun([&](std::uint32_t) { order.Add(512); }));
    auto high = MakeTask(4096, Script().OnRun([&](std::uint32_t) { order.Add(4096); }));
    // The lower priority goes in first, so serving jobs by order of submission would fail the
    // test.
    pool.Submit(low);
    pool.Submit(high);
    // One step queues both jobs while the worker is still held at the door.
    pool.StepJobs();
    door.Open();
    ASSERT_TRUE(StepUntilFinished(pool, *low));
    ASSERT_TRUE(StepUntilFinished(pool, *high));
    EXPECT_EQ(order.Get(), (std::vector<int>{4096, 512}));
}

TEST(AssetWorkerPoolTest, WorkerNeverTakesALowerEntryWhileTheRootIsBoundElsewhere)
{
    FakeAssetGpu gpu;
    // Built with the back-off length so that this pause is held until Open, which freezes worker 0
    // right after it has met the bound root.
    GatedSleeper sleeper(AssetWorkerPool::kBoundRootBackOffNs);
    AssetWorkerPool pool(2, &gpu, &sleeper);
    Door door;
    // Worker 1 is kept busy.
    auto busy = MakeTask(9000, Script().OnRun([&](std::uint32_t) { door.Wait(); }));
    // Set before Submit, so the binding is in place before any worker can see the job.
    busy->m_affinity = 1;
    pool.Submit(busy);
    pool.StepJobs();
    ASSERT_TRUE(WaitFor([&] { return door.Entered(); }));

    auto bound = MakeTask(4096);
    // Bound to the worker that is held, and of higher priority than the free job, so it stays at
    // the top of the heap with nobody able to take it.
    bound->m_affinity = 1;
    auto lower = MakeTask(512);
    pool.Submit(bound);
    pool.Submit(lower);
    pool.StepJobs();
    // Worker 0 meets the bound root, wakes the others and backs off for 5 ms (held by the sleeper).
    ASSERT_TRUE(WaitFor([&] { return sleeper.CountPauses(AssetWorkerPool::kBoundRootBackOffNs) > 0; }));
    for (const GatedSleeper::Pause& pause : sleeper.GetPauses())
        EXPECT_EQ(pause.thread, "AssetWorker-0");
    // Worker 0 is free and the lower job is bound to nobody, yet both entries stay queued: a bound
    // root blocks what lies below it.
    EXPECT_EQ(lower->GetState(), kAssetQueued);
    EXPECT_EQ(bound->GetState(), kAssetQueued);
    EXPECT_EQ(pool.GetQueuedCount(), 2u);

    sleeper.Open();
    door.Open();
    ASSERT_TRUE(StepUntilFinished(pool, *bound));
    ASSERT_TRUE(StepUntilFinished(pool, *lower));
    // The bound job waited for worker 1 although worker 0 was idle. Where the lower job ran is
    // left open, since either worker may take it.
    EXPECT_EQ(bound->GetLastWorker(), 1);
    EXPECT_EQ(busy->GetLastWorker(), 1);
}

TEST(AssetWorkerPoolTest, SubmissionNumbersShareOneCounterAndWrapAfter65535)
{
    FakeAssetGpu gpu;
    AssetWorkerPool first(0, &gpu);
    AssetWorkerPool second(0, &gpu);
    auto a = MakeTask(1);
    auto b = MakeTask(1);
    first.Submit(a);
    second.Submit(b);
    // The pools draw from one counter, so b follows a directly although they went to different
    // pools. If a got the largest number, b gets 0.
    EXPECT_EQ(b->m_id, a->m_id == AssetWorkerPool::kMaxSubmissionNumber ? 0 : a->m_id + 1);

    std::vector<shared_ptr<ScriptedAssetTask>> tasks;
    std::int32_t last = b->m_id;
    bool wrapped = false;
    // The starting number depends on earlier submissions in the process, so the loop runs until it
    // sees the wrap. From 0 it takes kMaxSubmissionNumber submissions to reach the largest number
    // and one more to wrap, which fits within the limit.
    for (int i = 0; i <= AssetWorkerPool::kMaxSubmissionNumber + 1 && !wrapped; ++i) {
        auto task = MakeTask(1);
        first.Submit(task);
        if (last == AssetWorkerPool::kMaxSubmissionNumber) {
            EXPECT_EQ(task->m_id, 0);
            wrapped = true;
        } else {
            EXPECT_EQ(task->m_id, last + 1);
        }
        last = task->m_id;
        tasks.push_back(task);
    }
    EXPECT_TRUE(wrapped);
}

TEST(AssetWorkerPoolTest, WithoutAUsableContextNothingMovesAndReleasesWait)
{
    FakeAssetGpu gpu;
    AssetWorkerPool pool(1, &gpu);
    auto task = MakeTask(1);
    pool.Submit(task);
    // One step of this job alone: StepJobs would also empty the release list, which the worker may
    // fill before that step ends.
    pool.StepJob(task);
    // Waits for both signs, because the state and the release list are separate things to observe
    // and the checks below need both settled.
    ASSERT_TRUE(WaitFor([&] { return task->GetState() == kAssetWorkDone && pool.GetReleaseCount() == 1; }));

    // From here a step must do nothing: the done job is not finished, the fresh one is not
    // prepared, and the release list keeps its entry.
    gpu.liveContext = false;
    auto fresh = MakeTask(1, Script().Prepare(LoadResult::Pending()));
    pool.Submit(fresh);
    pool.StepJobs();
    EXPECT_EQ(task->GetState(), kAssetWorkDone);
    EXPECT_EQ(fresh->GetState(), kAssetPreparing);
    EXPECT_EQ(fresh->GetPrepareCount(), 0);
    EXPECT_EQ(pool.GetReleaseCount(), 1u);

    // The same step call now catches up on all three, so the skipped one lost nothing.
    gpu.liveContext = true;
    pool.StepJobs();
    EXPECT_EQ(task->GetState(), kAssetFinished);
    EXPECT_EQ(fresh->GetPrepareCount(), 1);
    EXPECT_EQ(pool.GetReleaseCount(), 0u);
}

TEST(AssetWorkerPoolTest, FinishedJobsLeaveAndTheOthersKeepTheirOrder)
{
    FakeAssetGpu gpu;
    AssetWorkerPool pool(0, &gpu);
    std::vector<shared_ptr<ScriptedAssetTask>> tasks;
    for (int i = 0; i < 6; ++i) {
        // Jobs 0, 2 and 4 fail and leave; 1, 3 and 5 stay Pending. Removing by swapping in the
        // last job would disturb the order 1, 3, 5.
        tasks.push_back(MakeTask(1, Script().Prepare(i % 2 == 0 ? LoadResult::Failed() : LoadResult::Pending())));
        pool.Submit(tasks.back());
    }
    pool.StepJobs();
    ASSERT_EQ(pool.GetJobCount(), 3u);
    EXPECT_EQ(pool.GetJobs()[0].Get(), tasks[1].Get());
    EXPECT_EQ(pool.GetJobs()[1].Get(), tasks[3].Get());
    EXPECT_EQ(pool.GetJobs()[2].Get(), tasks[5].Get());
}

TEST(AssetWorkerPoolTest, JobsSubmittedWhileSteppingWaitForTheNextTick)
{
    FakeAssetGpu gpu;
    AssetWorkerPool pool(0, &gpu);
    std::vector<shared_ptr<ScriptedAssetTask>> later;
    // Its Prepare submits enough jobs to move the list while the step still works on it.
    auto first = MakeTask(1, Script().OnPrepare([&] {
        // Submitting from inside Prepare grows the job list in the middle of a step, so a
        // reference into the list held across the call could dangle.
        for (int i = 0; i < 64; ++i) {
            later.push_back(MakeTask(1));
            pool.Submit(later.back());
        }
    }));
    pool.Submit(first);
    pool.StepJobs();
    EXPECT_EQ(first->GetState(), kAssetQueued);
    ASSERT_EQ(pool.GetJobCount(), 65u);
    EXPECT_EQ(pool.GetJobs()[0].Get(), first.Get());
    EXPECT_EQ(pool.GetJobs()[64].Get(), later.back().Get());
    // Still preparing: the step covers only the jobs that were listed when it began.
    for (const shared_ptr<ScriptedAssetTask>& task : later)
        EXPECT_EQ(task->GetState(), kAssetPreparing);
    pool.StepJobs();
    for (const shared_ptr<ScriptedAssetTask>& task : later)
        EXPECT_EQ(task->GetState(), kAssetQueued);
    // The heap entry shares the job's ownership.
    EXPECT_EQ(pool.GetQueuedCount(), 65u);
    // The three owners are the test's own pointer, the job list and the heap entry.
    EXPECT_EQ(first.UseCount(), 3);
}

TEST(AssetWorkerPoolTest, RunOnEachWorkerRunsOnceOnEveryWorkerOutsideTheJobList)
{
    FakeAssetGpu gpu;
    AssetWorkerPool pool(3, &gpu);
    std::mutex mutex;
    // A multiset keeps repeats, so one worker running the function twice would show; a set would
    // hide it.
    std::multiset<std::string> names;
    pool.RunOnEachWorker([&] {
        std::lock_guard<std::mutex> lock(mutex);
        names.insert(hal::GetThreadName());
    });
    EXPECT_EQ(pool.GetJobCount(), 0u);
    // Three entries on the release list mean that all three workers are through with the function,
    // so the names are complete.
    ASSERT_TRUE(WaitFor([&] { return pool.GetReleaseCount() == 3; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(names, (std::multiset<std::string>{"AssetWorker-0", "AssetWorker-1", "AssetWorker-2"}));
    }
    pool.StepJobs();
    EXPECT_EQ(pool.GetReleaseCount(), 0u);
}

TEST(AssetWorkerPoolTest, WorkerContextsComeAndGoOnEveryWorker)
{
    FakeAssetGpu gpu;
    {
        AssetWorkerPool pool(3, &gpu);
        ASSERT_EQ(gpu.GetHooks().size(), 1u);
        // The pool registers its hook when it is made, so the device side can reach the workers
        // without knowing the pool.
        EXPECT_EQ(gpu.GetHooks()[0], &pool.GetWorkerHook());
        // Returns only once every worker has made its context.
        EXPECT_TRUE(pool.GetWorkerHook().OnWorkerContextsCreated());
        std::vector<std::string> created = gpu.GetCreatedOn();
        std::sort(created.begin(), created.end());
        EXPECT_EQ(created, (std::vector<std::string>{"AssetWorker-0", "AssetWorker-1", "AssetWorker-2"}));
        // Three releases match the three contexts made above, one for each worker.
        pool.GetWorkerHook().OnDeviceShutdown();
        EXPECT_EQ(gpu.GetReleasedOn().size(), 3u);

        gpu.failOnThread = "AssetWorker-1";
        // One failing worker makes the whole answer false, but the others are still asked: the
        // list grows from 3 to 6 entries, the failed attempt included.
        EXPECT_FALSE(pool.GetWorkerHook().OnWorkerContextsCreated());
        EXPECT_EQ(gpu.GetCreatedOn().size(), 6u);
    }
    // The pool's destructor has to take the hook back, or the longer-lived gpu would keep a
    // pointer to a dead pool.
    EXPECT_TRUE(gpu.GetHooks().empty());
}

TEST(AssetWorkerPoolTest, TasksAndWorkItemsEndOnTheMainThread)
{
    const std::thread::id main = std::this_thread::get_id();
    auto log = std::make_shared<DestructorLog>();
    FakeAssetGpu gpu;
    GatedSleeper sleeper;
    {
        AssetWorkerPool pool(2, &gpu, &sleeper);
        // The owner drops a task while a worker runs it.
        Door door;
        auto running = MakeTask(5, Script().OnRun([&](std::uint32_t) { door.Wait(); }), log);
        pool.Submit(running);
        pool.StepJobs();
        ASSERT_TRUE(WaitFor([&] { return door.Entered(); }));
        // Drops the test's reference in the middle of the run, so from here the pool alone keeps
        // the task alive.
        running.Reset();
        door.Open();
        // The job list holds the last reference: the task ends in the step that finishes it.
        ASSERT_TRUE(WaitFor([&] {
            pool.StepJobs();
            return pool.GetJobCount() == 0;
        }));
        // One more step to empty the release list, in case the worker's entry arrived after the
        // last step had passed it.
        pool.StepJobs();
        // The four notes are the task, its work item, its input and its result.
        EXPECT_EQ(log->Get().size(), 4u);

        // The pool dies with jobs queued and running, their owners gone.
        Door second;
        auto blocker = MakeTask(9, Script().OnRun([&](std::uint32_t) { second.Wait(); }), log);
        pool.Submit(blocker);
        pool.StepJobs();
        ASSERT_TRUE(WaitFor([&] { return second.Entered(); }));
        for (int i = 0; i < 8; ++i) {
            // Pending on the first run sends a job round again, so the pool may end with these
            // jobs at different stages.
            auto queued = MakeTask(1, Script().Runs({&LoadResult::Pending()}), log);
            queued->m_affinity = 0;
            pool.Submit(queued);
        }
        pool.StepJobs();
        blocker.Reset();
        second.Open();
    }
    // Read after the pool is gone, so what its destructor released is included. The minimum is 4 +
    // 9 * 3 = 31, the nine being the blocker and the eight queued jobs; a run that ended Ready
    // adds a result on top, hence at least.
    const std::vector<std::thread::id> threads = log->Get();
    // Task, work item, input and result of the first; task, item and input of each other one.
    EXPECT_GE(threads.size(), 4u + 9u * 3u);
    for (const std::thread::id& id : threads)
        EXPECT_EQ(id, main);
}

}  // namespace
}  // namespace kor
