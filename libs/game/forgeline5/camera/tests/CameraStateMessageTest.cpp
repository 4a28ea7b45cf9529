/*
 * Feeds camera state messages to a ScriptedCamera and checks through its getters what changed. A
 * test builds the bytes with CameraStateBuilder or spells them out, and the fixture's Decode wraps
 * them in a reader. The camera keeps its state between messages, so a later one is checked against
 * what an earlier one left, and a message that fails must leave the checked state alone. The last
 * test applies two effects straight to matrices.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/ScriptedCamera.h"
#include "game/forgeline5/camera/testing/CameraFakes.h"
#include "game/forgeline5/camera/testing/CameraMessageBuilder.h"

namespace kor::game {
namespace {

using math::Vector3d;
using testing::CameraStateBuilder;
using testing::FakeCameraClock;
using testing::FakeCameraTarget;

class CameraStateMessageTest : public ::testing::Test {
protected:
    bool Decode(const std::vector<std::uint8_t>& bytes)
    {
        io::ByteReader reader(bytes);
        return camera.DecodeState(reader);
    }

    FakeCameraClock clock;
    std::shared_ptr<FakeCameraTarget> entity = std::make_shared<FakeCameraTarget>();
    // The camera takes the clock and a resolver that reads entity through this, so both members
    // stand before it: members are built in declaration order and destroyed in reverse. The
    // resolver ignores its two ids, so the ids written into messages do not matter here.
    ScriptedCamera camera{[this](std::int32_t, std::int32_t) -> std::shared_ptr<CameraTarget> { return entity; },
                          clock};
};

TEST_F(CameraStateMessageTest, HeaderSetsClientControlAlone)
{
    // A fresh camera reports look-at mode 1, so moving to mode 0 first makes an unwanted reset by
    // the header visible.
    camera.SetLookAtMode(0, true);
    const auto lookAt = camera.GetLookAtControllerHandle();
    ASSERT_TRUE(Decode({0x00}));
    EXPECT_FALSE(camera.HasClientControl());
    ASSERT_TRUE(Decode({0x01}));
    EXPECT_TRUE(camera.HasClientControl());
    EXPECT_EQ(camera.GetLookAtMode(), 0);
    EXPECT_EQ(camera.GetLookAtControllerHandle(), lookAt);
    EXPECT_EQ(camera.GetNearClip(), 460.0);
}

TEST_F(CameraStateMessageTest, UnchangedLookAtModeKeepsTheControllersData)
{
    io::ByteWriter data = io::ByteWriter::Growable(16);
    testing::WritePoint(data, {10.0, 20.0, 30.0});
    ASSERT_TRUE(Decode(CameraStateBuilder().LookAtMode(0).LookAtData(testing::BytesOf(data)).Build()));
    const auto first = camera.GetLookAtControllerHandle();
    ASSERT_TRUE(first);
    // Same mode, no data: the camera must keep the controller object itself, so the y of 20 from
    // the first message is still there.
    ASSERT_TRUE(Decode(CameraStateBuilder().LookAtMode(0).Build()));
    EXPECT_EQ(camera.GetLookAtControllerHandle(), first);
    Vector3d target;
    first->GetTargetPoint(target);
    EXPECT_DOUBLE_EQ(target.y, 20.0);
}

TEST_F(CameraStateMessageTest, SettingsBlock)
{
    ASSERT_TRUE(Decode(CameraStateBuilder()
                           .ClientControl(true)
                           .Clip(100.0f, 5000.0f)
                           .FieldOfView(1.2f, 0.9f)
                           .ViewByte(3)
                           .Reserved()
                           .GroundFlags(false, true)
                           .MovementKind(2)
                           .PositionSmoothing(0.25f)
                           .Build()));
    // 460 acts as a floor: the 100 just sent reads back as 460, while the 900 sent below comes
    // through unchanged.
    EXPECT_EQ(camera.GetNearClip(), 460.0);
    EXPECT_EQ(camera.GetViewByte(), 3);
    EXPECT_EQ(camera.GetMovementKind(), 2);
    camera.SetPositionMode(0, true);
    EXPECT_FLOAT_EQ(camera.GetFieldOfView(), 0.9f);
    ASSERT_TRUE(Decode(CameraStateBuilder().Clip(900.0f, 5000.0f).Build()));
    EXPECT_EQ(camera.GetNearClip(), 900.0);
}

TEST_F(CameraStateMessageTest, EffectsAreAddedUpdatedAndRemovedById)
{
    ASSERT_TRUE(Decode(CameraStateBuilder().AddOscillation(5, 1, 40.0f, 2.0f).AddTilt(2, 0.25f).Build()));
    auto oscillation = std::dynamic_pointer_cast<CameraOscillation>(camera.FindEffect(5));
    ASSERT_TRUE(oscillation);
    camera.Update(0.5f, nullptr, nullptr, 0, 0);
    // Phase is elapsed time times speed: 0.5 s × 2 = 1.
    EXPECT_FLOAT_EQ(oscillation->GetPhase(), 1.0f);
    // An operation on id 5 replaces the parameters (whatever kind byte it names) and restarts the phase.
    const std::vector<std::uint8_t> fields = {2, 0x42, 0x20, 0, 0, 0x40, 0x80, 0, 0};  // channel 2, 40, 4
    ASSERT_TRUE(Decode(CameraStateBuilder().UpdateEffect(5, 0, fields).Build()));
    // The update works on the existing object, so a pointer taken before it stays valid and shows
    // the new channel and the phase of 0.
    EXPECT_EQ(camera.FindEffect(5), oscillation);
    EXPECT_EQ(oscillation->GetPhase(), 0.0f);
    EXPECT_EQ(oscillation->GetChannel(), 2);
    // A new effect of another kind reads only its kind byte.
    ASSERT_TRUE(Decode(CameraStateBuilder().UpdateEffect(9, 7, {}).RemoveEffect(2).RemoveEffect(99).Build()));
    // Kind 7 creates nothing, yet the message goes on: effect 2 is still removed, and removing the
    // absent id 99 is no error. Only effect 5 is left.
    EXPECT_FALSE(camera.FindEffect(9));
    EXPECT_FALSE(camera.FindEffect(2));
    EXPECT_EQ(camera.Effects().Size(), 1u);
}

TEST_F(CameraStateMessageTest, ControllerDataDecodesWithTheResolver)
{
    io::ByteWriter look = io::ByteWriter::Growable(32);
    testing::WriteLookAtEntity(look, 0, 5, {0.0, 400.0, 0.0}, false);
    io::ByteWriter orbit = io::ByteWriter::Growable(64);
    testing::WriteOrbit(orbit, 0, 5, {0.0, 400.0, -3000.0}, math::QuaternionFromPitchYaw(2048, 0), false, 200, 0);
    ASSERT_TRUE(Decode(CameraStateBuilder()
                           .LookAtMode(1)
                           .PositionMode(1)
                           .LookAtData(testing::BytesOf(look))
                           .PositionData(testing::BytesOf(orbit))
                           .Build()));
    EXPECT_EQ(camera.GetLookAtControllerHandle()->GetEntity(), entity);
    EXPECT_EQ(camera.GetPositionControllerHandle()->GetEntity(), entity);
    EXPECT_TRUE(camera.IsReady());
}

// Every truncation of a valid message fails and leaves the camera as it was.
TEST_F(CameraStateMessageTest, EveryTruncationFailsCleanly)
{
    io::ByteWriter orbit = io::ByteWriter::Growable(64);
    testing::WriteOrbit(orbit, 0, 5, {0.0, 400.0, -3000.0}, {}, false, 200, 100);
    io::ByteWriter path = io::ByteWriter::Growable(128);
    testing::WritePath(path, {{{{{0, 0, 0}, {10, 0, 0}, 0.0f}, {{100, 0, 0}, {110, 0, 0}, 0.0f}}, 0.0f, 0.5f, 0.5f, 0}}, 3);
    // The values differ from what the camera holds before: look-at mode 6 against 1, near clip 700
    // against 460, movement kind 0 against 1. A decoder that applied fields while reading would be
    // caught by the first cut after such a field.
    const std::vector<std::uint8_t> message = CameraStateBuilder()
                                                  .ClientControl(true)
                                                  .LookAtMode(6)
                                                  .PositionMode(1)
                                                  .LookAtMaximumSpeed({1, 2, 3})
                                                  .PositionAcceleration({4, 5, 6})
                                                  .Clip(700.0f, 9000.0f)
                                                  .AddOscillation(4, 3, 0.1f, 6.0f)
                                                  .SpeedReference(300, 1.5f)
                                                  .MovementKind(0)
                                                  .Springs({1, 1, 1}, {2, 2, 2}, 0.5f, 3.0f)
                                                  .LookAtSmoothing(0.2f)
                                                  .LookAtData(testing::BytesOf(path))
                                                  .PositionData(testing::BytesOf(orbit))
                                                  .Build();
    camera.SetClientControl(false);
    // Sizes run from 0 to one byte short of the whole, on one camera, so a change leaked by one
    // prefix also fails the checks of the next.
    for (std::size_t size = 0; size < message.size(); ++size) {
        io::ByteReader reader(message.data(), size);
        EXPECT_FALSE(camera.DecodeState(reader)) << size;
        EXPECT_TRUE(reader.HasFailed());
        EXPECT_FALSE(camera.HasClientControl()) << size;
        EXPECT_EQ(camera.GetLookAtMode(), 1) << size;
        EXPECT_FALSE(camera.GetLookAtControllerHandle()) << size;
        EXPECT_TRUE(camera.Effects().IsEmpty()) << size;
        EXPECT_EQ(camera.GetNearClip(), 460.0) << size;
        EXPECT_EQ(camera.GetMovementKind(), 1) << size;
    }
    // The whole message is the control: it decodes on the same camera, so the failures above came
    // from the length alone.
    ASSERT_TRUE(Decode(message));
    EXPECT_EQ(camera.GetLookAtMode(), 6);
    EXPECT_TRUE(camera.IsReady());
    EXPECT_EQ(camera.GetNearClip(), 700.0);
    EXPECT_EQ(camera.GetMovementKind(), 0);
}

TEST_F(CameraStateMessageTest, SplineKeyCountBelowTwoFailsTheMessage)
{
    // A path whose spline claims 0 keys, then enough bytes that a wrapped loop would read on.
    std::vector<std::uint8_t> data = {1, 0x00};
    data.resize(data.size() + 400, 0x41);
    // Setting mode 0 first gives the failed message a state to preserve that differs from both the
    // mode it asks for, 6, and the starting mode, 1.
    camera.SetLookAtMode(0, true);
    const auto before = camera.GetLookAtControllerHandle();
    EXPECT_FALSE(Decode(CameraStateBuilder().LookAtMode(6).LookAtData(data).Build()));
    EXPECT_EQ(camera.GetLookAtControllerHandle(), before);
    EXPECT_EQ(camera.GetLookAtMode(), 0);
}

TEST_F(CameraStateMessageTest, OscillationAndTiltApplyToTheViewMatrix)
{
    CameraOscillation shift(1, 1, 10.0f, 3.14159265f);
    shift.Update(0.5f);  // phase pi/2: the full amplitude
    math::Matrix4 view;
    shift.Apply(view);
    // Channel 1 is the y translation, held in row 3. It starts at 0 in the default matrix, so the
    // result is the amplitude of 10 alone.
    EXPECT_NEAR(view.m[3][1], 10.0f, 1e-5f);
    CameraZTilt tilt(2, 3.14159265f / 2.0f);
    math::Matrix4 turned;
    tilt.Apply(turned);
    math::Vector3 x{1.0f, 0.0f, 0.0f};
    x.Transform(turned);
    // A quarter turn about z carries the x axis onto the y axis; the absolute value leaves the
    // direction of the turn open.
    EXPECT_NEAR(std::fabs(x.y), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace kor::game
