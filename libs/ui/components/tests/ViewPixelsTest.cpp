/*
 * Checks the saturating conversions of view_pixels by running zeros, halves, values around the int
 * limits, infinities and not-a-number through them, as double and again as float, and comparing
 * each result with ClampedInt over the matching library rounding.
 */
#include "ui/components/src/ViewPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kor::ui {
namespace {

// The plain forms the fast conversions stand in for: round/floor/trunc in double, clamped to the
// int range, not-a-number giving 0.
std::int32_t ClampedInt(double whole)
{
    // Tested first because clamp passes not-a-number through, and casting that to an int is
    // undefined.
    if (std::isnan(whole))
        return 0;
    return static_cast<std::int32_t>(std::clamp(whole, -2147483648.0, 2147483647.0));
}

TEST(ViewPixelsTest, ConversionsMatchTheClampedLibraryForms)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double value :
         {0.0, -0.0, 0.4, 0.5, 0.6, 1.5, 2.5, -0.4, -0.5, -0.6, -1.5, -2.5, 299.999, -299.999, 1e-30, -1e-30,
          2147483646.5, 2147483647.0, 2147483647.5, 2147483648.0, 3e9, -2147483647.5, -2147483648.0,
          -2147483648.5, -2147483649.0, -3e9, inf, -inf, nan}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(view_pixels::TruncSaturated(value), ClampedInt(std::trunc(value)));
        EXPECT_EQ(view_pixels::FloorSaturated(value), ClampedInt(std::floor(value)));
        // Narrowing can move a value: 2147483646.5 becomes 2147483648, so the expected results
        // start from single.
        const float single = static_cast<float>(value);
        EXPECT_EQ(view_pixels::TruncSaturated(single), ClampedInt(std::trunc(static_cast<double>(single))));
        EXPECT_EQ(view_pixels::RoundSaturated(single), ClampedInt(std::round(static_cast<double>(single))));
    }
}

}  // namespace
}  // namespace kor::ui
