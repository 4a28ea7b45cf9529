// The per-frame index-buffer queue over the fake GL driver: its trim marks, and the release of a
// whole queue on and off the render thread.
#include "graphics/view/DynamicIndexBuffers.h"

#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/testing/FakeDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::render {
namespace {

int CountDeletedIndexBuffers(const std::vector<std::string>& calls)
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [](const std::string& c) { return c.rfind("DeleteBuffer", 0) == 0; }));
}

constexpr std::array<std::uint16_t, 6> kQuadIndices = {0, 1, 2, 2, 1, 3};

class DynamicIndexBuffersTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        BufferPool::DestroyPools();
        RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
    }
    void UploadQuads(DynamicIndexBuffers& queue, int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(queue.Upload(sizeof kQuadIndices, kQuadIndices.data()));
    }
    static std::size_t PooledIndexBuffers() { return PooledBuffers(BufferPool::GetIndexBufferPool()); }
    static std::size_t PooledBuffers(BufferPool& pool)
    {
        std::size_t count = 0;
        for (const auto& [size, sizeClass] : pool.GetSizeClasses()) {
            count += sizeClass.permanentFree.size() + sizeClass.cooling.size() + sizeClass.returned.size();
            for (const auto& list : sizeClass.free)
                count += list.size();
        }
        return count;
    }
    template <class Queue>
    static std::array<std::int32_t, 3> Marks(const Queue& queue)
    {
        return {queue.GetMarkOld(), queue.GetMarkMid(), queue.GetMarkNew()};
    }

    FakeDevice m_fake;
};

TEST_F(DynamicIndexBuffersTest, TrimKeepsEachFramesBuffersForTwoTrimsAndTheNewestOneLonger)
{
    ASSERT_TRUE(m_fake.Create());
    DynamicIndexBuffers queue;
    UploadQuads(queue, 1);
    EXPECT_EQ(queue.Back().GetSize(), sizeof kQuadIndices);
    EXPECT_NE(queue.Back().GetGLName(), 0u);
    // One buffer: nothing moves.
    queue.Trim();
    EXPECT_EQ(queue.Size(), 1u);
    EXPECT_EQ(Marks(queue), (std::array<std::int32_t, 3>{0, 0, 0}));
    queue.Replace(DynamicIndexBuffers::CreateQueue());

    const std::array<std::int32_t, 3> expected[] = {{0, 0, 2}, {0, 2, 4}, {2, 4, 8}};
    const int uploads[] = {3, 2, 4};
    for (int frame = 0; frame < 3; ++frame) {
        UploadQuads(queue, uploads[frame]);
        queue.Trim();
        EXPECT_EQ(Marks(queue), expected[frame]) << "trim " << frame;
    }
    EXPECT_EQ(queue.Size(), 9u);
    queue.Trim();
    EXPECT_EQ(queue.Size(), 7u);
    EXPECT_EQ(Marks(queue), (std::array<std::int32_t, 3>{2, 6, 6}));

    queue.ReleaseAll();
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(Marks(queue), (std::array<std::int32_t, 3>{0, 0, 0}));
    // An empty queue: nothing to do.
    queue.ReleaseAll();
}

TEST_F(DynamicIndexBuffersTest, AWarmQueueTakesItsBuffersFromThePool)
{
    ASSERT_TRUE(m_fake.Create());
    DynamicIndexBuffers queue;
    UploadQuads(queue, 3);
    queue.ReleaseAll();
    // The pool hands given-back buffers out again once the frames that used them are over.
    for (int i = 0; i < 3; ++i)
        m_fake.device->NotifyFramePresented();
    m_fake.driver->drawDriver.TakeCalls();
    UploadQuads(queue, 1);
    const std::vector<std::string> calls = m_fake.driver->drawDriver.TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GenBuffer"), 0);
}

// The vertex twin keeps the same marks and gives its buffers to the vertex pool.
TEST_F(DynamicIndexBuffersTest, TheVertexQueueTrimsAlikeAndPoolsVertexBuffers)
{
    ASSERT_TRUE(m_fake.Create());
    const std::array<float, 8> vertices = {0, 0, 1, 0, 0, 1, 1, 1};
    DynamicVertexBuffers queue;
    const int uploads[] = {3, 2, 4};
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < uploads[frame]; ++i)
            ASSERT_TRUE(queue.Upload(sizeof vertices, vertices.data()));
        queue.Trim();
    }
    EXPECT_EQ(Marks(queue), (std::array<std::int32_t, 3>{2, 4, 8}));
    EXPECT_EQ(queue.Back().GetSize(), sizeof vertices);
    queue.Trim();
    EXPECT_EQ(queue.Size(), 7u);
    EXPECT_EQ(Marks(queue), (std::array<std::int32_t, 3>{2, 6, 6}));
    EXPECT_EQ(PooledBuffers(BufferPool::GetVertexBufferPool()), 2u);
    EXPECT_EQ(PooledIndexBuffers(), 0u);
    queue.ReleaseAll();
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(PooledBuffers(BufferPool::GetVertexBufferPool()), 9u);
}

TEST_F(DynamicIndexBuffersTest, ReleaseOffTheRenderThreadWaitsForTheRecordedFrame)
{
    ASSERT_TRUE(m_fake.Create([](RenderContextSettings& s) {
        s.deferred = true;
        s.workerContexts = true;
    }));
    RenderContext& context = *m_fake.device->GetContext();
    ASSERT_FALSE(RenderDevice::IsRenderThread());
    DynamicIndexBuffers queue;
    ASSERT_TRUE(context.BeginFrame(false));
    UploadQuads(queue, 2);
    context.EndFrame();
    context.Flush();
    m_fake.driver->drawDriver.TakeCalls();

    ASSERT_TRUE(context.BeginFrame(false));
    queue.ReleaseAll();
    // The owner goes on with an empty queue at once ...
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_EQ(Marks(queue), (std::array<std::int32_t, 3>{0, 0, 0}));
    UploadQuads(queue, 1);
    // ... while the old buffers stay with the frame recorded now: neither deleted nor pooled.
    EXPECT_EQ(CountDeletedIndexBuffers(m_fake.driver->drawDriver.TakeCalls()), 0);
    EXPECT_EQ(PooledIndexBuffers(), 0u);
    context.EndFrame();
    // Once the render thread has run that frame, they are given back to the pool.
    context.Flush();
    EXPECT_EQ(CountDeletedIndexBuffers(m_fake.driver->drawDriver.TakeCalls()), 0);
    EXPECT_EQ(PooledIndexBuffers(), 2u);
    EXPECT_EQ(queue.Size(), 1u);
}

}  // namespace
}  // namespace kor::render
