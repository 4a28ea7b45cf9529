/*
 * Builds, multiplies, compares and inverts 3x3 and 4x4 matrices stored as groups, where group i is
 * the image of axis i and group 3 of a 4x4 is the translation. A vector is transformed by summing
 * the groups weighted by its components, so in a product the left operand acts first. The
 * projection and view builders look along positive z. Angles are in radians.
 */
#include "core/math/Matrix.h"

#include <cstring>

#include "core/math/Quaternion.h"

namespace kor::math {

void Matrix3::Multiply(Matrix3& out, const Matrix3& a, const Matrix3& b) {
    // The product is built in a local because out may be the same object as a or b.
    Matrix3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    out = r;
}

void Matrix3::FromEuler(Matrix3& out, float yaw, float pitch, float roll) {
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sr = std::sin(roll), cr = std::cos(roll);
    // The groups are the axes after roll about z, then pitch about x, then yaw about y. Changing
    // this order would break agreement with EulerToQuaternion.
    out.SetGroup(0, {cy * cr + sy * sp * sr, cp * sr, cy * sp * sr - sy * cr});
    out.SetGroup(1, {sy * sp * cr - cy * sr, cp * cr, cy * sp * cr + sy * sr});
    out.SetGroup(2, {sy * cp, -sp, cy * cp});
}

void Matrix4::Orthographic(Matrix4& out, float left, float right, float bottom, float top, float near, float far,
                           bool depthMinusOneToOne) {
    const float k = depthMinusOneToOne ? 2.0f : 1.0f;
    // Depth maps near to 0 and far to 1, or near to -1 and far to 1. For near 1, far 101 and the 0
    // to 1 range, z = 51 gives 0.51 - 0.01 = 0.5. Each pair of opposite bounds must differ, since
    // their differences are divisors.
    const float c = depthMinusOneToOne ? -(near + far) / (far - near) : near / (near - far);
    out.SetGroup(0, {2.0f / (right - left), 0, 0, 0});
    out.SetGroup(1, {0, 2.0f / (top - bottom), 0, 0});
    out.SetGroup(2, {0, 0, k / (far - near), 0});
    out.SetGroup(3, {-(left + right) / (right - left), -(bottom + top) / (top - bottom), c, 1});
}

void Matrix4::Multiply(Matrix4& out, const Matrix4& a, const Matrix3& b) {
    Matrix4 r;
    // Group 3 goes through b as well, so the translation is turned along with the axes; the fourth
    // components are carried over unchanged.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
        r.m[i][3] = a.m[i][3];
    }
    out = r;
}

void Matrix4::FromRotationTranslationScale(Matrix4& out, const Quaternion& rotation, const Vector3& translation,
                                           const Vector3& scale) {
    Matrix3 r;
    QuaternionToMatrix(r, rotation);
    for (int i = 0; i < 3; ++i) {
        // The scale multiplies components, not whole groups, so it acts after the rotation along
        // the output axes. With a 90 degree yaw and scale (2, 1, 1), group 2 becomes (2, 0, 0)
        // while group 0 keeps length 1.
        out.SetGroup(i, {r.m[i][0] * scale.x, r.m[i][1] * scale.y, r.m[i][2] * scale.z, 0.0f});
    }
    out.SetGroup(3, {translation.x, translation.y, translation.z, 1.0f});
}

void Matrix4::FromMatrix3AndTranslation(Matrix4& out, const Matrix3& m, const Vector3& translation) {
    for (int i = 0; i < 3; ++i) {
        out.SetGroup(i, {m.m[i][0], m.m[i][1], m.m[i][2], 0.0f});
    }
    out.SetGroup(3, {translation.x, translation.y, translation.z, 1.0f});
}

void Matrix4::To4x3(float out[12]) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The fourth component of each group is dropped, which leaves the translation in
            // out[9] to out[11].
            out[i * 3 + j] = m[i][j];
        }
    }
}

bool Matrix4::Equals(const Matrix4& other) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The comparison is exact, and a NaN element makes a matrix unequal even to itself.
            if (!(m[i][j] == other.m[i][j])) {
                return false;
            }
        }
    }
    return true;
}

void PerspectiveMatrix(Matrix4& out, float fovY, float aspect, float near, float far, bool depthMinusOneToOne) {
    const float f = 1.0f / std::tan(fovY * 0.5f);
    // Group 2 copies view z into w, so the later division by w gives (a * z + b) / z. For near 1,
    // far 3 and the 0 to 1 range, a is 1.5 and b is -1.5, giving 0 at z = 1 and 1 at z = 3.
    const float a = depthMinusOneToOne ? (far + near) / (far - near) : far / (far - near);
    const float b = depthMinusOneToOne ? -2.0f * near * far / (far - near) : -near * far / (far - near);
    out.SetGroup(0, {f / aspect, 0, 0, 0});
    out.SetGroup(1, {0, f, 0, 0});
    out.SetGroup(2, {0, 0, a, 1});
    out.SetGroup(3, {0, 0, b, 0});
}

void LookAtMatrix(Matrix4& out, const Vector3& eye, const Vector3& targetOrDirection, const Vector3& up,
                  float distance) {
    Vector3 target = targetOrDirection;
    // An argument of unit length, within the tolerance, is read as a direction from the eye; any
    // other is read as a point.
    if (std::fabs(targetOrDirection.LengthSquared() - 1.0f) < 1e-6f) {
        target = eye + targetOrDirection * distance;
    }
    const Vector3 forward = Normalised(target - eye);
    // up must not be parallel to forward, because their cross product would then be zero and
    // define no right axis.
    const Vector3 right = Normalised(Cross(up, forward));
    const Vector3 newUp = Normalised(Cross(forward, right));
    // The axes are written across the groups, which transposes the rotation and so inverts it;
    // group 3 then moves the eye to the origin.
    out.SetGroup(0, {right.x, newUp.x, forward.x, 0});
    out.SetGroup(1, {right.y, newUp.y, forward.y, 0});
    out.SetGroup(2, {right.z, newUp.z, forward.z, 0});
    out.SetGroup(3, {-Dot(right, eye), -Dot(newUp, eye), -Dot(forward, eye), 1});
}

void Matrix4Inverse(Matrix4& matrix, float* determinant) {
    // Flat element k = 4·group + row; the cofactors come from the 2x2 sub-determinants of groups 0
    // and 1 (s) and of groups 2 and 3 (c).
    float a[16];
    std::memcpy(a, matrix.m, sizeof(a));
    const float s0 = a[0] * a[5] - a[4] * a[1];
    const float s1 = a[0] * a[6] - a[4] * a[2];
    const float s2 = a[0] * a[7] - a[4] * a[3];
    const float s3 = a[1] * a[6] - a[5] * a[2];
    const float s4 = a[1] * a[7] - a[5] * a[3];
    const float s5 = a[2] * a[7] - a[6] * a[3];
    const float c5 = a[10] * a[15] - a[14] * a[11];
    const float c4 = a[9] * a[15] - a[13] * a[11];
    const float c3 = a[9] * a[14] - a[13] * a[10];
    const float c2 = a[8] * a[15] - a[12] * a[11];
    const float c1 = a[8] * a[14] - a[12] * a[10];
    const float c0 = a[8] * a[13] - a[12] * a[9];
    // Each s is paired with the c built from the two rows it leaves out. For a diagonal of 2, 4,
    // 5, 1, s0 is 8 and c5 is 5, so det is 40 and r[0] is 4 * 5 / 40 = 0.5.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (determinant != nullptr) {
        *determinant = det;
    }
    // A singular matrix is left unchanged; the determinant, already stored above, is how a caller
    // can tell.
    if (det == 0.0f) {
        return;
    }
    const float inv = 1.0f / det;
    float r[16];
    r[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv;
    r[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv;
    r[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv;
    r[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv;
    r[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv;
    r[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv;
    r[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv;
    r[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv;
    r[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv;
    r[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv;
    r[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv;
    r[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv;
    r[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv;
    r[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv;
    r[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv;
    r[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv;
    std::memcpy(matrix.m, r, sizeof(r));
}

Vector3 ExtractScale(const Matrix4& matrix) {
    // Lengths carry no sign, so a mirrored axis yields a positive scale.
    return {matrix.Group3(0).Length(), matrix.Group3(1).Length(), matrix.Group3(2).Length()};
}

}  // namespace kor::math
