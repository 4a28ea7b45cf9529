#pragma once

#include <cstdint>

#include "core/math/Quaternion.h"
#include "core/math/Vector.h"

// Orientations that move over time and the laws that move a camera point toward its target.
// Points are world units (512 a tile, y up) in doubles; times are frame-clock milliseconds and
// frame seconds. Main thread; nothing here allocates.
namespace kor::game {

// A value moving linearly (component-wise; an orientation is not renormalised) from one value to
// another between two times.
template <class T>
struct TimedMove {
    std::uint64_t start = 0;
    T from{};
    std::uint64_t end = 0;
    T to{};

    // The end value from the end time on, the start value before the start time, mixed between.
    T ValueAt(std::uint64_t now) const;
    // From the value at now toward the new value over durationMs; 0 or less: at once.
    void SetTarget(const T& value, std::int64_t durationMs, std::uint64_t now);
};

using TimedOrientation = TimedMove<math::Quaterniond>;
using TimedOffset = TimedMove<math::Vector3d>;

// A fixed-step turn about the up axis in single precision (an entity turning to face a heading).
struct QuaternionTrack {
    bool active = false;
    math::Quaternion output;
    math::Quaternion start;
    math::Quaternion target;
    float stepCount = 0.0f;
    std::int32_t stepsDone = 0;
    float turnRate = 0.1f;  // radians per step
    bool turningNegative = false;

    void SetYawTarget(float heading);
    // One step; returns the output (the target once the steps are used up, then inactive).
    const math::Quaternion& Step();
};

// Per-axis velocity planning of the movement laws: brake when the axis cannot stop in time,
// else speed up toward the target within the maximum speed.
math::Vector3d PlanAxisVelocity(double dt, const math::Vector3d& velocity, const math::Vector3d& acceleration,
                                const math::Vector3d& maximumSpeed, const math::Vector3d& remaining);

// Law 0: world axes with a damped velocity.
void StepTowardsTarget(float dt, math::Vector3d& current, const math::Vector3d& target, math::Vector3d& velocity,
                       const math::Vector3d& acceleration, const math::Vector3d& maximumSpeed, std::int32_t snapAway,
                       std::int32_t snapNear);
// Law 1: the orientation's axes, the acceleration scaled by distance over a reference distance.
void StepTowardsTargetLocal(float dt, math::Vector3d& current, const math::Quaterniond& orientation,
                            const math::Vector3d& target, math::Vector3d& velocity,
                            const math::Vector3d& acceleration, const math::Vector3d& maximumSpeed,
                            std::int32_t referenceDistance, double referenceFactor, std::int32_t snapAway,
                            std::int32_t snapNear);
// Law 2: a damped spring in the orientation's axes.
void StepSpring(float dt, math::Vector3d& current, const math::Quaterniond& orientation, const math::Vector3d& target,
                math::Vector3d& velocity, const math::Vector3d& stiffness, double damping, std::int32_t snapAway,
                std::int32_t springSnap);

// Turns current about centre toward target by a share (per mille; 100 or more jumps) of the
// remaining angle plus a fixed rate in 2,048 units.
void TurnTowards(const math::Vector3d& centre, math::Vector3d& current, const math::Vector3d& target, std::int32_t rate,
                 std::int32_t share);

}  // namespace kor::game
