/*
 * Works with a box held as a centre, half extents and three axis groups: enclosing it, moving it
 * and testing points and spheres against it. The tests expect axes of unit length.
 */
#include "core/math/OBB.h"

namespace kor::math {

void OBB::ToAABB(AABB& out) const {
    const auto& a = axes.m;
    Vector3 extent;
    for (int j = 0; j < 3; ++j) {
        // Summed absolute projections give the furthest reach on each world axis; a unit
        // half-extent box turned 45 degrees reaches about 1.414.
        extent[j] = std::fabs(halfExtents.x * a[0][j]) + std::fabs(halfExtents.y * a[1][j]) +
                    std::fabs(halfExtents.z * a[2][j]);
    }
    out.min = centre - extent;
    out.max = centre + extent;
    // Marks the radius as not cached, which ProjectBoundingSphere checks for.
    out.radiusCache = -1.0f;
}

void OBB::Transform(const Matrix4& matrix) {
    centre.Transform(matrix);
    for (int i = 0; i < 3; ++i) {
        const Vector3 v = axes.Group(i);
        // Translation is left out for directions. Any scale ends up in the axis lengths, since
        // halfExtents stays unchanged.
        axes.SetGroup(i, matrix.Group3(0) * v.x + matrix.Group3(1) * v.y + matrix.Group3(2) * v.z);
    }
}

void OBB::GetCornerOffset(Vector3& out, int index) const {
    if (index < 0 || index > 7) {
        out = {};
        return;
    }
    out.x = (index & 1) ? halfExtents.x : -halfExtents.x;
    // The y bit is inverted: index 0 is (-x, +y, -z).
    out.y = (index & 2) ? -halfExtents.y : halfExtents.y;
    out.z = (index & 4) ? halfExtents.z : -halfExtents.z;
}

bool OBB::Contains(const Vector3& p) const {
    const Vector3 d = p - centre;
    return std::fabs(Dot(d, axes.Group(0))) <= halfExtents.x && std::fabs(Dot(d, axes.Group(1))) <= halfExtents.y &&
           std::fabs(Dot(d, axes.Group(2))) <= halfExtents.z;
}

bool OBB::IntersectsSphere(const Vector4& sphere) const {
    Matrix4 toBox;
    Matrix4::FromMatrix3AndTranslation(toBox, axes, centre);
    Matrix4Inverse(toBox);
    Vector3 c = sphere.Xyz();
    c.Transform(toBox);
    float outside = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float h = halfExtents[i];
        if (c[i] < -h) {
            outside += (c[i] + h) * (c[i] + h);
        } else if (c[i] > h) {
            outside += (c[i] - h) * (c[i] - h);
        }
    }
    // Compares squared distance from the box, so touching counts.
    return outside <= sphere.w * sphere.w;
}

}  // namespace kor::math
