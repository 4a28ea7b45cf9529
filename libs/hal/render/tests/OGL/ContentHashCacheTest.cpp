// The content-hashed buffer caches of both kinds and their deferred release, over the recording
// driver.
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/buffers/ContentHashCache.h"

#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/tests/OGL/RecordedCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::render {
namespace {

// Buffers a pool holds in any of its lists.
std::size_t PooledBuffers(BufferPool& pool)
{
    // Buffers that are in use are in none of these lists. A buffer counted here has therefore been
    // given back to the pool and not deleted.
    std::size_t n = 0;
    for (const auto& [size, sizeClass] : pool.GetSizeClasses()) {
        n += sizeClass.permanentFree.size() + sizeClass.cooling.size() + sizeClass.returned.size();
        for (const auto& list : sizeClass.free)
            n += list.size();
    }
    return n;
}

// The parameter is the kind of context: false runs a test on an immediate device and true on a
// deferred one with worker contexts, where recorded work runs later on a render thread. RunFrame
// hides the difference, so the tests share one body and ask Deferred only where the results
// differ.
class ContentHashCacheTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create([](RenderContextSettings& s) {
            s.deferred = GetParam();
            s.workerContexts = GetParam();
        }));
        DeviceCaps& caps = m_fake.device->deviceCaps;
        caps.m_GLUniformBufferObject = true;
        m_fake.device->m_vendor = GpuVendor::NVIDIA;
    }
    void TearDown() override
    {
        // The pools go while the device still exists, because their buffers are deleted through
        // it.
        BufferPool::DestroyPools();
        RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
    }
    RecordingGLDrawDriver& Gl() { return m_fake.driver->drawDriver; }
    RenderContext& Context() { return *m_fake.device->GetContext(); }
    bool Deferred() const { return GetParam(); }
    // Records a frame around body and, deferred, waits until the render thread ran it.
    template <class Body>
    void RunFrame(Body body)
    {
        // A failed ASSERT here leaves only RunFrame, so the body is skipped but the calling test
        // goes on.
        ASSERT_TRUE(Context().BeginFrame(false));
        body();
        Context().EndFrame();
        if (Deferred())
            Context().Flush();
        else
            Context().Present();
    }

    FakeDevice m_fake;
};

TEST(ContentHashKeyTest, ThirteenByteBlocksDifferingInTheLastByte)
{
    // The blocks differ only in byte 12, which lies beyond the one full word of 8 bytes, so a hash
    // that ignored the tail would take them for the same.
    std::uint8_t a[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    std::uint8_t b[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
    EXPECT_NE(kor::ContentHash(a, 13), kor::ContentHash(b, 13));
    // One word, then five single bytes, each folded in as its own FNV-1a value.
    std::uint64_t h = 0;
    // The running value is shifted into each step, so the order of the folded values matters as
    // well as the values themselves.
    auto fold = [&h](std::uint64_t v) { h ^= v + 0x9E3779B9ull + (h << 6) + (h >> 2); };
    // Bytes 1 to 8 as one little-endian word, so the first byte is the lowest.
    fold(0x0807060504030201ull);
    for (int i = 8; i < 13; ++i)
        fold((0xCBF29CE484222325ull ^ a[i]) * 0x100000001B3ull);
    EXPECT_EQ(kor::ContentHash(a, 13), h);
}

TEST_P(ContentHashCacheTest, BlocksOfOneContentShareABufferAndDifferentOnesDoNot)
{
    RunFrame([&] {
        kor::ContentHashCache cache;
        std::uint8_t a[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
        std::uint8_t b[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14};
        Gl().TakeCalls();
        ASSERT_TRUE(cache.Upload(13, a));
        // The same contents again must find the first entry, so the count stays at 1.
        ASSERT_TRUE(cache.Upload(13, a));
        EXPECT_EQ(cache.GetEntryCount(), 1u);
        ASSERT_TRUE(cache.Upload(13, b));
        EXPECT_EQ(cache.GetEntryCount(), 2u);
        const render::BufferInterface_OGL* bBuffer = cache.GetCurrent();
        // The cache has to find a even though b was uploaded last: the current buffer changes, but
        // no third entry appears.
        ASSERT_TRUE(cache.Upload(13, a));
        EXPECT_NE(cache.GetCurrent(), bBuffer);
        EXPECT_EQ(cache.GetEntryCount(), 2u);
    });
}

TEST_P(ContentHashCacheTest, ContentsWhoseBufferCouldNotBeMadeAreTriedAgain)
{
    RunFrame([&] {
        kor::ContentHashCache cache;
        const std::vector<std::uint8_t> block(32, 5);
        Gl().failGenBuffer = true;
        EXPECT_FALSE(cache.Upload(32, block.data()));
        // A failed entry left in the cache would be found by this second call and reported as a
        // success, so a failure must leave nothing behind.
        EXPECT_FALSE(cache.Upload(32, block.data())) << "no success without a buffer";
        EXPECT_EQ(cache.GetCurrent(), nullptr);
        EXPECT_EQ(cache.GetEntryCount(), 0u);
        Gl().failGenBuffer = false;
        ASSERT_TRUE(cache.Upload(32, block.data()));
        ASSERT_NE(cache.GetCurrent(), nullptr);
        EXPECT_NE(cache.GetCurrent()->GetGLName(), 0u);
    });
}

TEST_P(ContentHashCacheTest, TheVertexKindRecyclesToTheVertexPool)
{
    // The kind decides which pool the cache's buffers go back to; the vertex kind must leave the
    // uniform pool alone.
    kor::ContentHashCache cache(kor::ContentHashCache::Kind::Vertex);
    const std::vector<std::uint8_t> quad(64, 7), other(64, 8);
    RunFrame([&] {
        ASSERT_TRUE(cache.Upload(64, quad.data()));
        ASSERT_TRUE(cache.Upload(64, other.data()));
    });
    const std::size_t uniformBefore = PooledBuffers(BufferPool::GetUniformBufferPool());
    EXPECT_EQ(PooledBuffers(BufferPool::GetVertexBufferPool()), 0u);
    // The seventh Age drops the quad's entry, unused since its upload, and its buffer turns up in
    // the vertex pool. The other block was uploaded last, so it is the current entry and is kept.
    for (int age = 1; age <= 7; ++age)
        cache.Age();
    EXPECT_EQ(cache.GetEntryCount(), 1u) << "the current entry stays";
    EXPECT_EQ(PooledBuffers(BufferPool::GetVertexBufferPool()), 1u);
    EXPECT_EQ(PooledBuffers(BufferPool::GetUniformBufferPool()), uniformBefore);
    RunFrame([] {});
}

TEST_P(ContentHashCacheTest, ReleaseDeferredWaitsForTheRecordedFrameOffTheRenderThread)
{
    kor::ContentHashCache cache;
    const std::vector<std::uint8_t> block(48, 3);
    std::string deletion;
    RunFrame([&] {
        ASSERT_TRUE(cache.Upload(48, block.data()));
    });
    RunFrame([&] {
        // The name has to be read before ReleaseDeferred, since there is no current buffer
        // afterwards.
        deletion = "DeleteBuffer " + std::to_string(cache.GetCurrent()->GetGLName());
        Gl().TakeCalls();
        cache.ReleaseDeferred();
        EXPECT_EQ(cache.GetEntryCount(), 0u);
        EXPECT_EQ(cache.GetCurrent(), nullptr);
        // On the render thread (the immediate context's own) the buffer goes at once.
        EXPECT_EQ(Contains(Gl().TakeCalls(), deletion), !Deferred());
    });
    if (Deferred()) {
        // The frame's keep-alive list holds the buffers past the frame itself: they are let go when
        // its slot is recorded again, and the release runs on the render thread with that frame.
        EXPECT_FALSE(Contains(Gl().TakeCalls(), deletion)) << "kept by the frame, not released with it";
        bool released = false;
        // The release waits until the frame's slot comes round again, so empty frames are run
        // until the deletion appears, four at most. Each pass takes the log, so only the newest
        // frame's calls are searched.
        for (int frame = 0; frame < 4 && !released; ++frame) {
            RunFrame([] {});
            released = Contains(Gl().TakeCalls(), deletion);
        }
        EXPECT_TRUE(released);
    }
    // The cache works on afterwards.
    RunFrame([&] { EXPECT_TRUE(cache.Upload(48, block.data())); });
    // The earlier entry went with the release, so the same contents count as new and make up the
    // only entry.
    EXPECT_EQ(cache.GetEntryCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Contexts, ContentHashCacheTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Deferred" : "Immediate"; });

}  // namespace
}  // namespace kor::render
