// The frame loop on the real clock and the main-thread task queue.
// 1. Frame limiter: at a 240 fps cap, how late each frame wakes against its scheduled start (p50,
//    p99) next to the kernel's timer slack, and the drift of the scheduled grid against a limiter
//    that sleeps relative to each frame's end.
// 2. RunOnMainThread round trip from another thread, against a mutex/condition-variable queue of
//    std::function with a std::promise per call; heap allocations per call of each.
// 3. Posting and running small tasks on the main thread (Google Benchmark), against a
//    std::deque<std::function>; allocations per task.
// Allocations are counted by wrapping the C heap's entry points in this binary.
#include "core/Thread.h"
#include "sk2client/app/Clock.h"
#include "sk2client/app/GraphicsApp.h"
#include "CHeapCounter.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <vector>


namespace {

// Callers read this before and after a stretch of work and use the difference; the running total
// itself means nothing to them.
std::uint64_t Allocations() { return kor::bench::CHeapCalls(); }

// Tick and Draw are empty, so what gets measured is the base class's own frame and task handling.
// SetCap writes the base's unfocused cap, so the limiter test depends on that cap being the one in
// force.
class NullApp final : public kor::GraphicsApp {
public:
    explicit NullApp(kor::AppServices services = {}) : GraphicsApp(std::move(services)) {}
    void Tick(bool) override {}
    void Draw(float) override {}
    void SetCap(std::uint32_t cap) { m_unfocusedFpsCap = cap; }
};

// The system sleeper, recording each deadline and when the thread actually woke.
class RecordingSleeper final : public kor::Sleeper {
public:
    void SleepUntil(std::uint64_t deadlineNs) override
    {
        // The clock is read straight after waking and before push_back, so a growing vector does
        // not add to this sample. Waking at 1,057 for a deadline of 1,000 records 57; waking early
        // records 0, because the unsigned difference would otherwise wrap to a huge value.
        kor::GetSystemSleeper().SleepUntil(deadlineNs);
        std::uint64_t woke = kor::MonotonicNanoseconds();
        lateness.push_back(woke > deadlineNs ? woke - deadlineNs : 0);
    }
    void SleepFor(std::uint64_t ns) override { kor::GetSystemSleeper().SleepFor(ns); }

    std::vector<std::uint64_t> lateness;
};

// Takes the values by copy because it sorts them, leaving the caller's order alone. p must lie
// between 0 and 1. The rank is rounded to the nearest index: with 480 values, 0.99 gives 474.21 +
// 0.5, cut to 474, and 1.0 gives 479, the maximum.
std::uint64_t Percentile(std::vector<std::uint64_t> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void MeasureLimiter()
{
    constexpr std::uint32_t kCap = 240;
    constexpr int kFrames = 480;
    // Integer division gives 4,166,666 ns. With 1 ms of work, about 3.17 ms of each frame is left
    // to sleep, and 480 frames should take just under 2 s.
    constexpr std::uint64_t kInterval = 1'000'000'000 / kCap;
    constexpr std::uint64_t kWorkNs = 1'000'000;  // each frame busy for 1 ms

    RecordingSleeper sleeper;
    kor::AppServices services;
    services.sleeper = &sleeper;
    NullApp app(std::move(services));
    app.Init(kor::LaunchSettings{});
    app.SetCap(kCap);
    // One frame runs before measuring starts, so that its start time becomes the origin of the
    // grid and the first frame's setup stays out of the wall time.
    app.Frame(0);
    std::uint64_t firstStart = app.GetLastFrameStart();
    std::uint64_t begin = kor::MonotonicNanoseconds();
    for (int i = 0; i < kFrames; ++i) {
        app.Frame(0);
        // The work is a busy wait on the clock rather than a sleep, so it adds no wake-up lateness
        // of its own.
        std::uint64_t busyUntil = kor::MonotonicNanoseconds() + kWorkNs;
        while (kor::MonotonicNanoseconds() < busyUntil) {
        }
    }
    // Compares the limiter's own scheduled starts, not the times the thread woke. It is zero when
    // each of the 480 frames moved the start by exactly one interval, however late the single
    // wake-ups were.
    std::uint64_t gridDrift = app.GetLastFrameStart() - firstStart - kFrames * kInterval;
    std::uint64_t elapsed = kor::MonotonicNanoseconds() - begin;

    // Reference: sleep for what is left of the interval after each frame's work.
    std::vector<std::uint64_t> relativeLateness;
    std::uint64_t frameStart = kor::MonotonicNanoseconds();
    std::uint64_t relativeBegin = frameStart;
    for (int i = 0; i < kFrames; ++i) {
        std::uint64_t busyUntil = kor::MonotonicNanoseconds() + kWorkNs;
        while (kor::MonotonicNanoseconds() < busyUntil) {
        }
        std::uint64_t now = kor::MonotonicNanoseconds();
        // The min keeps the unsigned subtraction from wrapping when a frame overruns: the sleep is
        // then 0. After exactly 1,000,000 ns of work, 3,166,666 ns are left.
        std::uint64_t left = kInterval - std::min(kInterval, now - frameStart);
        kor::hal::SleepNanoseconds(left);
        std::uint64_t woke = kor::MonotonicNanoseconds();
        relativeLateness.push_back(woke - now > left ? woke - now - left : 0);
        // The next frame is timed from the actual wake-up, so lateness is never made up. Waking 60
        // us late each time would add 28.8 ms over 480 frames.
        frameStart = woke;
    }
    std::uint64_t relativeElapsed = kor::MonotonicNanoseconds() - relativeBegin;

    // prctl returns the slack in nanoseconds, or a negative value on failure. The ratios below are
    // printed as 0 unless it is positive, which also avoids dividing by zero.
    int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    std::uint64_t p50 = Percentile(sleeper.lateness, 0.50);
    std::uint64_t p99 = Percentile(sleeper.lateness, 0.99);
    std::printf("Frame limiter, cap %u fps (interval %llu ns), %d frames of 1 ms work:\n", kCap,
                static_cast<unsigned long long>(kInterval), kFrames);
    std::printf("  wake-up lateness: p50 %.1f us, p99 %.1f us, max %.1f us (%zu sleeps)\n", p50 / 1e3, p99 / 1e3,
                Percentile(sleeper.lateness, 1.0) / 1e3, sleeper.lateness.size());
    std::printf("  kernel timer slack: %.1f us; p50 / slack = %.2f, p99 / slack = %.2f\n", slack / 1e3,
                slack > 0 ? static_cast<double>(p50) / slack : 0.0, slack > 0 ? static_cast<double>(p99) / slack : 0.0);
    std::printf("  scheduled grid drift: %llu ns; wall time %.3f ms for %.3f ms of frames\n",
                static_cast<unsigned long long>(gridDrift), elapsed / 1e6, kFrames * kInterval / 1e6);
    std::printf("  relative-sleep reference: lateness p50 %.1f us, p99 %.1f us; wall time %.3f ms "
                "(drift %.3f ms, ratio to grid %.4f)\n",
                Percentile(relativeLateness, 0.5) / 1e3, Percentile(relativeLateness, 0.99) / 1e3,
                relativeElapsed / 1e6, (static_cast<double>(relativeElapsed) - kFrames * kInterval) / 1e6,
                static_cast<double>(relativeElapsed) / static_cast<double>(elapsed));
}

// A typical hand-rolled main-thread queue: std::function tasks, a promise per blocking call.
class ReferenceQueue {
public:
    // Blocks until some other thread calls RunAll; calling it from the serving thread would wait
    // forever. The queued lambda may hold task and done by reference because this stack frame
    // stays in place until set_value releases the wait.
    void RunAndWait(std::function<void()> task)
    {
        std::promise<void> done;
        std::future<void> future = done.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.emplace_back([&task, &done] {
                task();
                done.set_value();
            });
        }
        future.wait();
    }

    void Post(std::function<void()> task)
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }

    void RunAll()
    {
        for (;;) {
            // Each task is moved out under the lock but run after releasing it, so a task can post
            // more work without deadlocking and posting threads do not wait for it to finish. The
            // loop ends only when the queue is found empty, so work posted by a running task is
            // run in the same call.
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

struct RoundTrip {
    double nsPerCall;
    double allocationsPerCall;
};

// Runs calls round trips from a second thread while this (the main) thread serves the queue.
template <class Call, class Serve>
RoundTrip MeasureRoundTrips(int calls, Call call, Serve serve)
{
    std::atomic<bool> finished{false};
    std::uint64_t allocationsBefore = 0;
    std::uint64_t allocationsAfter = 0;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point end;
    std::thread caller([&] {
        // For 100,000 calls this makes 10,000 unmeasured ones first. The allocation counter is
        // then read outside the two clock readings, so reading it is not timed.
        for (int i = 0; i < calls / 10; ++i)  // warm-up
            call();
        allocationsBefore = Allocations();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            call();
        end = std::chrono::steady_clock::now();
        allocationsAfter = Allocations();
        // Set last, after the timings and counts are stored. The main thread has to keep serving
        // until it sees this, or the caller would hang in a call; the plain variables are read
        // only after the join.
        finished = true;
    });
    while (!finished.load(std::memory_order_acquire))
        serve();
    caller.join();
    // The serving thread allocates nothing while it spins, so the count belongs to the calls.
    return {std::chrono::duration<double, std::nano>(end - start).count() / calls,
            static_cast<double>(allocationsAfter - allocationsBefore) / calls};
}

void MeasureRunOnMainThread()
{
    constexpr int kCalls = 100'000;
    NullApp app;
    std::uint64_t sum = 0;
    std::array<std::uint64_t, 8> capture{1, 2, 3, 4, 5, 6, 7, 8};  // 64 bytes of captured state
    // sum needs no lock because the tasks that change it all run in the serving loop on this
    // thread. Each adds capture[3], which is 4, so 110,000 calls with warm-up add 440,000.
    RoundTrip kor = MeasureRoundTrips(
        kCalls, [&] { app.RunOnMainThread([&sum, capture] { sum += capture[3]; }); },
        [&] { app.RunMainThreadTasks(); });

    ReferenceQueue reference;
    // The closure holds 64 bytes and a reference, more than common standard libraries keep inside
    // a std::function, so building the argument costs a heap allocation on top of the promise's
    // shared state.
    RoundTrip ref = MeasureRoundTrips(
        kCalls, [&] { reference.RunAndWait([&sum, capture] { sum += capture[3]; }); }, [&] { reference.RunAll(); });

    std::printf("\nRunOnMainThread round trip from another thread (%d calls, 64-byte capture):\n", kCalls);
    std::printf("  kor: %.0f ns per call, %.2f allocations per call\n", kor.nsPerCall, kor.allocationsPerCall);
    std::printf("  std::function + promise reference: %.0f ns per call, %.2f allocations per call\n", ref.nsPerCall,
                ref.allocationsPerCall);
    std::printf("  kor / reference time: %.2f%s\n", kor.nsPerCall / ref.nsPerCall,
                kor::bench::kCountsCHeapCalls ? "" : " (allocations not counted in this build)");
    benchmark::DoNotOptimize(sum);
}

struct Capture64 {
    std::array<std::uint64_t, 8> values{1, 2, 3, 4, 5, 6, 7, 8};
};

void BM_KorPostAndRun(benchmark::State& state)
{
    NullApp app;
    std::uint64_t sum = 0;
    Capture64 capture;
    const int batch = static_cast<int>(state.range(0));
    // Read once before the loop, so whatever the queue allocates on first use is spread over all
    // iterations instead of being hidden.
    std::uint64_t before = Allocations();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            app.PostToMainThread([&sum, capture] { sum += capture.values[2]; });
        app.RunMainThreadTasks();
    }
    // Divides by tasks, not iterations: 1,000 iterations of 16 tasks with 16,000 allocations show
    // as 1.00. That keeps the figure comparable between batch sizes.
    state.counters["allocs/task"] = benchmark::Counter(
        static_cast<double>(Allocations() - before) / static_cast<double>(state.iterations() * batch));
    state.SetItemsProcessed(state.iterations() * batch);
    benchmark::DoNotOptimize(sum);
}

void BM_StdPostAndRun(benchmark::State& state)
{
    ReferenceQueue queue;
    std::uint64_t sum = 0;
    Capture64 capture;
    const int batch = static_cast<int>(state.range(0));
    std::uint64_t before = Allocations();
    for (auto _ : state) {
        // Posting and running both happen on this thread, so the mutex is never contended and only
        // the cost of queueing, copying the capture and calling is compared.
        for (int i = 0; i < batch; ++i)
            queue.Post([&sum, capture] { sum += capture.values[2]; });
        queue.RunAll();
    }
    state.counters["allocs/task"] = benchmark::Counter(
        static_cast<double>(Allocations() - before) / static_cast<double>(state.iterations() * batch));
    state.SetItemsProcessed(state.iterations() * batch);
    benchmark::DoNotOptimize(sum);
}

// On the main thread the task runs at once.
void BM_KorRunOnMainThreadAtOnce(benchmark::State& state)
{
    // Off the main thread the call would wait for someone to serve the queue, and nobody does so
    // here, so the benchmark gives up before its loop.
    if (!kor::hal::IsMainThread()) {
        state.SkipWithError("not on the main thread");
        return;
    }
    NullApp app;
    std::uint64_t sum = 0;
    Capture64 capture;
    // Capturing by reference is fine here because the task finishes before the call returns; the
    // posted tasks above copy their capture instead.
    for (auto _ : state)
        app.RunOnMainThread([&sum, &capture] { sum += capture.values[1]; });
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(sum);
}

// Up to the queue's four inline nodes, and past them.
BENCHMARK(BM_KorPostAndRun)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_StdPostAndRun)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_KorRunOnMainThreadAtOnce);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    // Pairs are found by swapping Kor for Std in the name, so a benchmark and its reference must
    // be named alike otherwise. BM_KorRunOnMainThreadAtOnce has no such partner.
    kor::bench::PrintRatioTable(runs, "kor / std (time per batch; below 1 is faster):",
                                kor::bench::PairsBySubstitution(runs, "Kor", "Std"));
}

}  // namespace

int main(int argc, char** argv)
{
    // Both measurements print their own results. They must run on the main thread, because
    // MeasureRunOnMainThread serves the app's queue from the thread it is called on.
    const auto measureOnRealClock = [] {
        MeasureLimiter();
        MeasureRunOnMainThread();
        std::printf("\n");
        return true;
    };
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios, measureOnRealClock);
}
