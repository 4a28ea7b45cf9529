/*
 * Shapes animation progress in two independent steps. ApplyLoopMode folds a running progress value
 * into one pass, a there-and-back pass or a repeating cycle, and Ease bends a value in 0..1 along
 * a numbered curve. Both are pure functions, and an unknown mode or type returns its input
 * unchanged.
 */
#include "core/math/Easing.h"

#include <cmath>

namespace kor::math {
namespace {

constexpr float kEasePi = 3.1415927f;
constexpr float kElasticStep = 2.0943952f;         // 2π / 3
constexpr float kElasticInOutStep = 1.3962635f;    // 2π / 4.5
// Together with kEaseAlmostOne, this marks where the exponential and elastic curves snap to
// exactly 0 or 1, as their formulas miss one or both ends by a little.
constexpr float kEaseTiny = 1.1920929e-7f;             // 2^-23
constexpr float kEaseAlmostOne = 0.9999999f;

float ClampProgress(float p)
{
    // NaN fails ordinary comparisons, so it is tested by name and becomes 0.
    if (std::isnan(p) || p < 0.0f)
        return 0.0f;
    return p > 1.0f ? 1.0f : p;
}

float BounceCurve(float x)
{
    constexpr float k = 7.5625f;
    if (x < 0.36363637f)
        return k * x * x;
    if (x < 0.72727275f) {
        const float d = x - 0.54545456f;
        return k * d * d + 0.75f;
    }
    if (x < 0.90909094f) {
        const float d = x - 0.8181818f;
        return k * d * d + 0.9375f;
    }
    const float d = x - 0.95454544f;
    return k * d * d + 0.984375f;
}

float EasePow2(float e) { return std::exp2(e); }

}  // namespace

float ApplyLoopMode(float progress, int mode)
{
    switch (mode) {
    case 0:
        return ClampProgress(progress);
    case 1: {
        // There and back within one pass: 0.25 gives 0.5, 0.5 gives 1 and 0.75 gives 0.5 again.
        const float v = 2.0f * ClampProgress(progress);
        return v > 1.0f ? 2.0f - v : v;
    }
    case 2: {
        if (!std::isfinite(progress))
            return 0.0f;
        // Each half cycle is one whole unit of twice, and odd units run backwards: 0.6 gives 1.2,
        // so whole is 1, f is 0.2 and the result is 0.8.
        const float twice = 2.0f * progress;
        const float whole = std::trunc(twice);
        const float f = std::fabs(twice - whole);
        // The remainder of a negative whole part is never 1.
        return std::fmod(whole, 2.0f) == 1.0f ? 1.0f - f : f;
    }
    case 3:
        if (!std::isfinite(progress))
            return 0.0f;
        // A whole number gives 0, so the cycle restarts without ever returning 1.
        return std::fabs(progress - std::trunc(progress));
    default:
        return progress;
    }
}

// Callers should keep x within 0..1; the circular curves would otherwise take the root of a
// negative number. Results can leave that range, since the overshooting and elastic curves swing
// past their ends.
float Ease(int type, float x)
{
    switch (type) {
    case 0:
        return x;
    case 1:
        return x * x;
    case 2: {
        const float r = 1.0f - x;
        return 1.0f - r * r;
    }
    case 3: {
        if (x < 0.5f)
            return 2.0f * x * x;
        // Both halves give 0.5 at x = 0.5, so the curve has no jump.
        const float r = 2.0f - 2.0f * x;
        return 1.0f - r * r / 2.0f;
    }
    case 4:
        return x * x * x;
    case 5: {
        const float r = 1.0f - x;
        return 1.0f - r * r * r;
    }
    case 6: {
        if (x < 0.5f)
            return 4.0f * x * x * x;
        const float r = 2.0f - 2.0f * x;
        return 1.0f - r * r * r / 2.0f;
    }
    case 7:
        return 1.0f - std::cos(x * kEasePi / 2.0f);
    case 8:
        return std::sin(x * kEasePi / 2.0f);
    case 9:
        return (1.0f - std::cos(kEasePi * x)) / 2.0f;
    case 10:
        // Without the test, x = 0 would give 2^-10, about 0.001, instead of 0.
        return x <= kEaseTiny ? 0.0f : EasePow2(10.0f * x - 10.0f);
    case 11:
        return x >= kEaseAlmostOne ? 1.0f : 1.0f - EasePow2(-10.0f * x);
    case 12:
        if (x <= kEaseTiny)
            return 0.0f;
        if (x >= kEaseAlmostOne)
            return 1.0f;
        return x < 0.5f ? EasePow2(20.0f * x - 10.0f) / 2.0f : 1.0f - EasePow2(10.0f - 20.0f * x) / 2.0f;
    case 13:
        return 1.0f - std::sqrt(1.0f - x * x);
    case 14: {
        const float r = x - 1.0f;
        return std::sqrt(1.0f - r * r);
    }
    case 15: {
        if (x < 0.5f) {
            const float d = 2.0f * x;
            return (1.0f - std::sqrt(1.0f - d * d)) / 2.0f;
        }
        const float d = 2.0f - 2.0f * x;
        return (1.0f + std::sqrt(1.0f - d * d)) / 2.0f;
    }
    case 16:
        // Dips below 0 before rising: x = 0.5 gives 0.375 - 0.5 = -0.125. The next case is its
        // mirror image and reaches 1.125 there.
        return 3.0f * x * x * x - 2.0f * x * x;
    case 17: {
        const float r = x - 1.0f;
        return 1.0f + 3.0f * r * r * r + 2.0f * r * r;
    }
    case 18: {
        if (x <= 0.5f) {
            const float d = 2.0f * x;
            return d * d * (8.0f * x - 3.0f) / 2.0f;
        }
        const float d = 2.0f * x - 2.0f;
        return d * d * (4.0f * d + 3.0f) / 2.0f + 1.0f;
    }
    case 19:
        if (x <= kEaseTiny)
            return 0.0f;
        if (x >= kEaseAlmostOne)
            return 1.0f;
        return -EasePow2(10.0f * x - 10.0f) * std::sin((10.0f * x - 10.75f) * kElasticStep);
    case 20:
        if (x <= kEaseTiny)
            return 0.0f;
        if (x >= kEaseAlmostOne)
            return 1.0f;
        return EasePow2(-10.0f * x) * std::sin((-10.0f * x - 0.75f) * kElasticStep) + 1.0f;
    case 21:
        if (x <= kEaseTiny)
            return 0.0f;
        if (x >= kEaseAlmostOne)
            return 1.0f;
        if (x < 0.5f)
            return -EasePow2(20.0f * x - 10.0f) * std::sin((20.0f * x - 11.125f) * kElasticInOutStep) / 2.0f;
        return EasePow2(10.0f - 20.0f * x) * std::sin((20.0f * x - 11.125f) * kElasticInOutStep) / 2.0f + 1.0f;
    case 22:
        // Runs the bounce backwards by flipping both time and height.
        return 1.0f - BounceCurve(1.0f - x);
    case 23:
        return BounceCurve(x);
    case 24:
        // The reversed bounce fills the lower half and the forward one the upper half, meeting at
        // 0.5.
        return x < 0.5f ? (1.0f - BounceCurve(1.0f - 2.0f * x)) / 2.0f : (1.0f + BounceCurve(2.0f * x - 1.0f)) / 2.0f;
    default:
        return x;
    }
}

}  // namespace kor::math
