/*
 * Runs a GameCamera on a fake clock in 20 ms frames, following a fake player, and checks its
 * framing, motion, key impulses, mode changes and shakes. A typical test sets something on the
 * camera, calls Frame, which moves the clock, passes the view size and updates, and then reads the
 * result. Turns, moves and splines show their effect on the frames after the call.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/GameCamera.h"
#include "game/forgeline5/camera/testing/CameraFakes.h"

namespace kor::game {
namespace {

using math::Vector3d;
using testing::FakeCameraClock;
using testing::FakeCameraTarget;

class GameCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        player->position = {10000.0f, 0.0f, 10000.0f};
        camera.SetFocusEntity(player, false);
    }
    PositionEntityController& Orbit()
    {
        // The cast is unchecked: call this only while the position controller is a
        // PositionEntityController, as in the follow tests here, and not after a move or a path
        // has started.
        return static_cast<PositionEntityController&>(*camera.GetPositionControllerHandle());
    }
    void Frame(std::int32_t height = 384, std::int32_t width = 512)
    {
        clock.now += 20;
        camera.SetViewSize(height, width);
        camera.Update(0.02f, nullptr, nullptr, height, width);
    }

    FakeCameraClock clock;
    std::shared_ptr<FakeCameraTarget> player = std::make_shared<FakeCameraTarget>();
    GameCamera camera{[this](std::int32_t, std::int32_t) -> std::shared_ptr<CameraTarget> { return player; }, clock};
};

TEST_F(GameCameraTest, ViewHeightChoosesZoomAndFieldOfView)
{
    // The range is spread over view heights 334 to 434: 334 gives 60 degrees and zoom 256, 434
    // gives 80 and 320, and 384, halfway, gives 70 and 288. Beyond 434 both hold, as 900 shows.
    camera.SetFieldOfViewRange(60.0f, 80.0f);
    struct Case {
        std::int32_t height;
        float fov;
        double distanceAtPitch128;
    };
    // Pitch 128 (2,048ths): zoom · (128 + 200) · 12 / 256.
    const Case cases[] = {{334, 60.0f, 256 * 328 * 12 / 256}, {384, 70.0f, 288 * 328 * 12 / 256},
                          {434, 80.0f, 320 * 328 * 12 / 256}, {900, 80.0f, 320 * 328 * 12 / 256}};
    Orbit().SetTargetOrientation(math::QuaternionFromPitchYaw(128 * 8, 0), 0);
    for (const Case& c : cases) {
        Frame(c.height, 800);
        EXPECT_FLOAT_EQ(camera.GetVerticalFieldOfView(), c.fov) << c.height;
        EXPECT_FLOAT_EQ(camera.GetFieldOfView(), c.fov * 0.017453292f * 0.5f);
        Vector3d offset;
        Orbit().GetOffset(offset);
        EXPECT_NEAR(offset.z, c.distanceAtPitch128, 1.0) << c.height;
    }
}

TEST_F(GameCameraTest, FollowDistanceGrowsWithPitch)
{
    struct Case {
        std::int32_t pitch;
        double distance;
    };
    for (const Case c : {Case{128, 3936.0}, Case{384, 7008.0}}) {
        // A hair past the pitch so that truncation lands on it.
        Orbit().SetTargetOrientation(math::QuaternionFromPitchYaw(c.pitch * 8 + 1, 0), 0);
        // Height 334 means zoom 256, which cancels the 256 in the distance formula: (128 + 200) ×
        // 12 = 3,936 and (384 + 200) × 12 = 7,008.
        Frame(334, 600);
        Vector3d offset;
        Orbit().GetOffset(offset);
        EXPECT_EQ(offset.z, c.distance) << c.pitch;
        EXPECT_EQ(offset.y, 400.0);
    }
}

TEST_F(GameCameraTest, WideViewsHoldTheHorizontalMaximumWithAnEvenWidth)
{
    camera.SetFieldOfViewRange(60.0f, 60.0f);
    camera.SetFieldOfViewLimits(50.0f, 70.0f, 40.0f, 100.0f);
    camera.SetViewSize(500, 2001);
    EXPECT_FLOAT_EQ(camera.GetHorizontalFieldOfView(), 100.0f);
    EXPECT_FLOAT_EQ(camera.GetVerticalFieldOfView(), 50.0f);
    // The width is cut in proportion to the angles: 500 × 100 / 50 = 1,000 of the 2,001 offered.
    EXPECT_EQ(camera.GetViewWidth(), 1000);
    EXPECT_EQ(camera.GetViewWidth() % 2, 0);
    // A tall view holds the horizontal minimum and shortens the view to an even height.
    camera.SetViewSize(1000, 500);
    EXPECT_FLOAT_EQ(camera.GetHorizontalFieldOfView(), 40.0f);
    EXPECT_FLOAT_EQ(camera.GetVerticalFieldOfView(), 70.0f);
    // 500 × 70 / 40 = 875, brought down to the even 874.
    EXPECT_EQ(camera.GetViewHeight(), 874);
    // Clearing the limits gives the plain derivation back.
    camera.SetFieldOfViewLimits(0.0f, 0.0f, 0.0f, 0.0f);
    camera.SetViewSize(500, 2001);
    EXPECT_EQ(camera.GetViewWidth(), 2001);
    EXPECT_FLOAT_EQ(camera.GetAspectRatio(), 2001.0f / 500.0f);
}

TEST_F(GameCameraTest, MoveToAndTurnToShares)
{
    Frame();
    Vector3d eye;
    ASSERT_TRUE(camera.GetEyePoint(eye));
    Vector3d look;
    ASSERT_TRUE(camera.GetLookAtPoint(look));
    camera.TurnTo(20000.0, 20000.0, 0.0, 0, 100, false, look);
    // MoveTo takes x, z and then height. The shares use different scales: the turn's 100 covers
    // the whole way in one frame, while the move's 50 covers 50 thousandths of what is left, 50 of
    // 1,000 and then 47.5 of 950.
    camera.MoveTo(eye.x + 1000.0, eye.z, eye.y, 0, 50, false, eye);
    EXPECT_EQ(camera.GetMode(), GameCamera::kMoveTo);
    Frame();
    Vector3d lookNow;
    camera.GetLookAtPoint(lookNow);
    EXPECT_DOUBLE_EQ(lookNow.x, 20000.0);
    Vector3d eyeNow;
    camera.GetEyePoint(eyeNow);
    EXPECT_NEAR(eyeNow.x - eye.x, 50.0, 1e-9);
    Frame();
    camera.GetEyePoint(eyeNow);
    EXPECT_NEAR(eyeNow.x - eye.x, 50.0 + 950.0 * 0.05, 1e-9);
}

// A move alone while the camera looks at the followed player keeps looking where it looked: the
// turn starts from the current look-at point, never from the world's origin.
TEST_F(GameCameraTest, AMoveWithoutATurnKeepsTheLookAtOfTheFollowedEntity)
{
    Frame();
    Frame();
    Vector3d eye;
    ASSERT_TRUE(camera.GetEyePoint(eye));
    Vector3d look;
    ASSERT_TRUE(camera.GetLookAtPoint(look));
    // Guards the test itself: a look-at near the player's 10,000 can be told from one that starts
    // at the origin.
    ASSERT_GT(look.x, 5000.0);
    camera.MoveTo(eye.x + 1000.0, eye.z, eye.y + 400.0, 4, 10, false, eye);
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        Vector3d now;
        ASSERT_TRUE(camera.GetLookAtPoint(now));
        EXPECT_NEAR(now.x, look.x, 1.0) << frame;
        EXPECT_NEAR(now.z, look.z, 1.0) << frame;
        EXPECT_GT(now.y, look.y - 1000.0) << frame;
    }
}

TEST_F(GameCameraTest, HeldYawKeyKeepsTheImpulseGrowing)
{
    Frame();
    // The reset marks the yaw key as seen until the next frame.
    camera.ResetRotationImpulses();
    camera.YawLeft();
    EXPECT_EQ(camera.GetYawImpulse(), 0.0);
    Frame();
    // A held key closes half the gap to 24 each frame: 0 to 12, then 12 + 6, 18 + 3 and 21 + 1.5.
    const double expected[] = {12.0, 18.0, 21.0, 22.5};
    for (double value : expected) {
        camera.YawLeft();
        EXPECT_DOUBLE_EQ(camera.GetYawImpulse(), value);
        Frame();
    }
    // Released: the impulse halves each frame and stops below 1.
    for (int i = 0; i < 6; ++i)
        Frame();
    // From 22.5 the frames give 11.25, 5.63, 2.81, 1.41 and then 0.70, which is below 1 and
    // becomes 0, so six frames are enough.
    EXPECT_EQ(camera.GetYawImpulse(), 0.0);
    // Keys are ignored while the server has control.
    camera.SetClientControl(false);
    camera.YawLeft();
    EXPECT_EQ(camera.GetYawImpulse(), 0.0);
}

TEST_F(GameCameraTest, YawImpulseTurnsTheOrbit)
{
    Frame();
    const std::int32_t before = math::PitchYawFromQuaternion(Orbit().GetTargetOrientation()).yaw;
    camera.YawLeft();
    Frame();
    const std::int32_t after = math::PitchYawFromQuaternion(Orbit().GetTargetOrientation()).yaw;
    // 12 / 600 radians is about 6.5 units of 2,048.
    EXPECT_NEAR(((after - before) % 2048 + 2048) % 2048, 6, 1);
}

TEST_F(GameCameraTest, BlendedRefocusReturnsToFollowAfterTheBlend)
{
    Frame();
    camera.RefocusWithBlend(player, clock.now);
    EXPECT_EQ(camera.GetMode(), GameCamera::kFollowBlend);
    // Frame adds 20 ms itself, so the first frame falls 1,980 ms after the refocus, still
    // blending, and the second at 2,000 ms, where following resumes.
    clock.now += 1980 - 20;
    Frame();
    EXPECT_EQ(camera.GetMode(), GameCamera::kFollowBlend);
    Frame();
    EXPECT_EQ(camera.GetMode(), GameCamera::kFollow);
}

TEST_F(GameCameraTest, SplinePairPlaysAndReportsItsEnd)
{
    KeyframeSpline spline;
    spline.Path() = math::BezierPath(math::Vector3d{0, 500, 0}, math::Vector3d{100, 500, 0},
                                     math::Vector3d{900, 500, 0}, math::Vector3d{1000, 500, 0}, 0.0, 0.0);
    // Speed 0.5 at both ends moves the parameter half a segment a frame: 0.5 after the first, 1
    // after the second, where the path ends.
    camera.SetSplines(spline, 0.5, 0.5, spline, 0.5, 0.5);
    EXPECT_EQ(camera.GetMode(), GameCamera::kPath);
    Frame();
    EXPECT_FALSE(camera.TakePathFinished());
    Frame();
    EXPECT_TRUE(camera.TakePathFinished());
    EXPECT_FALSE(camera.TakePathFinished());
}

TEST_F(GameCameraTest, PitchShakeKeepsTheViewWithinThePitchRange)
{
    math::CrtRandom random;
    random.Seed(3);
    // Amplitude and noise 0: the shake's angle is 0, yet a level view is pushed down to the
    // smallest pitch the orbit allows.
    CameraShake shake(4, 0.0f, 0.0f, 0.0f, 0.0f, random);
    shake.Update(0.02f);
    math::Matrix4 view;
    shake.Apply(view);
    math::Vector3 forward{0.0f, 0.0f, 1.0f};
    forward.Transform(view);
    // 0.3926991 is pi / 8, or 22.5 degrees: 128 of 2,048 units, the same pitch as in the zoom
    // test.
    EXPECT_NEAR(std::fabs(std::asin(forward.y)), 0.3926991, 1e-5);
    // Channels 0..2 move the translation; other ids leave the matrix alone.
    CameraShake lift(1, 0.0f, 0.0f, 0.0f, 0.0f, random);
    lift.Update(0.02f);
    math::Matrix4 moved;
    lift.Apply(moved);
    EXPECT_FLOAT_EQ(moved.m[3][1], lift.GetValue());
    // Its parameters are not all zero, so the unchanged matrix comes from the id 9 and not from an
    // empty shake.
    CameraShake other(9, 5.0f, 1.0f, 1.0f, 0.0f, random);
    other.Update(0.02f);
    math::Matrix4 same;
    other.Apply(same);
    EXPECT_TRUE(same.Equals(math::Matrix4{}));
}

TEST_F(GameCameraTest, ShakesAddNoiseFromTheSeededGenerator)
{
    camera.Random().Seed(7);
    camera.AddShake(1, 0, 0, 0, 10);
    Frame();
    auto shake = std::dynamic_pointer_cast<CameraShake>(camera.FindEffect(1));
    ASSERT_TRUE(shake);
    math::CrtRandom reference;
    reference.Seed(7);
    // The shake must have used the generator's first draw after seeding; another draw before it
    // would shift the sequence. Noise 10 spreads r over 21 units, from -10 to 11.
    const float r = static_cast<float>(reference.Next());
    EXPECT_FLOAT_EQ(shake->GetValue(), 21.0f * (r / 32767.0f) - 10.0f);
    camera.ClearEffects();
    EXPECT_FALSE(camera.FindEffect(1));
}

}  // namespace
}  // namespace kor::game
