/*
 * Checks how a facing target chooses what to look at and how the orientation then follows.
 * Requests are stored by the setters, Update picks one and sets the mode, and repeated
 * GetOrientation calls carry out the turn. An entity target also needs Resolve, which looks it up
 * in the NPC list, before Update can face it. Settle plays the part of the frames between two
 * updates.
 */
#include "game/forgeline5/entities/FacingTarget.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kor::game {
namespace {

using testing::RecordingNpc;

math::Quaternion Yaw(float yaw)
{
    math::Quaternion q;
    math::EulerToQuaternion(q, yaw, 0.0f, 0.0f);
    return q;
}

void ExpectSameRotation(const math::Quaternion& a, const math::Quaternion& b)
{
    // A quaternion and its negation are the same rotation, so the absolute dot product of two unit
    // quaternions is 1 when they match.
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
}

// Runs frames until the rotator stops turning (bounded).
math::Quaternion Settle(FacingTarget& facing, const math::Vector3& own, const math::Quaternion& start)
{
    math::Quaternion q = start;
    // Each result is the next call's starting orientation; all 64 calls are made, with no test for
    // arrival.
    for (int i = 0; i < 64; ++i)
        q = facing.GetOrientation(own, q);
    return q;
}

TEST(FacingTargetTest, CoordinateIsServedBeforeTheQueuedAngle)
{
    FacingTarget facing;
    const math::Vector3 own{0.0f, 0.0f, 0.0f};
    const math::Quaternion start;
    facing.SetCoordinate(512, 0);  // straight along +x
    facing.SetQueuedAngle(0.5f);
    // One update takes one request: the coordinate is reset to kNone while the queued angle stays
    // at 0.5 for the next update.
    facing.Update(own, own, start, false);
    EXPECT_EQ(facing.GetMode(), FacingTarget::Mode::Coordinate);
    EXPECT_EQ(facing.GetCoordinate().x, FacingTarget::kNone);
    EXPECT_EQ(facing.GetQueuedAngle(), 0.5f);
    const math::Quaternion faced = Settle(facing, own, start);
    // The offset is (512, 0), so atan2(1, 0) is pi/2, and taking off pi leaves a yaw of -pi/2.
    ExpectSameRotation(faced, Yaw(std::atan2(1.0f, 0.0f) - 3.1415927f));

    facing.Update(own, own, faced, false);
    EXPECT_EQ(facing.GetMode(), FacingTarget::Mode::QueuedAngle);
    EXPECT_EQ(facing.GetQueuedAngle(), FacingTarget::kNone);
    ExpectSameRotation(Settle(facing, own, faced), Yaw(0.5f));

    // Blocked: neither the coordinate nor the queued angle is taken.
    facing.SetCoordinate(0, 512);
    facing.Update(own, own, faced, true);
    EXPECT_NE(facing.GetCoordinate().x, FacingTarget::kNone);
}

TEST(FacingTargetTest, ZeroSpeedSnapsAndOwnPositionKeepsTheOrientation)
{
    FacingTarget facing;
    const math::Vector3 own{100.0f, 0.0f, 100.0f};
    const math::Quaternion start = Yaw(1.0f);
    facing.SetTurnSpeed(0.0f, 1.0f);
    facing.SetAngle(2.0f);
    facing.Update(own, own, start, false);
    ExpectSameRotation(Settle(facing, own, start), start);

    FacingTarget still;
    // Same x and z as the own position, which leaves no direction to turn to, so the yaw of 1 is
    // kept.
    still.SetCoordinate(100, 100);
    still.Update(own, own, start, false);
    ExpectSameRotation(Settle(still, own, start), start);
}

TEST(FacingTargetTest, TheAngleIsConsumedEveryTickAndAliveTargetsAreFaced)
{
    testing::FakeNpcHost host;
    NpcList list(host);
    auto* npc = new RecordingNpc(5, nullptr);
    npc->position.z = -512.0f;
    // Takes ownership of the raw pointer; host.player then shares it, so both must let go before
    // the target dies.
    auto player = shared_ptr<SceneObject>(npc);
    host.player = player;
    FacingTarget facing;
    facing.Set(5, 2);
    facing.Resolve(list);
    ASSERT_TRUE(facing.GetTarget());
    facing.SetAngle(1.0f);
    const math::Vector3 own{};
    // The live target wins over the angle, yet the angle is still cleared and cannot take effect
    // later.
    facing.Update(own, own, {}, false);
    EXPECT_EQ(facing.GetAngle(), FacingTarget::kNone);
    EXPECT_EQ(facing.GetMode(), FacingTarget::Mode::Entity);
    // Facing -z: atan2(0, -1) = pi, so the yaw is 0.
    ExpectSameRotation(Settle(facing, own, {}), Yaw(0.0f));

    // A dead target is looked up again on the next resolve.
    host.player = shared_ptr<SceneObject>(new RecordingNpc(5, nullptr));
    // Drops the last strong reference; the facing target does not keep its target alive.
    player = {};
    EXPECT_FALSE(facing.GetTarget());
    // Set is not called again: the stored 5 and 2 outlast the dead target and find its
    // replacement.
    facing.Resolve(list);
    EXPECT_EQ(facing.GetTarget().Get(), host.player.Get());
}

}  // namespace
}  // namespace kor::game
