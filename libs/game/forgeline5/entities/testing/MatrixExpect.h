#pragma once

#include "core/math/Matrix.h"

#include <gtest/gtest.h>

namespace kor::game::testing {

// Every element of actual within tolerance of expected, each failure naming its row and column.
inline void ExpectMatrixNear(const math::Matrix4& actual, const math::Matrix4& expected, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << "," << c;
}

}  // namespace kor::game::testing
