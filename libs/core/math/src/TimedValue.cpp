#include "core/math/TimedValue.h"

namespace kor::math {
namespace {

// Fraction of the way from start to end at now, or -1 (end reached) / -2 (not started). The end
// test comes first so that equal start and end times never divide.
float Progress(uint64_t start, uint64_t end, uint64_t now) {
    if (now >= end) {
        return -1.0f;
    }
    if (now < start) {
        return -2.0f;
    }
    return static_cast<float>(static_cast<double>(now - start) / static_cast<double>(end - start));
}

}  // namespace

float LerpOverTime(const TimedFloat& value, uint64_t now) {
    const float x = Progress(value.startTime, value.endTime, now);
    if (x == -1.0f) {
        return value.endValue;
    }
    if (x == -2.0f) {
        return value.startValue;
    }
    return value.startValue + x * (value.endValue - value.startValue);
}

float SmoothStepOverTime(const TimedFloat& value, uint64_t now) {
    const float x = Progress(value.startTime, value.endTime, now);
    if (x == -1.0f) {
        return value.endValue;
    }
    if (x == -2.0f) {
        return value.startValue;
    }
    return value.startValue + (3.0f - 2.0f * x) * x * x * (value.endValue - value.startValue);
}

Vector3 Vec3LerpOverTime(Vector3& out, const TimedVec3& value, uint64_t now) {
    const float x = Progress(value.startTime, value.endTime, now);
    if (x == -1.0f) {
        out = value.endValue;
    } else if (x == -2.0f) {
        out = value.startValue;
    } else {
        out = value.startValue + (value.endValue - value.startValue) * x;
    }
    return out;
}

}  // namespace kor::math
