/*
 * Runs asset tasks through a chain of states shared by one stepping thread and a set of worker
 * threads. StepJobs prepares the listed tasks and pushes their work items into a heap ordered by
 * priority; a worker pops the root, runs it and stores result, code and state in the task, and a
 * later step calls Finish. m_heapMutex covers the heap and m_running, m_releaseMutex the release
 * list. Workers park the references they popped in that list, so tasks and work items are
 * destroyed by the thread that steps and not by a worker. Per-worker jobs use the same heap but
 * bypass the job list.
 */
#include "content/assets/AssetWorkerPool.h"

#include "content/assets/AssetGpu.h"
#include "content/assets/AssetJobHeap.h"
#include "core/ObjectPool.h"
#include "core/Thread.h"
#include "core/workers/ThreadPriority.h"
#include "heap/Pools.h"

#include <memory>
#include <string>
#include <utility>

namespace kor {

// The non-empty result of a per-worker job.
struct AssetDoneToken {
    std::uint8_t done = 1;
};

}  // namespace kor

KOR_OBJECT_POOL_TRAITS(kor::AssetDoneToken, 32, true);

namespace kor {
namespace {

// Main thread only, shared by every pool.
std::int32_t s_nextSubmission = 0;

// Numbers run from 0 to kMaxSubmissionNumber inclusive and then start again at 0, so a number is
// not unique over the life of the process.
std::int32_t TakeSubmissionNumber()
{
    const std::int32_t number = s_nextSubmission;
    s_nextSubmission = number + 1 > AssetWorkerPool::kMaxSubmissionNumber ? 0 : number + 1;
    return number;
}

// Compares priority alone: two entries of equal priority rank neither way, and the submission
// number does not break the tie.
bool RanksBelow(const AssetHeapEntry& a, const AssetHeapEntry& b) { return a.priority < b.priority; }

class SystemAssetSleeper final : public AssetSleeper {
public:
    void SleepNanoseconds(std::uint64_t ns) override { hal::SleepNanoseconds(ns); }
};

// The function a per-worker job runs, and the done token it answers with.
struct AssetFunctionHolder final : AssetObject {
    explicit AssetFunctionHolder(std::function<void()> f) : function(std::move(f)) {}
    std::function<void()> function;
};

struct AssetDoneHolder final : AssetObject {
    shared_ptr<AssetDoneToken> token = ObjectPool<AssetDoneToken>::MakeShared();
};

class PerWorkerItem final : public AssetWorkItem {
public:
    void GetKind(std::uint8_t& kind) const override { kind = kAssetKindPerWorker; }
    const LoadResult& Run(std::uint32_t) override
    {
        // The cast relies on PerWorkerTask::Prepare, which puts an AssetFunctionHolder into the
        // input that RunJob copies to this item.
        auto* holder = static_cast<AssetFunctionHolder*>(m_input.Get());
        if (!holder) {
            m_workResult.Reset();
            return LoadResult::Ready();
        }
        holder->function();
        // A non-null result is what makes RunJob record kAssetResultPresent instead of
        // kAssetResultEmpty.
        m_workResult = MakeShared<AssetDoneHolder>();
        return LoadResult::Ready();
    }
};

class PerWorkerTask final : public AssetTask {
public:
    PerWorkerTask(std::uint32_t worker, shared_ptr<AssetFunctionHolder> holder)
        : AssetTask(kAssetKindPerWorker, 1), m_holder(std::move(holder))
    {
        // WorkerLoop lets only the worker with this index pop the job.
        m_affinity = static_cast<std::int32_t>(worker);
    }
    const LoadResult& Prepare(Kx5Client*, config::DefinitionManager*) override
    {
        m_input = m_holder;
        return LoadResult::Ready();
    }
    shared_ptr<AssetWorkItem> CreateWork() override { return MakeShared<PerWorkerItem>(); }
    const void* GetRequest() const override { return &m_holder; }

private:
    shared_ptr<AssetFunctionHolder> m_holder;
};

}  // namespace

AssetWorkItem::~AssetWorkItem() = default;
AssetTask::~AssetTask() = default;

// A task that was not given a pool's m_gpu falls back to the system one.
AssetGpu& AssetTask::GetGpu() const { return m_gpu ? *m_gpu : AssetGpu::System(); }

AssetSleeper& AssetSleeper::System()
{
    static SystemAssetSleeper sleeper;
    return sleeper;
}

AssetWorkerPool::AssetWorkerPool(std::uint32_t count, AssetGpu* gpu, AssetSleeper* sleeper)
    : m_gpu(gpu ? gpu : &AssetGpu::System()), m_sleeper(sleeper ? sleeper : &AssetSleeper::System())
{
    m_threads.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        m_threads.emplace_back([this, i] { WorkerMain(i); });
    // Hooked up after the threads exist, so that per-worker jobs started from a hook call find
    // their workers.
    m_gpu->AddWorkerHook(&m_hook);
}

AssetWorkerPool::~AssetWorkerPool()
{
    // Unhooked while the workers still run: a call that waits in WaitForWorkers after they have
    // left would never return.
    m_gpu->RemoveWorkerHook(&m_hook);
    {
        std::lock_guard<std::mutex> lock(m_heapMutex);
        // Changed under the heap mutex, because a worker that has just read true and is about to
        // wait would otherwise miss the wake-up below. A worker completes the job it is running;
        // entries still queued are dropped without being run.
        m_running = false;
    }
    m_wakeUp.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    // Every reference the workers took is in the release list by now: tasks and work items end here.
    m_releaseList.clear();
    m_heap.clear();
    m_jobs.clear();
}

void AssetWorkerPool::SetLoaders(Kx5Client* contentClient, config::DefinitionManager* definitions)
{
    m_contentClient = contentClient;
    m_definitionManager = definitions;
}

std::int32_t AssetWorkerPool::PeekSubmissionNumber() { return s_nextSubmission; }

void AssetWorkerPool::Submit(const shared_ptr<AssetTask>& job)
{
    m_jobs.push_back(job);
    job->m_id = TakeSubmissionNumber();
    job->m_gpu = m_gpu;
    job->SetState(kAssetPreparing);
}

void AssetWorkerPool::StepJobs()
{
    // Without a live context no job advances, and the release list is not emptied either.
    if (!m_gpu->HasLiveContext())
        return;
    // One pass steps and compacts. A Prepare or Finish may submit further jobs (appended, so the
    // list may move): they are stepped from the next tick on.
    const std::size_t count = m_jobs.size();
    // Slot for the next unfinished job. With A, B, C listed, B finished and D submitted by C's
    // step, A stays in 0, C moves to 1, D follows into 2 and the list shrinks to 3.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (StepJobAt(*m_jobs[i], i)) {
            m_jobs[i].Reset();
            continue;
        }
        if (kept != i)
            m_jobs[kept] = std::move(m_jobs[i]);
        ++kept;
    }
    for (std::size_t i = count; i < m_jobs.size(); ++i)
        m_jobs[kept++] = std::move(m_jobs[i]);
    m_jobs.resize(kept);

    // Swapped out under the lock but destroyed after it, so task destructors do not hold up
    // workers that want to add entries.
    std::vector<AssetHeapEntry> released;
    {
        std::lock_guard<std::mutex> lock(m_releaseMutex);
        released.swap(m_releaseList);
    }
}

// Steps a job that is not in m_jobs; the handle supplies the owning reference for the heap, so the
// index goes unused.
bool AssetWorkerPool::StepJob(const shared_ptr<AssetTask>& job) { return StepJobAt(*job, kNotListed, &job); }

// Moves a job as far as it can go without waiting and returns true once it is finished. One call
// can go from preparing to queued, or from work done to finished.
bool AssetWorkerPool::StepJobAt(AssetTask& job, std::size_t index, const shared_ptr<AssetTask>* handle)
{
    if (job.GetState() == kAssetPreparing) {
        const LoadResult& result = job.Prepare(m_contentClient, m_definitionManager);
        if (result.IsPending())
            return false;
        // An empty input is not a failure: it ends with kAssetResultEmpty. Both cases skip the
        // worker and Finish.
        if (result.IsFailed() || !job.m_input) {
            job.m_workResult.Reset();
            job.m_resultCode = result.IsFailed() ? kAssetResultFailed : kAssetResultEmpty;
            job.SetState(kAssetWorkDone);
            job.m_result.Reset();
            job.SetState(kAssetFinished);
        } else {
            job.SetState(kAssetReadyForWork);
        }
    }
    if (job.GetState() == kAssetReadyForWork) {
        shared_ptr<AssetWorkItem> work = job.CreateWork();
        // Must come before the push: RunJob ignores a job that is neither queued nor running, so a
        // quick worker would drop it.
        job.SetState(kAssetQueued);
        // The list is read only now: Prepare and CreateWork may have submitted jobs and moved it.
        shared_ptr<AssetTask> owner = handle ? *handle : m_jobs[index];
        {
            std::lock_guard<std::mutex> lock(m_heapMutex);
            Push({std::move(work), std::move(owner), 0});
        }
        m_wakeUp.notify_one();
        return false;
    }
    // Read once, since a worker may change the state between two reads.
    const std::int32_t state = job.GetState();
    if (state == kAssetQueued || state == kAssetRunning)
        return false;
    if (state == kAssetWorkDone) {
        shared_ptr<AssetObject> result;
        if (job.m_resultCode == kAssetResultPresent) {
            result = job.Finish(job.m_workResult);
            // A null answer from Finish turns a present result into an empty one.
            if (!result) {
                job.m_workResult.Reset();
                job.m_resultCode = kAssetResultEmpty;
            }
        }
        job.m_result = std::move(result);
        job.SetState(kAssetFinished);
    }
    return job.GetState() == kAssetFinished;
}

void AssetWorkerPool::Push(AssetHeapEntry entry)
{
    // The heap keeps this copy, so changing m_priority later does not move an entry already
    // queued. Callers hold m_heapMutex and pass 0 as a filler.
    entry.priority = entry.job->m_priority;
    HeapPush(m_heap, std::move(entry), &RanksBelow);
}

// Walks each job through the preparing states by hand, as StepJobs never sees it. Only the heap,
// and later the release list, keep it alive.
void AssetWorkerPool::RunOnEachWorker(std::function<void()> f)
{
    for (std::uint32_t i = 0; i < GetWorkerCount(); ++i) {
        auto job = MakeShared<PerWorkerTask>(i, MakeShared<AssetFunctionHolder>(f));
        shared_ptr<AssetWorkItem> work = job->CreateWork();
        job->m_id = TakeSubmissionNumber();
        job->m_gpu = m_gpu;
        job->SetState(kAssetPreparing);
        job->Prepare(m_contentClient, m_definitionManager);
        job->SetState(kAssetQueued);
        std::lock_guard<std::mutex> lock(m_heapMutex);
        Push({std::move(work), std::move(job), 0});
    }
    // Each job is bound to one worker, so waking a single thread might wake the wrong one.
    m_wakeUp.notify_all();
}

void AssetWorkerPool::WaitForWorkers(const std::atomic<std::uint32_t>& counter, bool pump)
{
    // The acquire load pairs with the workers' increments, so what they wrote before counting is
    // visible once the loop ends.
    while (counter.load(std::memory_order_acquire) < GetWorkerCount()) {
        // Keeps main-thread tasks going during the wait, so a worker that depends on one can still
        // reach its increment.
        if (pump)
            m_gpu->RunMainThreadTasks();
        m_sleeper->SleepNanoseconds(kWorkerWaitNs);
    }
}

bool AssetWorkerPool::OnContextCreated()
{
    struct Progress {
        std::atomic<bool> allMade{true};
        std::atomic<std::uint32_t> count{0};
    };
    // Shared ownership, because copies of the function can sit in the release list after this call
    // has returned.
    auto progress = std::make_shared<Progress>();
    AssetGpu* gpu = m_gpu;
    RunOnEachWorker([gpu, progress] {
        if (!gpu->CreateThreadContext())
            progress->allMade.store(false);
        // Best effort: a refused request leaves the worker as it was.
        core::LowerCurrentThreadPriority();
        // Counted last and also after a failed creation; a worker that did not count would leave
        // the wait below endless.
        progress->count.fetch_add(1, std::memory_order_acq_rel);
    });
    WaitForWorkers(progress->count, true);
    return progress->allMade.load();
}

void AssetWorkerPool::OnShutdown()
{
    auto count = std::make_shared<std::atomic<std::uint32_t>>(0);
    AssetGpu* gpu = m_gpu;
    RunOnEachWorker([gpu, count] {
        gpu->ReleaseThreadContext();
        count->fetch_add(1, std::memory_order_acq_rel);
    });
    WaitForWorkers(*count, false);
}

std::size_t AssetWorkerPool::GetReleaseCount()
{
    std::lock_guard<std::mutex> lock(m_releaseMutex);
    return m_releaseList.size();
}

std::size_t AssetWorkerPool::GetQueuedCount()
{
    std::lock_guard<std::mutex> lock(m_heapMutex);
    return m_heap.size();
}

// WorkerLoop handles at most one entry per call, so m_running is checked again between jobs.
void AssetWorkerPool::WorkerMain(std::uint32_t index)
{
    const std::string name = "AssetWorker-" + std::to_string(index);
    hal::SetThreadName(name.c_str());
    memory::ConfigureThreadPools(memory::PoolProfile::AssetWorker);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_heapMutex);
            if (!m_running)
                break;
        }
        WorkerLoop(index);
    }
    memory::OnThreadPoolsExit();
}

void AssetWorkerPool::WorkerLoop(std::uint32_t index)
{
    std::unique_lock<std::mutex> lock(m_heapMutex);
    while (m_heap.empty()) {
        if (!m_running)
            return;
        m_wakeUp.wait(lock);
    }
    if (!m_running)
        return;
    const std::int32_t affinity = m_heap.front().job->m_affinity;
    // An affinity of -1 suits every worker. If worker 2 finds a root bound to worker 0, it wakes
    // the others and backs off.
    if (affinity != -1 && affinity != static_cast<std::int32_t>(index)) {
        // Never a lower entry in place of a root bound elsewhere: let its worker find it.
        lock.unlock();
        m_wakeUp.notify_all();
        m_sleeper->SleepNanoseconds(kBoundRootBackOffNs);
        return;
    }
    AssetHeapEntry entry = HeapPop(m_heap, &RanksBelow);
    // Released before the job runs, so other workers can pop meanwhile, and because RunJob locks
    // the same mutex to requeue.
    lock.unlock();
    RunJob(entry, index);
    std::lock_guard<std::mutex> release(m_releaseMutex);
    m_releaseList.push_back(std::move(entry));
}

void AssetWorkerPool::RunJob(const AssetHeapEntry& entry, std::uint32_t index)
{
    AssetTask& job = *entry.job;
    AssetWorkItem& work = *entry.work;
    if (job.GetState() == kAssetQueued) {
        // Happens on the first run only; a requeued job is already running and its work item keeps
        // its own state.
        work.m_input = job.m_input;
        job.SetState(kAssetRunning);
    }
    if (job.GetState() != kAssetRunning)
        return;
    const LoadResult& result = work.Run(index);
    // The same work item goes back into the heap and the state stays running. No wake-up is
    // needed, as this worker returns to WorkerLoop and looks at the heap again.
    if (result.IsPending()) {
        std::lock_guard<std::mutex> lock(m_heapMutex);
        Push(entry);
        return;
    }
    if (result.IsReady() && work.m_workResult) {
        job.m_workResult = work.m_workResult;
        job.m_resultCode = kAssetResultPresent;
    } else {
        job.m_workResult.Reset();
        // Ready without a result counts as empty; anything else that gets here is a failure.
        job.m_resultCode = result.IsReady() ? kAssetResultEmpty : kAssetResultFailed;
    }
    // Last: a main thread that reads 5 finds the result and the code.
    job.SetState(kAssetWorkDone);
}

}  // namespace kor
