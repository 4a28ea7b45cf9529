#include "graphics/ui/gui/BufferBlockQueue.h"

#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/testing/FakeDevice.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kor::graphics {
namespace {

class BufferBlockQueueTest : public ::testing::Test {
protected:
    void Open(bool deferred)
    {
        ASSERT_TRUE(m_fake.Create([&](render::RenderContextSettings& s) {
            s.deferred = deferred;
            s.workerContexts = deferred;
        }));
    }
    void SetUp() override { Open(false); }
    void TearDown() override
    {
        render::BufferPool::DestroyPools();
        render::RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
    }
    render::RecordingGLDrawDriver& Gl() { return m_fake.driver->drawDriver; }

    template <class Queue>
    static std::set<std::uint32_t> Names(const Queue& queue)
    {
        std::set<std::uint32_t> names;
        for (std::size_t i = 0; i < queue.Size(); ++i)
            names.insert(queue.GetList().At(i).GetGLName());
        return names;
    }

    render::FakeDevice m_fake;
};

// With u uploads in every frame k, all but the last go at the start of frame k + 4, the last at
// the start of frame k + 5.
TEST_F(BufferBlockQueueTest, BuffersLiveFourToFiveFrameStarts)
{
    for (const std::uint32_t perFrame : {1u, 3u}) {
        SCOPED_TRACE(perFrame);
        DynamicBufferQueue queue;
        std::vector<std::vector<std::uint32_t>> uploaded;
        const std::uint32_t data = 7;
        for (int frame = 0; frame < 12; ++frame) {
            queue.Trim();
            std::set<std::uint32_t> expected;
            for (int k = 0; k < frame; ++k) {
                for (std::size_t i = 0; i < uploaded[k].size(); ++i) {
                    const bool last = i + 1 == uploaded[k].size();
                    if (frame < k + (last ? 5 : 4))
                        expected.insert(uploaded[k][i]);
                }
            }
            EXPECT_EQ(Names(queue), expected) << "frame " << frame;
            uploaded.emplace_back();
            for (std::uint32_t i = 0; i < perFrame; ++i) {
                ASSERT_TRUE(queue.Upload(4, &data));
                uploaded.back().push_back(queue.Newest().GetGLName());
            }
        }
    }
}

TEST_F(BufferBlockQueueTest, LoneBufferIsNeverTrimmed)
{
    DynamicBufferQueue queue;
    const std::uint32_t data = 1;
    ASSERT_TRUE(queue.Upload(4, &data));
    for (int frame = 0; frame < 10; ++frame)
        queue.Trim();
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.GetReleaseNow(), 0);
    EXPECT_EQ(queue.GetReleaseNext(), 0);
    EXPECT_EQ(queue.GetNewestMark(), 0);
    const std::vector<unsigned char> bytes = Gl().BufferContents(queue.Newest().GetGLName());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 1);
}

TEST_F(BufferBlockQueueTest, IndexQueueKeepsSixteenBitIndices)
{
    IndexBufferQueue queue;
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(queue.Upload(sizeof indices, indices));
    EXPECT_EQ(queue.Newest().m_indexType, 0x1403);
    EXPECT_EQ(queue.Newest().m_indexCount, 6u);
}

TEST_F(BufferBlockQueueTest, SpareBlockIsReused)
{
    BufferBlockList<render::VertexBuffer, 8> list;
    for (int i = 0; i < 9; ++i)
        list.EmplaceBack();
    EXPECT_EQ(list.GetBlocksAllocated(), 2u);
    for (int i = 0; i < 8; ++i)
        list.PopFront();  // the first block empties and becomes the spare
    EXPECT_TRUE(list.HasSpare());
    EXPECT_EQ(list.GetBlockCount(), 1u);
    for (int i = 0; i < 8; ++i)
        list.EmplaceBack();  // crosses into a new block: the spare
    EXPECT_EQ(list.GetBlocksAllocated(), 2u);
    EXPECT_FALSE(list.HasSpare());
    // Many blocks in order: the ring grows and keeps allocation order.
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < list.Size(); ++i)
        ids.push_back(list.At(i).GetObjectId());
    for (int i = 0; i < 100; ++i) {
        ids.push_back(list.EmplaceBack().GetObjectId());
        if (i % 3 == 0) {
            list.PopFront();
            ids.erase(ids.begin());
        }
    }
    ASSERT_EQ(list.Size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(list.At(i).GetObjectId(), ids[i]);
}

TEST_F(BufferBlockQueueTest, ReleaseAllOnTheRenderThreadIsImmediate)
{
    DynamicBufferQueue queue;
    const std::uint32_t data = 3;
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(queue.Upload(4, &data));
    const std::size_t live = Gl().LiveBuffers();
    queue.ReleaseAll();
    EXPECT_EQ(queue.Size(), 0u);
    // Every buffer went back to the pool or was deleted.
    std::size_t pooled = 0;
    for (const auto& [size, sizeClass] : render::BufferPool::GetVertexBufferPool().GetSizeClasses()) {
        pooled += sizeClass.permanentFree.size() + sizeClass.cooling.size() + sizeClass.returned.size();
        for (const auto& list : sizeClass.free)
            pooled += list.size();
    }
    EXPECT_EQ(pooled + (live - Gl().LiveBuffers()), 70u);
    EXPECT_EQ(queue.GetReleaseNow(), 0);
    ASSERT_TRUE(queue.Upload(4, &data));
    EXPECT_EQ(queue.Size(), 1u);
}

class BufferBlockQueueDeferredTest : public BufferBlockQueueTest {
protected:
    void SetUp() override { Open(true); }
};

// Off the render thread the old buffers outlive the frame being recorded; the queue is usable at
// once.
TEST_F(BufferBlockQueueDeferredTest, ReleaseAllWaitsForTheRecordedFrame)
{
    render::RenderContext& context = *m_fake.device->GetContext();
    ASSERT_TRUE(context.IsDeferred());
    DynamicBufferQueue queue;
    const std::uint32_t data = 3;
    context.Flush();
    const std::size_t before = Gl().LiveBuffers();
    ASSERT_TRUE(context.BeginFrame(false));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(queue.Upload(4, &data));
    queue.ReleaseAll();
    EXPECT_EQ(queue.Size(), 0u);
    ASSERT_TRUE(queue.Upload(4, &data));
    EXPECT_EQ(queue.Size(), 1u);
    // While the recorded frame runs, the five released buffers are still there.
    std::size_t liveDuringFrame = 0;
    context.Submit(render::RenderCommand::FromCallable(
        [&](render::RenderContext&) { liveDuringFrame = Gl().LiveBuffers(); }));
    context.EndFrame();
    context.Flush();
    EXPECT_EQ(liveDuringFrame, before + 6);
    queue.ReleaseAll();
    context.Flush();
}

}  // namespace
}  // namespace kor::graphics
