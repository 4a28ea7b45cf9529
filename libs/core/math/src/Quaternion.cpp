/*
 * Multiplies quaternions, converts them to and from matrices and Euler angles, and rotates vectors
 * by them. All of it shares one convention: a product applies its right operand first, and matrix
 * group i is the rotated axis i, so results from the different paths can be mixed. Rotations
 * expect unit quaternions, and nothing here normalises them.
 */
#include "core/math/Quaternion.h"

#include "core/math/Matrix.h"

namespace kor::math {

void Quaternion::Multiply(const Quaternion& other) { MultiplyInto(*this, *this, other); }

void Quaternion::MultiplyInto(Quaternion& out, const Quaternion& a, const Quaternion& b) {
    // The result is completed before out is written, because Multiply passes the same object as
    // out and a.
    const Quaternion r{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                       a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                       a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                       a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    out = r;
}

void QuaternionToMatrix(Matrix3& out, const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // For x = y = 0 and z = w = sqrt(0.5), group 0 is (0, 1, 0): a quarter turn taking x to y.
    out.SetGroup(0, {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)});
    out.SetGroup(1, {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)});
    out.SetGroup(2, {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)});
}

void QuaternionFromMatrix(Quaternion& out, const Matrix3& matrix) {
    const auto& m = matrix.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        // For a rotation the trace is 4 * w * w - 1, so s is 2w. A positive trace keeps s above 1
        // and the division well conditioned.
        const float s = std::sqrt(trace + 1.0f);
        const float inv = 0.5f / s;
        out.w = s * 0.5f;
        out.x = (m[1][2] - m[2][1]) * inv;
        out.y = (m[2][0] - m[0][2]) * inv;
        out.z = (m[0][1] - m[1][0]) * inv;
        return;
    }
    // Otherwise the largest diagonal element picks the largest of x, y and z to divide by. A half
    // turn about x has diagonal 1, -1, -1, giving i = 0, s = 2, x = 1 and w = 0.
    int i = m[0][0] < m[1][1] ? 1 : 0;
    if (m[2][2] > m[i][i]) {
        i = 2;
    }
    // j and k follow i cyclically, which keeps the sign of the w term right for each choice of i.
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    // Clamp at 0: rounding in a near-singular rotation must not produce a NaN.
    const float s = std::sqrt(std::fmax(m[i][i] - (m[j][j] + m[k][k]) + 1.0f, 0.0f));
    const float inv = s == 0.0f ? 0.0f : 0.5f / s;
    float v[3];
    v[i] = s * 0.5f;
    v[j] = (m[i][j] + m[j][i]) * inv;
    v[k] = (m[i][k] + m[k][i]) * inv;
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
    out.w = (m[j][k] - m[k][j]) * inv;
}

void EulerToQuaternion(Quaternion& out, float yaw, float pitch, float roll) {
    const float s1 = std::sin(yaw * 0.5f), c1 = std::cos(yaw * 0.5f);
    const float s2 = std::sin(pitch * 0.5f), c2 = std::cos(pitch * 0.5f);
    const float s3 = std::sin(roll * 0.5f), c3 = std::cos(roll * 0.5f);
    // Expanded product of yaw about y, pitch about x and roll about z, applied roll first, the
    // same rotation as Matrix3::FromEuler.
    out.x = c2 * s1 * s3 + s2 * c1 * c3;
    out.y = c2 * s1 * c3 - s2 * c1 * s3;
    out.z = c2 * c1 * s3 - s2 * s1 * c3;
    out.w = s2 * s1 * s3 + c2 * c1 * c3;
}

void QuaternionLookRotation(Matrix3& out, const Vector3& forward, const Vector3& up) {
    const float length = forward.Length();
    if (length < 1e-6f) {
        out = Matrix3{};
        return;
    }
    Vector3 u = up;
    // When forward and up, both taken as unit length, are parallel, their cross product vanishes,
    // so the x axis stands in for up.
    if (std::fabs(Dot(forward, up)) + 1.1920929e-7f > 1.0f) {
        u = {1.0f, 0.0f, 0.0f};
    }
    const Vector3 f = forward * (1.0f / length);
    Vector3 right = Cross(u, f);
    const float rightSquared = right.LengthSquared();
    // A zero vector is left as it is, since scaling it would produce NaN.
    if (rightSquared != 0.0f) {
        right = right * (1.0f / std::sqrt(rightSquared));
    }
    const Vector3 newUp = Cross(f, right);
    out.SetGroup(0, right);
    out.SetGroup(1, newUp);
    out.SetGroup(2, f);
}

namespace {

// One expression order for both precisions; this file is built without contraction so the float
// and double forms round each step as written (callers compare results bit for bit).
template <typename V, typename Q>
void RotateInOrder(V& out, const V& v, const Q& q) {
    // (cx, cy, cz) is the cross product of q's vector part and v; the result is v + 2 * (w * c + q
    // x c). The integer 2 keeps the float form in float, where 2.0 would promote it to double. v
    // is read in full before out is written, so the two may be one object.
    const auto cx = v.z * q.y - v.y * q.z;
    const auto cy = v.x * q.z - q.x * v.z;
    const auto cz = q.x * v.y - v.x * q.y;
    const auto x = ((cx * q.w + q.y * cz) - q.z * cy) * 2 + v.x;
    const auto y = ((cx * q.z + cy * q.w) - cz * q.x) * 2 + v.y;
    const auto z = ((cy * q.x + cz * q.w) - cx * q.y) * 2 + v.z;
    out.x = x;
    out.y = y;
    out.z = z;
}

}  // namespace

void RotateVectorByQuaternion(Vector3& out, const Vector3& v, const Quaternion& q) { RotateInOrder(out, v, q); }

void RotateByQuaternion(Vector3d& out, const Vector3d& v, const Quaterniond& q) { RotateInOrder(out, v, q); }

}  // namespace kor::math
