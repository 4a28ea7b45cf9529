#pragma once

#include "core/math/AABB.h"
#include "core/math/Matrix.h"

namespace kor::math {

// Oriented box: group i of axes is the box's axis i in world space (unit length unless a
// transform scaled it). Corner numbering as for AABB. Plain value; any thread.
struct OBB {
    Vector3 centre;
    Vector3 halfExtents;
    Matrix3 axes;

    // The enclosing axis-aligned box, cache -1.
    void ToAABB(AABB& out) const;
    // Centre as a point, axes as vectors (not normalised: a scaling matrix scales them);
    // halfExtents unchanged.
    void Transform(const Matrix4& matrix);
    // Offset of a corner from the centre in the box's own axes; any other index gives (0, 0, 0).
    void GetCornerOffset(Vector3& out, int index) const;
    // True when p is inside or on the box.
    bool Contains(const Vector3& p) const;
    // True when the sphere (centre x, y, z, radius w) touches or overlaps the box.
    bool IntersectsSphere(const Vector4& sphere) const;
};

}  // namespace kor::math
