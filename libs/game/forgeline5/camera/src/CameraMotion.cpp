/*
 * Holds the arithmetic that moves camera points and orientations from frame to frame. Timed moves
 * mix two values by clock time, while the yaw track counts calls to Step. The Step functions for
 * points take the current position and velocity by reference and update both, so the caller keeps
 * the state between frames; they either plan a speed per axis or pull like a spring. Large or very
 * small gaps can end in a snap, which lands exactly on the target and clears the velocity.
 */
#include "game/forgeline5/camera/CameraMotion.h"

#include <cmath>
#include <numbers>

#include "core/math/CameraAngles.h"

namespace kor::game {

using math::Quaterniond;
using math::Vector3d;

namespace {

// The fraction of a timed value at now, rounded to single precision as the stored times are.
double TimedFraction(std::uint64_t start, std::uint64_t end, std::uint64_t now)
{
    // ValueAt calls this only for start <= now < end, so the unsigned subtraction cannot wrap and
    // the divisor is not zero.
    return static_cast<float>(static_cast<double>(now - start) / static_cast<double>(end - start));
}

Quaterniond Mix(const Quaterniond& a, const Quaterniond& b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

Vector3d Mix(const Vector3d& a, const Vector3d& b, double t) { return a + (b - a) * t; }

// The comparison is exact, which works because snapping copies the target bit for bit.
bool SamePoint(const Vector3d& a, const Vector3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void Snap(Vector3d& current, const Vector3d& target, Vector3d& velocity)
{
    current = target;
    velocity = {};
}

bool IsPlusInfinity(double value) { return std::isinf(value) && value > 0.0; }

double PlanAxis(double dt, double v, double a, double s, double d)
{
    // v * v / (2a) is the distance needed to stop. With v 10 and a 20 that is 2.5, so at d 2 and
    // dt 0.1 the speed brakes to 8. If v points away from the target in this branch, it becomes 0
    // at once.
    if (v * v / (2.0 * a) > std::fabs(d)) {
        if (d < 0.0) {
            const double braked = v + a * dt;
            return braked > 0.0 ? 0.0 : braked;
        }
        const double braked = v - a * dt;
        return braked < 0.0 ? 0.0 : braked;
    }
    // There is room left to stop, so speed up towards the target, but not past s. With v 10, a 20,
    // dt 0.1 and s 15 the result is 12. At or above s the speed is held.
    if (s > std::fabs(v)) {
        if (d < 0.0) {
            const double faster = v - a * dt;
            return faster < -s ? -s : faster;
        }
        const double faster = v + a * dt;
        return faster > s ? s : faster;
    }
    return v;
}

}  // namespace

template <class T>
T TimedMove<T>::ValueAt(std::uint64_t now) const
{
    // The end is tested before the start, so an end of 0 yields the target whatever start holds.
    if (now >= end)
        return to;
    if (now < start)
        return from;
    return Mix(from, to, TimedFraction(start, end, now));
}

template <class T>
void TimedMove<T>::SetTarget(const T& value, std::int64_t durationMs, std::uint64_t now)
{
    if (durationMs > 0) {
        // The running value has to be taken before start, end and to change. Retargeting a 0 to 10
        // move at its halfway point starts the new one from 5, without a jump.
        from = ValueAt(now);
        start = now;
        end = now + static_cast<std::uint64_t>(durationMs);
    } else {
        end = 0;
    }
    to = value;
}

// The member templates are defined in this source file, so the two types used elsewhere must be
// instantiated here to link.
template struct TimedMove<Quaterniond>;
template struct TimedMove<Vector3d>;

void QuaternionTrack::SetYawTarget(float heading)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    math::Vector3 forward;
    math::RotateVectorByQuaternion(forward, {0.0f, 0.0f, -1.0f}, start);
    float current = 0.0f;
    // A forward vector that points straight up or down has no heading, and the current yaw then
    // counts as 0. Otherwise the half turn undoes the use of -z as forward.
    if (forward.x != 0.0f || forward.z != 0.0f) {
        const float a = std::atan2(forward.x, forward.z);
        current = a > 0.0f ? a - kPi : a + kPi;
    }
    float d = heading - current;
    // Wrapping to (-pi, pi] picks the shorter way round: from -3 to 3 the difference of 6 becomes
    // about -0.28.
    while (d > kPi)
        d -= 2.0f * kPi;
    while (d <= -kPi)
        d += 2.0f * kPi;
    math::Quaternion turn{0.0f, std::sin(d * 0.5f), 0.0f, std::cos(d * 0.5f)};
    turn.Multiply(start);
    target = turn;
    stepsDone = 0;
    active = true;
    turningNegative = d < 0.0f;
    // turnRate is radians per call to Step. The count keeps its fraction, so the last step may be
    // a partial one.
    stepCount = std::fabs(d / turnRate);
}

const math::Quaternion& QuaternionTrack::Step()
{
    // The negated test also ends the turn when stepCount is NaN. With a count of 2.5 the calls use
    // t 0.4 and 0.8, the third passes 1 and gives the target, and only the fourth clears active.
    if (!(stepCount > static_cast<float>(stepsDone))) {
        active = false;
        output = target;
        return output;
    }
    ++stepsDone;
    const float t = static_cast<float>(stepsDone) / stepCount;
    if (t > 1.0f) {
        output = target;
        return output;
    }
    math::Quaternion from = start;
    float dot = from.x * target.x + from.y * target.y + from.z * target.z + from.w * target.w;
    if (std::fabs(1.0f - dot) < 1e-6f) {
        output = target;
        return output;
    }
    // q and -q are the same rotation; flipping the sign makes the mix follow the shorter arc.
    if (dot < 0.0f)
        from = {-from.x, -from.y, -from.z, -from.w};
    math::Quaternion mix{from.x * (1 - t) + target.x * t, from.y * (1 - t) + target.y * t,
                         from.z * (1 - t) + target.z * t, from.w * (1 - t) + target.w * t};
    // A linear mix of unit quaternions is shorter than 1, so it is scaled back to unit length.
    const float length = std::sqrt(mix.x * mix.x + mix.y * mix.y + mix.z * mix.z + mix.w * mix.w);
    if (length > 0.0f)
        mix = {mix.x / length, mix.y / length, mix.z / length, mix.w / length};
    output = mix;
    return output;
}

Vector3d PlanAxisVelocity(double dt, const Vector3d& v, const Vector3d& a, const Vector3d& s, const Vector3d& d)
{
    // Axes are planned independently, so a diagonal move can be faster than the limit of one axis.
    return {PlanAxis(dt, v.x, a.x, s.x, d.x), PlanAxis(dt, v.y, a.y, s.y, d.y), PlanAxis(dt, v.z, a.z, s.z, d.z)};
}

void StepTowardsTarget(float dt, Vector3d& current, const Vector3d& target, Vector3d& velocity,
                       const Vector3d& acceleration, const Vector3d& maximumSpeed, std::int32_t snapAway,
                       std::int32_t snapNear)
{
    if (SamePoint(current, target))
        return;
    const Vector3d delta = target - current;
    const double distance = delta.Length();
    // Infinite acceleration on x alone requests an instant move, and a snapAway of 0 or less turns
    // off the long-distance jump.
    if (IsPlusInfinity(acceleration.x) || (snapAway > 0 && distance > snapAway)) {
        Snap(current, target, velocity);
        return;
    }
    const Vector3d planned = PlanAxisVelocity(dt, velocity, acceleration, maximumSpeed, delta);
    // The velocity covers 80 percent of the way to the plan per call, whatever dt is: from 10
    // towards 12 it becomes 11.6.
    velocity = velocity + (planned - velocity) * 0.8;
    if (distance < snapNear && velocity.Length() < snapNear) {
        Snap(current, target, velocity);
        return;
    }
    current = current + velocity * static_cast<double>(dt);
}

void StepTowardsTargetLocal(float dt, Vector3d& current, const Quaterniond& orientation, const Vector3d& target,
                            Vector3d& velocity, const Vector3d& acceleration, const Vector3d& maximumSpeed,
                            std::int32_t referenceDistance, double referenceFactor, std::int32_t snapAway,
                            std::int32_t snapNear)
{
    if (SamePoint(current, target))
        return;
    Vector3d delta;
    // The gap is turned into the frame given by orientation, so speed and acceleration limits act
    // on that frame's axes. The rotation keeps lengths only for a unit quaternion.
    math::RotateByQuaternion(delta, target - current, orientation);
    const double distance = delta.Length();
    if (IsPlusInfinity(acceleration.x) || (snapAway > 0 && distance > snapAway) || distance < snapNear) {
        Snap(current, target, velocity);
        return;
    }
    // Acceleration grows with the gap: distance 200, reference 100 and factor 1.5 triple it.
    const Vector3d scaled =
        referenceDistance > 0 ? acceleration * (distance / referenceDistance * referenceFactor) : acceleration;
    Vector3d local;
    math::RotateByQuaternion(local, velocity, orientation);
    Vector3d planned = PlanAxisVelocity(dt, local, scaled, maximumSpeed, delta);
    // The plan was made in the local frame, but velocity is kept in world axes between calls, so
    // it is rotated back before the two are blended.
    math::RotateByQuaternion(planned, planned, math::QuaternionConjugate(orientation));
    velocity = velocity + (planned - velocity) * 0.8;
    current = current + velocity * static_cast<double>(dt);
}

void StepSpring(float dt, Vector3d& current, const Quaterniond& orientation, const Vector3d& target,
                Vector3d& velocity, const Vector3d& stiffness, double damping, std::int32_t snapAway,
                std::int32_t springSnap)
{
    if (SamePoint(current, target))
        return;
    Vector3d delta;
    math::RotateByQuaternion(delta, target - current, orientation);
    const double distance = delta.Length();
    if (IsPlusInfinity(stiffness.x) || (snapAway > 0 && distance > snapAway) || distance < springSnap) {
        Snap(current, target, velocity);
        return;
    }
    const double t = dt;
    Vector3d local;
    math::RotateByQuaternion(local, velocity, orientation);
    // The pull grows with the square of the frame time: at t 0.02, stiffness 1 and delta 100 it
    // adds 2 to the velocity.
    local.x += t * stiffness.x * 50.0 * delta.x * t;
    local.y += t * stiffness.y * 50.0 * delta.y * t;
    local.z += t * stiffness.z * 50.0 * delta.z * t;
    if (damping > 1.0) {
        // At t 0.02 the velocity is divided by damping itself: 5 gives k 2 and a factor of 1/5. At
        // t 0.01, k is 1 and the factor 1/2. Damping of 1 or less has no effect.
        const double k = std::sqrt(damping - 1.0) * t / 0.02;
        local = local * (1.0 / (k * k + 1.0));
    }
    math::RotateByQuaternion(velocity, local, math::QuaternionConjugate(orientation));
    const Vector3d step = velocity * t;
    // A step longer than the gap would pass the target, so the move ends there instead.
    if (step.Length() > distance) {
        Snap(current, target, velocity);
        return;
    }
    current = current + step;
}

void TurnTowards(const Vector3d& centre, Vector3d& current, const Vector3d& target, std::int32_t rate,
                 std::int32_t share)
{
    if (share >= 100) {
        current = target;
        return;
    }
    if (SamePoint(current, target))
        return;
    Vector3d a = current - centre;
    Vector3d b = target - centre;
    a.Normalise();
    b.Normalise();
    // fmin and fmax keep the dot product in acos's domain and replace a NaN by 1, which makes the
    // angle 0.
    const double w = std::acos(std::fmax(-1.0, std::fmin(1.0, Dot(a, b))));
    // share is in thousandths of the remaining angle: with share 50, rate 0 and w 0.5 the step is
    // 0.025, and the point moves 5 percent along the straight line to the target.
    const double step = share * w / 1000.0 + math::AngleUnitsToRadians(rate * 8);
    if (w > step)
        current = current + (target - current) * (step / w);
    else
        current = target;
}

}  // namespace kor::game
