/*
 * Fits a box and three spheres around a set of points in two passes. AddPoint sums the points and
 * keeps the extreme ones on each axis, and Finish turns these into centres and a starting radius.
 * AddPointToSphere must then see the points again, after Finish, to widen the radii.
 */
#include "core/math/BoundingVolume.h"

namespace kor::math {

void BoundingVolume::AddPoint(const Vector3& p) {
    box.ExtendPoint(p);
    centroid = centroid + p;
    ++count;
    if (p.x < minXPoint.x) minXPoint = p;
    if (p.x > maxXPoint.x) maxXPoint = p;
    if (p.y < minYPoint.y) minYPoint = p;
    if (p.y > maxYPoint.y) maxYPoint = p;
    if (p.z < minZPoint.z) minZPoint = p;
    if (p.z > maxZPoint.z) maxZPoint = p;
}

void BoundingVolume::Finish() {
    boxCentre = box.Centre();
    boxRadius = 0.0f;
    // Up to here centroid holds a plain sum; an empty set is divided by 1.
    centroid = centroid * (1.0f / static_cast<float>(count == 0 ? 1 : count));
    centroidRadius = 0.0f;
    // The spread of a pair is the squared distance between its two points.
    const Vector3* lo = &minXPoint;
    const Vector3* hi = &maxXPoint;
    float spread = (maxXPoint - minXPoint).LengthSquared();
    const float spreadY = (maxYPoint - minYPoint).LengthSquared();
    if (spreadY > spread) {
        lo = &minYPoint, hi = &maxYPoint, spread = spreadY;
    }
    if ((maxZPoint - minZPoint).LengthSquared() > spread) {
        lo = &minZPoint, hi = &maxZPoint;
    }
    ritterCentre = (*lo + *hi) * 0.5f;
    ritterRadius = (*hi - *lo).Length() * 0.5f;
    state = 2;
}

void BoundingVolume::AddPointToSphere(const Vector3& p) {
    boxRadius = std::fmax(boxRadius, (p - boxCentre).Length());
    centroidRadius = std::fmax(centroidRadius, (p - centroid).Length());
    const float d = (p - ritterCentre).Length();
    // Grow just enough to reach p while the opposite side stays put: radius 2 and distance 4 give
    // radius 3 and a centre moved by 1.
    if (d > ritterRadius) {
        const float grow = (d - ritterRadius) * 0.5f;
        ritterRadius = (ritterRadius + d) * 0.5f;
        ritterCentre = ritterCentre + (p - ritterCentre) * (grow / d);
    }
}

}  // namespace kor::math
