/*
 * Checks workers and their manager: how a worker sleeps, ticks and handles messages, how replies
 * travel back to the main thread, and how workers are started, stopped and dropped.
 * RecordingWorker logs what its thread does under a mutex, and tests wait on that log with
 * WaitUntil instead of sleeping. Replies pass the other way: the worker posts them, and they reach
 * OnReply only when the main thread calls DispatchReplies. A manual clock drives the timing tests,
 * so they depend on clock steps and not on real time.
 */
#include "core/Thread.h"
#include "core/testing/ManualWorkerClock.h"
#include "core/testing/WaitFor.h"
#include "core/workers/MessageBuffer.h"
#include "core/workers/Worker.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using kor::MakeShared;
using kor::shared_ptr;
using kor::core::MessageBuffer;
using kor::core::Worker;
using kor::core::WorkerManager;
using kor::core::testing::ManualWorkerClock;
using kor::core::testing::WaitFor;

// Builds a message holding one number. A leftPosition other than 0 imitates a sender that left the
// read position in the middle, which the receiver should not notice.
shared_ptr<MessageBuffer> MakeMessage(std::uint32_t value, std::uint64_t leftPosition = 0)
{
    kor::io::ByteWriter writer = kor::io::ByteWriter::Growable(8);
    writer.WriteUInt32(value);
    auto message = MessageBuffer::Create(std::move(writer));
    message->SetPosition(leftPosition);
    return message;
}

// Reads through a reader of its own and takes the message as const, so the message's position is
// not moved.
std::uint32_t ReadValue(const MessageBuffer& message)
{
    kor::io::ByteReader reader = message.Reader();
    return reader.ReadUInt32();
}

// Records what happens on the worker's thread as a list of events ("tick", "m<value>") and can answer
// each message with a reply carrying the same value.
class RecordingWorker : public Worker {
public:
    struct TickRecord {
        float elapsed;
        std::uint64_t now;
    };

    explicit RecordingWorker(bool reply = false) : Worker(0, 0), m_reply(reply) {}

    // Runs on the worker's thread; the time and the event are stored under one lock, so a waiting
    // test sees both or neither.
    void Tick(float elapsedSeconds, std::uint64_t nowNs) override
    {
        std::lock_guard lock(m_mutex);
        m_ticks.push_back({elapsedSeconds, nowNs});
        m_events.push_back("tick");
        m_changed.notify_all();
    }

    void HandleMessage(MessageBuffer& message) override
    {
        // Taken before anything is read, so it shows the position in which the worker handed the
        // message over.
        const std::uint64_t position = message.GetPosition();
        const std::uint32_t value = ReadValue(message);
        // The reply goes out before the value is recorded. Once a test sees the value through
        // WaitUntil, it can rely on the reply being queued.
        if (m_reply)
            PostToMain(MakeMessage(value, 4));
        std::lock_guard lock(m_mutex);
        m_positionsSeen.push_back(position);
        m_values.push_back(value);
        m_events.push_back("m" + std::to_string(value));
        m_changed.notify_all();
    }

    // Called during dispatch, so it needs no lock. It also notes the thread and whether a dispatch
    // was under way, for the test to check afterwards.
    void OnReply(MessageBuffer& reply) override
    {
        replies.push_back({reply.GetPosition(), ReadValue(reply), kor::hal::IsMainThread(), insideDispatch});
    }

    void OnThreadFinished() override { finishedOnMain = kor::hal::IsMainThread(); ++finishedCalls; }

    // Waits until the condition holds and returns false after 30 seconds. The condition runs with
    // m_mutex held, so it may read the recorded members directly but must not call Events(), which
    // would lock the same mutex again.
    template <class Pred>
    bool WaitUntil(Pred pred)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return pred(*this); });
    }

    // Read under the worker's lock, or after the worker has stopped.
    std::vector<std::string> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<TickRecord> m_ticks;
    std::vector<std::uint32_t> m_values;
    std::vector<std::uint64_t> m_positionsSeen;
    std::vector<std::string> m_events;

    struct ReplySeen {
        std::uint64_t position;
        std::uint32_t value;
        bool onMain;
        bool duringDispatch;
    };
    // Main thread only.
    std::vector<ReplySeen> replies;
    // Static, so that one switch around the dispatch covers all workers at once.
    static inline bool insideDispatch = false;
    bool finishedOnMain = false;
    int finishedCalls = 0;

protected:
    // Adds an event from the worker's thread and wakes WaitUntil.
    void Note(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reply;
};

// The flag is up only during the call, so a reply delivered at another moment is recorded with
// duringDispatch false.
void DispatchOnMain(WorkerManager& manager)
{
    RecordingWorker::insideDispatch = true;
    manager.DispatchReplies();
    RecordingWorker::insideDispatch = false;
}

TEST(WorkerTest, WaitingWorkerSleepsUntilAPostAndHandlesMessagesInOrderFromPositionZero)
{
    WorkerManager manager;
    ManualWorkerClock clock;
    auto worker = MakeShared<RecordingWorker>();
    // The clock is set before the start, so the thread's first wait already uses it.
    worker->SetClock(clock);
    ASSERT_TRUE(manager.StartWorker("Waiter", worker));
    EXPECT_NE(worker->GetThreadId(), 0u);
    EXPECT_EQ(worker->GetName(), "Waiter");

    // The readings below are a usable baseline only once the worker is blocked, since a running
    // pass would still change them.
    ASSERT_TRUE(clock.WaitForBlocked(1));
    const std::uint64_t readsBefore = clock.GetReads();
    const std::uint64_t entriesBefore = clock.GetWaitEntries();

    // One post: one pass hands the message over and the next pass blocks again; a spinning loop
    // would read the clock over and over.
    worker->Post(MakeMessage(1, 3));
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_values.size() == 1; }));
    ASSERT_TRUE(clock.WaitForBlocked(entriesBefore + 1));
    EXPECT_EQ(clock.GetReads() - readsBefore, 1u);

    // The senders leave positions from 0 to 4, and the check below expects 0 each time: the worker
    // rewinds a message before handing it over.
    for (std::uint32_t v = 2; v <= 50; ++v)
        worker->Post(MakeMessage(v, v % 5));
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_values.size() == 50; }));
    // Stop joins the thread, so the recorded members can be read without the lock from here on.
    worker->Stop();
    EXPECT_TRUE(worker->IsFinished());

    for (std::uint32_t v = 1; v <= 50; ++v)
        EXPECT_EQ(worker->m_values[v - 1], v);
    for (std::uint64_t position : worker->m_positionsSeen)
        EXPECT_EQ(position, 0u);
    // No tick interval was set, and such a worker never ticks.
    EXPECT_TRUE(worker->m_ticks.empty());
    EXPECT_EQ(worker->GetQueuedCount(), 0u);
}

TEST(WorkerTest, IntervalWorkerTicksAtStartThenNoMoreOftenThanItsIntervalWithMessagesBetween)
{
    WorkerManager manager;
    ManualWorkerClock clock(1000000000u);
    // The clock starts at 1 s and the interval is 10 ms. Steps of 5, 5 and 25 ms put the ticks at
    // 1.000, 1.010 and 1.035 s.
    auto worker = MakeShared<RecordingWorker>();
    worker->SetTickIntervalMs(10);
    worker->SetClock(clock);
    ASSERT_TRUE(manager.StartWorker("Ticker", worker));

    // The first tick comes at the start, before the clock has moved.
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_ticks.size() == 1; }));
    ASSERT_TRUE(clock.WaitForBlocked(1));

    worker->Post(MakeMessage(1));
    worker->Post(MakeMessage(2));
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_values.size() == 2; }));

    // Half the interval: the worker wakes, finds nothing due and waits again.
    std::uint64_t entries = clock.GetWaitEntries();
    clock.Advance(5000000);
    ASSERT_TRUE(clock.WaitForBlocked(entries + 1));
    worker->Post(MakeMessage(3));
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_values.size() == 3; }));

    // The two halves complete the 10 ms, so the second tick is due.
    clock.Advance(5000000);
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_ticks.size() == 2; }));
    entries = clock.GetWaitEntries();
    worker->Post(MakeMessage(4));
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_values.size() == 4; }));
    // 25 ms span two intervals, yet a single tick is expected: missed ticks are not made up for,
    // and the next one reports the whole gap.
    clock.Advance(25000000);
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_ticks.size() == 3; }));
    worker->Stop();

    EXPECT_EQ(worker->Events(), (std::vector<std::string>{"tick", "m1", "m2", "m3", "tick", "m4", "tick"}));
    const auto& ticks = worker->m_ticks;
    // The first tick reports the whole clock reading as its elapsed time.
    EXPECT_FLOAT_EQ(ticks[0].elapsed, 1.0f);
    EXPECT_EQ(ticks[0].now, 1000000000u);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i].now - ticks[i - 1].now, 10000000u);
        // From the second tick on, the elapsed time is the distance to the previous tick: 0.010 s,
        // then 0.025 s.
        EXPECT_FLOAT_EQ(ticks[i].elapsed, static_cast<float>((ticks[i].now - ticks[i - 1].now) / 1e9));
    }
}

TEST(WorkerTest, ZeroIntervalTicksOnEveryPass)
{
    WorkerManager manager;
    auto worker = MakeShared<RecordingWorker>();
    // An interval of 0 means no waiting between ticks, and messages must still get their turn. No
    // manual clock is set here.
    worker->SetTickIntervalMs(0);
    ASSERT_TRUE(manager.StartWorker("Spinner", worker));
    // The count keeps climbing, so the test asks for at least 20; an exact number could be passed
    // unseen.
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_ticks.size() >= 20; }));
    worker->Post(MakeMessage(7));
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_values.size() == 1; }));
    worker->Stop();
}

TEST(WorkerTest, RepliesArriveOnlyInDispatchOnTheMainThreadInPostingOrderAcrossWorkers)
{
    WorkerManager manager;
    auto a = MakeShared<RecordingWorker>(true);
    auto b = MakeShared<RecordingWorker>(true);
    ASSERT_TRUE(manager.StartWorker("A", a));
    ASSERT_TRUE(manager.StartWorker("B", b));

    // Alternate the workers, each reply queued before the next message goes out, so the posting
    // order across workers is known: 1 (A), 2 (B), 3 (A), ...
    for (std::uint32_t v = 1; v <= 10; ++v) {
        RecordingWorker& target = v % 2 ? *a : *b;
        // Can be read without the lock: this worker has finished all messages sent to it so far
        // and does not tick.
        const std::size_t before = target.m_values.size();
        target.Post(MakeMessage(v));
        ASSERT_TRUE(target.WaitUntil([&](RecordingWorker& w) { return w.m_values.size() == before + 1; }));
    }
    // The replies are queued by now, but nothing may reach OnReply before the main thread
    // dispatches.
    EXPECT_TRUE(a->replies.empty());
    EXPECT_TRUE(b->replies.empty());

    DispatchOnMain(manager);
    ASSERT_EQ(a->replies.size(), 5u);
    ASSERT_EQ(b->replies.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // The first worker got the odd numbers and the second the even ones: index 0 gives 1 and
        // 2, index 4 gives 9 and 10.
        EXPECT_EQ(a->replies[i].value, 2 * i + 1);
        EXPECT_EQ(b->replies[i].value, 2 * i + 2);
    }
    for (const auto* w : {a.Get(), b.Get()}) {
        for (const auto& reply : w->replies) {
            EXPECT_TRUE(reply.onMain);
            EXPECT_TRUE(reply.duringDispatch);
            // The replies were posted with position 4, so they are rewound just as messages are.
            EXPECT_EQ(reply.position, 0u);
        }
    }
    // A second dispatch must not deliver the same replies again.
    DispatchOnMain(manager);
    EXPECT_EQ(a->replies.size(), 5u);

    // Interleaving across workers: collect one global order through a shared log.
    std::vector<std::uint32_t> order;
    // Both workers append to one log. It needs no lock, as OnReply runs on the main thread during
    // dispatch.
    struct LoggingWorker : RecordingWorker {
        explicit LoggingWorker(std::vector<std::uint32_t>& log) : RecordingWorker(true), m_log(log) {}
        void OnReply(MessageBuffer& reply) override { m_log.push_back(ReadValue(reply)); }
        std::vector<std::uint32_t>& m_log;
    };
    auto c = MakeShared<LoggingWorker>(order);
    auto d = MakeShared<LoggingWorker>(order);
    ASSERT_TRUE(manager.StartWorker("C", c));
    ASSERT_TRUE(manager.StartWorker("D", d));
    for (std::uint32_t v = 1; v <= 8; ++v) {
        // Sends 1, 4, 5 and 8 to d and 2, 3, 6 and 7 to c. Going through the workers one at a time
        // would give a different order from the expected 1 to 8. The cast gives both branches the
        // same type.
        RecordingWorker& target = (v / 2) % 2 ? static_cast<RecordingWorker&>(*c) : *d;
        const std::size_t before = target.m_values.size();
        target.Post(MakeMessage(v));
        ASSERT_TRUE(target.WaitUntil([&](RecordingWorker& w) { return w.m_values.size() == before + 1; }));
    }
    manager.DispatchReplies();
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    manager.StopAll();
}

// Notes the order in which workers leave their loop. A worker stopped before its thread reached
// the loop never runs it, so the test waits for each to say "run" first.
std::mutex g_stopMutex;
std::vector<std::uint32_t> g_stopOrder;

class StopOrderWorker : public RecordingWorker {
public:
    StopOrderWorker() : RecordingWorker(true) {}
    // Announces itself, runs the normal loop, and adds its thread id once the loop has ended, so
    // g_stopOrder lists the workers in the order they left.
    void Run() override
    {
        Note("run");
        Worker::Run();
        std::lock_guard lock(g_stopMutex);
        g_stopOrder.push_back(GetThreadId());
    }
};

TEST(WorkerTest, StopAllStopsInAscendingThreadIdOrderAndDropsUndeliveredReplies)
{
    // The list is global and would keep entries from an earlier run of this test in the same
    // process.
    g_stopOrder.clear();
    WorkerManager manager;
    std::vector<shared_ptr<StopOrderWorker>> workers;
    for (int i = 0; i < 6; ++i) {
        workers.push_back(MakeShared<StopOrderWorker>());
        ASSERT_TRUE(manager.StartWorker("Stopper", workers.back()));
    }
    for (const auto& w : workers)
        ASSERT_TRUE(w->WaitUntil([](RecordingWorker& r) { return !r.m_events.empty() && r.m_events[0] == "run"; }));
    EXPECT_EQ(manager.GetWorkerCount(), 6u);
    // These workers answer each message, so a reply is now queued that nobody has dispatched.
    workers[2]->Post(MakeMessage(9));
    ASSERT_TRUE(workers[2]->WaitUntil([](RecordingWorker& w) { return w.m_values.size() == 1; }));

    manager.StopAll();
    EXPECT_EQ(manager.GetWorkerCount(), 0u);
    std::vector<std::uint32_t> ids;
    for (const auto& w : workers) {
        EXPECT_TRUE(w->IsFinished());
        ids.push_back(w->GetThreadId());
    }
    // The sorted ids are the expected order. Had the stops been requested all at once, the loops
    // could have ended in any order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(g_stopOrder, ids);

    // The reply queued before StopAll must be gone and not arrive late.
    manager.DispatchReplies();
    EXPECT_TRUE(workers[2]->replies.empty());

    // The emptied manager starts workers again.
    auto again = MakeShared<RecordingWorker>();
    ASSERT_TRUE(manager.StartWorker("Again", again));
    EXPECT_EQ(manager.GetWorkerCount(), 1u);
    manager.StopAll();
}

class QuittingWorker : public RecordingWorker {
public:
    // Returns at once, so the thread ends although nobody asked it to stop.
    void Run() override {}
};

TEST(WorkerTest, WorkerThatLeavesRunOnItsOwnIsDroppedAtTheNextDispatch)
{
    WorkerManager manager;
    auto worker = MakeShared<QuittingWorker>();
    ASSERT_TRUE(manager.StartWorker("Quitter", worker));
    ASSERT_TRUE(WaitFor([&] { return worker->IsFinished(); }));
    // The finished worker still counts, and its OnThreadFinished is held back until the main
    // thread dispatches.
    EXPECT_EQ(manager.GetWorkerCount(), 1u);
    EXPECT_EQ(worker->finishedCalls, 0);

    manager.DispatchReplies();
    EXPECT_EQ(manager.GetWorkerCount(), 0u);
    EXPECT_EQ(worker->finishedCalls, 1);
    EXPECT_TRUE(worker->finishedOnMain);
    // The worker has been dropped, so another dispatch must not report it a second time.
    manager.DispatchReplies();
    EXPECT_EQ(worker->finishedCalls, 1);
    // Detached: stopping it now has no thread to join, and releasing it is safe.
    worker->Stop();
}

class SelfStoppingWorker : public RecordingWorker {
public:
    // Stops the worker from its own thread. A thread cannot join itself, so Stop throws, and the
    // error code is kept for the test.
    void HandleMessage(MessageBuffer&) override
    {
        try {
            Stop();
        } catch (const std::system_error& error) {
            code = error.code();
        }
        // Set after the code is stored: once the test reads true from this atomic, it can read the
        // code too.
        handled = true;
    }
    std::error_code code;
    std::atomic<bool> handled{false};
};

TEST(WorkerTest, StartAndStopRefuseMisuse)
{
    WorkerManager manager;
    EXPECT_FALSE(manager.StartWorker("Nobody", nullptr));

    auto worker = MakeShared<SelfStoppingWorker>();
    ASSERT_TRUE(manager.StartWorker("Self", worker));
    // A worker that is already running is refused, and the count below shows it was not added
    // twice.
    EXPECT_FALSE(manager.StartWorker("Self", worker));
    EXPECT_EQ(manager.GetWorkerCount(), 1u);

    // A null message must be ignored; the next one shows that the queue still works.
    worker->Post(nullptr);
    worker->Post(MakeMessage(1));
    ASSERT_TRUE(WaitFor([&] { return worker->handled.load(); }));
    EXPECT_EQ(worker->code, std::errc::resource_deadlock_would_occur);
    // The stop request it made still ends the loop; the owner joins.
    worker->Stop();
    EXPECT_TRUE(worker->IsFinished());
    manager.StopAll();

    // A worker that was never started: Stop records the request and returns.
    RecordingWorker idle;
    // There is no thread to join here, so the call must not block.
    idle.Stop();
    EXPECT_TRUE(idle.IsStopRequested());
}

TEST(WorkerTest, FactoriesAreKeptByNameAndReplaced)
{
    WorkerManager manager;
    int made = 0;
    // The result is converted by hand because the lambda would otherwise return a pointer to
    // RecordingWorker.
    manager.AddFactory("VorbisWorker", [&] { ++made; return shared_ptr<Worker>(MakeShared<RecordingWorker>()); });
    manager.AddFactory("MixerWorker", [] { return shared_ptr<Worker>(); });
    manager.AddFactory("VorbisWorker", [&] { made += 10; return shared_ptr<Worker>(MakeShared<RecordingWorker>()); });
    EXPECT_TRUE(manager.CreateWorker("VorbisWorker"));
    // 10, and not 1 or 11: only the factory added last under this name was called.
    EXPECT_EQ(made, 10);
    // This factory exists but returns null, which counts as failure, just like a name without a
    // factory.
    EXPECT_FALSE(manager.CreateWorker("MixerWorker"));
    EXPECT_FALSE(manager.CreateWorker("Kx5WorkerThread"));
    manager.StopAll();
    // StopAll also forgets the factories, so they have to be added again before workers can be
    // created by name.
    EXPECT_FALSE(manager.CreateWorker("VorbisWorker"));
}

TEST(WorkerTest, ProcessWideManagerIsOneInstance)
{
    WorkerManager* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread captures a reference to its own array element, so the four writes do not
    // overlap.
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &WorkerManager::Get(); });
    for (auto& t : threads)
        t.join();
    for (auto* m : seen)
        EXPECT_EQ(m, &WorkerManager::Get());
}

TEST(WorkerTest, NamesItsThread)
{
    struct NameWorker : RecordingWorker {
        void HandleMessage(MessageBuffer& message) override
        {
            // Read on the worker's own thread, and before the base class records the value that
            // the test waits for.
            name = kor::hal::GetThreadName();
            RecordingWorker::HandleMessage(message);
        }
        std::string name;
    };
    WorkerManager manager;
    auto worker = MakeShared<NameWorker>();
    // The name has 15 characters, the longest Linux keeps for a thread, so it must come back
    // uncut.
    ASSERT_TRUE(manager.StartWorker("Kx5WorkerThread", worker));
    worker->Post(MakeMessage(1));
    ASSERT_TRUE(worker->WaitUntil([](RecordingWorker& w) { return w.m_values.size() == 1; }));
    manager.StopAll();
    EXPECT_EQ(worker->name, "Kx5WorkerThread");
}

}  // namespace
