#pragma once

#include "core/math/TimedValue.h"
#include "core/math/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Header only: the shader effects that turn the sun into constants sit below this library.
namespace kor::math {

// v / |v|; a zero vector stays zero.
inline Vector3 NormaliseOrZero(const Vector3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? Vector3{v.x / length, v.y / length, v.z / length} : Vector3{};
}

// A direction moving between two times along the great circle: the end direction from the end time
// on, the start direction before the start time, the spherical blend in between (unit length even
// between opposite directions).
inline Vector3 DirectionLerpOverTime(const TimedVec3& value, std::uint64_t now)
{
    if (now >= value.endTime)
        return value.endValue;
    if (now < value.startTime)
        return value.startValue;
    const Vector3& a = value.startValue;
    const Vector3& b = value.endValue;
    const float c = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0f, 1.0f);
    const double fraction = static_cast<double>(now - value.startTime) /
                            static_cast<double>(value.endTime - value.startTime);
    const float angle = static_cast<float>(std::acos(static_cast<double>(c)) * fraction);
    Vector3 p = NormaliseOrZero({b.x - a.x * c, b.y - a.y * c, b.z - a.z * c});
    if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) {
        // Opposite directions span no plane: turn through any axis at right angles to the start.
        const Vector3 e = std::fabs(a.x) < 0.9f ? Vector3{1.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
        const float d = e.x * a.x + e.y * a.y + e.z * a.z;
        p = NormaliseOrZero({e.x - a.x * d, e.y - a.y * d, e.z - a.z * d});
    }
    const float s = std::sin(angle);
    const float co = std::cos(angle);
    return NormaliseOrZero({p.x * s + a.x * co, p.y * s + a.y * co, p.z * s + a.z * co});
}

}  // namespace kor::math

namespace kor::graphics {

// The directional sun: where its light travels and its colours, each moving smoothly between two
// times of the frame clock (ms). A plain value copied as a whole. Main thread.
struct Light {
    math::TimedVec3 direction{0, {}, 0, {0.0f, -0.91914505f, 0.3939193f}};
    math::TimedVec3 sunColour{0, {}, 0, {1.5f, 1.5f, 1.5f}};
    math::TimedVec3 thirdColour{0, {}, 0, {0.2f, 0.2f, 0.2f}};
    math::TimedVec3 ambientColour{0, {}, 0, {0.5f, 0.5f, 0.5f}};

    // The new direction (normalised) over duration ms from its value at now; at once without one.
    void SetDirection(const math::Vector3& to, std::int64_t durationMs, std::uint64_t now)
    {
        const math::Vector3 d = math::NormaliseOrZero(to);
        if (durationMs > 0) {
            math::Vec3LerpOverTime(direction.startValue, direction, now);
            direction.startTime = now;
            direction.endTime = now + static_cast<std::uint64_t>(durationMs);
        } else {
            direction.endTime = 0;
        }
        direction.endValue = d;
    }
    math::Vector3 GetDirection(std::uint64_t now) const { return math::DirectionLerpOverTime(direction, now); }
};

}  // namespace kor::graphics
