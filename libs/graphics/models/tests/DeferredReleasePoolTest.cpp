/*
 * Tests a pool that takes over entries whose release has to wait for the render thread, and checks
 * when each entry's destructor runs. A test moves entries into the pool with DeferRelease, lets
 * the fake device end a frame, which queues a drain, and then runs the queued tasks by hand or on
 * a second thread. The entries report from their destructors, so a log or a flag shows what was
 * released and in which order. Reset, shutdown and destruction are checked for releasing what is
 * pending and for waiting on a drain under way. The last test leaves the pool out and follows a
 * texture reference cleared on a worker.
 */
#include "graphics/models/DeferredReleasePool.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

using testing::FakeModelDevice;

// An entry that notes its id in a log when it is released.
struct LoggedEntry {
    LoggedEntry(std::vector<int>* log, int id) : log(log), id(id) {}
    // Clearing the source's log keeps a moved-from entry silent, so each id is logged once however
    // often a vector or the pool moves the entry.
    LoggedEntry(LoggedEntry&& other) noexcept : log(other.log), id(other.id) { other.log = nullptr; }
    // Entries can be moved into new storage but not assigned. Assigning a whole vector, as in list
    // = Entries({6}), still works because it takes over the buffer.
    LoggedEntry& operator=(LoggedEntry&&) = delete;
    ~LoggedEntry()
    {
        if (log)
            log->push_back(id);
    }
    std::vector<int>* log;
    int id;
};

// Each pool is a local of a test body, so it goes before these members do and its last releases
// can still write to the log.
struct DeferredFixture : ::testing::Test {
    FakeModelDevice device;
    std::vector<int> released;

    // The list may reallocate while it grows; the entries left behind have no log, so building it
    // adds nothing to released.
    std::vector<LoggedEntry> Entries(std::initializer_list<int> ids)
    {
        std::vector<LoggedEntry> list;
        for (int id : ids)
            list.emplace_back(&released, id);
        return list;
    }
};

TEST_F(DeferredFixture, EveryFrameSubmitsOneDrainEvenWithNothingPending)
{
    DeferredReleasePool<LoggedEntry> pool;
    EXPECT_EQ(device.ListenerCount(), 1u);
    device.EndFrame();
    EXPECT_EQ(device.QueuedTaskCount(), 1u);
    device.RunQueuedTasks();
    EXPECT_EQ(pool.InFlightCount(), 0);
    EXPECT_TRUE(released.empty());
}

TEST_F(DeferredFixture, EntriesGoWithTheFirstDrainThatStartsAfterTheHandOver)
{
    // Entries 1 and 2 are handed over before the first frame end and 3 after it, with both drains
    // run afterwards. The log proves the order 1, 2, 3, not which of the two drains took 3.
    DeferredReleasePool<LoggedEntry> pool;
    std::vector<LoggedEntry> frameN = Entries({1, 2});
    pool.DeferRelease(frameN);
    EXPECT_TRUE(frameN.empty());
    EXPECT_EQ(pool.PendingCount(), 2u);
    device.EndFrame();
    // Handed over before the drain of frame N started: it takes these too.
    std::vector<LoggedEntry> later = Entries({3});
    pool.DeferRelease(later);
    EXPECT_TRUE(released.empty());
    device.EndFrame();
    EXPECT_EQ(device.RunQueuedTasks(), 2u);
    EXPECT_EQ(released, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pool.InFlightCount(), 0);
}

TEST_F(DeferredFixture, RefusedHandOversLeaveTheEntriesWithTheCaller)
{
    struct Case {
        const char* what;
        std::function<void(FakeModelDevice&)> set;
    };
    const Case cases[] = {
        {"multithreaded buffer management off", [](FakeModelDevice& d) { d.multithreadedBuffers = false; }},
        {"multithreaded resource destruction off", [](FakeModelDevice& d) { d.multithreadedDestruction = false; }},
        {"no render context", [](FakeModelDevice& d) { d.hasContext = false; }},
        {"render thread stopped", [](FakeModelDevice& d) { d.stopped = true; }},
        {"releasing all resources", [](FakeModelDevice& d) { d.releasingAll = true; }},
    };
    for (const Case& c : cases) {
        // A device for each case keeps one switch from leaking into the next. The switch is set
        // before the pool is built.
        FakeModelDevice local;
        c.set(local);
        DeferredReleasePool<LoggedEntry> pool;
        std::vector<LoggedEntry> list = Entries({1});
        pool.DeferRelease(list);
        // A refused list keeps its entry and the pool counts none, so ownership never becomes
        // split between the two.
        EXPECT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(pool.PendingCount(), 0u) << c.what;
    }
    DeferredReleasePool<LoggedEntry> pool;
    std::vector<LoggedEntry> list = Entries({1});
    // The fixture's device has no switch changed here, so the calling thread is the one reason
    // left to refuse. The join comes before the list is read.
    std::thread([&] { pool.DeferRelease(list); }).join();
    EXPECT_EQ(list.size(), 1u) << "caller off the main thread";
}

TEST_F(DeferredFixture, ResetReleasesAtOnceAndShutdownKeepsDeferralOff)
{
    DeferredReleasePool<LoggedEntry> pool;
    std::vector<LoggedEntry> list = Entries({4, 5});
    pool.DeferRelease(list);
    // No frame has ended, so no drain exists: the reset itself must release 4 and 5.
    pool.BeforeReset();
    EXPECT_EQ(released, (std::vector<int>{4, 5}));
    EXPECT_FALSE(pool.IsEnabled());
    list = Entries({6});
    pool.DeferRelease(list);
    EXPECT_EQ(list.size(), 1u);
    // The same list that was refused during the reset is accepted after it, which shows that the
    // refusal left entry 6 usable.
    pool.AfterReset();
    pool.DeferRelease(list);
    EXPECT_TRUE(list.empty());

    pool.Shutdown();
    EXPECT_EQ(released, (std::vector<int>{4, 5, 6}));
    // After Shutdown no AfterReset follows, and the hand-over is refused. Entry 7 logs itself when
    // the list goes, after the last check.
    list = Entries({7});
    pool.DeferRelease(list);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(DeferredFixture, DestroyingThePoolReleasesWhatIsPending)
{
    {
        DeferredReleasePool<LoggedEntry> pool;
        std::vector<LoggedEntry> list = Entries({8, 9});
        // The hand-over empties the list, so the ids logged at the end of this scope come from the
        // pool's destructor.
        pool.DeferRelease(list);
    }
    EXPECT_EQ(released, (std::vector<int>{8, 9}));
    EXPECT_EQ(device.ListenerCount(), 0u);
}

TEST_F(DeferredFixture, ResetWaitsForADrainThatWasSubmittedAndNotYetRun)
{
    DeferredReleasePool<LoggedEntry> pool;
    std::vector<LoggedEntry> list = Entries({1});
    pool.DeferRelease(list);
    device.EndFrame();
    // The runner races with BeforeReset for the queued drain; the checks below must hold whichever
    // gets there first.
    std::thread runner([&] { device.RunQueuedTasks(); });
    pool.BeforeReset();
    // Whichever released the entry, the drain has finished by now.
    EXPECT_EQ(released, std::vector<int>{1});
    // These checks stand before the join on purpose: the wait inside BeforeReset, not the end of
    // the runner, has to make them true.
    EXPECT_EQ(pool.InFlightCount(), 0);
    EXPECT_EQ(device.QueuedTaskCount(), 0u);
    runner.join();
}

// An entry whose release (in a drain) tells that it started and then waits for the gate.
struct GatedEntry {
    GatedEntry(std::promise<void>* started, std::shared_future<void> gate, std::atomic<bool>* finished)
        : started(started), gate(std::move(gate)), finished(finished)
    {
    }
    GatedEntry(GatedEntry&& other) noexcept
        : started(other.started), gate(std::move(other.gate)), finished(other.finished)
    {
        // A null finished marks the moved-from entry. Without it the destructor would call
        // set_value a second time on the same promise, which throws out of a destructor and ends
        // the program.
        other.finished = nullptr;
    }
    GatedEntry& operator=(GatedEntry&&) = delete;
    ~GatedEntry()
    {
        if (!finished)
            return;
        // The order matters: started is signalled first, so the test knows the drain is inside the
        // release, and finished is set only once the gate has opened.
        started->set_value();
        gate.wait();
        finished->store(true);
    }
    std::promise<void>* started;
    std::shared_future<void> gate;
    std::atomic<bool>* finished;
};

TEST_F(DeferredFixture, ResetWithADrainInFlightReturnsOnlyAfterItFinished)
{
    DeferredReleasePool<GatedEntry> pool;
    std::promise<void> started;
    std::promise<void> open;
    std::atomic<bool> finished{false};
    std::vector<GatedEntry> list;
    list.emplace_back(&started, open.get_future().share(), &finished);
    pool.DeferRelease(list);
    device.EndFrame();
    std::thread drain([&] { device.RunQueuedTasks(); });
    // From here on the drain is held in the entry's destructor, so the count of 1 below does not
    // depend on timing.
    started.get_future().wait();
    EXPECT_EQ(pool.InFlightCount(), 1);

    std::atomic<bool> returned{false};
    // A plain bool is enough, as it is read after the reset thread has been joined.
    bool finishedWhenReturned = false;
    std::thread reset([&] {
        pool.BeforeReset();
        finishedWhenReturned = finished.load();
        returned = true;
    });
    // A reset that does not wait returns while the drain is still held at the gate.
    for (int i = 0; i < 2000 && !returned.load(); ++i)
        std::this_thread::yield();
    // The gate opens only after the loop. Opened earlier, the drain could finish by chance before
    // a reset that does not wait, and the test would pass wrongly. A reset that does wait simply
    // lets the loop run out.
    open.set_value();
    reset.join();
    drain.join();
    EXPECT_TRUE(finishedWhenReturned);
    EXPECT_EQ(pool.InFlightCount(), 0);
}

// A primitive's program set cleared on another thread (a model released by an asset worker) lets
// its texture go on the main thread only; on the main thread at once.
TEST_F(DeferredFixture, ATextureClearedOffTheMainThreadGoesOnTheMainThread)
{
    constexpr std::uint32_t kTexture2d = 0x0DE1;
    PrimitiveProgramSet set;
    set.m_texture = kor::MakeShared<render::Texture_OGL>(kTexture2d);
    // The weak pointer watches the texture without keeping it alive; the set holds the one strong
    // reference.
    const kor::weak_ptr<render::Texture_OGL> texture(set.m_texture);
    std::thread([&set] { set.Clear(); }).join();
    EXPECT_FALSE(set.m_texture);
    EXPECT_FALSE(texture.Expired()) << "released on the worker";
    // The worker's Clear emptied the set but left the last reference to one main-thread task, and
    // running that task lets the texture go.
    EXPECT_EQ(device.RunMainThreadTasks(), 1u);
    EXPECT_TRUE(texture.Expired());

    set.m_texture = kor::MakeShared<render::Texture_OGL>(kTexture2d);
    const kor::weak_ptr<render::Texture_OGL> second(set.m_texture);
    set.Clear();
    EXPECT_TRUE(second.Expired());
    // A Clear on the main thread queues nothing, so the texture was already gone before this call.
    EXPECT_EQ(device.RunMainThreadTasks(), 0u);
}

}  // namespace
}  // namespace kor::graphics
