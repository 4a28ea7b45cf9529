/*
 * Checks that work handed over by other threads runs on the application's main thread, in order
 * and exactly once. The thread running a test plays the main thread: workers queue tasks, and
 * ServeUntil, RunMainThreadTasks or Frame runs them. RunOnMainThread holds a worker until its task
 * has run, so the queue must be served before such a thread is joined, whereas PostToMainThread
 * returns at once. The last tests exercise the underlying task queue and the callable wrapper
 * alone, counting live captures.
 */
#include "sk2client/app/AppMainThreadQueue.h"
#include "sk2client/app/InlineFunction.h"
#include "sk2client/app/MainThreadTaskQueue.h"
#include "sk2client/tests/app/AppFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace kor::apptest;

class MainThreadTasksTest : public ::testing::Test {
protected:
    MainThreadTasksTest() : sleeper(clock), app(clock, sleeper) {}

    // Runs the queue until done() holds; false when the deadline passed first.
    template <class Done>
    bool ServeUntil(Done done)
    {
        // Measured in real time, not on the FakeClock, so the loop gives up after 60 seconds if
        // done() never holds.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            app.RunMainThreadTasks();
            std::this_thread::yield();
        }
        return true;
    }

    // Declaration order matters: the sleeper is built from the clock and the application from
    // both, and destruction runs in reverse.
    FakeClock clock;
    FakeSleeper sleeper{clock};
    TestApp app;
};

TEST_F(MainThreadTasksTest, EightThreadsEachTaskRunsOnceOnTheMainThread)
{
    constexpr int kThreads = 8;
    constexpr int kTasks = 1000;
    // One counter per task at t * kTasks + i, so task 5 of thread 2 uses slot 2005 and a lost or
    // repeated task shows up by index.
    std::vector<std::atomic<int>> runs(kThreads * kTasks);
    std::atomic<int> offMain{0};
    std::atomic<int> finished{0};
    std::atomic<int> notRun{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run; everything
        // else outlives them thanks to the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                std::atomic<int>& slot = runs[t * kTasks + i];
                bool ran = app.RunOnMainThread([&slot, &offMain] {
                    if (!kor::hal::IsMainThread())
                        ++offMain;
                    // Relaxed order is enough for the count itself; that the caller then reads 1
                    // relies on RunOnMainThread returning after the task.
                    slot.fetch_add(1, std::memory_order_relaxed);
                });
                // Returned only after the task ran.
                if (!ran || slot.load(std::memory_order_relaxed) != 1)
                    ++notRun;
            }
            // Counted only after the thread's last call has returned, so once all eight are in, no
            // worker still needs the queue served.
            ++finished;
        });
    }
    bool served = ServeUntil([&] { return finished.load() == kThreads; });
    for (std::thread& thread : threads)
        thread.join();
    // Comes after the joins because a failed ASSERT returns from the test, and destroying a
    // joinable std::thread terminates the process.
    ASSERT_TRUE(served);
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(notRun.load(), 0);
    for (std::size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << "task " << i;
}

TEST_F(MainThreadTasksTest, OnTheMainThreadRunsAtOnceEvenInsideATask)
{
    std::vector<int> order;
    EXPECT_TRUE(app.RunOnMainThread([&order] { order.push_back(1); }));
    app.PostToMainThread([&](kor::GraphicsApp& owner) {
        order.push_back(2);
        // Runs inside the current task, putting 3 between 2 and 4. Queuing it and waiting would
        // make the main thread wait for itself.
        owner.RunOnMainThread([&order](kor::Application&) { order.push_back(3); });
        order.push_back(4);
    });
    EXPECT_EQ(order, std::vector<int>{1});
    app.RunMainThreadTasks();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(MainThreadTasksTest, TasksQueuedWhileTasksRunExecuteInTheSameCall)
{
    std::vector<int> order;
    std::thread poster;
    std::atomic<bool> posted{false};
    app.PostToMainThread([&] {
        order.push_back(1);
        app.PostToMainThread([&] {
            order.push_back(3);
            app.PostToMainThread([&] { order.push_back(4); });
        });
        // From another thread while this task runs: the queue is not locked meanwhile.
        poster = std::thread([&] {
            app.PostToMainThread([&] { order.push_back(5); });
            posted = true;
        });
        // Would spin forever if the queue stayed locked while a task runs. It also guarantees that
        // 5 is queued before the task that pushes 3 starts.
        while (!posted.load())
            std::this_thread::yield();
        order.push_back(2);
    });
    app.RunMainThreadTasks();
    poster.join();
    // The first task leaves 3 and then 5 in the queue; running 3 appends 4 behind 5.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 5, 4}));
}

TEST_F(MainThreadTasksTest, PostedTasksWaitForTheNextFrame)
{
    ASSERT_TRUE(app.Init(kor::LaunchSettings{}));
    std::atomic<int> runs{0};
    // Joining before the queue is served works only because posting does not wait for the task.
    std::thread([&] { app.PostToMainThread([&runs] { ++runs; }); }).join();
    EXPECT_EQ(runs.load(), 0);
    app.Frame(0);
    EXPECT_EQ(runs.load(), 1);
}

// The input router posts through its queue interface: tasks wait for the main thread's next run,
// also when posted from another thread, and an empty task is dropped.
TEST_F(MainThreadTasksTest, InputQueueAdapterPostsWithoutWaiting)
{
    kor::AppMainThreadQueue queue(app);
    std::vector<int> order;
    // Joined before the second post, so that 1 is certain to be queued ahead of 2.
    std::thread poster([&] { queue.Post([&] { order.push_back(1); }); });
    poster.join();
    queue.Post([&] { order.push_back(2); });
    queue.Post({});
    EXPECT_TRUE(order.empty());
    app.RunMainThreadTasks();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainThreadTasksTest, CurrentApplicationAndEmptyTasks)
{
    EXPECT_EQ(kor::GetCurrentApp(), &app);
    int runs = 0;
    // runs can be a plain int: both tasks increment it on the main thread, where ServeUntil also
    // reads it.
    std::thread other([&] {
        EXPECT_TRUE(kor::RunOnMainThread([&runs] { ++runs; }));
        EXPECT_TRUE(kor::PostToMainThread([&runs](kor::GraphicsApp&) { ++runs; }));
    });
    bool served = ServeUntil([&] { return runs == 2; });
    other.join();
    ASSERT_TRUE(served);

    std::function<void()> empty;
    EXPECT_FALSE(app.RunOnMainThread(empty));
    app.PostToMainThread(empty);
    EXPECT_TRUE(app.m_mainThreadTasks.IsEmpty());

    // Without a current application both free functions return false and drop the task, so runs
    // stays at 2.
    kor::SetCurrentApp(nullptr);
    EXPECT_FALSE(kor::RunOnMainThread([&runs] { ++runs; }));
    EXPECT_FALSE(kor::PostToMainThread([&runs] { ++runs; }));
    EXPECT_EQ(runs, 2);
    kor::SetCurrentApp(&app);
}

TEST(MainThreadTeardownTest, DestroyedApplicationReleasesWaitingCallersWithoutRunning)
{
    FakeClock clock;
    FakeSleeper sleeper(clock);
    auto app = std::make_unique<TestApp>(clock, sleeper);
    // -1 means the call has not returned, which keeps it apart from a returned false, stored as 0.
    std::atomic<int> result{-1};
    bool ran = false;
    std::thread caller([&] { result = app->RunOnMainThread([&ran] { ran = true; }) ? 1 : 0; });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The application may be destroyed only once the caller's task is in the queue, since the test
    // is about a caller already waiting.
    while (app->m_mainThreadTasks.IsEmpty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(app->m_mainThreadTasks.IsEmpty());
    app.reset();
    caller.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(kor::GetCurrentApp(), nullptr);
}

// Counts live copies, so that leaks and double destruction show.
struct Tracked {
    explicit Tracked(int* live) : live(live) { ++*live; }
    // Declaring a copy constructor suppresses the implicit move, so moving a capture also counts
    // up here and the source counts down when destroyed.
    Tracked(const Tracked& other) : live(other.live) { ++*live; }
    ~Tracked() { --*live; }
    int* live;
};

TEST(MainThreadTaskQueueTest, KeepsOrderPastTheInlineNodesAndDropsUnrunTasks)
{
    FakeClock clock;
    FakeSleeper sleeper(clock);
    TestApp app(clock, sleeper);
    int live = 0;
    std::vector<int> order;
    {
        kor::MainThreadTaskQueue queue;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 10; ++i) {
                std::array<char, 200> big{};  // kept in an allocated block
                if (i % 2)
                    queue.Push([&order, i, t = Tracked(&live)](kor::Application&) { order.push_back(i); });
                else
                    queue.Push([&order, i, big](kor::Application&) { order.push_back(i + big[0]); });
            }
            // Only the odd values 1, 3, 5, 7 and 9 carry a Tracked, hence five live captures until
            // RunAll destroys them.
            EXPECT_EQ(live, 5);
            queue.RunAll(app);
            EXPECT_EQ(live, 0);
            EXPECT_TRUE(queue.IsEmpty());
        }
        // These two are never run; the queue's destructor must destroy both captures, the small
        // one and the one above 300 bytes.
        queue.Push([t = Tracked(&live)](kor::Application&) {});
        queue.Push([t = Tracked(&live), big = std::array<char, 300>{}](kor::Application&) {});
        EXPECT_EQ(live, 2);
    }
    EXPECT_EQ(live, 0);
    std::vector<int> expected;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 10; ++i)
            expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST(InlineFunctionTest, SmallCapturesInlineLargeOnesInABlock)
{
    using Function = kor::InlineFunction<int(int), 160>;
    // Exactly at the 160-byte capacity; TooBig is one byte over and goes to an allocated block.
    struct Fits {
        char bytes[160];
        int operator()(int x) const { return x + bytes[0]; }
    };
    struct TooBig {
        char bytes[161];
        int operator()(int x) const { return x + bytes[0]; }
    };
    static_assert(Function::kStoresInline<Fits>);
    static_assert(!Function::kStoresInline<TooBig>);

    int live = 0;
    {
        Function small([t = Tracked(&live)](int x) { return x * 2; });
        Function large([t = Tracked(&live), pad = std::array<char, 400>{}](int x) { return x + pad[1] + 1; });
        EXPECT_EQ(live, 2);
        EXPECT_EQ(small(21), 42);
        EXPECT_EQ(large(41), 42);

        // Moving empties the source and leaves one live capture per callable, so the count stays
        // at 2.
        Function moved(std::move(small));
        Function movedLarge;
        movedLarge = std::move(large);
        EXPECT_FALSE(small);
        EXPECT_FALSE(large);
        EXPECT_EQ(live, 2);
        EXPECT_EQ(moved(1), 2);
        EXPECT_EQ(movedLarge(1), 2);

        // Assigning over a held callable must destroy the old capture, which takes the count from
        // 2 to 1.
        moved = std::move(movedLarge);
        EXPECT_EQ(live, 1);
        EXPECT_EQ(moved(1), 2);
    }
    EXPECT_EQ(live, 0);
}

}  // namespace
