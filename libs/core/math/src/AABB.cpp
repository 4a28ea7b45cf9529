/*
 * Grows, moves, measures and converts axis-aligned boxes. Growing starts from the inverted box of
 * Empty(), which the first point or box replaces. The bounding radius is computed on request and
 * cached, with -1 meaning not computed, so code that changes min or max must reset it. The
 * distance queries share one clamp to the nearest point of the box.
 */
#include "core/math/AABB.h"

#include <algorithm>
#include <cfloat>

#include "core/math/Matrix.h"
#include "core/math/OBB.h"

namespace kor::math {

AABB AABB::Empty() {
    AABB box;
    box.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    box.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    return box;
}

void AABB::ExtendPoint(const Vector3& p) {
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    radiusCache = -1.0f;
}

void AABB::Union(const AABB& other) {
    min = {std::min(min.x, other.min.x), std::min(min.y, other.min.y), std::min(min.z, other.min.z)};
    max = {std::max(max.x, other.max.x), std::max(max.y, other.max.y), std::max(max.z, other.max.z)};
    radiusCache = -1.0f;
}

// Takes the corners as two points, which matches Union only while other.min <= other.max. Union
// leaves the bounds alone when other is Empty(); here its corners would stretch them over the
// whole float range.
void AABB::Extend(const AABB& other) {
    ExtendPoint(other.min);
    ExtendPoint(other.max);
}

void AABB::Transform(const Matrix4& matrix) {
    const auto& m = matrix.m;
    Vector3 newMin = matrix.Group3(3);
    Vector3 newMax = newMin;
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            // Each output axis adds the smaller and larger product per input axis, which bounds
            // all eight corners without visiting them. With an element of -2 and a range of 1 to
            // 3, newMin gains -6 and newMax -2.
            const float a = min[i] * m[i][j];
            const float b = max[i] * m[i][j];
            newMin[j] += std::min(a, b);
            newMax[j] += std::max(a, b);
        }
    }
    min = newMin;
    max = newMax;
    radiusCache = -1.0f;
}

void AABB::RotateQuarterTurns(int turns) {
    const Vector3 lo = min, hi = max;
    // The mask keeps the low two bits, so -1 acts as 3. One turn maps (x, z) to (z, -x); negating
    // swaps the ends, so x from 1 to 3 becomes z from -3 to -1.
    switch (turns & 3) {
    case 1:
        min.x = lo.z, max.x = hi.z;
        min.z = -hi.x, max.z = -lo.x;
        break;
    case 2:
        min.x = -hi.x, max.x = -lo.x;
        min.z = -hi.z, max.z = -lo.z;
        break;
    case 3:
        min.x = -hi.z, max.x = -lo.z;
        min.z = lo.x, max.z = hi.x;
        break;
    default:
        return;
    }
    radiusCache = -1.0f;
}

void AABB::GetCorner(Vector3& out, int index) const {
    if (index < 0 || index > 7) {
        out = {};
        return;
    }
    out.x = (index & 1) ? max.x : min.x;
    // Bit 1 runs opposite to the others: set means the lower y, so index 0 is a top corner.
    out.y = (index & 2) ? min.y : max.y;
    out.z = (index & 4) ? max.z : min.z;
}

float AABB::GetBoundingRadius() {
    if (radiusCache == -1.0f) {
        radiusCache = (max - min).Length() * 0.5f;
    }
    return radiusCache;
}

namespace {

bool Inside(const AABB& box, const Vector3& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Written out rather than std::clamp, which has no defined result for an inverted box.
float ClampAxis(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

Vector3 Clamp(const AABB& box, const Vector3& p) {
    return {ClampAxis(p.x, box.min.x, box.max.x), ClampAxis(p.y, box.min.y, box.max.y),
            ClampAxis(p.z, box.min.z, box.max.z)};
}

}  // namespace

float AABB::DistanceTo(const Vector3& p) const {
    if (Inside(*this, p)) {
        return 0.0f;
    }
    return (p - Clamp(*this, p)).Length();
}

float AABB::HorizontalDistanceTo(const Vector3& p) const {
    if (Inside(*this, p)) {
        return 0.0f;
    }
    // A point straight above or below clamps to its own x and z and so gives 0.
    const Vector3 d = p - Clamp(*this, p);
    return std::sqrt(d.x * d.x + d.z * d.z);
}

void AABB::ToOBB(OBB& out) const {
    out.centre = (min + max) * 0.5f;
    out.halfExtents = (max - min) * 0.5f;
    out.axes = Matrix3{};
}

}  // namespace kor::math
