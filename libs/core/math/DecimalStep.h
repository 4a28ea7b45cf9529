#pragma once

#include <cmath>
#include <cstdint>

namespace kor::math {

// How many decimal places x has: the fraction is scaled by 10 until what is left of it is below a
// tenth of x. 10 -> 0, 0.25 -> 2, 0.1 -> 1.
inline std::int32_t CountDecimalPlaces(float x)
{
    std::int32_t count = 0;
    const float limit = std::fabs(x / 10.0f);
    float frac = x - std::floor(x + 0.5f);
    while (std::fabs(frac) > limit) {
        frac *= 10.0f;
        ++count;
        frac -= std::floor(frac + 0.5f);
    }
    return count;
}

// value rounded to the nearest multiple of step (halves up), worked out in integers after scaling
// both by 10 per decimal place of step, so that steps such as 0.25 or 0.1 give exact multiples. The
// value is rounded to a whole number of scaled units first: (64.9, 10) -> 65 -> 70. A step that
// scales to 0, or a value too large or not a number, comes back unchanged.
inline float RoundToStep(float value, float step)
{
    constexpr float kLimit = 2147483648.0f;  // 2^31
    const std::int32_t places = CountDecimalPlaces(step);
    float scaledValue = value;
    float scaledStep = step;
    std::int32_t done = 0;
    for (; done < places; ++done) {
        const float nextValue = scaledValue * 10.0f;
        const float nextStep = scaledStep * 10.0f;
        if (std::fabs(nextValue) > kLimit || std::fabs(nextStep) > kLimit)
            break;
        scaledValue = nextValue;
        scaledStep = nextStep;
    }
    if (!(std::fabs(scaledValue) <= kLimit) || !(std::fabs(scaledStep) <= kLimit))
        return value;
    const auto v = static_cast<std::int64_t>(std::round(scaledValue));
    const auto s = static_cast<std::int64_t>(std::round(scaledStep));
    if (s == 0)
        return value;
    std::int64_t r = v + s / 2;
    r -= r % s;
    double scale = 1.0;
    for (std::int32_t i = 0; i < done; ++i)
        scale *= 10.0;
    return static_cast<float>(static_cast<double>(r) / scale);
}

}  // namespace kor::math
