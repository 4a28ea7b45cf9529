#include <cmath>
#include <numbers>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "core/math/CameraAngles.h"
#include "core/math/Matrix.h"

namespace kor::math {
namespace {

TEST(CameraAngleUnitsTest, WrapsAndConvertsSixteenThousandthsOfATurn)
{
    struct Case {
        std::int32_t units;
        std::int32_t wrapped;
    };
    const Case cases[] = {{12288, -4096}, {-1, -1}, {0, 0}, {8192, 8192}, {8193, -8191}, {16384, 0},
                          {-16384, 0},    {-16385, -1}, {40000, 7232}};
    for (const Case& c : cases)
        EXPECT_EQ(WrapAngleUnits(c.units), c.wrapped) << c.units;
    EXPECT_NEAR(AngleUnitsToRadians(12288), -std::numbers::pi / 2.0, 1e-6);
    // -1 wraps to 16383, which counts as one unit below zero.
    EXPECT_NEAR(AngleUnitsToRadians(-1), -std::numbers::pi / 8192.0, 1e-9);
}

TEST(CameraOrientationTest, PitchYawRoundTripsThroughOrientations)
{
    const Quaterniond identity = QuaternionFromPitchYaw(0, 0);
    EXPECT_DOUBLE_EQ(identity.x, 0.0);
    EXPECT_DOUBLE_EQ(identity.y, 0.0);
    EXPECT_DOUBLE_EQ(identity.z, 0.0);
    EXPECT_DOUBLE_EQ(identity.w, 1.0);
    const PitchYaw level = PitchYawFromQuaternion({});
    EXPECT_EQ(level.pitch, 0);
    EXPECT_EQ(level.yaw, 0);

    // Forward (0, 0, 1) turned to straight up: a quarter turn about -x.
    const double h = std::sqrt(0.5);
    EXPECT_EQ(PitchYawFromQuaternion({-h, 0.0, 0.0, h}).pitch, 512);

    // Orientations built from 16,384ths read back in 2,048ths (an eighth), the yaw as a full turn.
    struct Case {
        std::int32_t pitch, yaw;
    };
    for (const Case c : {Case{1024, 0}, Case{2048, 4096}, Case{1024, 8192}, Case{3000, 12288}}) {
        const PitchYaw back = PitchYawFromQuaternion(QuaternionFromPitchYaw(c.pitch, c.yaw));
        EXPECT_NEAR(back.pitch, c.pitch / 8, 1) << c.pitch << " " << c.yaw;
        EXPECT_NEAR(back.yaw, ((c.yaw % 16384) / 8) % 2048, 1) << c.pitch << " " << c.yaw;
    }
}

TEST(CameraOrientationTest, ProductsAreHamiltonProducts)
{
    const Quaterniond a = QuaternionFromAxisAngle({0.0, 1.0, 0.0}, 0.7);
    const Quaterniond b = QuaternionFromAxisAngle({1.0, 0.0, 0.0}, -0.3);
    Quaterniond ab;
    QuaternionProduct(ab, a, b);
    // a ⊗ b turns by b first: compare by turning a vector both ways.
    Vector3d once, viaB, viaBoth;
    RotateByQuaternion(once, {0.2, 0.5, 1.0}, ab);
    RotateByQuaternion(viaB, {0.2, 0.5, 1.0}, b);
    RotateByQuaternion(viaBoth, viaB, a);
    EXPECT_NEAR(once.x, viaBoth.x, 1e-12);
    EXPECT_NEAR(once.y, viaBoth.y, 1e-12);
    EXPECT_NEAR(once.z, viaBoth.z, 1e-12);
    Quaterniond inPlace = a;
    QuaternionMultiplyInPlace(inPlace, b);
    EXPECT_DOUBLE_EQ(inPlace.w, ab.w);
    EXPECT_DOUBLE_EQ(inPlace.y, ab.y);
}

TEST(CameraOrientationTest, DoubleLookAtMatchesAnIndependentLeftHandedLookAt)
{
    // An asymmetric eye and target: a swapped row or a sign slip in the translation shows.
    const Vector3d eye{1031.5, 2200.25, -3377.0};
    const Vector3d target{-250.0, 415.0, 4120.5};
    Matrix4 ours;
    LookAtMatrix(ours, eye, target, {0.0, 1.0, 0.0});
    const glm::dmat4 reference = glm::lookAtLH(glm::dvec3(eye.x, eye.y, eye.z), glm::dvec3(target.x, target.y, target.z),
                                               glm::dvec3(0.0, 1.0, 0.0));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(ours.m[i][j], reference[i][j], 2e-3 * (i == 3 ? 1.0 : 1e-3)) << i << " " << j;
    // The translation row is (-S·eye, -U·eye, -F·eye): the eye maps to the origin.
    Vector3 mapped{static_cast<float>(eye.x), static_cast<float>(eye.y), static_cast<float>(eye.z)};
    mapped.Transform(ours);
    EXPECT_NEAR(mapped.x, 0.0f, 1e-2f);
    EXPECT_NEAR(mapped.y, 0.0f, 1e-2f);
    EXPECT_NEAR(mapped.z, 0.0f, 1e-2f);
}

}  // namespace
}  // namespace kor::math
