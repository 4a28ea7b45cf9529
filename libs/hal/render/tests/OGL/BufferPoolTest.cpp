// Buffer pools and the content-hashed uniform cache over the recording driver.
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/buffers/ContentHashCache.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/tests/OGL/RecordedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace kor::render {
namespace {

// Checks how the buffer pools round sizes, reuse and age buffers, and how the content-hashed
// uniform cache builds on them, by counting the names that the recording driver creates and
// deletes. Time passes only through Step, which reports a presented frame: a buffer given back
// becomes reusable after two steps and is destroyed if it then stays unused for four more. The
// pools are reached through static functions and so outlast a test's own objects, which is why
// each test ends by destroying them.
class BufferPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create());
        DeviceCaps& caps = m_fake.device->deviceCaps;
        caps.m_GLUniformBufferObject = true;
        caps.m_GLMapBufferRange = true;
        caps.m_GLBufferStorage = true;
        caps.m_persistentWriteMapping = false;
        m_fake.device->m_vendor = GpuVendor::NVIDIA;
        Gl().TakeCalls();
    }
    // Runs before the fixture's fake device is destroyed, so the deletions still have a driver to
    // go to.
    void TearDown() override { BufferPool::DestroyPools(); }
    RecordingGLDrawDriver& Gl() { return m_fake.driver->drawDriver; }
    // Takes the whole log to count creations, so deletions logged up to then are dropped as well.
    // It is also called just to empty the log before a step that is checked.
    int TakeCreated() { return CountPrefix(Gl().TakeCalls(), "GenBuffer"); }
    // One presented frame.
    void Step() { m_fake.device->NotifyFramePresented(); }

    FakeDevice m_fake;
};

TEST_F(BufferPoolTest, SizeClasses)
{
    // Up to 16,384 bytes the class is the next power of two, at least 16, so 5 gives 16 and 17
    // gives 32. Above that it is the next multiple of 16,384: 40,000 gives 3 x 16,384 = 49,152.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {100, 128}, {16384, 16384}, {16385, 32768}, {40000, 49152}, {5, 16}, {16, 16}, {17, 32}, {49152, 49152}};
    for (const auto& [size, sizeClass] : cases) {
        SCOPED_TRACE(size);
        EXPECT_EQ(BufferPool::GetSizeClass(size, 0), sizeClass);
    }
    // A permanent buffer is not rounded and keeps its exact size.
    EXPECT_EQ(BufferPool::GetSizeClass(100, BufferFlag_Permanent), 100u);
}

TEST_F(BufferPoolTest, AllocationGivesTheClassAsCapacityAndTheRequestAsSize)
{
    VertexBuffer buffer;
    const std::vector<std::uint8_t> bytes(100, 3);
    ASSERT_TRUE(BufferPool::AllocateVertexBuffer(buffer, 100, 0, bytes.data()));
    EXPECT_EQ(buffer.GetSize(), 100u);
    EXPECT_EQ(buffer.GetCapacity(), 128u);
    EXPECT_EQ(buffer.GetFlags(), 0x55u);
    std::vector<unsigned char> stored = Gl().BufferContents(buffer.GetGLName());
    // The storage has the size of the class, 128 bytes; only the first 100 were supplied, so only
    // those are compared.
    ASSERT_EQ(stored.size(), 128u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), stored.begin()));
    BufferPool::RecycleVertexBuffer(buffer);
    // Recycling takes the GL name out of the caller's object, which can then be filled by another
    // allocation.
    EXPECT_EQ(buffer.GetGLName(), 0u);

    IndexBuffer indices;
    ASSERT_TRUE(BufferPool::AllocateIndexBuffer(indices, 12, 0, bytes.data()));
    // The pool sets an index type itself, GL's unsigned short, though the caller named none.
    EXPECT_EQ(indices.m_indexType, 0x1403);
    EXPECT_EQ(indices.GetSize(), 12u);
    BufferPool::RecycleIndexBuffer(indices);

    BufferInterface_OGL permanent;
    ASSERT_TRUE(BufferPool::AllocateUniformBuffer(permanent, 100, BufferFlag_Permanent, nullptr));
    EXPECT_EQ(permanent.GetCapacity(), 100u);
    BufferPool::RecycleUniformBuffer(permanent);
}

TEST_F(BufferPoolTest, ABufferIsReusableAfterTheStepThatEndsTheNextFrameAndDiesFourStepsLater)
{
    BufferInterface_OGL buffer;
    ASSERT_TRUE(BufferPool::AllocateUniformBuffer(buffer, 64, 0, nullptr));
    const std::uint32_t name = buffer.GetGLName();
    TakeCreated();
    BufferPool::RecycleUniformBuffer(buffer);  // frame f

    BufferInterface_OGL probe;
    ASSERT_TRUE(BufferPool::AllocateUniformBuffer(probe, 64, 0, nullptr));
    EXPECT_NE(probe.GetGLName(), name);  // not during frame f
    // Release deletes the probe's buffer outright. Recycled instead, it would join the same class
    // and could be handed out in place of the buffer being followed.
    probe.Release(0x8A11);
    Step();
    ASSERT_TRUE(BufferPool::AllocateUniformBuffer(probe, 64, 0, nullptr));
    EXPECT_NE(probe.GetGLName(), name);  // nor during frame f + 1
    probe.Release(0x8A11);
    Step();
    TakeCreated();
    ASSERT_TRUE(BufferPool::AllocateUniformBuffer(probe, 64, 0, nullptr));
    // Two steps have passed since the buffer was given back, so the same name returns and no new
    // one is created.
    EXPECT_EQ(probe.GetGLName(), name);
    EXPECT_EQ(TakeCreated(), 0);
    BufferPool::RecycleUniformBuffer(probe);

    // Given back again and never taken: cooling, then free lists 3, 2, 1, 0, then destroyed by the
    // fourth step after the one that made it reusable.
    const std::string deletion = "DeleteBuffer " + std::to_string(name);
    // Steps 1 and 2 make the buffer reusable again and four more unused steps end it, so the
    // deletion must show up in step 6 and in no other.
    for (int step = 1; step <= 6; ++step) {
        Step();
        EXPECT_EQ(CountPrefix(Gl().TakeCalls(), deletion), step == 6 ? 1 : 0) << "step " << step;
    }
    // Everything ran empty: the class is gone.
    EXPECT_EQ(BufferPool::GetUniformBufferPool().GetSizeClasses().count(64), 0u);
}

TEST_F(BufferPoolTest, OnlyTheFirstClassAtOrAboveTheRequestWithin155PercentIsSearched)
{
    // Free buffers of 49,152 and 65,536 bytes.
    VertexBuffer big, bigger;
    // 40,000 bytes round up to the 49,152 class, while 65,536 is a class of its own.
    ASSERT_TRUE(BufferPool::AllocateVertexBuffer(big, 40000, 0, nullptr));
    ASSERT_TRUE(BufferPool::AllocateVertexBuffer(bigger, 65536, 0, nullptr));
    const std::uint32_t bigName = big.GetGLName();
    BufferPool::RecycleVertexBuffer(big);
    BufferPool::RecycleVertexBuffer(bigger);
    Step();
    Step();

    // No 32,768 class: a 32,768 request reuses the 49,152 buffer (49,152 <= 1.55 x 32,768).
    VertexBuffer request;
    TakeCreated();
    // 20,000 bytes round up to 32,768, and 1.55 times that is about 50,790. The 49,152 buffer is
    // within this limit and the 65,536 one is not.
    ASSERT_TRUE(BufferPool::AllocateVertexBuffer(request, 20000, 0, nullptr));
    EXPECT_EQ(request.GetGLName(), bigName);
    EXPECT_EQ(TakeCreated(), 0);
    BufferPool::RecycleVertexBuffer(request);
    Step();
    Step();

    // With a 32,768 class that has nothing free, a new buffer is made though 49,152 has one.
    VertexBuffer exact;
    ASSERT_TRUE(BufferPool::AllocateVertexBuffer(exact, 32768, 0, nullptr));
    BufferPool::RecycleVertexBuffer(exact);  // in the 32,768 class, but only returned
    TakeCreated();
    ASSERT_TRUE(BufferPool::AllocateVertexBuffer(request, 32768, 0, nullptr));
    EXPECT_EQ(TakeCreated(), 1);
    EXPECT_EQ(request.GetCapacity(), 32768u);
    BufferPool::RecycleVertexBuffer(request);

    // Powers of two below 16 KB never reach the next class: 64 does not take a free 128.
    VertexBuffer small;
    ASSERT_TRUE(BufferPool::AllocateVertexBuffer(small, 128, 0, nullptr));
    BufferPool::RecycleVertexBuffer(small);
    Step();
    Step();
    TakeCreated();
    // 1.55 x 64 is 99.2, which is less than 128, so the free buffer is passed over and a new one
    // is made.
    ASSERT_TRUE(BufferPool::AllocateVertexBuffer(small, 64, 0, nullptr));
    EXPECT_EQ(TakeCreated(), 1);
    EXPECT_EQ(small.GetCapacity(), 64u);
    BufferPool::RecycleVertexBuffer(small);
}

TEST_F(BufferPoolTest, BuffersThatMayNotComeBackAreDestroyed)
{
    // Made on a worker thread: outside the pool, flagged 0x20.
    VertexBuffer worker;
    // The join comes before the buffer is looked at, so the two threads never touch it at the same
    // time. A failed ASSERT in the lambda ends only the lambda, not the test.
    std::thread([&] { ASSERT_TRUE(BufferPool::AllocateVertexBuffer(worker, 256, 0, nullptr)); }).join();
    EXPECT_NE(worker.GetFlags() & BufferFlag_NotPooled, 0u);
    std::string deletion = "DeleteBuffer " + std::to_string(worker.GetGLName());
    Gl().TakeCalls();
    BufferPool::RecycleVertexBuffer(worker);
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), deletion), 1);

    // Still mapped.
    VertexBuffer mapped;
    ASSERT_TRUE(BufferPool::AllocateVertexBuffer(mapped, 256, 0, nullptr));
    // The mapping is left open on purpose: a mapped buffer must not be handed to the next user, so
    // recycling has to delete it.
    ASSERT_NE(mapped.Map("test", 0x8892, 0x88E4, 0x88E8, BufferMap_Write, 0, 0), nullptr);
    deletion = "DeleteBuffer " + std::to_string(mapped.GetGLName());
    BufferPool::RecycleVertexBuffer(mapped);
    EXPECT_EQ(CountPrefix(Gl().TakeCalls(), deletion), 1);
    // Neither buffer may leave a size class behind.
    EXPECT_TRUE(BufferPool::GetVertexBufferPool().GetSizeClasses().empty());
}

TEST_F(BufferPoolTest, SteadyStateFramesCreateNoBuffers)
{
    const std::uint32_t sizes[] = {16, 100, 176, 300, 1024, 5000, 20000};
    // One frame takes two uniform buffers and one vertex buffer of each of the seven sizes, 21 in
    // all, gives them all back and then steps.
    const auto frame = [&] {
        std::vector<BufferInterface_OGL> uniforms(2 * std::size(sizes));
        std::vector<VertexBuffer> vertices(std::size(sizes));
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            ASSERT_TRUE(BufferPool::AllocateUniformBuffer(uniforms[2 * i], sizes[i], 0, nullptr));
            ASSERT_TRUE(BufferPool::AllocateUniformBuffer(uniforms[2 * i + 1], sizes[i], 0, nullptr));
            ASSERT_TRUE(BufferPool::AllocateVertexBuffer(vertices[i], sizes[i], 0, nullptr));
        }
        for (BufferInterface_OGL& b : uniforms)
            BufferPool::RecycleUniformBuffer(b);
        for (VertexBuffer& b : vertices)
            BufferPool::RecycleVertexBuffer(b);
        Step();
    };
    // Buffers given back in one frame can be used again two frames later, so the first two frames
    // create 21 buffers each and the third already reuses those of the first. After that the two
    // sets take turns, and none stays unused long enough to be destroyed.
    for (int i = 0; i < 3; ++i)
        frame();
    TakeCreated();
    for (int i = 0; i < 10; ++i)
        frame();
    const std::vector<std::string> calls = Gl().TakeCalls();
    EXPECT_EQ(CountPrefix(calls, "GenBuffer"), 0);
    EXPECT_EQ(CountPrefix(calls, "DeleteBuffer"), 0);
}

TEST_F(BufferPoolTest, PreallocatedBuffersStayForGoodAndServeTheirClass)
{
    BufferPool::PreallocateUniformBuffers(128, 3);
    EXPECT_EQ(TakeCreated(), 3);
    // Eight steps are more than the six after which an ordinary unused buffer is gone, so the
    // three buffers must be exempt from ageing.
    for (int i = 0; i < 8; ++i)
        Step();
    const BufferPool::SizeClass& sizeClass = BufferPool::GetUniformBufferPool().GetSizeClasses().at(128);
    EXPECT_TRUE(sizeClass.keep);
    EXPECT_EQ(sizeClass.permanentFree.size(), 3u);
    BufferInterface_OGL buffer;
    // The request for 100 bytes falls into the 128 class and is served from the permanent list.
    // The buffer is flagged permanent although the request did not ask for that.
    ASSERT_TRUE(BufferPool::AllocateUniformBuffer(buffer, 100, 0, nullptr));
    EXPECT_EQ(TakeCreated(), 0);
    EXPECT_NE(buffer.GetFlags() & BufferFlag_Permanent, 0u);
    // A permanent buffer given back returns to the permanent list, not to the ageing ones.
    BufferPool::RecycleUniformBuffer(buffer);
    for (int i = 0; i < 8; ++i)
        Step();
    EXPECT_EQ(BufferPool::GetUniformBufferPool().GetSizeClasses().at(128).permanentFree.size(), 3u);
}

TEST(ContentHashTest, Vectors)
{
    EXPECT_EQ(ContentHash("", 0), 0u);
    EXPECT_EQ(ContentHash("abc", 3), 0x9115513A7DB3A02Full);
    // Eight bytes are one little-endian word, 0x6867666564636261. The hash starts at 0, so the
    // result is that word plus 0x9E3779B9, which carries into the upper half.
    EXPECT_EQ(ContentHash("abcdefgh", 8), 0x68676666029ADC1Aull);
}

TEST_F(BufferPoolTest, ContentHashCacheReusesBuffersOfSeenContents)
{
    ContentHashCache cache;
    std::vector<std::uint8_t> a(176, 1), b(176, 2);
    ASSERT_TRUE(cache.Upload(176, a.data()));
    const std::uint32_t nameA = cache.m_lastEntry->buffer.GetGLName();
    ASSERT_TRUE(cache.Upload(176, b.data()));
    EXPECT_NE(cache.m_lastEntry->buffer.GetGLName(), nameA);
    TakeCreated();
    // The contents of a are found again although b was uploaded in between, and they become the
    // last entry without a new buffer.
    ASSERT_TRUE(cache.Upload(176, a.data()));
    EXPECT_EQ(cache.m_lastEntry->buffer.GetGLName(), nameA);
    EXPECT_EQ(TakeCreated(), 0);
    const std::vector<unsigned char> stored = Gl().BufferContents(nameA);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), stored.begin()));
    EXPECT_EQ(cache.GetEntryCount(), 2u);

    // b was used in this frame and not after: the seventh Age erases it; a stays as the last entry.
    for (int age = 1; age <= 7; ++age) {
        cache.Age();
        EXPECT_EQ(cache.GetEntryCount(), age < 7 ? 2u : 1u) << "age " << age;
    }
    // The last entry does not age out however long it goes unused, because m_lastEntry still
    // refers to it.
    for (int age = 0; age < 20; ++age)
        cache.Age();
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.m_lastEntry->buffer.GetGLName(), nameA);
}

}  // namespace
}  // namespace kor::render
