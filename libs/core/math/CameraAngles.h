#pragma once

#include <cstdint>

#include "core/math/Quaternion.h"
#include "core/math/Vector.h"

// The camera's angle units and its double-precision orientation helpers. Messages and scripts give
// angles in 16,384ths of a turn (a value above 8,192 counts as value - 16,384); orbit angles are
// reported in 2,048ths; everything inside is radians. The constants are the ones scripts compare
// integers against, so they stay exactly as written here. Any thread; nothing allocates.
namespace kor::math {

struct Matrix4;

// A 16,384-unit angle wrapped into 0..16,383, then above 8,192 taken as value - 16,384.
std::int32_t WrapAngleUnits(std::int32_t units);
// WrapAngleUnits in radians (units × pi / 8,192, pi in single precision).
double AngleUnitsToRadians(std::int32_t units);

// this = this ⊗ other (Hamilton product) and out = first ⊗ second (out may alias either).
void QuaternionMultiplyInPlace(Quaterniond& self, const Quaterniond& other);
void QuaternionProduct(Quaterniond& out, const Quaterniond& first, const Quaterniond& second);
Quaterniond QuaternionConjugate(const Quaterniond& q);
double QuaternionDot(const Quaterniond& a, const Quaterniond& b);
// Unit length; a zero quaternion becomes the identity.
Quaterniond QuaternionNormalised(const Quaterniond& q);
// The rotation of angle radians about a unit axis.
Quaterniond QuaternionFromAxisAngle(const Vector3d& axis, double angle);

// Pitch and yaw in 16,384 units (above 8,192 taken as value - 16,384, no other wrapping).
Quaterniond QuaternionFromPitchYaw(std::int32_t pitch, std::int32_t yaw);

struct PitchYaw {
    std::int32_t pitch = 0;  // 2,048 units per turn
    std::int32_t yaw = 0;
};
// The forward axis (0, 0, 1) turned by q gives pitch above the horizon and yaw about +y.
PitchYaw PitchYawFromQuaternion(const Quaterniond& q);

// Row-vector view matrix from an eye looking at a target: rows (S.x, U.x, F.x, 0), (S.y, U.y,
// F.y, 0), (S.z, U.z, F.z, 0), (-S·eye, -U·eye, -F·eye, 1), worked out in doubles. Unlike the
// float LookAtMatrix, the target is always a point.
void LookAtMatrix(Matrix4& out, const Vector3d& eye, const Vector3d& target, const Vector3d& up);

}  // namespace kor::math
