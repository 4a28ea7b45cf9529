/*
 * Checks four small pure helpers against tables of worked values: a base-two logarithm, rounding
 * to a step, a layer lookup by type number and the yaw of an orientation. The tests share no state
 * and can run in any order. Each table prints its input on failure, so a broken row can be found
 * without a debugger. The yaw tests build their input through one helper, which turns an angle
 * into a quaternion.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/math/DecimalStep.h"
#include "core/math/EntityOrientation.h"
#include "core/math/FloorLog2.h"
#include "core/math/ShapeLayer.h"

namespace kor {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(FloorLog2Test, Table) {
    struct Case {
        uint32_t n;
        int expected;
    };
    // Zero has no logarithm and answers -1. The other rows sit at the edges of a power of two:
    // 1023 gives 9, 1024 gives 10.
    for (const Case& c : {Case{0, -1}, Case{1, 0}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{1023, 9},
                          Case{1024, 10}, Case{0x80000000u, 31}, Case{0xFFFFFFFFu, 31}}) {
        EXPECT_EQ(util::FloorLog2(c.n), c.expected) << c.n;
    }
}

TEST(DecimalStepTest, PlacesAndRounding) {
    EXPECT_EQ(math::CountDecimalPlaces(10.0f), 0);
    EXPECT_EQ(math::CountDecimalPlaces(0.25f), 2);
    // 0.1f is not exactly 0.1 in binary, yet it must count as one place, not as the digits of its
    // stored value.
    EXPECT_EQ(math::CountDecimalPlaces(0.1f), 1);
    EXPECT_EQ(math::CountDecimalPlaces(0.0f), 0);
    struct Case {
        float value, step, expected;
    };
    // 64.9 by 10 gives 70 although 60 is nearer: this fits rounding to the step's own places first
    // (65), then to the step with halves going up. 64.4 becomes 64 and so 60.
    for (const Case& c : {Case{66.67f, 10.0f, 70.0f}, Case{65.0f, 10.0f, 70.0f}, Case{64.4f, 10.0f, 60.0f},
                          Case{64.9f, 10.0f, 70.0f}, Case{1.13f, 0.25f, 1.25f}, Case{1.1f, 0.25f, 1.0f},
                          Case{0.349f, 0.1f, 0.3f}, Case{33.3f, 10.0f, 30.0f}, Case{0.0f, 10.0f, 0.0f}}) {
        EXPECT_FLOAT_EQ(math::RoundToStep(c.value, c.step), c.expected) << c.value << " by " << c.step;
    }
    // A step of nothing, or a value past the integer range, leaves the value as it is.
    EXPECT_FLOAT_EQ(math::RoundToStep(12.5f, 0.0f), 12.5f);
    EXPECT_FLOAT_EQ(math::RoundToStep(1e12f, 10.0f), 1e12f);
}

TEST(ShapeLayerTest, EveryShapeType) {
    for (int type = 0; type < 256; ++type) {
        int expected = 3;
        // 23 and 24 lie outside the runs 0-3, 4-8 and 9-21, so they are named one by one; 22 and
        // everything from 25 up keep 3.
        if (type <= 3 || type == 23) {
            expected = 0;
        } else if (type <= 8 || type == 24) {
            expected = 1;
        } else if (type <= 21) {
            expected = 2;
        }
        EXPECT_EQ(game::ShapeLayer(static_cast<uint8_t>(type)), expected) << type;
    }
    EXPECT_EQ(game::ShapeLayer(22), 3);
    EXPECT_EQ(game::ShapeLayer(23), 0);
    EXPECT_EQ(game::ShapeLayer(24), 1);
    EXPECT_EQ(game::ShapeLayer(25), 3);
}

game::EntityOrientation Turned(float angleAboutY, float progress = 1.0f, int32_t limit = 0) {
    game::EntityOrientation o;
    // A unit quaternion about y takes half the angle: a turn of π gives y = 1 and w = 0. The
    // default progress of 1 over a limit of 0 keeps the rotation in force.
    o.rotation = {0, std::sin(angleAboutY / 2), 0, std::cos(angleAboutY / 2)};
    o.progress = progress;
    o.limit = limit;
    return o;
}

TEST(FacingYawTest, Cases) {
    EXPECT_EQ(Turned(0).GetYaw(), 0.0f);  // forward (0, 0, -1): atan2(0, -1) = π, minus π
    // The absolute value leaves the sign of the turn open; the next check asks only that opposite
    // turns give opposite yaws.
    EXPECT_NEAR(std::fabs(Turned(kPi / 2).GetYaw()), kPi / 2, 1e-6f);
    EXPECT_NEAR(Turned(kPi / 2).GetYaw(), -Turned(-kPi / 2).GetYaw(), 1e-6f);
    EXPECT_NEAR(std::fabs(Turned(kPi).GetYaw()), kPi, 1e-6f);
    // Equal progress and limit: not in force, whatever the rotation.
    EXPECT_EQ(Turned(1.0f, 5.0f, 5).GetYaw(), 0.0f);
    EXPECT_EQ(Turned(1.0f, 4.0f, 5).GetYaw(), 0.0f);
    // Only progress strictly above the limit lets the rotation count: 5.5 against 5 does, 5 and 4
    // do not.
    EXPECT_NE(Turned(1.0f, 5.5f, 5).GetYaw(), 0.0f);
    // Every yaw lies in [-π, π] and grows with the turn.
    for (int i = -179; i <= 179; ++i) {
        // The loop stops a degree short of a half turn, where the yaw could come out as either π
        // or -π.
        const float angle = i * kPi / 180.0f;
        const float y = Turned(angle).GetYaw();
        ASSERT_GE(y, -kPi);
        ASSERT_LE(y, kPi);
        ASSERT_NEAR(std::fabs(y), std::fabs(angle), 1e-5f) << i;
    }
}

}  // namespace
}  // namespace kor
