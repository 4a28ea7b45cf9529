/*
 * Exercises the thread pool through its public calls: splitting a range into chunks, running a job
 * on every thread, futures, stealing, draining on destruction, the shared default pool and
 * lowering thread priority. Tests that need a thread out of the way submit a task that reports in
 * through an atomic and then blocks on a Gate; the work under test is queued only once WaitFor has
 * seen that report. The gate must open before the test joins or waits for anything that needs the
 * held thread. Data written by several pool threads goes through atomics, a local mutex or a slot
 * per thread.
 */
#include "core/Thread.h"
#include "core/Time.h"
#include "core/testing/OtherThreadsBlocked.h"
#include "core/testing/WaitFor.h"
#include "core/threadpool/ThreadPool.h"
#include "core/workers/ThreadPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <ostream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using kor::ThreadPool;
using Range = ThreadPool::Range;

}  // namespace

namespace kor {
// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// ThreadPool and not in the unnamed one. A failed comparison then shows ranges as [0,3).
void PrintTo(const ThreadPool::Range& r, std::ostream* out) { *out << "[" << r.begin << "," << r.end << ")"; }
}  // namespace kor

namespace {

using kor::core::testing::ThreadSchedulingState;
using kor::core::testing::WaitFor;

// A gate that pool tasks wait on until the test opens it.
class Gate {
public:
    // Returns at once when the gate is already open. Nothing closes the gate again, so one Open
    // lets through the tasks waiting now and those that come later.
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        // The condition is checked under the mutex before sleeping and after each wake-up, which
        // covers both an Open that came first and a spurious wake-up.
        m_changed.wait(lock, [&] { return m_open; });
    }
    void Open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // Wakes all waiters, since several tasks may be held at the same gate, as in the drain
        // test. The flag was set under the mutex, so a waiter either saw it or is already asleep
        // and gets this call.
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST(ThreadPoolTest, PartitionRangeCases)
{
    ThreadPool pool(4, "Partition");
    struct Case {
        std::uint64_t count, minChunk, maxChunks;
        std::uint8_t extra;
        std::vector<Range> expected;
    };
    // Zero for minChunk or maxChunks sets no limit. With 4 threads, 10 items become four chunks:
    // 10 / 4 is 2 with 2 left over, so the first two chunks take 3 items and the others 2. An
    // extra of 2 asks for 4 + 2 = 6 chunks, hence 12 items in pairs. With a minimum of 32, 100
    // items give three full chunks and a last one of 4.
    const Case cases[] = {
        {10, 0, 0, 0, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {100, 32, 0, 1, {{0, 32}, {32, 64}, {64, 96}, {96, 100}}},
        {1000, 32, 1, 1, {{0, 1000}}},
        {7, 32, 1, 1, {{0, 7}}},
        {0, 0, 0, 0, {{0, 0}}},
        {32, 32, 0, 0, {{0, 32}}},
        {3, 0, 0, 0, {{0, 1}, {1, 2}, {2, 3}}},
        {10, 0, 2, 0, {{0, 5}, {5, 10}}},
        {12, 0, 0, 2, {{0, 2}, {2, 4}, {4, 6}, {6, 8}, {8, 10}, {10, 12}}},
    };
    for (const Case& c : cases) {
        // The cast to int matters: a std::uint8_t would be streamed as a character and not as a
        // number.
        SCOPED_TRACE(testing::Message() << c.count << " " << c.minChunk << " " << c.maxChunks << " " << int(c.extra));
        EXPECT_EQ(pool.PartitionRange(c.count, c.minChunk, c.maxChunks, c.extra), c.expected);
    }

    // Any arguments: the ranges are in order, touch end to end and cover [0, count).
    std::mt19937_64 rng(7);
    // The generator has a fixed seed, so a failing combination turns up again on the next run.
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t count = rng() % 5000;
        const std::uint64_t minChunk = rng() % 100;
        const std::uint64_t maxChunks = rng() % 6;
        const std::uint8_t extra = static_cast<std::uint8_t>(rng() % 3);
        const auto ranges = pool.PartitionRange(count, minChunk, maxChunks, extra);
        // A count of 0 can be drawn too, and must still give one range, [0,0), as in the table
        // above.
        ASSERT_FALSE(ranges.empty());
        std::uint64_t at = 0;
        for (const Range& r : ranges) {
            ASSERT_EQ(r.begin, at);
            // Equal ends are allowed because of that empty range.
            ASSERT_LE(r.begin, r.end);
            at = r.end;
        }
        ASSERT_EQ(at, count);
        // The cap is checked only when no minimum chunk size takes part in the split.
        if (maxChunks != 0 && minChunk == 0) {
            ASSERT_LE(ranges.size(), maxChunks);
        }
    }
}

TEST(ThreadPoolTest, RunOnEachWorkerRunsOnceOnEveryThreadEvenWhenOneIsBusy)
{
    constexpr int kThreads = 6;
    ThreadPool pool(kThreads, "Each");

    // Occupy one thread; the job meant for it cannot be stolen, so it waits for that thread.
    Gate gate;
    // -1 stands for "not running yet", because 0 is a valid thread index.
    std::atomic<int> blockerIndex{-1};
    auto blocker = pool.Submit([&] {
        blockerIndex = pool.GetCurrentThreadIndex();
        gate.Wait();
    });
    ASSERT_TRUE(WaitFor([&] { return blockerIndex.load() >= 0; }));

    std::mutex mutex;
    std::vector<std::int32_t> indexes;
    std::vector<std::string> names;
    // RunOnEachWorker returns only after every job has run, and one job cannot run before the gate
    // opens. Calling it from this thread would therefore block the test for good.
    std::thread caller([&] {
        pool.RunOnEachWorker([&] {
            std::lock_guard lock(mutex);
            indexes.push_back(pool.GetCurrentThreadIndex());
            names.push_back(kor::hal::GetThreadName());
        });
    });
    // Five of the six jobs can finish while the sixth thread is held. The vector is still being
    // filled from pool threads, so it is read under the mutex.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return indexes.size() == kThreads - 1;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::count(indexes.begin(), indexes.end(), blockerIndex.load()), 0);
    }
    gate.Open();
    caller.join();
    blocker.get();

    // The jobs finish in no fixed order, so the indexes are sorted first. No lock is needed any
    // more: the caller has been joined and all jobs are done.
    std::sort(indexes.begin(), indexes.end());
    std::vector<std::int32_t> expected(kThreads);
    for (int i = 0; i < kThreads; ++i)
        expected[i] = i;
    // Equality with 0 to 5 rules out both a thread that was skipped and one that ran the job
    // twice.
    EXPECT_EQ(indexes, expected);
    std::sort(names.begin(), names.end());
    // The names are sorted as text, which matches the numeric order as long as the indexes have
    // one digit.
    EXPECT_EQ(names.front(), "Each-0");
    EXPECT_EQ(names.back(), "Each-5");
    // On a thread outside the pool the index is the thread count, here 6, one past the last valid
    // index.
    EXPECT_EQ(pool.GetCurrentThreadIndex(), kThreads);
}

TEST(ThreadPoolTest, RunOnEachWorkerRethrowsAJobException)
{
    ThreadPool pool(3, "Throwing");
    std::atomic<int> runs{0};
    EXPECT_THROW(pool.RunOnEachWorker([&] {
        // fetch_add returns the value before the addition, so it is the second job to arrive that
        // throws, whichever thread runs it.
        if (runs.fetch_add(1) == 1)
            throw std::runtime_error("job failed");
    }),
                 std::runtime_error);
    // All three jobs ran: an exception in one does not cancel the others, and the call rethrows
    // only after they are done.
    EXPECT_EQ(runs.load(), 3);
}

TEST(ThreadPoolTest, IdleThreadsSleepWhileOnlyABusyThreadsOwnTaskIsQueued)
{
    constexpr int kThreads = 4;
    ThreadPool pool(kThreads, "Idle");
    std::mutex mutex;
    // Sized beforehand, so each thread can store its system thread id under its own pool index.
    std::vector<std::uint64_t> tids(kThreads);
    pool.RunOnEachWorker([&] {
        std::lock_guard lock(mutex);
        tids[pool.GetCurrentThreadIndex()] = kor::hal::GetCurrentThreadId();
    });

    Gate gate;
    std::atomic<int> busyIndex{-1};
    auto blocker = pool.Submit([&] {
        busyIndex = pool.GetCurrentThreadIndex();
        gate.Wait();
    });
    ASSERT_TRUE(WaitFor([&] { return busyIndex.load() >= 0; }));
    std::atomic<int> ran{0};
    // Queues one job per thread from a helper thread, since the call stays blocked while the busy
    // thread's job waits.
    std::thread caller([&] { pool.RunOnEachWorker([&] { ran.fetch_add(1); }); });
    ASSERT_TRUE(WaitFor([&] { return ran.load() == kThreads - 1; }));

    // The busy thread's job stays queued; every other thread must fall asleep rather than spin
    // over the queue it may not take from. A spinning thread never shows as sleeping at once with
    // all the others.
    EXPECT_TRUE(WaitFor([&] {
        // 'S' is the Linux state letter for interruptible sleep. All idle threads have to show it
        // within one sweep; WaitFor repeats the sweep until it succeeds or time runs out.
        for (int i = 0; i < kThreads; ++i)
            if (i != busyIndex.load() && ThreadSchedulingState(static_cast<long>(tids[i])) != 'S')
                return false;
        return true;
    }));
    gate.Open();
    caller.join();
    blocker.get();
    EXPECT_EQ(ran.load(), kThreads);
}

TEST(ThreadPoolTest, FuturesCarryResultsAndExceptions)
{
    ThreadPool pool(2, "Futures");
    auto value = pool.Submit([] { return 42; });
    auto text = pool.Submit([] { return std::string(1000, 'x'); });
    // A move-only result: the future has to move it out, as a copy would not compile.
    auto owned = pool.Submit([] { return std::make_unique<int>(7); });
    // The return type is written out because a body that only throws would otherwise be deduced as
    // void.
    auto failing = pool.Submit([]() -> int { throw std::out_of_range("range"); });
    // A callable bigger than the record's inline storage is kept on the heap.
    std::array<std::uint64_t, 100> big{};
    // The array takes 800 bytes. Marking its last element shows that the whole capture reached the
    // task.
    big[99] = 5;
    auto large = pool.Submit([big] { return big[99]; });
    auto moveOnly = pool.Submit([p = std::make_unique<int>(3)] { return *p; });

    EXPECT_EQ(value.get(), 42);
    EXPECT_EQ(text.get().size(), 1000u);
    EXPECT_EQ(*owned.get(), 7);
    // The exception is stored with the task and thrown again here, on the thread that asks for the
    // result.
    EXPECT_THROW(failing.get(), std::out_of_range);
    EXPECT_EQ(large.get(), 5u);
    EXPECT_EQ(moveOnly.get(), 3);
}

TEST(ThreadPoolTest, OneThreadRunsItsQueueInSubmissionOrder)
{
    // Declared outside the pool's scope, since the pool's destructor still runs tasks that append
    // to it. One thread does all the appending, so no lock is needed, and the vector is read only
    // after the pool is gone.
    std::vector<int> order;
    {
        ThreadPool pool(0, "Single");  // fewer than one thread still gives one
        EXPECT_EQ(pool.GetThreadCount(), 1);
        for (int i = 0; i < 100; ++i)
            pool.Submit([&order, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(ThreadPoolTest, DestroyingThePoolRunsEveryQueuedTask)
{
    // The counter, the futures and the gate outlive the pool, because queued tasks go on using
    // them while the destructor drains the queues.
    constexpr int kTasks = 2000;
    std::atomic<int> done{0};
    std::vector<std::future<void>> futures;
    Gate gate;
    {
        ThreadPool pool(3, "Drain");
        std::atomic<int> started{0};
        for (int i = 0; i < 3; ++i)
            futures.push_back(pool.Submit([&] {
                started.fetch_add(1);
                gate.Wait();
            }));
        ASSERT_TRUE(WaitFor([&] { return started.load() == 3; }));
        // Every thread is held, so all of these are still queued when the gate opens.
        for (int i = 0; i < kTasks; ++i)
            futures.push_back(pool.Submit([&] { done.fetch_add(1); }));
        // Opened just before the scope ends, so that most of the draining is left to the pool's
        // destructor.
        gate.Open();
    }
    EXPECT_EQ(done.load(), kTasks);
    // A zero time-out only polls. The pool is gone by now, so a task that has not finished will
    // never do so.
    for (auto& f : futures)
        EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(ThreadPoolTest, ManySubmittersAndNestedSubmissionsAllComplete)
{
    ThreadPool pool(4, "Busy");
#if defined(__SANITIZE_THREAD__)
    constexpr int kPerSubmitter = 2000;
#else
    constexpr int kPerSubmitter = 20000;
#endif
    std::atomic<std::uint64_t> sum{0};
    // Declared after the pool and therefore destroyed before it. The futures of the nested tasks
    // are dropped, so the test has to wait for this count at its end or a late task would touch a
    // dead counter.
    std::atomic<int> nested{0};
    std::vector<std::thread> submitters;
    for (int s = 0; s < 4; ++s) {
        submitters.emplace_back([&, s] {
            std::vector<std::future<void>> futures;
            futures.reserve(kPerSubmitter);
            for (int i = 0; i < kPerSubmitter; ++i) {
                // The index is captured by value: the loop variable moves on while the task is
                // still queued.
                futures.push_back(pool.Submit([&, i] {
                    sum.fetch_add(static_cast<std::uint64_t>(i));
                    // Every hundredth task submits another from inside the pool. With 20000 tasks
                    // per submitter that makes 200 each, 800 in all.
                    if (i % 100 == 0)
                        pool.Submit([&] { nested.fetch_add(1); });
                }));
            }
            for (auto& f : futures)
                f.get();
            (void)s;
        });
    }
    for (auto& t : submitters)
        t.join();
    // The indexes 0 to n - 1 add up to n(n - 1) / 2: 199990000 for n = 20000. A lost or repeated
    // task changes the total, except for index 0, which adds nothing.
    const std::uint64_t perSubmitter = std::uint64_t{kPerSubmitter} * (kPerSubmitter - 1) / 2;
    EXPECT_EQ(sum.load(), 4 * perSubmitter);
    // Nested tasks finish at the latest when the pool is drained.
    ASSERT_TRUE(WaitFor([&] { return nested.load() == 4 * kPerSubmitter / 100; }));
}

TEST(ThreadPoolTest, StolenWorkKeepsAllThreadsBusy)
{
    // All tasks land on queue 0's owner while it is held; the other threads must steal them.
    ThreadPool pool(3, "Steal");
    Gate gate;
    std::atomic<int> heldIndex{-1};
    auto held = pool.Submit([&] {
        heldIndex = pool.GetCurrentThreadIndex();
        gate.Wait();
    });
    ASSERT_TRUE(WaitFor([&] { return heldIndex.load() >= 0; }));
    std::mutex mutex;
    std::set<std::int32_t> runners;
    std::vector<std::future<void>> futures;
    // Only two threads are free, and waiting on all 60 futures before the gate opens succeeds only
    // if nothing stays behind on the held thread.
    for (int i = 0; i < 60; ++i)
        futures.push_back(pool.Submit([&] {
            std::lock_guard lock(mutex);
            runners.insert(pool.GetCurrentThreadIndex());
        }));
    for (auto& f : futures)
        f.get();  // completes although one thread is held: its share was stolen
    EXPECT_EQ(runners.count(heldIndex.load()), 0u);
    gate.Open();
    held.get();
}

TEST(ThreadPoolTest, DefaultPoolIsCreatedOnceAndPublishedBuilt)
{
    // The default count follows the hardware's, raised to at least 1 and held down to 16 for 64
    // threads.
    EXPECT_EQ(ThreadPool::DefaultThreadCount(0), 1);
    EXPECT_EQ(ThreadPool::DefaultThreadCount(1), 1);
    EXPECT_EQ(ThreadPool::DefaultThreadCount(8), 8);
    EXPECT_EQ(ThreadPool::DefaultThreadCount(64), 16);

    // Starts without a default pool, so that the six threads below race to create it.
    ThreadPool::DestroyDefault();
    std::array<ThreadPool*, 6> seen{};
    std::array<int, 6> results{};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            seen[i] = ThreadPool::Instance();
            // A pool seen before it was built would have no queues or threads to run this.
            results[i] = seen[i]->Submit([i] { return static_cast<int>(i) * 3; }).get();
        });
    }
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(results[i], static_cast<int>(i) * 3);
    }
    EXPECT_EQ(seen[0]->GetName(), "TPSingleton");
    EXPECT_EQ(seen[0]->GetThreadCount(), ThreadPool::DefaultThreadCount(std::thread::hardware_concurrency()));

    {
        // Callers may already hold the lazy mutex when they create the default pool.
        std::lock_guard lock(kor::GetLazyMutex());
        ThreadPool::CreateDefault();
    }
    // A default pool already existed when CreateDefault ran; whatever Instance returns afterwards
    // must still execute tasks.
    ThreadPool* replaced = ThreadPool::Instance();
    EXPECT_EQ(replaced->Submit([] { return 1; }).get(), 1);
    ThreadPool::DestroyDefault();
    // The second call finds no pool and must do nothing.
    ThreadPool::DestroyDefault();
}

TEST(ThreadPoolTest, LowerPriorityJobLowersEveryThreadOnlyForFour)
{
    ThreadPool pool(2, "Low");
    std::mutex mutex;
    std::vector<int> nice;
    auto sample = [&] {
        std::lock_guard lock(mutex);
        // On Linux, getpriority with PRIO_PROCESS and a thread id reads the nice value of that
        // single thread.
        nice.push_back(getpriority(PRIO_PROCESS, static_cast<id_t>(kor::hal::GetCurrentThreadId())));
    };
    // Each RunOnEachWorker call finishes before the next begins, so samples 0 and 1 belong to
    // priority 3 and samples 2 and 3 to the below-normal value. The order within a pair is open,
    // which is why both are compared with the same number.
    pool.RunOnEachWorker([&] {
        ThreadPool::LowerPriorityJob(3);
        sample();
    });
    pool.RunOnEachWorker([&] {
        ThreadPool::LowerPriorityJob(kor::core::kPriorityBelowNormal);
        sample();
    });
    ASSERT_EQ(nice.size(), 4u);
    // The test's own thread was never lowered, so its nice value serves as the baseline.
    const int normal = getpriority(PRIO_PROCESS, static_cast<id_t>(kor::hal::GetCurrentThreadId()));
    // Below normal is nice 5; a process started at 5 or lower already has its threads there.
    const int lowered = std::max(normal, 5);
    EXPECT_EQ(nice[0], normal);
    EXPECT_EQ(nice[1], normal);
    EXPECT_EQ(nice[2], lowered);
    EXPECT_EQ(nice[3], lowered);
}

}  // namespace
