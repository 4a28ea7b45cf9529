/*
 * Turns a matrix into six inward-facing planes and tests corners, segments, boxes and other frusta
 * against them. SetFromMatrix has to run first, since the other methods work from the planes it
 * stores. A point is inside when its distance to every plane is not negative. Corner numbers carry
 * meaning in their bits, and the edge table depends on that numbering.
 */
#include "core/math/Frustum.h"

#include "core/math/OBB.h"
#include "core/math/src/MatrixOps.h"

namespace kor::math {
namespace {

// The two corners of an edge differ in exactly one bit of their number. Renumbering the corners in
// GetCorner would break this table.
constexpr int kEdgeCorners[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {1, 5}, {0, 4},
                                     {3, 7}, {2, 6}, {4, 5}, {5, 7}, {7, 6}, {6, 4}};

// Takes component j from each of the four groups, which is the row that yields clip coordinate j.
Vector4 Row(const Matrix4& m, int j) { return {m.m[0][j], m.m[1][j], m.m[2][j], m.m[3][j]}; }

// A point is within a clip limit when w + sign * coordinate is not negative, which is a plane
// equation in itself. Scaling d along with the normal makes Distance a true length, as the
// tolerances require.
Plane MakePlane(const Vector4& r3, const Vector4& r, float sign) {
    Plane p{r3.x + sign * r.x, r3.y + sign * r.y, r3.z + sign * r.z, r3.w + sign * r.w};
    const float length = p.Normal().Length();
    // A degenerate matrix has no direction to keep; leave the plane as it is rather than divide by 0.
    if (length > 0.0f) {
        const float inv = 1.0f / length;
        p = {p.a * inv, p.b * inv, p.c * inv, p.d * inv};
    }
    return p;
}

int Sign(float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }

bool InsideAll(const Plane* planes, const Vector3& p, float tolerance) {
    for (int i = 0; i < Frustum::PlaneCount; ++i) {
        if (planes[i].Distance(p) < tolerance) {
            return false;
        }
    }
    return true;
}

bool AnyEdgeCrosses(const Plane* planes, const Vector3 corners[8]) {
    Vector3 edges[24];
    GetBoxEdges(edges, corners);
    for (int e = 0; e < 12; ++e) {
        const Vector3& a = edges[2 * e];
        const Vector3& b = edges[2 * e + 1];
        // An edge shrunk to a point has no direction to follow.
        if (std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f) {
            continue;
        }
        Vector3 hit;
        // Both a segment wholly inside and a crossing count. The tolerance accepts crossings up to
        // one unit outside the planes.
        if (Frustum::IntersectSegment(planes, hit, a, b, 1.0f) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void Frustum::SetFromMatrix(const Matrix4& first, const Matrix4& second) {
    Matrix4 m;
    detail::Combine(m, first, second);
    const Vector4 r0 = Row(m, 0), r1 = Row(m, 1), r2 = Row(m, 2), r3 = Row(m, 3);
    // The right limit is x <= w, so the plane is w - x; the left one, x >= -w, takes the plus
    // sign.
    planes[Right] = MakePlane(r3, r0, -1.0f);
    planes[Left] = MakePlane(r3, r0, 1.0f);
    planes[Bottom] = MakePlane(r3, r1, 1.0f);
    planes[Top] = MakePlane(r3, r1, -1.0f);
    planes[Far] = MakePlane(r3, r2, -1.0f);
    planes[Near] = MakePlane(r3, r2, 1.0f);
    matrix = m;
}

void Frustum::GetCorner(Vector3& out, int index) const {
    if (index < 0 || index > 7) {
        out = {};
        return;
    }
    // Bit 4 selects far, bit 2 bottom and bit 1 right, so corner 5 is far, top, right.
    const Plane& depth = planes[(index & 4) ? Far : Near];
    const Plane& vertical = planes[(index & 2) ? Bottom : Top];
    const Plane& horizontal = planes[(index & 1) ? Right : Left];
    IntersectThreePlanes(out, depth, vertical, horizontal);
}

void Frustum::GetCorners(Vector3 out[8]) const {
    for (int i = 0; i < 8; ++i) {
        GetCorner(out[i], i);
    }
}

// Returns 0 for no contact, 1 when both ends are inside and 2 when a crossing was found. The point
// is written only in the last case.
int Frustum::IntersectSegment(const Plane* planes, Vector3& outPoint, const Vector3& start, const Vector3& end,
                              float tolerance) {
    bool sameSideEverywhere = true;
    for (int i = 0; i < PlaneCount; ++i) {
        const float ds = planes[i].Distance(start);
        const float de = planes[i].Distance(end);
        // Both ends behind one plane rule out the whole segment.
        if (ds < 0.0f && de < 0.0f) {
            return 0;
        }
        if (Sign(ds) != Sign(de)) {
            sameSideEverywhere = false;
        }
    }
    // No plane separates the ends and none has both behind it, so the segment lies inside.
    if (sameSideEverywhere) {
        return 1;
    }
    const Vector3 dir = Normalised(end - start);
    for (int i = 0; i < PlaneCount; ++i) {
        const float b = Dot(planes[i].Normal(), dir);
        // The line runs parallel to this plane, and the division below would be by 0.
        if (b == 0.0f) {
            continue;
        }
        const float t = -planes[i].Distance(start) / b;
        const Vector3 candidate = start + dir * t;
        // The first crossing in plane order that passes is taken, which need not be the one
        // nearest to start.
        if (InsideAll(planes, candidate, -tolerance)) {
            outPoint = candidate;
            return 2;
        }
    }
    return 0;
}

// One frustum lying wholly within the other is also reported as Intersecting; Inside is not
// returned here.
IntersectionType Frustum::Intersects(const Frustum& other) const {
    Vector3 mine[8], theirs[8];
    GetCorners(mine);
    other.GetCorners(theirs);
    for (const Vector3& c : theirs) {
        if (InsideAll(planes, c, 0.0f)) {
            return IntersectionType::Intersecting;
        }
    }
    for (const Vector3& c : mine) {
        if (InsideAll(other.planes, c, 0.0f)) {
            return IntersectionType::Intersecting;
        }
    }
    // Two frusta can cross without either holding a corner of the other, so the edges are tested
    // too, in both directions.
    if (AnyEdgeCrosses(planes, theirs) || AnyEdgeCrosses(other.planes, mine)) {
        return IntersectionType::Intersecting;
    }
    return IntersectionType::Outside;
}

IntersectionType TestBoxAgainstPlanes(const Plane* planes, const OBB& box) {
    int inside = 0;
    for (int i = 0; i < Frustum::PlaneCount; ++i) {
        const Vector3 n = planes[i].Normal();
        const float s = Dot(n, box.centre) + planes[i].d;
        // The reach of the box along the plane normal. With a reach of 2, a centre at 5 is clear
        // inside, at -1 straddles the plane and at -3 is outside.
        const float r = std::fabs(Dot(n, box.axes.Group(0))) * box.halfExtents.x +
                        std::fabs(Dot(n, box.axes.Group(1))) * box.halfExtents.y +
                        std::fabs(Dot(n, box.axes.Group(2))) * box.halfExtents.z;
        if (s + r < 0.0f) {
            return IntersectionType::Outside;
        }
        if (s - r > 0.0f) {
            ++inside;
        }
    }
    // Outside needs a single plane that excludes the whole box, so a box just past a frustum
    // corner can still come back as Intersecting.
    return inside == Frustum::PlaneCount ? IntersectionType::Inside : IntersectionType::Intersecting;
}

// Corners must be numbered as GetCorner does; edge e then fills entries 2e and 2e + 1.
void GetBoxEdges(Vector3 out[24], const Vector3 corners[8]) {
    for (int e = 0; e < 12; ++e) {
        out[2 * e] = corners[kEdgeCorners[e][0]];
        out[2 * e + 1] = corners[kEdgeCorners[e][1]];
    }
}

}  // namespace kor::math
