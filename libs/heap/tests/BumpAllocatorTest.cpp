/*
 * Checks that the arena hands out offsets instead of pointers, rounds them to the alignment and
 * stops the process when a request doesn't fit.
 */
#include "heap/BumpAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {
using kor::memory::BumpAllocator;

TEST(BumpAllocatorTest, OffsetsRoundStartAndSizeToTheAlignment)
{
    BumpAllocator arena(256);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(arena.GetData()) % 64, 0u);
    struct Step {
        std::uint64_t size, alignment, start, offsetAfter;
    };
    // Rounding traced: 10 bytes at alignment 8 take 16; an empty request at alignment 64 still
    // moves 36 up to 64; alignment 0 rounds nothing, so 5 bytes end at 69.
    const Step steps[] = {
        {10, 8, 0, 16}, {1, 16, 16, 32}, {3, 4, 32, 36}, {0, 64, 64, 64}, {5, 0, 64, 69}, {7, 1, 69, 76}, {100, 4, 76, 176},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.start);
        EXPECT_EQ(arena.Allocate(step.size, step.alignment), step.start);
        EXPECT_EQ(arena.GetOffset(), step.offsetAfter);
    }
    // Release gives no space back.
    arena.Release(0);
    EXPECT_EQ(arena.GetOffset(), 176u);
    // 176 + 80 = 256 fills the buffer exactly, which is allowed.
    EXPECT_EQ(arena.Allocate(80, 16), 176u);
}

TEST(BumpAllocatorDeathTest, RunningPastTheBufferIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BumpAllocator arena(64);
    // Leaves 4 bytes, too few for the 8 requested next.
    arena.Allocate(60, 4);
    EXPECT_DEATH(arena.Allocate(8, 4), "8 bytes at offset 60 run past the 64-byte arena");
}

}  // namespace
