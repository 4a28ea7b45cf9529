#include "core/math/GlobalRandom.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kor::math {
namespace {

// The step computed as stated: the product taken apart in 15-bit halves, so that no term exceeds
// 32 bits.
std::uint32_t StepByHalves(std::uint32_t state)
{
    const std::uint32_t high = state >> 15;
    const std::uint32_t low = state & 0x7FFF;
    const std::uint32_t multiplierHigh = 31415821u >> 15;
    const std::uint32_t multiplierLow = 31415821u & 0x7FFF;
    const std::uint32_t cross = ((high * multiplierLow + low * multiplierHigh) & 0x7FFF) << 15;
    return (cross + low * multiplierLow + 1) & 0x3FFFFFFF;
}

TEST(GlobalRandomTest, DrawsFollowTheSharedStateFromTheProgramSeed)
{
    GlobalRandom::SetState(Lcg30::kProgramSeed);
    std::uint32_t state = Lcg30::kProgramSeed;
    for (std::uint32_t n : {4u, 4u, 4u, 4u, 1000u, 0u, 1u, 65536u, 0xFFFFFFFFu}) {
        state = StepByHalves(state);
        EXPECT_EQ(GlobalRandom::NextBelow(n), (n * (state >> 15)) >> 15) << n;
        EXPECT_EQ(GlobalRandom::GetState(), state);
    }
    // The first four draws below 4 from the seed.
    GlobalRandom::SetState(Lcg30::kProgramSeed);
    std::uint32_t draws[4];
    for (auto& draw : draws)
        draw = GlobalRandom::NextBelow(4);
    EXPECT_EQ(draws[0], 0u);
    EXPECT_EQ(draws[1], 0u);
    EXPECT_EQ(draws[2], 3u);
    EXPECT_EQ(draws[3], 1u);
    // Every user steps the same state.
    GlobalRandom::SetState(Lcg30::kProgramSeed);
    GlobalRandom::Next();
    EXPECT_EQ(GlobalRandom::NextBelow(4), 0u);
    EXPECT_EQ(GlobalRandom::NextBelow(4), 3u);
    GlobalRandom::SetState(Lcg30::kProgramSeed);
}

}  // namespace
}  // namespace kor::math
