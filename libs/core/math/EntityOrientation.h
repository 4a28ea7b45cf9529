#pragma once

#include <cstdint>

#include "core/math/Quaternion.h"

namespace kor::game {

// The orientation record of an entity: the rotation is in force while progress is greater than
// limit taken as a float. Plain value; one thread at a time.
struct EntityOrientation {
    kor::math::Quaternion rotation;
    float progress = 0.0f;
    int32_t limit = 0;

    // The rotation as one yaw angle in [-π, π]; 0 when no rotation is in force or it turns the
    // forward direction straight up or down.
    float GetYaw() const;
};

}  // namespace kor::game
