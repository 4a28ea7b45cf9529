// The asset worker pool against plain references: throughput of empty jobs with 2 and 8 workers
// against a mutex + condition-variable queue with as many threads (ours adds a main-thread step per
// tick: the main thread steps, yielding between ticks), the job heap's push and pop against
// std::priority_queue, and how many ticks a trivial job takes to finish when ticks come 1 ms apart.
// Counters "cpus" say on how many distinct CPUs the worker threads ran. Prints ratios after the
// console output.
#include "content/assets/AssetGpu.h"
#include "content/assets/AssetJobHeap.h"
#include "content/assets/AssetWorkerPool.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// Each pool job is an EmptyTask submitted by the benchmark; it supplies an EmptyItem whose Run
// hands its input straight back, so what gets timed is the handling around a job and not work
// inside it. The reference side pushes closures doing the same CPU sampling through PlainQueue.
// Both sides share one batch size and one sampling rule, and both heap benchmarks draw the same
// generated entries, which keeps the pairs comparable. The registrations set thread counts and
// units, and main passes PrintRatios along to compare the recorded runs by benchmark name.
constexpr int kJobsPerIteration = 20000;

// A device that always has a live context and no worker uploads.
class BenchGpu final : public kor::AssetGpu {
public:
    bool HasLiveContext() override { return true; }
    bool IsAsyncLoading() override { return false; }
    // Reports success without making a context, so ReleaseThreadContext has nothing to undo.
    bool CreateThreadContext() override { return true; }
    void ReleaseThreadContext() override {}
    void BeginUpload() override {}
    void EndUpload() override {}
    void RunMainThreadTasks() override {}
    void AddWorkerHook(kor::render::DeviceWorkerHook*) override {}
    void RemoveWorkerHook(kor::render::DeviceWorkerHook*) override {}
};

// The CPUs the worker threads ran on.
class CpuSet {
public:
    void Note()
    {
        // Read before taking the lock: a thread that blocks on the mutex may wake on another CPU,
        // and the one wanted is where the job was running.
        const int cpu = sched_getcpu();
        std::lock_guard lock(m_mutex);
        m_cpus.insert(cpu);
    }
    // Counts distinct CPUs, not threads: notes of 3, 5, 3 give 2. A worker that the scheduler
    // moves adds another entry, so 2 workers can yield more than 2.
    double Count()
    {
        std::lock_guard lock(m_mutex);
        return static_cast<double>(m_cpus.size());
    }

private:
    std::mutex m_mutex;
    std::set<int> m_cpus;
};

// An object without data. Each pool benchmark makes one and shares it among its tasks, so no
// result has to be allocated per job.
struct EmptyResult final : kor::AssetObject {};

class EmptyItem final : public kor::AssetWorkItem {
public:
    explicit EmptyItem(CpuSet* cpus) : m_cpus(cpus) {}
    void GetKind(std::uint8_t& kind) const override { kind = 1; }
    const kor::LoadResult& Run(std::uint32_t) override
    {
        // Null for the jobs that SampleCpus leaves out, and for all jobs of BM_TrivialJobTicks.
        if (m_cpus)
            m_cpus->Note();
        m_workResult = m_input;
        return kor::LoadResult::Ready();
    }

private:
    // Borrowed, may be null; the CpuSet has to outlive every job that could still run.
    CpuSet* m_cpus;
};

// Keeps the shared input from construction on and publishes it as m_input only in Prepare. The
// CpuSet pointer just passes through to the work item.
class EmptyTask final : public kor::AssetTask {
public:
    EmptyTask(kor::shared_ptr<kor::AssetObject> input, CpuSet* cpus) : AssetTask(1, 1), m_shared(std::move(input)), m_cpus(cpus) {}
    // Uses neither argument, so the benchmark needs no client and no definitions.
    const kor::LoadResult& Prepare(kor::Kx5Client*, kor::config::DefinitionManager*) override
    {
        m_input = m_shared;
        return kor::LoadResult::Ready();
    }
    kor::shared_ptr<kor::AssetWorkItem> CreateWork() override { return kor::MakeShared<EmptyItem>(m_cpus); }

private:
    kor::shared_ptr<kor::AssetObject> m_shared;
    CpuSet* m_cpus;
};

// Notes the CPU only now and then, so that the set costs little.
CpuSet* SampleCpus(CpuSet& cpus, int i) { return i % 64 == 0 ? &cpus : nullptr; }

void BM_KorEmptyJobs(benchmark::State& state)
{
    // Declared before the pool, which is given its address, and therefore destroyed after it.
    BenchGpu gpu;
    kor::AssetWorkerPool pool(static_cast<std::uint32_t>(state.range(0)), &gpu);
    CpuSet cpus;
    auto input = kor::MakeShared<EmptyResult>();
    for (auto _ : state) {
        // Creating and submitting the tasks lies inside the timed loop, so the rate covers
        // allocation and Submit as well as running the jobs.
        for (int i = 0; i < kJobsPerIteration; ++i)
            pool.Submit(kor::MakeShared<EmptyTask>(input, SampleCpus(cpus, i)));
        // Ticks back to back; between them the main thread gives way, as a frame would.
        while (pool.GetJobCount() != 0) {
            pool.StepJobs();
            std::this_thread::yield();
        }
        pool.StepJobs();
    }
    state.SetItemsProcessed(state.iterations() * kJobsPerIteration);
    state.counters["cpus"] = cpus.Count();
}

// The reference: one mutex, one condition variable, a deque of functions.
class PlainQueue {
public:
    explicit PlainQueue(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Loop(); });
    }
    ~PlainQueue()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        // The flag was set under the mutex, so a worker cannot miss it between testing its
        // condition and going to sleep. All workers must wake here, since each has to return
        // before its join can finish.
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    void Push(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void Loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                // The wait ends on a stop or on a job, so an empty deque here means stop. Jobs
                // still queued when the stop comes are run first: with 3 left, the workers take
                // those 3 and then return.
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Runs after the lock's scope has closed, so other workers can take jobs and Push can
            // add them meanwhile.
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

void BM_RefEmptyJobs(benchmark::State& state)
{
    PlainQueue queue(static_cast<int>(state.range(0)));
    CpuSet cpus;
    for (auto _ : state) {
        std::atomic<int> left{kJobsPerIteration};
        std::mutex mutex;
        std::condition_variable done;
        for (int i = 0; i < kJobsPerIteration; ++i) {
            CpuSet* sample = SampleCpus(cpus, i);
            // The sample pointer is captured by value because it is local to this pass of the loop
            // and would be gone by the time a worker runs the job.
            queue.Push([&, sample] {
                if (sample)
                    sample->Note();
                if (left.fetch_sub(1) == 1) {
                    std::lock_guard lock(mutex);
                    done.notify_one();
                }
            });
        }
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return left.load() == 0; });
    }
    state.SetItemsProcessed(state.iterations() * kJobsPerIteration);
    state.counters["cpus"] = cpus.Count();
}

// Only priority is ever set or compared. The two pointers stay null and merely add to the bytes
// moved with each entry.
struct HeapItem {
    std::int32_t priority = 0;
    void* work = nullptr;
    void* job = nullptr;
};

bool Below(const HeapItem& a, const HeapItem& b) { return a.priority < b.priority; }

std::vector<HeapItem> HeapInput()
{
    // The fixed seed gives both heap benchmarks the same 4096 entries in the same order.
    // Priorities run from 0 to 19999 and may repeat.
    std::mt19937 random(30);
    std::vector<HeapItem> items(4096);
    for (HeapItem& item : items)
        item.priority = static_cast<std::int32_t>(random() % 20000);
    return items;
}

void BM_KorHeap(benchmark::State& state)
{
    const std::vector<HeapItem> input = HeapInput();
    std::vector<HeapItem> heap;
    // Room for the whole input up front, so no push in the timed loop has to grow the vector. Each
    // iteration pops until empty, so the next one starts from an empty heap with that room still
    // there.
    heap.reserve(input.size());
    for (auto _ : state) {
        for (const HeapItem& item : input)
            kor::HeapPush(heap, item, &Below);
        std::int64_t sum = 0;
        while (!heap.empty())
            sum += kor::HeapPop(heap, &Below).priority;
        // Keeps the compiler from dropping the pops as unused. The sum is the same in whatever
        // order entries come out, so it does not check the ordering.
        benchmark::DoNotOptimize(sum);
    }
    // One item is a push together with its pop, so an iteration counts 4096.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void BM_StdHeap(benchmark::State& state)
{
    const std::vector<HeapItem> input = HeapInput();
    auto below = [](const HeapItem& a, const HeapItem& b) { return a.priority < b.priority; };
    std::vector<HeapItem> storage;
    storage.reserve(input.size());
    // Moving the reserved vector in hands its buffer to the queue, which matches the reserve in
    // BM_KorHeap.
    std::priority_queue<HeapItem, std::vector<HeapItem>, decltype(below)> heap(below, std::move(storage));
    for (auto _ : state) {
        for (const HeapItem& item : input)
            heap.push(item);
        std::int64_t sum = 0;
        while (!heap.empty()) {
            sum += heap.top().priority;
            heap.pop();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

// Ticks 1 ms apart, counted from the tick that submits until the job reads state 6.
void BM_TrivialJobTicks(benchmark::State& state)
{
    BenchGpu gpu;
    kor::AssetWorkerPool pool(2, &gpu);
    auto input = kor::MakeShared<EmptyResult>();
    std::int64_t ticks = 0;
    std::int64_t most = 0;
    for (auto _ : state) {
        auto task = kor::MakeShared<EmptyTask>(input, nullptr);
        pool.Submit(task);
        std::int64_t these = 0;
        while (task->GetState() != kor::kAssetFinished) {
            // No sleep before the first tick, so a job that finishes on tick 3 has slept twice,
            // about 2 ms in all, and counts as 3.
            if (these > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            pool.StepJobs();
            ++these;
        }
        ticks += these;
        most = std::max(most, these);
    }
    // The mean over all jobs; most_ticks beside it is the slowest single job, which a mean would
    // hide.
    state.counters["ticks"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
    state.counters["most_ticks"] = static_cast<double>(most);
}

}  // namespace

// Real time, because the jobs run on other threads and the main thread's CPU time would leave
// their work out. The reference below needs the same arguments so that each thread count has a
// partner.
BENCHMARK(BM_KorEmptyJobs)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefEmptyJobs)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KorHeap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdHeap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrivialJobTicks)->Iterations(200)->UseRealTime();

namespace {

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    using kor::bench::PairsBySubstitution;
    using kor::bench::PrintRatioTable;
    // Compares rates, so higher is better for the pool: 3 million jobs per second against 4
    // million gives 0.75, which meets the goal. The heap table below has an upper limit instead,
    // so there lower is better. Both find their runs by name, so renaming a benchmark means
    // changing these strings too.
    PrintRatioTable(runs, "empty jobs per second, pool / mutex + condition-variable queue (goal at least 0.5):",
                    PairsBySubstitution(runs, "BM_Kor", "BM_Ref"), "items_per_second");
    PrintRatioTable(runs, "heap push + pop of 4096 entries, ours / std::priority_queue (goal at most 1.2):",
                    PairsBySubstitution(runs, "BM_KorHeap", "BM_StdHeap"));
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
