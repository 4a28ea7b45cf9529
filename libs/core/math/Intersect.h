#pragma once

#include "core/math/AABB.h"
#include "core/math/Matrix.h"

// Ray and segment tests used by picking. Any thread.
namespace kor::math {

// Slab test of a ray against localBox placed by boxMatrix (groups 0 to 2 the box axes, group 3
// its origin). True on a hit, with outDistance the entry distance in units of direction's
// length (0 when the origin is inside). A ray parallel to a slab hits only from inside it.
bool RayIntersectsOBB(float& outDistance, const Vector3& origin, const Vector3& direction, const AABB& localBox,
                      const Matrix4& boxMatrix);

// The ray origin + t * direction (t >= 0) against the triangle a, b, c, either face: true on a hit,
// with t in units of direction's length. A ray in the triangle's plane never hits.
bool RayIntersectsTriangle(float& outDistance, const Vector3& origin, const Vector3& direction, const Vector3& a,
                           const Vector3& b, const Vector3& c);

// Segment start to start + direction against a sphere (centre x, y, z, radius w): 0 for a miss,
// 1e-6 when there is no usable entry, else the entry fraction along the segment, negative when
// start lies strictly inside the sphere.
float SegmentSphereEntry(const Vector4& sphere, const Vector3& start, const Vector3& direction);

}  // namespace kor::math
