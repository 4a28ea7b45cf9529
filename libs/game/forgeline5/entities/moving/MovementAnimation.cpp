/*
 * Picks the sequence a moving entity plays, mainly from the angle between its motion and its
 * facing. The speed first selects a family of six ids, then direction or turn selects one of them,
 * with the forward id standing in for a missing variant.
 */
#include "game/forgeline5/entities/moving/MovementAnimation.h"

#include "core/math/Quaternion.h"
#include "game/forgeline5/config/MovementAnimType.h"

#include <cmath>
#include <numbers>

namespace kor::game {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct SequenceFamily {
    std::int32_t forward, back, sideA, sideB, turnA, turnB;
};

// Speeds are told apart by address, so a copy of Run would count as walk. The forward id alone
// decides: a run family without a side variant falls back to run forward, not to the walk side.
SequenceFamily ChooseFamily(const config::MovementAnimType& set, const MoveSpeed* speed)
{
    if (speed == &MoveSpeed::Run && set.GetRunForward() != -1)
        return {set.GetRunForward(), set.GetRunBackward(), set.GetRunSideNegative(), set.GetRunSidePositive(),
                set.GetRunTurnA(), set.GetRunTurnB()};
    if (speed == &MoveSpeed::Slow && set.GetSlowForward() != -1)
        return {set.GetSlowForward(), set.GetSlowBackward(), set.GetSlowSideNegative(), set.GetSlowSidePositive(),
                set.GetSlowTurnA(), set.GetSlowTurnB()};
    return {set.GetWalkForward(), set.GetWalkBackward(), set.GetWalkSideNegative(), set.GetWalkSidePositive(),
            set.GetWalkTurnA(), set.GetWalkTurnB()};
}

std::int32_t OrForward(std::int32_t id, const SequenceFamily& family) { return id != -1 ? id : family.forward; }

}  // namespace

float MovementYaw(const math::Quaternion& q)
{
    const float a = -2.0f * (q.w * q.y + q.z * q.x);
    const float b = 2.0f * (q.x * q.x + q.y * q.y) - 1.0f;
    // atan2(0, 0) is 0, which the half turn below would make pi.
    if (a == 0.0f && b == 0.0f)
        return 0.0f;
    const float yaw = std::atan2(a, b);
    return yaw > 0.0f ? yaw - kPi : yaw + kPi;
}

float WrapAngle(float angle)
{
    // fmod keeps the sign and stays within one turn, so a single correction is enough.
    float a = std::fmod(angle, 2.0f * kPi);
    if (a > kPi)
        a -= 2.0f * kPi;
    else if (a <= -kPi)
        a += 2.0f * kPi;
    return a;
}

std::int32_t ChooseMovingSequence(const config::MovementAnimType& set, const MovingChoice& choice)
{
    const SequenceFamily family = ChooseFamily(set, choice.speed);
    if (choice.facingEntity && std::fabs(choice.targetYawOffset) <= kPi / 4) {
        // Wrapped because the plain difference can pass half a turn: 3 - (-3) = 6 becomes about
        // -0.28, which is forward.
        const float d = WrapAngle(choice.heading - choice.nodeYaw);
        if (d >= kPi / 4 && d <= 3 * kPi / 4)
            return OrForward(family.sideB, family);
        if (d >= -3 * kPi / 4 && d <= -kPi / 4)
            return OrForward(family.sideA, family);
        if (std::fabs(d) > 3 * kPi / 4)
            return OrForward(family.back, family);
        return family.forward;
    }
    if (choice.turning)
        return OrForward(choice.turnPositive ? family.turnA : family.turnB, family);
    return family.forward;
}

}  // namespace kor::game
