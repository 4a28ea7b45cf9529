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

    // Buffers the vertex pool holds, in any list.
    static std::size_t PooledVertexBuffers()
    {
        std::size_t pooled = 0;
        for (const auto& [size, sizeClass] : render::BufferPool::GetVertexBufferPool().GetSizeClasses()) {
            pooled += sizeClass.permanentFree.size() + sizeClass.cooling.size() + sizeClass.returned.size();
            for (const auto& list : sizeClass.free)
                pooled += list.size();
        }
        return pooled;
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

// Buffers whose frames have passed serve the later uploads they fit: a queue uploading the same
// sizes every frame takes nothing from the pool once warm, never rewrites a buffer still in its
// frames, and each upload's buffer holds that upload's bytes.
TEST_F(BufferBlockQueueTest, PassedBuffersServeLaterUploads)
{
    DynamicBufferQueue queue;
    std::uint64_t takesWhenWarm = 0;
    for (std::uint32_t frame = 0; frame < 40; ++frame) {
        queue.Trim();
        if (frame == 8)
            takesWhenWarm = queue.GetPoolTakes();
        for (const std::uint32_t bytes : {64u, 4096u, 64u}) {
            const std::set<std::uint32_t> inFlight = Names(queue);
            const std::vector<unsigned char> data(bytes, static_cast<unsigned char>(frame * 3 + bytes));
            ASSERT_TRUE(queue.Upload(bytes, data.data()));
            EXPECT_EQ(inFlight.count(queue.Newest().GetGLName()), 0u) << "frame " << frame;
            EXPECT_EQ(queue.Newest().GetSize(), bytes);
            std::vector<unsigned char> contents = Gl().BufferContents(queue.Newest().GetGLName());
            ASSERT_GE(contents.size(), bytes);
            contents.resize(bytes);
            EXPECT_EQ(contents, data) << "frame " << frame;
        }
    }
    EXPECT_GT(takesWhenWarm, 0u);
    EXPECT_EQ(queue.GetPoolTakes(), takesWhenWarm);
}

// A kept buffer serves only uploads it holds and does not dwarf; with the uploads stopped the
// queue keeps its last buffer alone and the rest go back to the pool.
TEST_F(BufferBlockQueueTest, IdleBuffersFitAndGoBack)
{
    DynamicBufferQueue queue;
    const std::vector<unsigned char> data(131072, 9);
    for (int frame = 0; frame < 6; ++frame) {
        queue.Trim();
        ASSERT_TRUE(queue.Upload(65536, data.data()));
        ASSERT_TRUE(queue.Upload(16, data.data()));
    }
    queue.Trim();
    ASSERT_GT(queue.GetIdleCount(), 0u);
    struct Case {
        std::uint32_t bytes;
        bool fromPool;
    };
    // 128 KiB: more than any kept buffer; 100 bytes: a 64 KiB buffer would be waste, the 16-byte
    // ones too small; 16 and 60,000: kept ones fit.
    for (const Case& c : {Case{131072, true}, Case{100, true}, Case{16, false}, Case{60000, false}}) {
        SCOPED_TRACE(c.bytes);
        const std::uint64_t takes = queue.GetPoolTakes();
        ASSERT_TRUE(queue.Upload(c.bytes, data.data()));
        EXPECT_EQ(queue.GetPoolTakes() - takes, c.fromPool ? 1u : 0u);
        EXPECT_GE(queue.Newest().GetCapacity(), c.bytes);
    }
    for (int frame = 0; frame < 8; ++frame)
        queue.Trim();
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_EQ(queue.GetIdleCount(), 0u);
    // Every other live buffer is back in the pool.
    EXPECT_EQ(Gl().LiveBuffers(), PooledVertexBuffers() + 1);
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
    EXPECT_EQ(PooledVertexBuffers() + (live - Gl().LiveBuffers()), 70u);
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

// Recorded frames: a buffer serving again is written in order with the frames that used it, so
// every upload's bytes reach the GL as they were given, and once warm nothing comes from the pool.
TEST_F(BufferBlockQueueDeferredTest, PassedBuffersServeRecordedFrames)
{
    render::RenderContext& context = *m_fake.device->GetContext();
    DynamicBufferQueue queue;
    std::uint64_t takesWhenWarm = 0;
    for (std::uint32_t frame = 0; frame < 16; ++frame) {
        ASSERT_TRUE(context.BeginFrame(false));
        queue.Trim();
        if (frame == 8)
            takesWhenWarm = queue.GetPoolTakes();
        const std::vector<unsigned char> data(256, static_cast<unsigned char>(frame + 1));
        ASSERT_TRUE(queue.Upload(256, data.data()));
        const render::VertexBuffer* buffer = &queue.Newest();
        std::vector<unsigned char> contents;
        context.Submit(render::RenderCommand::FromCallable([&](render::RenderContext&) {
            contents = Gl().BufferContents(buffer->GetGLName());
        }));
        context.EndFrame();
        context.Flush();
        ASSERT_GE(contents.size(), 256u);
        contents.resize(256);
        EXPECT_EQ(contents, data) << "frame " << frame;
    }
    EXPECT_EQ(queue.GetPoolTakes(), takesWhenWarm);
    queue.ReleaseAll();
    context.Flush();
}

}  // namespace
}  // namespace kor::graphics
