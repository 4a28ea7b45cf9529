#pragma once

#include "core/math/Matrix.h"
#include "core/math/Plane.h"
#include "core/math/Vector.h"

// The region of space an object's shadow from a point light can occupy: a pyramid with its apex at
// the light whose sides touch the object's bounding sphere, cut off just before the object on the
// light's side and at about twice the light's reach behind it. Any thread; nothing allocates.
namespace kor::graphics {

struct PointLightShadowVolume {
    // 0-3 the sides, 4 the far cap, 5 the near cap; every normal points into the volume.
    math::Plane planes[6];

    // True when p lies on the inner side of all six planes.
    bool Contains(const math::Vector3& p) const;
};

// basis holds the unit axes X, Y, Z as groups 0-2, Z pointing from the light towards the object;
// nearPoint is the point of the sphere nearest the light (centre - Z * radius).
void BuildPointLightShadowVolume(PointLightShadowVolume& volume, const math::Vector3& centre, float radius,
                                 const math::Matrix3& basis, const math::Vector3& nearPoint,
                                 const math::Vector3& lightPosition, float lightRadius);

}  // namespace kor::graphics
