#pragma once

#include <cstdint>

#include "core/math/Vector.h"

// Values that move from a start value to an end value between two times, in the unit of the
// caller's clock. Plain records; any thread.
namespace kor::math {

struct TimedFloat {
    uint64_t startTime = 0;
    float startValue = 0.0f;
    uint64_t endTime = 0;
    float endValue = 0.0f;
};

struct TimedVec3 {
    uint64_t startTime = 0;
    Vector3 startValue;
    uint64_t endTime = 0;
    Vector3 endValue;
};

// The end value from the end time on (checked first), the start value before the start time,
// linear in between.
float LerpOverTime(const TimedFloat& value, uint64_t now);
// As LerpOverTime with the smoothstep (3 - 2x)·x² in between.
float SmoothStepOverTime(const TimedFloat& value, uint64_t now);
// As LerpOverTime per component; the result is written to out and returned.
Vector3 Vec3LerpOverTime(Vector3& out, const TimedVec3& value, uint64_t now);

}  // namespace kor::math
