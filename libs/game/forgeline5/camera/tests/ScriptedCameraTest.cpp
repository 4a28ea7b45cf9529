/*
 * Steps a ScriptedCamera by hand and checks how its look-at and position controllers reach their
 * targets. A test picks the controller modes, writes targets straight into the controllers, then
 * calls Update with a fixed 0.02 step and reads back the current values. Time for blends comes
 * from the fake clock instead, so those tests advance clock.now before each Update. Mode, clip
 * distance and orbit tests mostly query the camera directly, watching what it keeps, caches or
 * drops.
 */
#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/ScriptedCamera.h"
#include "game/forgeline5/camera/testing/CameraFakes.h"

namespace kor::game {
namespace {

using math::Quaterniond;
using math::Vector3d;
using testing::FakeCameraClock;
using testing::FakeCameraTarget;
using testing::FlatGround;

class ScriptedCameraTest : public ::testing::Test {
protected:
    // Both sides as point controllers, the look-at on (0, 0, 0) and the eye on start.
    void UsePoints(const Vector3d& eye)
    {
        // Both modes are forced first, since Look() and Eye() cast to the point controllers that
        // mode 0 supplies.
        camera.SetLookAtMode(0, true);
        camera.SetPositionMode(0, true);
        Look().SetScriptTarget(0, {});
        Eye().SetScriptTarget(0, eye);
    }
    // The cast is unchecked and valid only while the look-at controller is a point controller. The
    // handle is fetched on each call, so a controller replaced by a mode change is picked up.
    LookAtPointController& Look() { return static_cast<LookAtPointController&>(*camera.GetLookAtControllerHandle()); }
    PositionPointController& Eye()
    {
        return static_cast<PositionPointController&>(*camera.GetPositionControllerHandle());
    }

    FakeCameraClock clock;
    std::shared_ptr<FakeCameraTarget> entity = std::make_shared<FakeCameraTarget>();
    // Ignores type and index: any lookup yields the same entity.
    ScriptedCamera camera{[this](std::int32_t, std::int32_t) -> std::shared_ptr<CameraTarget> { return entity; },
                          clock};
};

TEST_F(ScriptedCameraTest, WorldLawSnapsFarTargetsAndSlowNearOnes)
{
    UsePoints({0.0, 0.0, 1000.0});
    camera.SetMovementKind(0);
    camera.SetPositionSpeeds({200.0, 200.0, 200.0}, {100.0, 100.0, 100.0});
    // At 200 units a second one 0.02 step would cover 4 units, so arriving 6,000 away in a single
    // update can only be a snap.
    Eye().Target() = {6000.0, 0.0, 1000.0};
    camera.Update(0.02f, nullptr, nullptr, 0, 0);
    EXPECT_DOUBLE_EQ(Eye().Current().x, 6000.0);

    // 5 units away: reached once the damped velocity is below 10 units a second.
    Eye().Target() = {6005.0, 0.0, 1000.0};
    Eye().Velocity() = {30.0, 0.0, 0.0};
    int frames = 0;
    // The exact comparison works because arrival puts the eye on the target itself; the limit of
    // 100 ends the loop if that never happens.
    while (Eye().Current().x != 6005.0 && frames < 100) {
        camera.Update(0.02f, nullptr, nullptr, 0, 0);
        ++frames;
    }
    // More than one frame rules out a snap, and fewer than 100 shows the loop ended by arrival.
    EXPECT_GT(frames, 1);
    EXPECT_LT(frames, 100);
    EXPECT_EQ(Eye().Velocity().Length(), 0.0);
}

TEST_F(ScriptedCameraTest, InfiniteLookAtAccelerationJumpsInOneFrame)
{
    UsePoints({0.0, 0.0, 1000.0});
    // No look-at speeds are set in this test, so the jump comes from the controller's defaults.
    Look().SetScriptTarget(0, {2500.0, 0.0, 0.0});
    camera.Update(0.02f, nullptr, nullptr, 0, 0);
    EXPECT_DOUBLE_EQ(Look().Current().x, 2500.0);
}

TEST_F(ScriptedCameraTest, ModeChangesFollowForceAndControl)
{
    camera.SetLookAtMode(0, true);
    camera.SetPositionMode(0, true);
    const auto lookAt = camera.GetLookAtControllerHandle();
    const auto position = camera.GetPositionControllerHandle();
    camera.SetClientControl(false);
    // Neither forced nor under client control, so both requests are ignored and the same
    // controller objects stay in place.
    camera.SetLookAtMode(1, false);
    camera.SetPositionMode(1, false);
    EXPECT_EQ(camera.GetLookAtMode(), 0);
    EXPECT_EQ(camera.GetLookAtControllerHandle(), lookAt);
    EXPECT_EQ(camera.GetPositionControllerHandle(), position);

    // A forced look-at mode without a controller of its own is still recorded, while the old
    // controller stays. The position side differs: mode 5 below is rejected outright and the mode
    // remains 0.
    camera.SetLookAtMode(7, true);
    EXPECT_EQ(camera.GetLookAtMode(), 7);
    EXPECT_EQ(camera.GetLookAtControllerHandle(), lookAt);
    camera.SetPositionMode(5, true);
    EXPECT_EQ(camera.GetPositionMode(), 0);
    EXPECT_EQ(camera.GetPositionControllerHandle(), position);
}

TEST_F(ScriptedCameraTest, ClipDistances)
{
    // Zero selects the default near distance of 460 rather than a plane at the eye.
    camera.SetNearClip(0.0);
    EXPECT_EQ(camera.GetNearClip(), 460.0);
    camera.SetNearClip(50.0);
    EXPECT_EQ(camera.GetNearClip(), 50.0);
    EXPECT_EQ(camera.GetFarClip(nullptr), 49152.0);
    // No longer stale: options do not change the cached value until invalidated.
    CameraDrawDistances options;
    options.distances[4] = 20000;
    // Selector 7 is past the last entry used here and falls back to entry 4: 20000 + 1024 = 21024.
    options.selector = 7;
    EXPECT_EQ(camera.GetFarClip(&options), 49152.0);
    camera.InvalidateFarClip();
    EXPECT_EQ(camera.GetFarClip(&options), 21024.0);
}

TEST_F(ScriptedCameraTest, BlendShowsTheCubicShareOfTheWay)
{
    UsePoints({0.0, 0.0, 1000.0});
    camera.Update(0.02f, nullptr, nullptr, 0, 0);
    // Added only so that the empty check after BeginBlend shows that starting a blend clears the
    // effects.
    camera.Effects().GetOrAdd(3) = std::make_shared<CameraZTilt>(3, 0.5f);
    // Takes the eye origin, the look-at origin and the start time; the controllers' own points are
    // the destination.
    camera.BeginBlend({0.0, 0.0, 5000.0}, {-800.0, 0.0, 0.0}, clock.now);
    EXPECT_TRUE(camera.Effects().IsEmpty());
    // Half of the 2,000 blend time. The look-at reaches -800 + 700 = -100 and the eye 5000 - 3500
    // = 1500.
    clock.now += 1000;
    camera.Update(0.02f, nullptr, nullptr, 0, 0);
    // 1 - 0.5³ = 87.5 % of the way from the origin to the destination.
    EXPECT_NEAR(Look().Current().x, -800.0 + 800.0 * 0.875, 1e-9);
    EXPECT_NEAR(Eye().Current().z, 5000.0 - 4000.0 * 0.875, 1e-9);
    EXPECT_TRUE(camera.IsBlending());
    // The full 2,000 has now passed, which ends the blend exactly on the destination.
    clock.now += 1000;
    camera.Update(0.02f, nullptr, nullptr, 0, 0);
    EXPECT_FALSE(camera.IsBlending());
    EXPECT_DOUBLE_EQ(Look().Current().x, 0.0);
}

TEST_F(ScriptedCameraTest, OrientationLookAtSkipsTheArcAndBuildsTheViewFromItsTurn)
{
    camera.SetLookAtMode(3, true);
    camera.SetPositionMode(0, true);
    Eye().SetScriptTarget(0, {100.0, 200.0, 300.0});
    auto& look = static_cast<LookAtOrientationController&>(*camera.GetLookAtControllerHandle());
    look.SetDirection({0.0f, 0.0f, 1.0f});
    math::Matrix4 view;
    ASSERT_TRUE(camera.GetViewMatrix(view));
    // Looking along +z from the eye: the eye maps to the origin.
    math::Vector3 eye{100.0f, 200.0f, 300.0f};
    eye.Transform(view);
    EXPECT_NEAR(eye.x, 0.0f, 1e-3f);
    EXPECT_NEAR(eye.z, 0.0f, 1e-3f);
    // The laws get the identity, not the arc between the look-at and eye vectors: the local law
    // with only x free moves the eye along world x alone.
    camera.SetMovementKind(1);
    // Zero speeds on y and z freeze those axes, so any sideways motion would have to come from a
    // rotated frame.
    camera.SetPositionSpeeds({1e6, 0.0, 0.0}, {1e6, 0.0, 0.0});
    Eye().Target() = {1100.0, 200.0, 300.0};
    // The anchor lies well off the z axis, so an arc taken from it would turn the x motion partly
    // into y and be caught below.
    look.SetAnchor({5000.0, -3000.0, 100.0});
    camera.Update(0.02f, nullptr, nullptr, 0, 0);
    EXPECT_GT(Eye().Current().x, 100.0);
    EXPECT_DOUBLE_EQ(Eye().Current().y, 200.0);
}

TEST_F(ScriptedCameraTest, PointEyeStaysAboveGroundWhenAsked)
{
    UsePoints({0.0, 0.0, 1000.0});
    FlatGround ground;
    ground.height = 300;
    // 500 is above the ground at 300 but within the 512 clearance, so the flag must still lift the
    // target to 300 + 512 = 812.
    Eye().Target() = {0.0, 500.0, 1000.0};
    camera.Update(0.02f, &ground, nullptr, 0, 0);
    EXPECT_DOUBLE_EQ(Eye().Target().y, 500.0);  // the flag is off
    Eye().SetStayAboveGround(true);
    camera.Update(0.02f, &ground, nullptr, 0, 0);
    EXPECT_DOUBLE_EQ(Eye().Target().y, 812.0);
}

TEST_F(ScriptedCameraTest, PositionEntityFollowsAndReportsRequestedAngles)
{
    camera.SetLookAtMode(0, true);
    Look().SetScriptTarget(0, {});
    entity->position = {3000.0f, 0.0f, 3000.0f};
    // Switches the position side to mode 1 by itself. Angles go in at eight times the reported
    // units: 2048 / 8 = 256 pitch and 4096 / 8 = 512 yaw.
    camera.SetPositionEntity(entity, {0.0, 0.0, -1000.0}, 2048, 4096, false, 200, 0);
    EXPECT_EQ(camera.GetPositionMode(), 1);
    camera.Update(0.02f, nullptr, nullptr, 0, 0);
    Quaterniond orientation;
    std::int32_t pitch = 0, yaw = 0;
    ASSERT_TRUE(camera.GetOrbitAngles(orientation, pitch, yaw));
    // The request is reported while the orbit is within 2 units (2,048ths) of it.
    EXPECT_EQ(pitch, 256);
    EXPECT_EQ(yaw, 512);
    // A turn elsewhere drops it.
    camera.SetOrbitOrientation(math::QuaternionFromPitchYaw(2048, 0), 300, 0);
    ASSERT_TRUE(camera.GetOrbitAngles(orientation, pitch, yaw));
    EXPECT_EQ(pitch, 256);
    EXPECT_EQ(yaw, 0);
    EXPECT_TRUE(camera.IsPitchClamped());
    Vector3d eye;
    ASSERT_TRUE(camera.GetEyePoint(eye));
    // Turning the orbit changes only the direction: the eye keeps the offset's length of 1,000
    // from the entity.
    EXPECT_NEAR((eye - Vector3d{3000.0, 0.0, 3000.0}).Length(), 1000.0, 1e-6);
}

}  // namespace
}  // namespace kor::game
