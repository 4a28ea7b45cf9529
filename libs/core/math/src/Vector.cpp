/*
 * Normalises vectors in place, transforms points by a matrix and rebuilds an orthogonal basis from
 * two of a matrix's groups.
 */
#include "core/math/Vector.h"

#include "core/math/Matrix.h"

namespace kor::math {

void Vector3::Normalise() {
    const float length = Length();
    // A zero vector stays zero instead of dividing by zero.
    const float scale = length == 0.0f ? 0.0f : 1.0f / length;
    x *= scale;
    y *= scale;
    z *= scale;
}

void Vector3::Transform(const Matrix4& matrix) {
    const auto& m = matrix.m;
    // The copy is needed because x is overwritten before y and z are computed from it.
    const Vector3 p = *this;
    x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    z = p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2];
}

void Vector3d::Normalise() {
    const double length = Length();
    const double scale = length == 0.0 ? 0.0 : 1.0 / length;
    x *= scale;
    y *= scale;
    z *= scale;
}

void BasisFromVector(Matrix3& out, const Matrix3& basis) {
    // Group 1 keeps its direction, while group 2 only hints at up and is replaced by a
    // perpendicular one. The results are complete before out is written, so out may be basis
    // itself.
    const Vector3 forward = Normalised(basis.Group(1));
    const Vector3 right = Normalised(Cross(forward, basis.Group(2)));
    const Vector3 up = Cross(right, forward);
    out.SetGroup(0, right);
    out.SetGroup(1, forward);
    out.SetGroup(2, up);
}

}  // namespace kor::math
