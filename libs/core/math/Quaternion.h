#pragma once

#include "core/math/Vector.h"

// Quaternions stored x, y, z, w (w the scalar part, last), multiplied as Hamilton products:
// a ⊗ b rotates by b first and then by a. Any thread; nothing allocates.
namespace kor::math {

struct Matrix3;

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    // this = this ⊗ other.
    void Multiply(const Quaternion& other);
    // out = a ⊗ b. out may alias a or b.
    static void MultiplyInto(Quaternion& out, const Quaternion& a, const Quaternion& b);
};

// Double-precision form (the camera's orientation), same order.
struct Quaterniond {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;
};

// Rotation matrix of q, taken as it is (not normalised first).
void QuaternionToMatrix(Matrix3& out, const Quaternion& q);
void QuaternionFromMatrix(Quaternion& out, const Matrix3& m);

// The rotation of Matrix3::FromEuler with the same angles: roll, then pitch, then yaw.
void EulerToQuaternion(Quaternion& out, float yaw, float pitch, float roll);

// Basis that turns +z into forward: groups right, up', forward. A zero forward gives the
// identity; an up parallel to forward is replaced by +x.
void QuaternionLookRotation(Matrix3& out, const Vector3& forward, const Vector3& up);

// v + 2w (q × v) + 2 q × (q × v), q standing for the vector part. out may alias v.
void RotateVectorByQuaternion(Vector3& out, const Vector3& v, const Quaternion& q);
void RotateByQuaternion(Vector3d& out, const Vector3d& v, const Quaterniond& q);

}  // namespace kor::math
