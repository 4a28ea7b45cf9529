/*
 * Runs one table of ordinary, NaN, infinite and out-of-range floats through both the rounding and
 * the truncating conversion.
 */
#include "graphics/ui/gui/src/GuiMath.h"

#include <gtest/gtest.h>

#include <limits>

namespace kor::graphics {
namespace {

// No float reaches an integer conversion it cannot survive: NaN is 0, the rest is clamped.
TEST(GuiMathTest, ConversionsOfAnyFloat)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        float value;
        std::int32_t nearest;
        std::int32_t truncated;
    };
    // Halves round away from zero (2.5 to 3, -2.5 to -3), while truncation goes towards zero. 3e9
    // is finite but above 2,147,483,647, so it clamps just as infinity does.
    const Case cases[] = {
        {2.5f, 3, 2},         {-2.5f, -3, -2}, {0.49f, 0, 0}, {kNaN, 0, 0},
        {kInf, kMax, kMax},   {-kInf, kMin, kMin},           {3e9f, kMax, kMax},
        {-3e9f, kMin, kMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(NearestInt(c.value), c.nearest);
        EXPECT_EQ(TruncateInt(c.value), c.truncated);
    }
}

}  // namespace
}  // namespace kor::graphics
