#pragma once

#include "core/math/Vector.h"

// Planes a·x + b·y + c·z + d = 0 with (a, b, c) the normal. Any thread.
namespace kor::math {

struct Plane {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    Vector3 Normal() const { return {a, b, c}; }
    // Signed distance (for a unit normal): >= 0 on the inner side.
    float Distance(const Vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
};

// normal = normalise((p0 - p1) × (p0 - p2)), d = -normal·p0.
void PlaneFromPoints(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& p2);

// The point common to three planes (Cramer's rule). Returns false and sets out to (0, 0, 0) when
// the normals are linearly dependent and no single point exists.
bool IntersectThreePlanes(Vector3& out, const Plane& plane1, const Plane& plane2, const Plane& plane3);

}  // namespace kor::math
