#pragma once

#include "content/assets/AssetTask.h"
#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kor {

// The pause of a worker that meets a root bound to another worker, and of the main thread while
// it waits for the workers. Tests replace it so that nothing waits on real time.
class AssetSleeper {
public:
    virtual ~AssetSleeper() = default;
    // Any thread.
    virtual void SleepNanoseconds(std::uint64_t ns) = 0;
    // hal::SleepNanoseconds.
    static AssetSleeper& System();
};

// One heap entry: a work item and the task it belongs to, with the task's priority copied in at the
// push, so that the heap compares without reaching into the tasks.
struct AssetHeapEntry {
    shared_ptr<AssetWorkItem> work;
    shared_ptr<AssetTask> job;
    std::int32_t priority = 0;
};

// The asset worker pool: "AssetWorker-%u" threads that run the work items of submitted tasks from
// a priority heap, while the main thread prepares and finishes the tasks once per tick (StepJobs).
// It also runs a function once on every worker, which gives each worker a GL context of its own
// when the render device makes its contexts. Main thread unless said otherwise; one per client.
class AssetWorkerPool {
public:
    static constexpr std::int32_t kMaxSubmissionNumber = 65535;
    static constexpr std::uint64_t kBoundRootBackOffNs = 5'000'000;
    static constexpr std::uint64_t kWorkerWaitNs = 500;

    // Starts count workers and puts the pool's hook on the render device (now and on every device
    // made later). gpu and sleeper must outlive the pool; null takes the process's ones.
    explicit AssetWorkerPool(std::uint32_t count, AssetGpu* gpu = nullptr, AssetSleeper* sleeper = nullptr);
    // Removes the hook, stops and joins the workers, then drops every job, heap entry and release
    // entry here on the main thread. Tasks are never cancelled; queued ones are simply released.
    ~AssetWorkerPool();
    AssetWorkerPool(const AssetWorkerPool&) = delete;
    AssetWorkerPool& operator=(const AssetWorkerPool&) = delete;

    // Handed to every Prepare; null until the client has made them at game start.
    void SetLoaders(Kx5Client* contentClient, config::DefinitionManager* definitions);

    // Appends the job, gives it the next submission number (one counter for all pools, 0 after
    // 65535) and state 1. The job must be in state 0 and not null.
    void Submit(const shared_ptr<AssetTask>& job);
    // Once per client tick while the render device has a usable context (it checks that too and
    // touches nothing without one): steps every job once in submission order, removes the
    // finished ones keeping the order of the others, then drops the release list.
    void StepJobs();
    // One step of one job; true when it is finished (state 6).
    bool StepJob(const shared_ptr<AssetTask>& job);

    // Runs a copy of f once on every worker (not waiting for it). Its jobs never enter the job
    // list; they leave through the release list.
    void RunOnEachWorker(std::function<void()> f);

    // The hook's two operations. OnContextCreated gives every worker a context sharing the main
    // one and returns once all have tried (running the main-thread tasks meanwhile): false when
    // one failed. OnShutdown takes the contexts away again and returns once all are gone.
    bool OnContextCreated();
    void OnShutdown();

    std::uint32_t GetWorkerCount() const { return static_cast<std::uint32_t>(m_threads.size()); }
    std::size_t GetJobCount() const { return m_jobs.size(); }
    const std::vector<shared_ptr<AssetTask>>& GetJobs() const { return m_jobs; }
    // Any thread. Entries that workers ran and the main thread has not dropped yet.
    std::size_t GetReleaseCount();
    // Any thread. Entries waiting in the heap.
    std::size_t GetQueuedCount();
    AssetGpu& GetGpu() const { return *m_gpu; }
    render::DeviceWorkerHook& GetWorkerHook() { return m_hook; }
    // The number the next submission gets.
    static std::int32_t PeekSubmissionNumber();

private:
    class Hook final : public render::DeviceWorkerHook {
    public:
        explicit Hook(AssetWorkerPool& pool) : m_pool(pool) {}
        bool OnWorkerContextsCreated() override { return m_pool.OnContextCreated(); }
        void OnDeviceShutdown() override { m_pool.OnShutdown(); }

    private:
        AssetWorkerPool& m_pool;
    };

    static constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);

    // One step of the job at index of the list, or of the job behind handle when that is given.
    bool StepJobAt(AssetTask& job, std::size_t index, const shared_ptr<AssetTask>* handle = nullptr);
    void WorkerMain(std::uint32_t index);
    void WorkerLoop(std::uint32_t index);
    void RunJob(const AssetHeapEntry& entry, std::uint32_t index);
    // Caller holds m_heapMutex.
    void Push(AssetHeapEntry entry);
    // Main thread: runs the main-thread tasks (when pump) and pauses until counter reaches the
    // worker count.
    void WaitForWorkers(const std::atomic<std::uint32_t>& counter, bool pump);

    std::vector<std::thread> m_threads;
    Kx5Client* m_contentClient = nullptr;
    config::DefinitionManager* m_definitionManager = nullptr;
    bool m_running = true;  // guarded by m_heapMutex
    std::vector<shared_ptr<AssetTask>> m_jobs;
    std::condition_variable m_wakeUp;
    std::mutex m_heapMutex;
    std::vector<AssetHeapEntry> m_heap;
    std::mutex m_releaseMutex;
    std::vector<AssetHeapEntry> m_releaseList;
    AssetGpu* m_gpu;
    AssetSleeper* m_sleeper;
    Hook m_hook{*this};
};

}  // namespace kor
