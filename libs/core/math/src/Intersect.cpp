/*
 * Tests rays against an oriented box and a triangle, and finds where a segment enters a sphere.
 * The two ray tests write the distance only on a hit, measured in multiples of the direction's
 * length. The sphere test instead packs its outcome into one signed float, so its callers must
 * know the special values.
 */
#include "core/math/Intersect.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kor::math {

bool RayIntersectsOBB(float& outDistance, const Vector3& origin, const Vector3& direction, const AABB& localBox,
                      const Matrix4& boxMatrix) {
    float tMin = 0.0f;
    // Hits beyond 100000 direction lengths are misses. Because tMin starts at 0, an origin inside
    // the box reports distance 0.
    float tMax = 100000.0f;
    const Vector3 toBox = boxMatrix.Group3(3) - origin;
    for (int i = 0; i < 3; ++i) {
        const Vector3 axis = boxMatrix.Group3(i);
        const float e = Dot(axis, toBox);
        const float f = Dot(axis, direction);
        if (std::fabs(f) > 0.001f) {
            // With e = 5, f = 1 and bounds -1 to 1 the slab spans t = 4 to 6; with f = -1 it spans
            // -6 to -4 after the swap, which is behind the origin and fails.
            float t1 = (e + localBox.min[i]) / f;
            float t2 = (e + localBox.max[i]) / f;
            if (t1 > t2) {
                std::swap(t1, t2);
            }
            tMin = std::max(tMin, t1);
            tMax = std::min(tMax, t2);
            if (tMin > tMax) {
                return false;
            }
        } else if (-e < localBox.min[i] || -e > localBox.max[i]) {
            // Parallel to this slab: the origin's slab coordinate is -e, and a ray that starts
            // outside the slab never enters it.
            return false;
        }
    }
    outDistance = tMin;
    return true;
}

bool RayIntersectsTriangle(float& outDistance, const Vector3& origin, const Vector3& direction, const Vector3& a,
                           const Vector3& b, const Vector3& c) {
    const Vector3 edge1 = b - a;
    const Vector3 edge2 = c - a;
    const Vector3 p = Cross(direction, edge2);
    const float determinant = Dot(edge1, p);
    // The determinant's sign is not tested, so both faces of the triangle can be hit.
    if (determinant == 0.0f || !std::isfinite(determinant)) {
        return false;
    }
    const float inverse = 1.0f / determinant;
    const Vector3 s = origin - a;
    const float u = Dot(s, p) * inverse;
    if (u < 0.0f || u > 1.0f) {
        return false;
    }
    const Vector3 q = Cross(s, edge1);
    const float v = Dot(direction, q) * inverse;
    if (v < 0.0f || u + v > 1.0f) {
        return false;
    }
    const float t = Dot(edge2, q) * inverse;
    // Written as a negation so that a NaN distance is rejected too.
    if (!(t >= 0.0f)) {
        return false;
    }
    outDistance = t;
    return true;
}

float SegmentSphereEntry(const Vector4& sphere, const Vector3& start, const Vector3& direction) {
    const Vector3 centre = sphere.Xyz();
    const float radiusSquared = sphere.w * sphere.w;
    const float lengthSquared = direction.LengthSquared();
    if (lengthSquared < 1e-6f) {
        return 1e-6f;
    }
    // Fraction along the segment closest to the centre. For start 0, direction (10, 0, 0), centre
    // (5, 0, 0) and radius 1, k is 0.5, h is 0.1 and the result is 0.4.
    const float k = -Dot(direction, start - centre) / lengthSquared;
    const Vector3 closest = start + direction * k;
    const float closestSquared = (closest - centre).LengthSquared();
    if (closestSquared > radiusSquared) {
        return 0.0f;
    }
    const bool startOutside = (start - centre).LengthSquared() >= radiusSquared;
    const bool endOutside = (start + direction - centre).LengthSquared() >= radiusSquared;
    if ((k < 0.0f && startOutside) || (k > 1.0f && endOutside)) {
        return 1e-6f;
    }
    const float length = std::sqrt(lengthSquared);
    const float h = std::sqrt(radiusSquared - closestSquared) / length;
    const Vector3 entry = closest - direction * h;
    const float fraction = (entry - start).Length() / length;
    // A start inside the sphere has its entry point behind it, hence the negative sign.
    return startOutside ? fraction : -fraction;
}

}  // namespace kor::math
