#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kor::graphics {

// The nearest integer, halves away from zero; NaN gives 0 and values beyond the int32 range are
// clamped, so no conversion sees a value it cannot hold.
inline std::int32_t NearestInt(float value)
{
    if (std::isnan(value))
        return 0;
    const float rounded = std::round(value);
    if (rounded >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

// Truncation towards zero with the same guards.
inline std::int32_t TruncateInt(float value)
{
    if (std::isnan(value))
        return 0;
    const float truncated = std::trunc(value);
    if (truncated >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (truncated <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(truncated);
}

// Clips the span [a0, a1] to [low, high] (only a span of positive size) and moves its texture
// coordinates c0 and c1 by the same share of the unclipped span from near to far.
template <class T>
void ClipSpan(T& a0, T& a1, float& c0, float& c1, float near, float far, T low, T high)
{
    const T size = a1 - a0;
    if (!(size > 0))
        return;
    const float span = far - near;
    if (a0 < low) {
        c0 = near + static_cast<float>(low - a0) / static_cast<float>(size) * span;
        a0 = low;
    }
    if (a1 > high) {
        c1 = far - static_cast<float>(a1 - high) / static_cast<float>(size) * span;
        a1 = high;
    }
}

// Whether all four corners (x, y pairs) lie beyond one edge of the rectangle.
inline bool CornersBeyondOneEdge(const float corners[8], float left, float top, float right, float bottom)
{
    bool allRight = true, allLeft = true, allBelow = true, allAbove = true;
    for (int i = 0; i < 4; ++i) {
        allRight = allRight && corners[2 * i] > right;
        allLeft = allLeft && corners[2 * i] < left;
        allBelow = allBelow && corners[2 * i + 1] > bottom;
        allAbove = allAbove && corners[2 * i + 1] < top;
    }
    return allRight || allLeft || allBelow || allAbove;
}

}  // namespace kor::graphics
