// The thread pool against a plain single-queue pool (one mutex, one condition variable, a deque of
// packaged tasks) written here: submit-to-run latency (p50, p99) one task at a time, throughput of
// one million empty tasks with their futures, and a parallel sum of 10^8 integers split by
// PartitionRange on 1..N threads against the memory-bandwidth floor (memcpy and a plain
// single-threaded sum). Prints ratios after the console output.
#include "core/threadpool/ThreadPool.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The count given to both shared pools, always from 1 to 16. hardware_concurrency returns 0 when
// it cannot tell, and a pool without threads would never finish a task, so 0 becomes 1; 8 stays 8
// and 32 is cut to 16.
int PoolThreads()
{
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(std::min(hardware, 16u));
}

// The reference: every submitter and every thread meet at one mutex.
class SingleQueuePool {
public:
    explicit SingleQueuePool(int threads)
    {
        // The threads start in the constructor body, after every member has been built, so Loop
        // can lock the mutex and read the queue at once.
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Loop(); });
    }
    // Tasks still queued are run, not dropped: a thread leaves Loop only once the deque is empty.
    // The joins must come before the members go, since the threads use them until they return and
    // destroying a joinable std::thread terminates the program.
    ~SingleQueuePool()
    {
        {
            // The flag changes under the mutex so that a thread that has just found its wait
            // condition false cannot miss both the change and the notify that follows.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_threads)
            t.join();
    }

    template <class F>
    std::future<void> Submit(F&& f)
    {
        std::packaged_task<void()> task(std::forward<F>(f));
        // The future has to be taken before the task is moved into the deque; the moved-from task
        // no longer has a shared state to give one.
        std::future<void> future = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        // Notifying after the lock is released lets the woken thread take the mutex without first
        // running into this one.
        m_wake.notify_one();
        return future;
    }

private:
    void Loop()
    {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || !m_tasks.empty(); });
                // The wait ends on stop or on a waiting task, so an empty deque here means stop.
                // With m_stop set and three tasks left, those three are still handed out first.
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // Run outside the lock, so that other threads can pop and submit meanwhile. An
            // exception from the callable is kept in the future by packaged_task and does not end
            // the thread.
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_tasks;
    // Guarded by m_mutex; goes from false to true once, in the destructor.
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

// One pool per type, built on the first call and kept until the program exits. The benchmarks call
// this before their timed loops, so starting the threads is not measured.
template <class Pool>
Pool& SharedPool()
{
    static Pool pool(PoolThreads(), "Bench");
    return pool;
}

// The reference pool's constructor takes only a thread count, so it cannot go through the general
// template, which also passes a name.
template <>
SingleQueuePool& SharedPool<SingleQueuePool>()
{
    static SingleQueuePool pool(PoolThreads());
    return pool;
}

// One task at a time: the time from the submit call to the task's first instruction.
template <class Pool>
void Latency(benchmark::State& state)
{
    Pool& pool = SharedPool<Pool>();
    std::vector<double> samples;
    // Room for 65,536 samples, more than the 20,000 iterations registered below, so the vector
    // never grows during the run.
    samples.reserve(1 << 16);
    for (auto _ : state) {
        // The task writes to this local through a reference; the wait below keeps it alive until
        // the task is done.
        std::atomic<std::int64_t> started{0};
        const auto submitted = Clock::now();
        auto future = pool.Submit([&] { started.store(Clock::now().time_since_epoch().count()); });
        future.wait();
        // A difference of raw clock ticks, reported under the _ns names, so it relies on
        // steady_clock counting in nanoseconds.
        samples.push_back(static_cast<double>(started.load() - submitted.time_since_epoch().count()));
    }
    std::sort(samples.begin(), samples.end());
    // Needs at least one sample. With 20,000 sorted samples the median is read at index 10,000 and
    // p99 at index 19,800.
    state.counters["p50_ns"] = samples[samples.size() / 2];
    state.counters["p99_ns"] = samples[samples.size() * 99 / 100];
}

constexpr int kEmptyTasks = 1000000;

// A million empty tasks from one submitter, then a wait on every future.
template <class Pool>
void Throughput(benchmark::State& state)
{
    Pool& pool = SharedPool<Pool>();
    std::vector<std::future<void>> futures;
    futures.reserve(kEmptyTasks);
    for (auto _ : state) {
        // Keeps the reserved capacity, so the pushes below do not reallocate. Dropping the
        // previous round's futures falls inside the timed part, for both pools alike.
        futures.clear();
        for (int i = 0; i < kEmptyTasks; ++i)
            futures.push_back(pool.Submit([] {}));
        // Waiting for all of them makes the time cover running the tasks as well as submitting
        // them, and leaves nothing queued for the next iteration.
        for (auto& f : futures)
            f.wait();
    }
    state.SetItemsProcessed(state.iterations() * kEmptyTasks);
}

void BM_KorLatency(benchmark::State& state) { Latency<kor::ThreadPool>(state); }
void BM_RefLatency(benchmark::State& state) { Latency<SingleQueuePool>(state); }
void BM_KorThroughput(benchmark::State& state) { Throughput<kor::ThreadPool>(state); }
void BM_RefThroughput(benchmark::State& state) { Throughput<SingleQueuePool>(state); }

constexpr std::size_t kSumCount = 100000000;

// Built once, on first use, and shared by the three bandwidth benchmarks: 10^8 values of 4 bytes,
// 400 MB. Each fetches it before its loop, so filling it is not timed.
const std::vector<std::uint32_t>& SumInput()
{
    static const std::vector<std::uint32_t> input = [] {
        std::vector<std::uint32_t> v(kSumCount);
        // The product is formed in std::size_t and the cast keeps its low 32 bits: with a 64-bit
        // size_t, i = 2 gives 5308871522, stored as 1013904226.
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint32_t>(i * 2654435761u);
        return v;
    }();
    return input;
}

// Sums the half-open range [begin, end); an empty range gives 0. 10^8 values below 2^32 add up to
// less than 4.3 * 10^17, so the 64-bit sum cannot overflow.
std::uint64_t SumRange(const std::uint32_t* data, std::uint64_t begin, std::uint64_t end)
{
    std::uint64_t sum = 0;
    for (std::uint64_t i = begin; i < end; ++i)
        sum += data[i];
    return sum;
}

// 10^8 integers split into one range per thread, one task per range.
void BM_KorParallelSum(benchmark::State& state)
{
    const auto& input = SumInput();
    kor::ThreadPool pool(static_cast<std::int32_t>(state.range(0)), "Sum");
    const std::uint64_t expected = SumRange(input.data(), 0, input.size());
    for (auto _ : state) {
        // Splitting the range, submitting and collecting are all inside the timed loop, so the
        // ratio to the floors includes the cost of handing out the work.
        const auto ranges = pool.PartitionRange(input.size(), 1 << 16);
        std::vector<std::future<std::uint64_t>> parts;
        parts.reserve(ranges.size());
        // The range is captured by value because r ends with its loop pass, possibly before the
        // task runs; input outlives every task.
        for (const auto& r : ranges)
            parts.push_back(pool.Submit([&input, r] { return SumRange(input.data(), r.begin, r.end); }));
        std::uint64_t sum = 0;
        for (auto& p : parts)
            sum += p.get();
        // Catches a range that was left out or summed twice. The parts are integers, so the order
        // of adding them cannot change the total.
        if (sum != expected)
            state.SkipWithError("wrong sum");
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSumCount * sizeof(std::uint32_t)));
}

// Floors: the plain sum on the calling thread, and memcpy of the same bytes (bytes read).
void BM_PlainSum(benchmark::State& state)
{
    const auto& input = SumInput();
    for (auto _ : state)
        benchmark::DoNotOptimize(SumRange(input.data(), 0, input.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSumCount * sizeof(std::uint32_t)));
}

void BM_Memcpy(benchmark::State& state)
{
    const auto& input = SumInput();
    // The vector zero-fills its elements here, so the destination's memory has been written once
    // before the timing starts.
    std::vector<std::uint32_t> copy(input.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), input.data(), input.size() * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSumCount * sizeof(std::uint32_t)));
}

// Real time is used throughout because the pool's work happens on other threads, which the calling
// thread's CPU time would leave out.
BENCHMARK(BM_KorLatency)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_RefLatency)->Iterations(20000)->UseRealTime();
BENCHMARK(BM_KorThroughput)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefThroughput)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
// Runs with 1, 2, 4, 8 and 16 threads, whatever the machine has.
BENCHMARK(BM_KorParallelSum)->RangeMultiplier(2)->Range(1, 16)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    using kor::bench::PrintRatioTable;
    PrintRatioTable(runs, "latency p50 (ns), kor / single-queue reference (below 1 is better):",
                    {{"BM_KorLatency", "BM_RefLatency"}}, "p50_ns");
    PrintRatioTable(runs, "latency p99 (ns), kor / single-queue reference (below 1 is better):",
                    {{"BM_KorLatency", "BM_RefLatency"}}, "p99_ns");
    PrintRatioTable(runs, "time for 10^6 empty tasks, kor / single-queue reference (below 1 is better):",
                    {{"BM_KorThroughput", "BM_RefThroughput"}});

    // The sums and the floors all report in milliseconds.
    const kor::bench::RecordedRun* plain = kor::bench::FindRun(runs, "BM_PlainSum");
    const kor::bench::RecordedRun* copy = kor::bench::FindRun(runs, "BM_Memcpy");
    // A floor that was not run, for instance because of a benchmark filter, counts as 0, and its
    // column then prints 0.00 instead of dividing by zero.
    const double plainTime = plain ? plain->realTime : 0.0;
    const double copyTime = copy ? copy->realTime : 0.0;
    std::printf("\nparallel sum of 10^8 integers, time / floor (plain sum on one thread; memcpy):\n");
    for (const kor::bench::RecordedRun& run : runs) {
        if (run.function != "BM_KorParallelSum")
            continue;
        // Below 1 is faster than the floor: 10 ms against a plain sum of 40 ms prints 0.25.
        std::printf("  %-40s %.2f  %.2f\n", run.name.c_str(), plainTime > 0 ? run.realTime / plainTime : 0.0,
                    copyTime > 0 ? run.realTime / copyTime : 0.0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
