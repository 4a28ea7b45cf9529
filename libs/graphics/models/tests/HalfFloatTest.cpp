/*
 * Checks conversion between 16-bit half floats and 32-bit floats in both directions. A table of
 * known values goes through the portable decoder, the general decoder and the encoder; a second
 * test then compares the two decoders over the whole 16-bit range where F16C is present.
 */
#include "graphics/models/HalfFloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kor::graphics {
namespace {

TEST(HalfFloatTest, KnownValuesConvert)
{
    struct Case {
        std::uint16_t half;
        float value;
    };
    const Case cases[] = {
        {0x0000, 0.0f},
        {0x3C00, 1.0f},
        {0xC000, -2.0f},
        {0x3555, 0.333251953125f},
        {0x7BFF, 65504.0f},
        {0x0400, 6.103515625e-05f},          // smallest normal
        {0x0001, 5.9604644775390625e-08f},   // smallest subnormal
        {0x03FF, 6.097555160522461e-05f},    // largest subnormal
        {0x8001, -5.9604644775390625e-08f},
        {0x7C00, std::numeric_limits<float>::infinity()},
        {0xFC00, -std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HalfToFloatPortable(c.half), c.value) << std::hex << c.half;
        EXPECT_EQ(HalfToFloat(c.half), c.value) << std::hex << c.half;
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
    }
    // Negative zero equals positive zero as a float, so the sign can be seen only in the bits.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(HalfToFloatPortable(0x8000)), 0x80000000u);
    EXPECT_TRUE(std::isnan(HalfToFloatPortable(0x7E00)));
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7C01)));
    EXPECT_EQ(FloatToHalf(1.0e6f), 0x7C00);                // overflow
    EXPECT_EQ(FloatToHalf(1.0f + 1.0f / 4096.0f), 0x3C00);  // halfway: to even
    // 65520 is midway between 65504 and 65536, and the tie goes upwards.
    EXPECT_EQ(FloatToHalf(65520.0f), 0x7C00);               // rounds up into infinity
}

TEST(HalfFloatTest, TheInstructionAgreesWithThePortableConversionEverywhere)
{
    if (!HasHalfInstruction())
        GTEST_SKIP() << "no F16C on this host";
    // The counter is wider than 16 bits because a 16-bit one would wrap at 0xFFFF and never end
    // the loop.
    for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
        const float a = HalfToFloat(static_cast<std::uint16_t>(h));
        const float b = HalfToFloatPortable(static_cast<std::uint16_t>(h));
        // Comparing bits also covers NaNs, which never compare equal as floats.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)) << std::hex << h;
        if (!std::isnan(b)) {
            ASSERT_EQ(FloatToHalf(b), h) << std::hex << h;
        }
    }
}

}  // namespace
}  // namespace kor::graphics
