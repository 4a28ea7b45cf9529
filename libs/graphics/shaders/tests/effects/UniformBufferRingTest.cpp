/*
 * Tests a ring of uniform buffers that has 6 slots of 64 buffers, 384 in all, on a fake render
 * device. Uploads take the buffers of the current slot in order, and any beyond the 64th go to
 * extra overflow buffers. Ageing ends a frame: it moves to the next slot if the frame uploaded
 * something and lets old overflow buffers go. The fixture makes the device before the ring and
 * releases the ring before the buffer pools.
 */
#include "graphics/shaders/effects/UniformBufferRing.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/testing/FakeDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace kor::graphics {
namespace {

class UniformBufferRingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create());
        // The capability is set before the ring creates its buffers.
        m_fake.device->deviceCaps.m_GLUniformBufferObject = true;
        ASSERT_TRUE(ring.CreateBuffers());
    }
    void TearDown() override
    {
        ring.Release();
        render::BufferPool::DestroyPools();
    }
    std::array<std::uint8_t, 400> Block(std::uint8_t value)
    {
        std::array<std::uint8_t, 400> block;
        block.fill(value);
        return block;
    }
    // One whole frame: the uploads, then the ageing that ends it. A failed assertion returns from
    // this helper only, so the ageing is skipped but the calling test goes on.
    void Frame(int uploads)
    {
        for (int i = 0; i < uploads; ++i)
            ASSERT_TRUE(ring.Upload(Block(static_cast<std::uint8_t>(i)).data()));
        ring.Age();
    }

    render::FakeDevice m_fake;
    UniformBufferRing ring;
};

TEST_F(UniformBufferRingTest, UploadsFillTheSlotThenOverflow)
{
    ASSERT_TRUE(ring.Upload(Block(9).data()));
    EXPECT_EQ(ring.Current(), &ring.GetBuffer(0));
    const std::vector<unsigned char> stored = m_fake.driver->drawDriver.BufferContents(ring.GetBuffer(0).GetGLName());
    ASSERT_GE(stored.size(), 400u);
    // The last byte of the 400 shows that the whole block arrived.
    EXPECT_EQ(stored[399], 9);
    // Starts at 1 because one upload is already in the slot; the 64th lands in buffer 63.
    for (int i = 1; i < 64; ++i)
        ASSERT_TRUE(ring.Upload(Block(1).data()));
    EXPECT_EQ(ring.Current(), &ring.GetBuffer(63));
    EXPECT_EQ(ring.GetOverflowCount(), 0u);
    // The 65th of the slot.
    ASSERT_TRUE(ring.Upload(Block(2).data()));
    EXPECT_EQ(ring.GetOverflowCount(), 1u);
    const render::BufferInterface_OGL* overflow = ring.Current();
    for (std::uint32_t i = 0; i < 384; ++i)
        ASSERT_NE(overflow, &ring.GetBuffer(i));
    EXPECT_NE(overflow->GetGLName(), 0u);
    // The next slot starts at its first buffer.
    ring.Age();
    ASSERT_TRUE(ring.Upload(Block(3).data()));
    EXPECT_EQ(ring.Current(), &ring.GetBuffer(64));
}

TEST_F(UniformBufferRingTest, BusyFramesCycleTheSlotsAndEmptyFramesStay)
{
    std::vector<std::uint32_t> slots;
    for (int frame = 0; frame < 7; ++frame) {
        // Noted before the frame runs, since its ageing already moves on to the next slot.
        slots.push_back(ring.GetCurrentSlot());
        Frame(3);
    }
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 0}));
    const std::uint32_t slot = ring.GetCurrentSlot();
    // Empty frames, the first right after a busy one, keep the slot.
    Frame(0);
    Frame(0);
    EXPECT_EQ(ring.GetCurrentSlot(), slot);
    Frame(1);
    EXPECT_EQ(ring.GetCurrentSlot(), (slot + 1) % 6);
}

TEST_F(UniformBufferRingTest, AFramesOverflowBuffersGoAtTheThirdAgeing)
{
    // 66 uploads are 64 in the slot and 2 beyond it. Frame ages once itself, so the two calls
    // below are the second and third ageing, and they count although no uploads come between them.
    Frame(66);
    EXPECT_EQ(ring.GetOverflowCount(), 2u);
    ring.Age();
    EXPECT_EQ(ring.GetOverflowCount(), 2u);
    ring.Age();
    EXPECT_EQ(ring.GetOverflowCount(), 0u) << "released at the third ageing after the frame";
    // Release empties everything and starts over at slot 0 without GL buffers.
    Frame(65);
    ring.Release();
    EXPECT_EQ(ring.GetOverflowCount(), 0u);
    EXPECT_EQ(ring.GetCurrentSlot(), 0u);
    EXPECT_EQ(ring.GetBuffer(0).GetGLName(), 0u);
    // Works without another CreateBuffers: the upload itself brings back a buffer after Release.
    ASSERT_TRUE(ring.Upload(Block(1).data()));
    EXPECT_EQ(ring.Current(), &ring.GetBuffer(0));
}

}  // namespace
}  // namespace kor::graphics
