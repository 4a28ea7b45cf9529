#pragma once

#include <cmath>
#include <cstdint>

// Conversions of the views' coordinates to whole pixels, done once per value: saturating at the int
// range, not-a-number giving 0. One range test and one conversion on the common path.
namespace kor::ui::view_pixels {

// trunc(value) clamped to the int range.
inline std::int32_t TruncSaturated(double value)
{
    // One test on the magnitude; what fails it is NaN or truncates to a limit (-2^31 - 0.5 too).
    if (std::fabs(value) < 2147483648.0)
        return static_cast<std::int32_t>(value);
    if (!(value == value))
        return 0;
    return value > 0.0 ? INT32_MAX : INT32_MIN;
}

// The same for a float, tested and converted as a float.
inline std::int32_t TruncSaturated(float value)
{
    if (std::fabs(value) < 2147483648.0f)
        return static_cast<std::int32_t>(value);
    if (!(value == value))
        return 0;
    return value > 0.0f ? INT32_MAX : INT32_MIN;
}

// floor(value) clamped to the int range.
inline std::int32_t FloorSaturated(double value)
{
    const std::int32_t truncated = TruncSaturated(value);
    if (value < 0.0 && static_cast<double>(truncated) > value && truncated != INT32_MIN)
        return truncated - 1;
    return truncated;
}

// round(value), halves away from zero, clamped to the int range.
inline std::int32_t RoundSaturated(float value)
{
    const double exact = value;
    const std::int32_t truncated = TruncSaturated(exact);
    const double rest = exact - static_cast<double>(truncated);
    if (rest >= 0.5 && truncated != INT32_MAX)
        return truncated + 1;
    if (rest <= -0.5 && truncated != INT32_MIN)
        return truncated - 1;
    return truncated;
}

}  // namespace kor::ui::view_pixels
