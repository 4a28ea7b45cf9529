/*
 * Evaluates values that move from a start to an end between two times. ProgressAt sorts the
 * current time into before, during or after, and the three functions differ only in how they blend
 * during the move. Outside it they return the stored value itself, free of rounding.
 */
#include "core/math/TimedValue.h"

namespace kor::math {
namespace {

enum class Phase { Before, During, After };

struct Progress {
    Phase phase;
    float x;  // fraction of the way, during the move
};

// The end test comes first, so equal start and end times never divide.
Progress ProgressAt(uint64_t start, uint64_t end, uint64_t now) {
    if (now >= end) {
        return {Phase::After, 1.0f};
    }
    if (now < start) {
        return {Phase::Before, 0.0f};
    }
    // The times are subtracted as integers, which cannot wrap here because start <= now < end, and
    // so large time stamps lose no precision.
    return {Phase::During,
            static_cast<float>(static_cast<double>(now - start) / static_cast<double>(end - start))};
}

}  // namespace

float LerpOverTime(const TimedFloat& value, uint64_t now) {
    const Progress p = ProgressAt(value.startTime, value.endTime, now);
    switch (p.phase) {
    case Phase::After: return value.endValue;
    case Phase::Before: return value.startValue;
    default: return value.startValue + p.x * (value.endValue - value.startValue);
    }
}

float SmoothStepOverTime(const TimedFloat& value, uint64_t now) {
    const Progress p = ProgressAt(value.startTime, value.endTime, now);
    switch (p.phase) {
    case Phase::After: return value.endValue;
    case Phase::Before: return value.startValue;
    // The weight 3x² - 2x³ starts and ends with zero slope: x = 0.25 gives 2.5 * 0.0625 = 0.15625.
    default: return value.startValue + (3.0f - 2.0f * p.x) * p.x * p.x * (value.endValue - value.startValue);
    }
}

Vector3 Vec3LerpOverTime(Vector3& out, const TimedVec3& value, uint64_t now) {
    const Progress p = ProgressAt(value.startTime, value.endTime, now);
    switch (p.phase) {
    case Phase::After: out = value.endValue; break;
    case Phase::Before: out = value.startValue; break;
    default: out = value.startValue + (value.endValue - value.startValue) * p.x; break;
    }
    return out;
}

}  // namespace kor::math
