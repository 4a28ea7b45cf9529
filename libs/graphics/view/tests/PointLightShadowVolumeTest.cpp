#include "graphics/view/PointLightShadowVolume.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::graphics {
namespace {

// The light at the origin looking down +x: X = +y, Y = +z, Z = +x.
math::Matrix3 AlongXBasis()
{
    math::Matrix3 basis;
    basis.SetGroup(0, {0.0f, 1.0f, 0.0f});
    basis.SetGroup(1, {0.0f, 0.0f, 1.0f});
    basis.SetGroup(2, {1.0f, 0.0f, 0.0f});
    return basis;
}

struct ShadowVolumeCase {
    float distance;  // of the object's centre from the light, along Z
    float radius;    // of the object
    float nearExpected;
};

TEST(PointLightShadowVolumeTest, NearCapSitsAtTheNearPointButNeverAtTheLight)
{
    const math::Matrix3 basis = AlongXBasis();
    const math::Vector3 light{0.0f, 0.0f, 0.0f};
    for (const ShadowVolumeCase& c : {ShadowVolumeCase{50.0f, 5.0f, 45.0f}, ShadowVolumeCase{3.0f, 1.0f, 2.0f},
                                      ShadowVolumeCase{2.0f, 2.0f, 0.001f}}) {
        const math::Vector3 centre{c.distance, 0.0f, 0.0f};
        const math::Vector3 nearPoint = centre - math::Vector3{c.radius, 0.0f, 0.0f};
        PointLightShadowVolume volume;
        BuildPointLightShadowVolume(volume, centre, c.radius, basis, nearPoint, light, 100.0f);
        const math::Plane& nearCap = volume.planes[5];
        EXPECT_NEAR(nearCap.a, 1.0f, 1e-5f) << c.distance;
        // The near cap crosses the axis at the expected distance.
        EXPECT_NEAR(nearCap.Distance({c.nearExpected, 0.0f, 0.0f}), 0.0f, 1e-4f) << c.distance;
        EXPECT_LT(nearCap.Distance(light), 0.0f) << c.distance;
        EXPECT_EQ(nearCap.d, -c.nearExpected) << c.distance;
    }
}

TEST(PointLightShadowVolumeTest, CornersArePushedByTheirAngleToTheAxis)
{
    // With the object far from the light the corners lie almost on the axis: pushed to about r.
    // With the object almost at the light they lie at right angles to it: pushed to about 2 r.
    const math::Matrix3 basis = AlongXBasis();
    const math::Vector3 light{0.0f, 0.0f, 0.0f};
    struct PushCase {
        float distance;
        float radius;
        float expectedReach;
        float tolerance;
    };
    for (const PushCase& c : {PushCase{1.0e3f, 1.0f, 10.0f, 1e-3f}, PushCase{1.0e-4f, 1.0f, 20.0f, 2e-3f}}) {
        const math::Vector3 centre{c.distance, 0.0f, 0.0f};
        PointLightShadowVolume volume;
        BuildPointLightShadowVolume(volume, centre, c.radius, basis, centre - math::Vector3{c.radius, 0, 0},
                                    light, 10.0f);
        // Corner c3 lies on sides 0 and 3 and on the far cap.
        math::Vector3 corner;
        ASSERT_TRUE(math::IntersectThreePlanes(corner, volume.planes[0], volume.planes[3], volume.planes[4]));
        EXPECT_NEAR((corner - light).Length(), c.expectedReach, c.tolerance) << c.distance;
    }
}

TEST(PointLightShadowVolumeTest, AllPlanesFaceInward)
{
    const math::Vector3 light{10.0f, -4.0f, 7.0f};
    const math::Vector3 centre{40.0f, 16.0f, 7.0f};
    const float radius = 6.0f;
    const math::Vector3 z = math::Normalised(centre - light);
    const math::Vector3 x = math::Normalised(math::Cross({0.0f, 0.0f, 1.0f}, z));
    const math::Vector3 y = math::Cross(z, x);
    math::Matrix3 basis;
    basis.SetGroup(0, x);
    basis.SetGroup(1, y);
    basis.SetGroup(2, z);
    PointLightShadowVolume volume;
    BuildPointLightShadowVolume(volume, centre, radius, basis, centre - z * radius, light, 200.0f);

    for (const math::Vector3& inside :
         {centre, centre + x * 2.0f, centre - y * 2.0f, centre + z * 3.0f, centre + z * 100.0f}) {
        EXPECT_TRUE(volume.Contains(inside)) << inside.x << " " << inside.y << " " << inside.z;
    }
    EXPECT_FALSE(volume.Contains(light));
    EXPECT_LT(volume.planes[5].Distance(light), 0.0f);
    // Beyond the far cap, beside the object and on the light's far side are all outside.
    EXPECT_FALSE(volume.Contains(light + z * 1000.0f));
    EXPECT_FALSE(volume.Contains(centre + x * 50.0f));
    EXPECT_FALSE(volume.Contains(light - z * 5.0f));
}

}  // namespace
}  // namespace kor::graphics
