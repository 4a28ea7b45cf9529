#pragma once

#include "game/forgeline5/entities/route/RouteFollower.h"

#include <cstdint>

namespace kor::config {
class MovementAnimType;
}
namespace kor::math {
struct Quaternion;
}

namespace kor::game {

// The heading of a rotation about the up axis as movement compares it: atan2(-2(wy + zx),
// 2(x² + y²) - 1) turned half a turn; 0 for a degenerate rotation.
float MovementYaw(const math::Quaternion& rotation);
// An angle wrapped into (-pi, pi].
float WrapAngle(float angle);

// What the choice of a moving sequence looks at besides the set: the move speed, the heading of the
// motion and the node's yaw (radians), whether the entity faces a target entity and that target's
// yaw relative to the node, and the facing controller's turn.
struct MovingChoice {
    const MoveSpeed* speed = &MoveSpeed::Walk;
    float heading = 0.0f;
    float nodeYaw = 0.0f;
    bool facingEntity = false;
    float targetYawOffset = 0.0f;
    bool turning = false;
    bool turnPositive = false;
};

// The sequence a moving entity plays while it moves (speed not None): facing a target within a
// quarter turn, the family's direction variant (side A for headings in [-3pi/4, -pi/4], side B in
// [pi/4, 3pi/4], back beyond 3pi/4); otherwise its turn variant while turning, else its forward
// one. The family is run for Run and crawl for Slow when the set has them, else walk; a variant of
// -1 falls back to the family's forward sequence.
std::int32_t ChooseMovingSequence(const config::MovementAnimType& set, const MovingChoice& choice);

}  // namespace kor::game
