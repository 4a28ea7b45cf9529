#pragma once

#include "core/math/Vector.h"

#include <gtest/gtest.h>

#include <numbers>

namespace kor::math {

inline constexpr float kPi = std::numbers::pi_v<float>;

// Expects each component of v within tol of x, y and z.
inline void ExpectVec(const Vector3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

}  // namespace kor::math
