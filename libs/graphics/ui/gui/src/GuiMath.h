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

}  // namespace kor::graphics
