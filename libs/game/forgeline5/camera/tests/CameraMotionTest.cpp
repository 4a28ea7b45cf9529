#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/CameraMotion.h"

namespace kor::game {
namespace {

using math::Quaterniond;
using math::Vector3d;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(QuaternionTrackTest, QuarterTurnAtRateTenthEndsOnStepSixteen)
{
    QuaternionTrack track;
    track.turnRate = 0.1f;
    // The start faces heading 0 (forward -z gives atan2(0, -1) - pi = 0); turn to a quarter turn.
    track.SetYawTarget(std::numbers::pi_v<float> / 2.0f);
    EXPECT_TRUE(track.active);
    EXPECT_NEAR(track.stepCount, 15.708f, 1e-3f);
    for (int step = 1; step <= 15; ++step) {
        track.Step();
        EXPECT_TRUE(track.active) << step;
        EXPECT_GT(std::fabs(track.output.y - track.target.y), 1e-6f) << step;
    }
    const math::Quaternion last = track.Step();
    EXPECT_FLOAT_EQ(last.y, track.target.y);
    EXPECT_FLOAT_EQ(last.w, track.target.w);
    EXPECT_TRUE(track.active);
    track.Step();
    EXPECT_FALSE(track.active);
}

TEST(TimedOrientationTest, ZeroDurationAppliesAtOnceAndTimedOnesMix)
{
    TimedOrientation timed;
    const Quaterniond turned = math::QuaternionFromAxisAngle({0.0, 1.0, 0.0}, 1.0);
    timed.SetTarget(turned, 0, 5000);
    EXPECT_DOUBLE_EQ(timed.ValueAt(5000).y, turned.y);
    EXPECT_DOUBLE_EQ(timed.ValueAt(0).y, turned.y);

    // A timed change starts from the value at now and mixes linearly without renormalising.
    timed.SetTarget({}, 100, 6000);
    EXPECT_DOUBLE_EQ(timed.ValueAt(6000).y, turned.y);
    EXPECT_NEAR(timed.ValueAt(6050).y, turned.y * 0.5, 1e-7);
    EXPECT_DOUBLE_EQ(timed.ValueAt(6100).w, 1.0);
}

struct LawCase {
    const char* name;
    int law;
    Vector3d target;
    Vector3d velocity;
    Vector3d acceleration;
    std::int32_t snapAway;
    bool snaps;
};

TEST(MovementLawTest, SnapRulesOfTheThreeLaws)
{
    const Vector3d speed{200.0, 200.0, 200.0};
    const LawCase cases[] = {
        {"infinite acceleration, far", 0, {90000.0, 0.0, 0.0}, {}, {kInfinity, 0.0, 0.0}, 0, true},
        {"infinite acceleration, local law", 1, {30.0, 0.0, 0.0}, {}, {kInfinity, 0.0, 0.0}, 0, true},
        {"beyond snap-away", 0, {6000.0, 0.0, 0.0}, {}, {100.0, 100.0, 100.0}, 5120, true},
        {"snap-away 0 never snaps on distance", 0, {6000.0, 0.0, 0.0}, {}, {100.0, 100.0, 100.0}, 0, false},
        {"near and slow", 0, {8.0, 0.0, 0.0}, {5.0, 0.0, 0.0}, {100.0, 100.0, 100.0}, 5120, true},
        {"near but fast", 0, {8.0, 0.0, 0.0}, {60.0, 0.0, 0.0}, {100.0, 100.0, 100.0}, 5120, false},
        {"local law near", 1, {8.0, 0.0, 0.0}, {60.0, 0.0, 0.0}, {100.0, 100.0, 100.0}, 5120, true},
        {"spring beyond snap-away", 2, {6000.0, 0.0, 0.0}, {}, {1.0, 1.0, 1.0}, 5120, true},
    };
    for (const LawCase& c : cases) {
        Vector3d current;
        Vector3d velocity = c.velocity;
        switch (c.law) {
        case 0: StepTowardsTarget(0.02f, current, c.target, velocity, c.acceleration, speed, c.snapAway, 10); break;
        case 1:
            StepTowardsTargetLocal(0.02f, current, {}, c.target, velocity, c.acceleration, speed, 0, 1.0, c.snapAway,
                                   10);
            break;
        default: StepSpring(0.02f, current, {}, c.target, velocity, c.acceleration, 0.0, c.snapAway, 1); break;
        }
        EXPECT_EQ(current.x == c.target.x, c.snaps) << c.name;
        if (c.snaps) {
            EXPECT_EQ(velocity.Length(), 0.0) << c.name;
        }
    }
}

TEST(MovementLawTest, WorldLawPlansEveryAxisAndDampsTheVelocity)
{
    Vector3d current;
    Vector3d velocity;
    const Vector3d acceleration{100.0, 100.0, 100.0};
    const Vector3d speed{200.0, 200.0, 200.0};
    const Vector3d planned = PlanAxisVelocity(0.02, velocity, acceleration, speed, {1000.0, 0.0, 0.0});
    EXPECT_DOUBLE_EQ(planned.x, 2.0);
    // A remaining distance of 0 counts as positive: those axes speed up too.
    EXPECT_DOUBLE_EQ(planned.y, 2.0);
    EXPECT_DOUBLE_EQ(planned.z, 2.0);
    StepTowardsTarget(0.02f, current, {1000.0, 0.0, 0.0}, velocity, acceleration, speed, 5120, 10);
    EXPECT_NEAR(velocity.x, 1.6, 1e-6);
    EXPECT_NEAR(velocity.y, 1.6, 1e-6);
    EXPECT_NEAR(current.x, 1.6 * 0.02, 1e-6);
}

TEST(MovementLawTest, PlanningBrakesWhenTheAxisCannotStopInTime)
{
    // v² / 2a = 100 / 2 = 50 > 20: brake toward 0 from either side.
    const Vector3d planned =
        PlanAxisVelocity(0.1, {10.0, -10.0, 10.0}, {1.0, 1.0, 1.0}, {50.0, 50.0, 50.0}, {20.0, -20.0, 500.0});
    EXPECT_DOUBLE_EQ(planned.x, 9.9);
    EXPECT_DOUBLE_EQ(planned.y, -9.9);
    // At the speed limit with room to stop the velocity stays.
    const Vector3d held = PlanAxisVelocity(0.1, {50.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {50.0, 1.0, 1.0}, {1e6, 0.0, 0.0});
    EXPECT_DOUBLE_EQ(held.x, 50.0);
}

TEST(MovementLawTest, SpringDampingStartsAboveOne)
{
    const Vector3d stiffness{1.0, 1.0, 1.0};
    Vector3d undampedCurrent, undampedVelocity, dampedCurrent, dampedVelocity, strongCurrent, strongVelocity;
    StepSpring(0.02f, undampedCurrent, {}, {100.0, 0.0, 0.0}, undampedVelocity, stiffness, 0.5, 5120, 1);
    StepSpring(0.02f, dampedCurrent, {}, {100.0, 0.0, 0.0}, dampedVelocity, stiffness, 1.0, 5120, 1);
    StepSpring(0.02f, strongCurrent, {}, {100.0, 0.0, 0.0}, strongVelocity, stiffness, 5.0, 5120, 1);
    // dt² · 50 · 100 = 2 units per second either way at damping 1 or below.
    EXPECT_NEAR(undampedVelocity.x, 2.0, 1e-5);
    EXPECT_DOUBLE_EQ(undampedVelocity.x, dampedVelocity.x);
    // Damping 5: divided by (sqrt(4) · 1)² + 1 = 5.
    EXPECT_NEAR(strongVelocity.x, 0.4, 1e-6);
}

TEST(MovementLawTest, LocalLawWorksInTheOrientationsAxes)
{
    // Turned a quarter about y, the x axis becomes the local z axis: the per-axis limits follow.
    const Quaterniond quarter = math::QuaternionFromAxisAngle({0.0, 1.0, 0.0}, std::numbers::pi / 2.0);
    Vector3d current;
    Vector3d velocity;
    StepTowardsTargetLocal(0.02f, current, quarter, {1000.0, 0.0, 0.0}, velocity, {100.0, 100.0, 100.0},
                           {200.0, 0.0, 0.0}, 0, 1.0, 5120, 10);
    // The remaining distance lies on local z, whose limit is 0: nothing moves toward the target,
    // while local x (no distance, counted as positive) speeds up and shows as world z.
    EXPECT_NEAR(velocity.x, 0.0, 1e-9);
    EXPECT_NEAR(std::fabs(velocity.z), 1.6, 1e-6);
    // A reference distance scales the acceleration by distance / reference × factor.
    Vector3d scaledCurrent;
    Vector3d scaledVelocity;
    StepTowardsTargetLocal(0.02f, scaledCurrent, {}, {1000.0, 0.0, 0.0}, scaledVelocity, {100.0, 100.0, 100.0},
                           {1e6, 1e6, 1e6}, 500, 2.0, 5120, 10);
    EXPECT_NEAR(scaledVelocity.x, 100.0 * 4.0 * 0.02 * 0.8, 1e-6);
}

TEST(TurnTowardsTest, ShareJumpsAndRateStepsTheAngle)
{
    Vector3d current{1000.0, 0.0, 0.0};
    TurnTowards({}, current, {0.0, 0.0, 1000.0}, 0, 100);
    EXPECT_DOUBLE_EQ(current.z, 1000.0);
    // A rate of 64 (2,048ths) is an eighth of the quarter turn: an eighth of the chord.
    Vector3d stepped{1000.0, 0.0, 0.0};
    TurnTowards({}, stepped, {0.0, 0.0, 1000.0}, 64, 0);
    EXPECT_NEAR(stepped.x, 875.0, 1e-6);
    EXPECT_NEAR(stepped.z, 125.0, 1e-6);
    // A share adds its per mille of the remaining angle (50: 5 %), plus the rate.
    Vector3d shared{1000.0, 0.0, 0.0};
    TurnTowards({}, shared, {0.0, 0.0, 1000.0}, 64, 50);
    EXPECT_NEAR(shared.z, 1000.0 * (0.05 + 0.125), 1e-6);
}

}  // namespace
}  // namespace kor::game
