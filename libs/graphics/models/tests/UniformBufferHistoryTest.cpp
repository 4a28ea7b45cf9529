/*
 * Checks the life of uniform buffers in a UniformBufferHistory: PushUpload appends one to a
 * block-based queue, Trim drops old ones from the front by means of three marks, and Retire gives
 * up the whole list. A counting source numbers the buffers in the order they are made and counts
 * those that come back, so a test can tell which buffer is where. When Retire gives them back
 * depends on the calling thread and on whether the fake device can keep the list until the
 * recorded frame has run.
 */
#include "graphics/models/UniformBufferHistory.h"
#include "graphics/models/ModelParts.h"
#include "graphics/models/testing/FakeModelDevice.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

using testing::CountingUniformBufferSource;
using testing::FakeModelDevice;

// The thread of the test is not the device's render thread unless a test sets it with
// SetRenderThread.
struct HistoryFixture : ::testing::Test {
    // Declared first: queues the device still keeps go back to it when the device goes.
    CountingUniformBufferSource pool;
    FakeModelDevice device;
    std::uint32_t payload = 7;

    // Ignores the result of PushUpload, so tests of failing allocations call that method
    // themselves.
    void Upload(UniformBufferHistory& history, int count)
    {
        for (int i = 0; i < count; ++i)
            history.PushUpload(sizeof payload, &payload);
    }
};

TEST_F(HistoryFixture, QueueTakesTheNextBlockWhenItsLastRecordIsFilled)
{
    // Blocks of 8 records. The used map entries start at 3, not 0, which leaves room before them.
    UniformBufferHistory history(8, pool);
    render::UniformBufferQueue& queue = *history.GetQueue();
    EXPECT_EQ(queue.GetMapSize(), 8u);
    EXPECT_EQ(queue.GetFrontEntry(), 3u);
    EXPECT_EQ(history.Newest(), nullptr);

    Upload(history, 7);
    EXPECT_EQ(queue.GetBackEntry(), 3u);
    Upload(history, 1);
    // The eighth upload filled the first block and already moved the back to the second one.
    EXPECT_EQ(queue.GetBackEntry(), 4u);
    // The back block is still empty here, so the newest record is the last one of the block before
    // it.
    EXPECT_EQ(history.Newest(), queue.GetBlock(3) + 7);
    EXPECT_EQ(CountingUniformBufferSource::NumberOf(*history.Newest()), 8u);
    Upload(history, 1);
    EXPECT_EQ(history.Newest(), queue.GetBlock(4));
    EXPECT_EQ(CountingUniformBufferSource::NumberOf(*history.Newest()), 9u);
}

// Each trim drops what is older than the buffer that was newest three trims earlier. With two
// uploads per trim, the fourth trim sees 8 buffers and the mark on number 2, so number 1 goes and
// 7 stay; the fifth sees 10 and the mark on number 4, so again 7 stay.
TEST_F(HistoryFixture, TrimKeepsBuffersForThreeTrimsAfterTheyWereNewest)
{
    struct Case {
        int uploadsPerTrim;
        std::vector<std::size_t> sizesAfterTrims;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4, 4, 4, 4}},
        {2, {2, 4, 6, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        // A source per case restarts the buffer numbers and counts. It is declared before the
        // history, which returns its remaining buffers to it when destroyed.
        CountingUniformBufferSource counting;
        UniformBufferHistory history(8, counting);
        for (std::size_t trim = 0; trim < c.sizesAfterTrims.size(); ++trim) {
            for (int i = 0; i < c.uploadsPerTrim; ++i)
                history.PushUpload(4, &payload);
            history.Trim();
            EXPECT_EQ(history.GetQueue()->Size(), c.sizesAfterTrims[trim])
                << c.uploadsPerTrim << " per trim, trim " << trim + 1;
            if (c.uploadsPerTrim == 1) {
                // The first buffer goes at the fifth trim, the second at the sixth.
                const std::size_t returned = trim < 4 ? 0 : trim - 3;
                EXPECT_EQ(counting.ReturnedNumbers().size(), returned) << "trim " << trim + 1;
            }
        }
        EXPECT_EQ(counting.Recycled(), counting.ReturnedNumbers().size());
    }
}

// Marks are positions in the queue. Each trim moves them down by one and stores the position of
// the newest buffer in mark 2.
TEST_F(HistoryFixture, TrimMarksAndSingleRecord)
{
    UniformBufferHistory history(8, pool);
    Upload(history, 1);
    history.Trim();
    EXPECT_EQ(history.GetQueue()->Size(), 1u);
    EXPECT_EQ(history.GetMark(2), 0);

    Upload(history, 2);
    history.Trim();
    EXPECT_EQ(history.GetQueue()->Size(), 3u);
    // Mark 1 is what the first trim stored, position 0. The newest of three buffers is at position
    // 2.
    EXPECT_EQ(history.GetMark(0), 0);
    EXPECT_EQ(history.GetMark(1), 0);
    EXPECT_EQ(history.GetMark(2), 2);
}

TEST_F(HistoryFixture, EmptiedBlockBecomesTheSpareAndIsReusedFirst)
{
    UniformBufferHistory history(8, pool);
    render::UniformBufferQueue& queue = *history.GetQueue();
    const render::BufferInterface_OGL* first = queue.GetBlock(3);
    Upload(history, 8);
    // Popping the last record of the first block empties it: the block is kept as the spare and
    // the front moves on to entry 4.
    for (int i = 0; i < 8; ++i)
        queue.PopFront();
    EXPECT_EQ(queue.GetSpareBlock(), first);
    EXPECT_EQ(queue.GetFrontEntry(), 4u);
    Upload(history, 8);
    // The second block filled: the spare is taken for the third.
    EXPECT_EQ(queue.GetSpareBlock(), nullptr);
    EXPECT_EQ(queue.GetBlock(5), first);
    EXPECT_EQ(pool.Recycled(), 8u);
}

TEST_F(HistoryFixture, MapGrowsFromEntryZeroToTwiceTheOldSizePlusTwo)
{
    // With one record per block each upload takes a new map entry, so the map fills quickly. A map
    // of 8 entries would grow to 2 * 8 + 2 = 18.
    UniformBufferHistory history(1, pool);
    render::UniformBufferQueue& queue = *history.GetQueue();
    std::size_t lastSize = queue.GetMapSize();
    std::size_t frontBeforeGrowth = 99;
    // The bound of 40 ends the loop if the map never grows. The front is read before each upload,
    // so after the loop it holds the value from just before the growth.
    for (int i = 0; i < 40 && queue.GetMapSize() == lastSize; ++i) {
        frontBeforeGrowth = queue.GetFrontEntry();
        Upload(history, 1);
    }
    // Shifting moved the used entries to the map start before the map grew.
    EXPECT_EQ(frontBeforeGrowth, 0u);
    EXPECT_EQ(queue.GetMapSize(), 2 * lastSize + 2);
    // Nothing was popped, so the buffers must still be numbered from 1 in order after both the
    // shift and the growth.
    for (std::size_t i = 0; i < queue.Size(); ++i)
        EXPECT_EQ(CountingUniformBufferSource::NumberOf(queue.At(i)), i + 1);
}

TEST_F(HistoryFixture, FailedAllocationStillAppendsAnEmptyRecord)
{
    UniformBufferHistory history(8, pool);
    // Makes the next allocation fail, and just that one: the second upload below succeeds.
    pool.failures = 1;
    EXPECT_FALSE(history.PushUpload(4, &payload));
    ASSERT_NE(history.Newest(), nullptr);
    EXPECT_EQ(history.Newest()->GetGLName(), 0u);
    EXPECT_EQ(CountingUniformBufferSource::NumberOf(*history.Newest()), 0u);
    EXPECT_TRUE(history.PushUpload(4, &payload));
}

TEST_F(HistoryFixture, RetireOfAnEmptyQueueKeepsQueueAndMarks)
{
    UniformBufferHistory history(8, pool);
    Upload(history, 3);
    history.Trim();
    // Pops directly instead of trimming, so the marks keep what Trim stored: position 2 for the
    // newest of three.
    while (!history.GetQueue()->IsEmpty())
        history.GetQueue()->PopFront();
    render::UniformBufferQueue* queue = history.GetQueue();
    history.Retire();
    EXPECT_EQ(history.GetQueue(), queue);
    EXPECT_EQ(history.GetMark(2), 2);
    history.Retire();
    // An empty queue holds no buffers that a frame could read, so nothing is handed to the device.
    EXPECT_EQ(device.KeptCount(), 0u);
}

TEST_F(HistoryFixture, RetireOnTheRenderThreadRecyclesAtOnce)
{
    // Retire now sees its caller as the render thread and need not wait for a frame.
    device.SetRenderThread(std::this_thread::get_id());
    UniformBufferHistory history(8, pool);
    // Ten records span two blocks of eight; afterwards front and back must be on the same block
    // again.
    Upload(history, 10);
    history.Trim();
    render::UniformBufferQueue* queue = history.GetQueue();
    history.Retire();
    EXPECT_EQ(history.GetQueue(), queue);
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(pool.Recycled(), 10u);
    EXPECT_EQ(history.GetMark(2), 0);
    EXPECT_EQ(queue->GetBlock(queue->GetFrontEntry()), queue->GetBlock(queue->GetBackEntry()));
}

TEST_F(HistoryFixture, RetireFromTheMainThreadWaitsForTheRecordedFrame)
{
    UniformBufferHistory history(8, pool);
    Upload(history, 5);
    history.Trim();
    render::UniformBufferQueue* queue = history.GetQueue();
    history.Retire();
    // The old queue goes to the device as a whole, which counts as one kept item, and the history
    // continues at once with a new, empty queue and marks at 0.
    EXPECT_NE(history.GetQueue(), queue);
    EXPECT_TRUE(history.GetQueue()->IsEmpty());
    EXPECT_EQ(history.GetMark(2), 0);
    EXPECT_EQ(pool.Recycled(), 0u);
    EXPECT_EQ(device.KeptCount(), 1u);
    device.ExecuteFrame();
    EXPECT_EQ(pool.Recycled(), 5u);
}

TEST_F(HistoryFixture, RetireWithoutAKeepingContextRecyclesBeforeReturning)
{
    for (int variant = 0; variant < 2; ++variant) {
        CountingUniformBufferSource counting;
        // Variant 0 is a stopped device with a deferred context, variant 1 a running device
        // without one. Neither can keep the queue for later.
        device.stopped = variant == 0;
        device.deferredContext = variant == 0;
        UniformBufferHistory history(8, counting);
        history.PushUpload(4, &payload);
        // Joined before the count is read, so the check sees what Retire did on that thread.
        std::thread([&] { history.Retire(); }).join();
        EXPECT_EQ(counting.Recycled(), 1u) << variant;
    }
}

TEST_F(HistoryFixture, ResetToNullRecyclesEverything)
{
    // On the heap so that the test chooses when the history is destroyed, before the pool is
    // checked.
    auto* history = new UniformBufferHistory(8, pool);
    Upload(*history, 12);
    delete history;
    EXPECT_EQ(pool.Recycled(), 12u);
    EXPECT_EQ(pool.Live(), 0u);

    // Exact-size buffers (made off the main thread) are deleted rather than kept.
    CountingUniformBufferSource exact;
    exact.exactSize = true;
    {
        UniformBufferHistory offThread(8, exact);
        Upload(offThread, 3);
    }
    EXPECT_EQ(exact.Deleted(), 3u);
    EXPECT_EQ(exact.Recycled(), 0u);
}

// A group's per-draw buffers reset off the render thread stay alive until the frame recorded now
// has run; on the render thread they go back at once; without uniform buffers nothing changes.
TEST_F(HistoryFixture, ResetPerDrawBuffersFreesNothingARecordedFrameStillReads)
{
    MeshGroupHandle group = MeshGroup::Make(nullptr);
    // Clears the dirty flag after filling, so a later value of 1 can come from the reset alone.
    // The list a new fill replaces is empty after a reset, so replacing it adds nothing to the
    // recycled count.
    const auto fill = [&] {
        group->skinning.ReplacePrivateHistory(std::make_unique<UniformBufferHistory>(8, pool));
        Upload(*group->skinning.privateHistory, 2);
        group->skinning.bufferDirty = 0;
    };
    fill();
    const std::uint64_t recycledBefore = pool.Recycled();
    group->ResetPerDrawBuffers();
    EXPECT_EQ(group->skinning.bufferDirty, 1);
    EXPECT_EQ(group->skinning.privateHistory->Newest(), nullptr);
    EXPECT_EQ(pool.Recycled(), recycledBefore) << "the old list waits for the frame";
    EXPECT_EQ(device.KeptCount(), 1u);
    device.ExecuteFrame();
    EXPECT_EQ(pool.Recycled(), recycledBefore + 2);

    fill();
    device.SetRenderThread(std::this_thread::get_id());
    group->ResetPerDrawBuffers();
    EXPECT_EQ(pool.Recycled(), recycledBefore + 4) << "on the render thread at once";
    // A default id belongs to no running thread, so the test thread is off the render thread
    // again.
    device.SetRenderThread(std::thread::id());

    device.uniformBuffers = false;
    fill();
    UniformBufferHistory* kept = group->skinning.privateHistory.get();
    group->ResetPerDrawBuffers();
    EXPECT_EQ(group->skinning.privateHistory.get(), kept);
    EXPECT_EQ(group->skinning.bufferDirty, 0);
}

}  // namespace
}  // namespace kor::graphics
