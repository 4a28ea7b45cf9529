#pragma once

#include <cstdint>

#include "core/math/AABB.h"

namespace kor::math {

// Builds three bounding spheres of a point set: AddPoint for every point, then Finish, then
// AddPointToSphere for every point again. The owner takes the box sphere, replaced by the
// centroid sphere when smaller, replaced by the grown sphere when smaller still. One thread.
struct BoundingVolume {
    int32_t state = 1;  // 1 while points are added, 2 after Finish
    Vector3 boxCentre;
    float boxRadius = 0.0f;
    AABB box = AABB::Empty();
    Vector3 centroid;  // the sum of the points until Finish, then their mean
    float centroidRadius = 0.0f;
    int32_t count = 0;
    Vector3 ritterCentre;
    float ritterRadius = 0.0f;
    Vector3 minXPoint{kLargest, 0, 0};
    Vector3 maxXPoint{-kLargest, 0, 0};
    Vector3 minYPoint{0, kLargest, 0};
    Vector3 maxYPoint{0, -kLargest, 0};
    Vector3 minZPoint{0, 0, kLargest};
    Vector3 maxZPoint{0, 0, -kLargest};

    void AddPoint(const Vector3& p);
    void Finish();
    void AddPointToSphere(const Vector3& p);

private:
    static constexpr float kLargest = 3.40282347e+38f;
};

}  // namespace kor::math
