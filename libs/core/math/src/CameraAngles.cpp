/*
 * Converts camera angles between integer units, radians, quaternions and a view matrix. A turn is
 * 16384 units on the way in, but PitchYawFromQuaternion hands back 2048 to the turn. Quaternion
 * work is done in double and the matrix is narrowed to float at the very end.
 */
#include "core/math/CameraAngles.h"

#include <cmath>

#include "core/math/Matrix.h"

namespace kor::math {

namespace {
constexpr float kCameraPi = 3.14159265358979f;
// Half pi: taking acos away from it gives the arcsine.
constexpr double kCameraHalfTurn = 1.570796327;
constexpr double kCameraTurn = 6.283185307;

// Into [0, 2 pi): add a turn to a negative angle, then the remainder.
double IntoCameraTurn(double angle)
{
    if (angle < 0.0)
        angle += kCameraTurn;
    return std::fmod(angle, kCameraTurn);
}

// The mask folds a result of 16384 back to 0, and the shift drops three bits: a quarter turn is
// 4096, returned as 512.
std::int32_t RadiansTo2048(double angle)
{
    const auto units = static_cast<std::int32_t>(IntoCameraTurn(angle) * 16384.0 / kCameraTurn) & 0x3FFF;
    return units >> 3;
}
}  // namespace

// The result lies in -8191..8192, so half a turn keeps its positive sign: 12288 becomes -4096, and
// -1 goes through 16383 back to -1.
std::int32_t WrapAngleUnits(std::int32_t units)
{
    std::int32_t wrapped = units;
    if (units < 0) {
        // Widened first because the lowest 32-bit value has no positive counterpart.
        const std::int64_t magnitude = -static_cast<std::int64_t>(units);
        wrapped = static_cast<std::int32_t>((16384 - magnitude % 16384) % 16384);
    } else {
        wrapped = units % 16384;
    }
    return wrapped > 8192 ? wrapped - 16384 : wrapped;
}

double AngleUnitsToRadians(std::int32_t units)
{
    return static_cast<double>(WrapAngleUnits(units)) * static_cast<double>(kCameraPi) * 0.00012207031;
}

void QuaternionProduct(Quaterniond& out, const Quaterniond& a, const Quaterniond& b)
{
    // Built in a local so that out may be the same object as a or b, as QuaternionMultiplyInPlace
    // relies on.
    const Quaterniond r{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    out = r;
}

void QuaternionMultiplyInPlace(Quaterniond& self, const Quaterniond& other) { QuaternionProduct(self, self, other); }

Quaterniond QuaternionConjugate(const Quaterniond& q) { return {-q.x, -q.y, -q.z, q.w}; }

double QuaternionDot(const Quaterniond& a, const Quaterniond& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

Quaterniond QuaternionNormalised(const Quaterniond& q)
{
    const double length = std::sqrt(QuaternionDot(q, q));
    // Written as a negation so that a NaN length also takes this path.
    if (!(length > 0.0))
        return {};
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

Quaterniond QuaternionFromAxisAngle(const Vector3d& axis, double angle)
{
    const double s = std::sin(angle * 0.5);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5)};
}

Quaterniond QuaternionFromPitchYaw(std::int32_t pitchUnits, std::int32_t yawUnits)
{
    const double pitch = (pitchUnits > 8192 ? pitchUnits - 16384 : pitchUnits) * static_cast<double>(kCameraPi) / 8192.0;
    const double yaw = (yawUnits > 8192 ? yawUnits - 16384 : yawUnits) * static_cast<double>(kCameraPi) / 8192.0;
    Quaterniond y{0.0, std::sin(yaw * 0.5), 0.0, std::cos(yaw * 0.5)};
    Vector3d axis;
    RotateByQuaternion(axis, {1.0, 0.0, 0.0}, y);
    const double s = std::sin(pitch * 0.5);
    const Quaterniond p{-axis.x * s, -axis.y * s, -axis.z * s, std::cos(pitch * 0.5)};
    // The pitch axis is level, so the product's y is the yaw sine times the pitch cosine; the flip
    // before the product is undone after it.
    y.y = -y.y;
    QuaternionMultiplyInPlace(y, p);
    y.y = -y.y;
    return y;
}

PitchYaw PitchYawFromQuaternion(const Quaterniond& q)
{
    Vector3d forward;
    RotateByQuaternion(forward, {0.0, 0.0, 1.0}, q);
    // Rounding can push forward.y just past 1, where acos would return NaN.
    const double pitch = kCameraHalfTurn - std::acos(std::fmax(-1.0, std::fmin(1.0, forward.y)));
    const double yaw = std::atan2(forward.x, forward.z);
    return {RadiansTo2048(pitch), RadiansTo2048(yaw)};
}

void LookAtMatrix(Matrix4& out, const Vector3d& eye, const Vector3d& target, const Vector3d& up)
{
    // Up must not be parallel to the view direction, or the cross product leaves no side axis.
    Vector3d forward = target - eye;
    forward.Normalise();
    Vector3d side = Cross(up, forward);
    side.Normalise();
    Vector3d upward = Cross(forward, side);
    upward.Normalise();
    const auto f = [](double v) { return static_cast<float>(v); };
    out.SetGroup(0, {f(side.x), f(upward.x), f(forward.x), 0.0f});
    out.SetGroup(1, {f(side.y), f(upward.y), f(forward.y), 0.0f});
    out.SetGroup(2, {f(side.z), f(upward.z), f(forward.z), 0.0f});
    // Minus the eye's projection on each axis, so the eye itself maps to the origin.
    out.SetGroup(3, {f(-Dot(side, eye)), f(-Dot(upward, eye)), f(-Dot(forward, eye)), 1.0f});
}

}  // namespace kor::math
