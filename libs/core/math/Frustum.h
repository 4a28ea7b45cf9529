#pragma once

#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "core/math/Plane.h"

namespace kor::math {

struct OBB;

// View frustum: six unit-normal planes whose normals point inwards, in the order right, left,
// bottom, top, far, near, and the combined matrix they were taken from. A point is on the inner
// side of a plane when its signed distance is >= 0. Plain value; any thread.
struct Frustum {
    enum PlaneIndex { Right = 0, Left, Bottom, Top, Far, Near, PlaneCount };

    Plane planes[PlaneCount];
    Matrix4 matrix;

    // matrix = first then second (a view then a projection, whatever its depth range); the
    // planes come from its rows.
    void SetFromMatrix(const Matrix4& first, const Matrix4& second);
    // Where three planes meet (corner numbering of AABB); any other index gives (0, 0, 0).
    void GetCorner(Vector3& out, int index) const;
    void GetCorners(Vector3 out[8]) const;
    // Intersecting or Outside.
    IntersectionType Intersects(const Frustum& other) const;

    // Segment against six planes: 0 outside, 1 wholly inside, 2 crossing the boundary with
    // outPoint a point of the boundary crossed (within tolerance of every plane).
    static int IntersectSegment(const Plane* planes, Vector3& outPoint, const Vector3& start, const Vector3& end,
                                float tolerance);
};

// Box against six planes: Outside as soon as one plane has it wholly behind, Inside when it is
// strictly in front of all six, else Intersecting (touching from inside counts as Intersecting).
IntersectionType TestBoxAgainstPlanes(const Plane* planes, const OBB& box);

// The twelve edges of eight corners as 24 points (pairs (0,1) (1,3) (3,2) (2,0) (1,5) (0,4)
// (3,7) (2,6) (4,5) (5,7) (7,6) (6,4)).
void GetBoxEdges(Vector3 out[24], const Vector3 corners[8]);

}  // namespace kor::math
