#include "graphics/view/PointLightShadowVolume.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace kor::graphics {

namespace {

// The near cap never sits closer to the light than this, so it cannot pass through the apex.
constexpr float kShadowVolumeMinNearDistance = 0.001f;

// Moves a point on the object's sphere out along its ray from the light: to the light's reach
// straight behind the object, to twice the reach at right angles to the axis.
math::Vector3 PushShadowVolumeCorner(const math::Vector3& corner, const math::Vector3& light, float reach,
                                     const math::Vector3& axis)
{
    const math::Vector3 ray = math::Normalised(corner - light);
    const float cosine = std::fabs(math::Dot(ray, axis));
    return light + ray * (reach * (2.0f - cosine));
}

}  // namespace

bool PointLightShadowVolume::Contains(const math::Vector3& p) const
{
    return std::all_of(std::begin(planes), std::end(planes),
                       [&p](const math::Plane& plane) { return plane.Distance(p) >= 0.0f; });
}

void BuildPointLightShadowVolume(PointLightShadowVolume& volume, const math::Vector3& centre, float radius,
                                 const math::Matrix3& basis, const math::Vector3& nearPoint,
                                 const math::Vector3& lightPosition, float lightRadius)
{
    const math::Vector3 x = basis.Group(0);
    const math::Vector3 y = basis.Group(1);
    const math::Vector3 z = basis.Group(2);
    const math::Vector3 diagonals[4] = {-x - y, x - y, -x + y, x + y};
    math::Vector3 c[4];
    for (int i = 0; i < 4; ++i) {
        const math::Vector3 onSphere = centre + math::Normalised(diagonals[i]) * radius;
        c[i] = PushShadowVolumeCorner(onSphere, lightPosition, lightRadius, z);
    }

    math::PlaneFromPoints(volume.planes[0], c[1], c[3], lightPosition);
    math::PlaneFromPoints(volume.planes[1], c[2], c[0], lightPosition);
    math::PlaneFromPoints(volume.planes[2], c[0], c[1], lightPosition);
    math::PlaneFromPoints(volume.planes[3], c[3], c[2], lightPosition);
    math::PlaneFromPoints(volume.planes[4], c[2], c[3], c[0]);

    const math::Vector3 far = volume.planes[4].Normal();
    const float nearDistance = std::max((nearPoint - lightPosition).Length(), kShadowVolumeMinNearDistance);
    volume.planes[5] = {-far.x, -far.y, -far.z, math::Dot(far, lightPosition) - nearDistance};
}

}  // namespace kor::graphics
