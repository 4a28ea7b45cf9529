#include <cmath>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/camera/ScriptedCamera.h"
#include "game/forgeline5/camera/testing/CameraFakes.h"
#include "game/forgeline5/camera/testing/CameraMessageBuilder.h"

// A server-driven sequence at 50 frames a second on a fake clock, checked against an expectation
// worked out here in doubles with the header-only maths package: an orbit on a walking entity with
// an oscillation, then a two-spline path pair with a 2 s wait under the parameter law, then the
// effect removed.
namespace kor::game {
namespace {

using testing::CameraStateBuilder;
using testing::FakeCameraClock;
using testing::FakeCameraTarget;
using testing::PathSpline;
using testing::SplineKey;

constexpr double kTolerance = 1e-3;
constexpr float kFrame = 0.02f;

// Straight keys: each control a third of the way to the next key, so the curve is linear in its
// parameter and a path point is start + parameter × (end - start).
std::vector<SplineKey> Line(const glm::dvec3& from, const glm::dvec3& to)
{
    const glm::dvec3 third = (to - from) / 3.0;
    return {{{from.x, from.y, from.z}, {from.x + third.x, from.y + third.y, from.z + third.z}, 0.0f},
            {{to.x, to.y, to.z}, {to.x + third.x, to.y + third.y, to.z + third.z}, 0.0f}};
}

std::vector<std::uint8_t> PathBytes(const glm::dvec3 (&points)[4], float speed)
{
    io::ByteWriter out = io::ByteWriter::Growable(256);
    testing::WritePath(out,
                       {PathSpline{Line(points[0], points[1]), 0.0f, speed, speed, 0.0f},
                        PathSpline{Line(points[2], points[3]), 2.0f, speed, speed, 0.0f}},
                       3);
    return testing::BytesOf(out);
}

// The reference view: a left-handed look-at with +y up, then the oscillation on the y translation.
glm::dmat4 ReferenceView(const glm::dvec3& eye, const glm::dvec3& target, double oscillation)
{
    glm::dmat4 view = glm::lookAtLH(eye, target, glm::dvec3(0.0, 1.0, 0.0));
    view[3][1] += oscillation;
    return view;
}

class CameraScenarioTest : public ::testing::Test {
protected:
    void Send(const std::vector<std::uint8_t>& message)
    {
        io::ByteReader reader(message);
        ASSERT_TRUE(camera.DecodeState(reader));
    }

    void Frame()
    {
        clock.now += 20;
        camera.Update(kFrame, nullptr, nullptr, 384, 1024);
        std::vector<std::int32_t> taken;
        camera.TakePathEvents(taken);
        events.insert(events.end(), taken.begin(), taken.end());
    }

    void ExpectFrame(const glm::dvec3& eye, const glm::dvec3& look, double oscillation, int frame)
    {
        SCOPED_TRACE(frame);
        math::Vector3d ourEye;
        math::Vector3d ourLook;
        ASSERT_TRUE(camera.GetEyePoint(ourEye));
        ASSERT_TRUE(camera.GetLookAtPoint(ourLook));
        EXPECT_NEAR(ourEye.x, eye.x, kTolerance);
        EXPECT_NEAR(ourEye.y, eye.y, kTolerance);
        EXPECT_NEAR(ourEye.z, eye.z, kTolerance);
        EXPECT_NEAR(ourLook.x, look.x, kTolerance);
        EXPECT_NEAR(ourLook.y, look.y, kTolerance);
        EXPECT_NEAR(ourLook.z, look.z, kTolerance);
        math::Matrix4 view;
        ASSERT_TRUE(camera.GetViewMatrix(view));
        const glm::dmat4 reference = ReferenceView(eye, look, oscillation);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                // Rotation parts are unit-sized; the translation row is in world units (floats).
                EXPECT_NEAR(view.m[i][j], reference[i][j], i == 3 ? 2e-3 * std::fabs(reference[i][j]) + 1e-2 : 1e-5)
                    << i << " " << j;
    }

    FakeCameraClock clock;
    std::shared_ptr<FakeCameraTarget> entity = std::make_shared<FakeCameraTarget>();
    ScriptedCamera camera{[this](std::int32_t, std::int32_t) -> std::shared_ptr<CameraTarget> { return entity; },
                          clock};
    std::vector<std::int32_t> events;
};

TEST_F(CameraScenarioTest, OrbitThenPathThenPlainView)
{
    entity->position = {12800.0f, 100.0f, 6400.0f};
    // The orbit: a quarter turn of yaw and 30 degrees of pitch, worked out with the maths package.
    const glm::dquat orbit = glm::angleAxis(glm::radians(90.0), glm::dvec3(0, 1, 0)) *
                             glm::angleAxis(glm::radians(-30.0), glm::dvec3(1, 0, 0));
    const glm::dvec3 offset(0.0, 0.0, -3000.0);
    const glm::dvec3 lookOffset(0.0, 400.0, 0.0);
    io::ByteWriter look = io::ByteWriter::Growable(32);
    testing::WriteLookAtEntity(look, 0, 1, {lookOffset.x, lookOffset.y, lookOffset.z}, false);
    io::ByteWriter position = io::ByteWriter::Growable(64);
    testing::WriteOrbit(position, 0, 1, {offset.x, offset.y, offset.z}, {orbit.x, orbit.y, orbit.z, orbit.w}, false,
                        200, 0);
    Send(CameraStateBuilder()
             .ClientControl(true)
             .LookAtMode(1)
             .PositionMode(1)
             .AddOscillation(3, 1, 25.0f, 3.0f)
             .LookAtData(testing::BytesOf(look))
             .PositionData(testing::BytesOf(position))
             .Build());
    ASSERT_TRUE(camera.HasClientControl());

    // The orbit's reported angles: forward (0, 0, 1) turned by the orbit looks 30 degrees up along +x.
    math::Quaterniond reported;
    std::int32_t pitch = 0, yaw = 0;
    ASSERT_TRUE(camera.GetOrbitAngles(reported, pitch, yaw));
    const glm::dvec3 forward = orbit * glm::dvec3(0, 0, 1);
    const double expectedPitch = std::asin(forward.y) / (2.0 * glm::pi<double>()) * 2048.0;
    const double expectedYaw = std::atan2(forward.x, forward.z) / (2.0 * glm::pi<double>()) * 2048.0;
    EXPECT_NEAR(pitch, expectedPitch, 1.0);
    EXPECT_NEAR(yaw, expectedYaw, 1.0);

    // The smoothed orbit starts level and closes 5 % of the way each frame (0.05 × sqrt(50 × 0.02)).
    glm::dquat smoothed(1.0, 0.0, 0.0, 0.0);
    double phase = 0.0;
    for (int frame = 0; frame < 60; ++frame) {
        entity->position.x += 6.0f;  // the entity walks along +x
        Frame();
        smoothed = glm::normalize(smoothed * 0.95 + orbit * 0.05);
        phase += 0.02 * 3.0;
        const glm::dvec3 anchor(entity->position.x, entity->position.y, entity->position.z);
        ExpectFrame(anchor + smoothed * offset, anchor + lookOffset, std::sin(phase) * 25.0, frame);
    }

    // The path pair: the eye and the look-at along two straight splines each, a quarter segment a
    // tick (law 3, speeds 0.25), the second spline after a 2 s wait of which the changing call
    // spends only what it has left.
    const glm::dvec3 eyePoints[4] = {{0, 2000, 0}, {4000, 2000, 0}, {4000, 2000, 1000}, {8000, 3000, 1000}};
    const glm::dvec3 lookPoints[4] = {{0, 0, 5000}, {4000, 0, 5000}, {4000, 0, 6000}, {8000, 0, 6000}};
    Send(CameraStateBuilder()
             .ClientControl(true)
             .LookAtMode(6)
             .PositionMode(4)
             .LookAtData(PathBytes(lookPoints, 0.25f))
             .PositionData(PathBytes(eyePoints, 0.25f))
             .Build());
    // Frames 1..4 cross the first splines; frame 5 moves on (and drops the wait); 6..9 the second.
    const double parameters[9] = {0.25, 0.5, 0.75, 1.0, 0.0, 0.25, 0.5, 0.75, 1.0};
    for (int frame = 0; frame < 9; ++frame) {
        Frame();
        phase += 0.02 * 3.0;
        const int spline = frame < 4 ? 0 : 1;
        const double t = parameters[frame];
        const glm::dvec3 eye = eyePoints[2 * spline] + (eyePoints[2 * spline + 1] - eyePoints[2 * spline]) * t;
        const glm::dvec3 at = lookPoints[2 * spline] + (lookPoints[2 * spline + 1] - lookPoints[2 * spline]) * t;
        ExpectFrame(eye, at, std::sin(phase) * 25.0, 100 + frame);
    }
    // Decoded splines queue no events.
    EXPECT_TRUE(events.empty());

    // The effect goes: the view is the plain look-at again.
    Send(CameraStateBuilder().ClientControl(true).RemoveEffect(3).Build());
    Frame();
    ExpectFrame(eyePoints[3], lookPoints[3], 0.0, 200);
}

}  // namespace
}  // namespace kor::game
