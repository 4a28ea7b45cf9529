/*
 * Checks how two route followers queue steps and turn them into one position per call. AddStep
 * fills a bounded queue, and NextPosition answers Hold, Move or Jump for the position and time
 * handed in, popping steps as they are reached. The caller owns the position, so a test that runs
 * for many calls writes each result back before the next one. TileStepFollower takes a fixed
 * stride chosen by queue length and speed, while RouteFollower cuts moves into sub-steps of 256
 * and ramps its pace over time. Each test makes its own followers and passes the time in as a
 * number, so no state or real clock is shared.
 */
#include "game/forgeline5/entities/route/RouteFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace kor::game {
namespace {

// Height comes last here because the tests mostly lie flat, whereas the braces take level, x, y,
// z. Swapping the last two arguments would silently turn a height into a z.
CoordFine At(float x, float z, std::int32_t level = 0, float y = 0.0f) { return {level, x, y, z}; }

std::vector<CoordFine> Queued(const RouteFollowerBase& follower)
{
    // Index 0 is the oldest step, so the copy lists the points in the order they will be walked.
    std::vector<CoordFine> out;
    for (std::uint64_t i = 0; i < follower.GetCount(); ++i)
        out.push_back(follower.GetStep(i).position);
    return out;
}

void ExpectPoint(const CoordFine& actual, float x, float z, float y = 0.0f)
{
    // Leaving out y still checks it: the height must then be 0.
    EXPECT_FLOAT_EQ(actual.x, x);
    EXPECT_FLOAT_EQ(actual.z, z);
    EXPECT_FLOAT_EQ(actual.y, y);
}

TEST(RouteFollowerTest, RingKeepsTheNewestTwentyStepsAndKeepLastStepCutsToTheNewest)
{
    auto follower = TileStepFollower::Create();
    std::int32_t pops = 0;
    follower->SetStepCallback([&pops] { ++pops; });
    // The targets run from x = 0 to x = 20, one more than the ring holds, so the last add pushes
    // out x = 0. That loss is not a pop: the counter must still read 1 after the single PopStep
    // below.
    for (std::int32_t i = 0; i < 21; ++i)
        follower->AddStep(At(0, 0), At(static_cast<float>(i), 0), &MoveSpeed::Walk);
    ASSERT_EQ(follower->GetCount(), 20u);
    EXPECT_FLOAT_EQ(follower->GetStep(0).position.x, 1.0f);
    EXPECT_FLOAT_EQ(follower->GetNewestStep().position.x, 20.0f);

    follower->PopStep();
    EXPECT_EQ(pops, 1);
    EXPECT_EQ(follower->GetCount(), 19u);
    EXPECT_FLOAT_EQ(follower->GetStep(0).position.x, 2.0f);
    EXPECT_FLOAT_EQ(follower->GetNewestStep().position.x, 20.0f);

    follower->KeepLastStep();
    ASSERT_EQ(follower->GetCount(), 1u);
    EXPECT_FLOAT_EQ(follower->GetStep(0).position.x, 20.0f);
    // KeepLastStep on an empty queue must leave it empty and not bring an old step back. The
    // counter also stays at 1 to the end, so neither KeepLastStep nor Reset reports the steps it
    // drops.
    follower->Reset();
    follower->KeepLastStep();
    EXPECT_EQ(follower->GetCount(), 0u);
    follower->PopStep();
    EXPECT_EQ(pops, 1) << "nothing to pop, nothing reported";
}

TEST(RouteFollowerTest, AddStepCutsMovesIntoHalfTileSubSteps)
{
    auto follower = RouteFollower::Create();
    // Each sub-step moves up to 256 on both axes at once and stops at the target on an axis that
    // gets there first. From (1000, 2000) that gives (1256, 2256), then (1512, 2300) as z has only
    // 44 left, then (1600, 2300). The target's height of 77 is not carried into the sub-steps.
    follower->AddStep(At(1000, 2000), At(1600, 2300, 0, 77.0f), &MoveSpeed::Run);
    const auto steps = Queued(*follower);
    ASSERT_EQ(steps.size(), 3u);
    ExpectPoint(steps[0], 1256, 2256);
    ExpectPoint(steps[1], 1512, 2300);
    ExpectPoint(steps[2], 1600, 2300);
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(follower->GetStep(i).moveSpeed, &MoveSpeed::Run);

    // The same x and z as the newest step adds nothing.
    follower->AddStep(At(1000, 2000), At(1600, 2300), &MoveSpeed::Run);
    // The start passed in is still (1000, 2000), which shows that a move is measured from the
    // newest queued step once there is one.
    EXPECT_EQ(follower->GetCount(), 3u);

    // Beyond two tiles on either axis: one step with its own height and level.
    auto far = RouteFollower::Create();
    // The limit is 1024, so 1025 on x alone is enough to skip the cutting, although z moves only
    // 10.
    far->AddStep(At(0, 0), At(1025, 10, 2, 55.0f), &MoveSpeed::Walk);
    ASSERT_EQ(far->GetCount(), 1u);
    EXPECT_EQ(far->GetStep(0).position.level, 2);
    ExpectPoint(far->GetStep(0).position, 1025, 10, 55.0f);
    auto exact = RouteFollower::Create();
    // Exactly 1024 is still within the limit and is cut into four sub-steps of 256.
    exact->AddStep(At(0, 0), At(1024, 0), &MoveSpeed::Walk);
    EXPECT_EQ(exact->GetCount(), 4u);

    // On an empty queue the standing point is queued once.
    auto standing = RouteFollower::Create();
    // Without this exception a target equal to the start would leave the queue empty, as it does
    // for a repeated target above.
    standing->AddStep(At(300, 400), At(300, 400), &MoveSpeed::None);
    ASSERT_EQ(standing->GetCount(), 1u);
    ExpectPoint(standing->GetStep(0).position, 300, 400);
}

TEST(RouteFollowerTest, ANewTargetWithOneStepQueuedReanchorsAtTheEntity)
{
    auto follower = RouteFollower::Create();
    follower->AddStep(At(0, 0), At(256, 0), &MoveSpeed::Walk);
    RouteAdvance result;
    float turn = 1.0f;
    // The first call finds a pace of 0 and only starts the ramp. The second comes long after its
    // 200 ms are over, so it moves at the full 0.8 * 16 = 12.8 for one queued step.
    follower->NextPosition(result, At(0, 0), turn, 1, 0);     // the pace ramps from 0
    follower->NextPosition(result, At(0, 0), turn, 1, 1000);  // pace 12.8: progress 0.025
    ASSERT_EQ(result.status, RouteAdvance::Status::Move);
    const float progress = follower->GetProgress();
    EXPECT_NEAR(progress, 12.8f / 512.0f, 1e-6f);

    // The entity stands at x = 6, so that point becomes the new start of the curve. The stretch
    // keeps only what was left of it, 1 - 0.025 = 0.975, and progress starts again from 0. The
    // target is 256 from the queued step, so it adds one step.
    follower->AddStep(At(6, 0), At(256, 256), &MoveSpeed::Run);
    EXPECT_FLOAT_EQ(follower->GetCurrent().position.x, 6.0f);
    EXPECT_EQ(follower->GetCurrent().moveSpeed, &MoveSpeed::Run);
    EXPECT_FLOAT_EQ(follower->GetSegmentLength(), 1.0f - progress);
    EXPECT_EQ(follower->GetProgress(), 0.0f);
    EXPECT_EQ(follower->GetCount(), 2u);
}

TEST(RouteFollowerTest, AHeadOnAnotherLevelOrFarAwayIsJumpedWithoutPopping)
{
    // The head is the step at x = 256. The first position differs from it only in level; the
    // second lies 1025 away on the same level, just past the limit of 1024.
    for (const CoordFine current : {At(0, 0, 1), At(1025 + 256, 0, 0)}) {
        auto follower = RouteFollower::Create();
        follower->AddStep(At(0, 0), At(256, 0), &MoveSpeed::Walk);
        // From the newest step at 256 this is 2744 away, so it is queued as a single step and
        // keeps its height of 40.
        follower->AddStep(At(0, 0), At(3000, 0, 0, 40.0f), &MoveSpeed::Walk);
        RouteAdvance result;
        float turn = 1.0f;
        follower->NextPosition(result, current, turn, 1, 0);
        EXPECT_EQ(result.status, RouteAdvance::Status::Jump);
        // The jump goes to the newest step and not to the head that triggered it, while both steps
        // stay queued for the caller to deal with.
        EXPECT_FLOAT_EQ(result.position.x, 3000.0f);
        EXPECT_FLOAT_EQ(result.position.y, 40.0f);
        EXPECT_EQ(follower->GetCount(), 2u);
    }
}

TEST(RouteFollowerTest, PaceRampsOver200MsToATargetSetByTheQueueLength)
{
    // The factor on the base speed is 0.8 for one step and grows by 0.1 per further step up to 2:
    // three steps give 1.0, twelve give 1.9, thirteen and more give 2. Slow runs one tenth ahead,
    // so it reaches 1.9 at eleven steps. Hold frames force the factor 2 at once, as with three
    // steps and one hold frame: 16 * 2 = 32.
    struct Case {
        const MoveSpeed* speed;
        std::int32_t steps;
        std::int32_t holdFrames;
        float target;
    } const cases[] = {
        {&MoveSpeed::Walk, 1, 0, 0.8f * 16}, {&MoveSpeed::Walk, 3, 0, 16},    {&MoveSpeed::Walk, 12, 0, 1.9f * 16},
        {&MoveSpeed::Walk, 13, 0, 32},       {&MoveSpeed::Walk, 20, 0, 32},   {&MoveSpeed::Run, 13, 0, 64},
        {&MoveSpeed::Slow, 11, 0, 1.9f * 8}, {&MoveSpeed::Slow, 12, 0, 16},   {&MoveSpeed::None, 2, 0, 0.9f * 16},
        {&MoveSpeed::Walk, 3, 1, 32},        {&MoveSpeed::Walk, 8, 2, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.speed->value << " x" << c.steps << " hold " << c.holdFrames);
        auto follower = RouteFollower::Create();
        // Each target is 256 past the last one, so every call adds exactly one step and the queue
        // length equals the case's step count.
        for (std::int32_t i = 1; i <= c.steps; ++i)
            follower->AddStep(At(0, 0), At(static_cast<float>(256 * i), 0), c.speed);
        ASSERT_EQ(follower->GetCount(), static_cast<std::uint64_t>(c.steps));
        follower->HoldFrames() = c.holdFrames;
        RouteAdvance result;
        float turn = 1.0f;
        follower->NextPosition(result, At(0, 0), turn, 1, 5000);
        EXPECT_EQ(result.status, RouteAdvance::Status::Hold) << "pace 0: nothing moves yet";
        EXPECT_EQ(follower->GetPaceRamp().startTime, 5000u);
        EXPECT_EQ(follower->GetPaceRamp().endTime, 5200u);
        // GetPace only reads the ramp for the time given, so the end and the middle can be asked
        // for in any order. The middle must be half the target because the ramp is linear from 0.
        EXPECT_NEAR(follower->GetPace(5200), c.target, 1e-4f);
        EXPECT_NEAR(follower->GetPace(5100), c.target / 2, 1e-4f);
        EXPECT_EQ(follower->GetHoldFrames(), c.holdFrames) << "a call that holds does not count down";
    }
    // Teleport leaves the ramp alone.
    auto follower = RouteFollower::Create();
    follower->AddStep(At(0, 0), At(256, 0), &MoveSpeed::Teleport);
    RouteAdvance result;
    float turn = 1.0f;
    follower->NextPosition(result, At(0, 0), turn, 1, 5000);
    // An end time of 0 is the untouched state, since a started ramp would end at 5200.
    EXPECT_EQ(follower->GetPaceRamp().endTime, 0u);
}

TEST(RouteFollowerTest, StraightAndCornerOffsetsFollowTheirClosedForms)
{
    auto straight = RouteFollower::Create();
    // This makes two steps, at 256 and 512, and the interpolation spans both of them. Values
    // outside 0 to 1 are clamped, so 3.0 gives 512 and -0.5 gives 0.
    straight->AddStep(At(0, 0), At(512, 0), &MoveSpeed::Walk);
    ASSERT_TRUE(straight->IsStraight());
    for (float f : {-0.5f, 0.0f, 0.25f, 0.5f, 1.0f, 3.0f}) {
        const float a = std::clamp(f, 0.0f, 1.0f);
        const math::Vector3 offset = straight->Interpolate(f);
        EXPECT_FLOAT_EQ(offset.x, 512.0f * a);
        EXPECT_FLOAT_EQ(offset.z, 0.0f);
    }

    auto corner = RouteFollower::Create();
    corner->AddStep(At(0, 0), At(256, 0), &MoveSpeed::Walk);
    corner->AddStep(At(0, 0), At(256, 256), &MoveSpeed::Walk);
    ASSERT_FALSE(corner->IsStraight());
    for (float a : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        const float b = 1.0f - a;
        const math::Vector3 offset = corner->Interpolate(a);
        // A quadratic curve that starts at the origin, is pulled towards the first step (256, 0)
        // and ends at the second (256, 256). Halfway, at a = 0.5, x is 128 + 64 = 192 and z is 64.
        EXPECT_FLOAT_EQ(offset.x, 2 * a * b * 256 + a * a * 256);
        EXPECT_FLOAT_EQ(offset.z, a * a * 256);
        EXPECT_EQ(offset.y, 0.0f);
    }
}

// Drives a follower with the clock 20 ms a call, checking every answer against the pace, the
// progress cap and the pops the progress makes due.
void DriveAndCheckPops(RouteFollower& follower, CoordFine position, std::int32_t calls, std::int32_t& straightPops,
                       std::int32_t& curvePops)
{
    std::uint64_t now = 10000;
    float turn = 1.0f;
    for (std::int32_t i = 0; i < calls && follower.GetCount() > 0; ++i, now += 20) {
        // Everything expected is read before NextPosition, because that call moves the progress on
        // and may pop steps, which changes the curve.
        const bool straight = follower.IsStraight();
        const std::uint64_t before = follower.GetCount();
        const float t = follower.GetPace(now) / 512.0f;
        // Progress on a straight run is capped at 0.5, where the first of its two steps lies, and
        // elsewhere at 1. Dividing by the segment length stretches a shortened segment over the
        // whole range of f.
        const float f = std::min(follower.GetProgress() + t, straight ? 0.5f : 1.0f) / follower.GetSegmentLength();
        const math::Vector3 expected = follower.Interpolate(f);
        const CoordFine from = follower.GetCurrent().position;
        RouteAdvance result;
        follower.NextPosition(result, position, turn, 1, now);
        if (t == 0.0f) {
            EXPECT_EQ(result.status, RouteAdvance::Status::Hold);
            continue;
        }
        ASSERT_EQ(result.status, RouteAdvance::Status::Move);
        EXPECT_NEAR(result.position.x, from.x + expected.x, 1e-3f);
        EXPECT_NEAR(result.position.z, from.z + expected.z, 1e-3f);
        std::uint64_t popped = 0;
        // A straight run drops its first step at the halfway point and goes on with the next pair.
        // A curve is walked to its end, so both of its steps are done together, or the only one if
        // just one was queued.
        if (f >= 0.5f && before >= 2 && straight)
            popped = 1, ++straightPops;
        else if (f >= 1.0f)
            popped = before >= 2 ? 2 : 1, ++curvePops;
        EXPECT_EQ(follower.GetCount(), before - popped) << "call " << i << " f " << f;
        // Height and level are left as they were, as only x and z are fed back.
        position.x = result.position.x;
        position.z = result.position.z;
    }
}

TEST(RouteFollowerTest, StretchesPopAtHalfOnAStraightRunAndAtOneThroughACorner)
{
    std::int32_t straightPops = 0, curvePops = 0;
    auto straight = RouteFollower::Create();
    straight->AddStep(At(0, 0), At(1024, 0), &MoveSpeed::Walk);
    // The move is cut into four steps, so three straight pops and the final one account for all of
    // them. The limit of 200 calls only keeps a stuck follower from looping for ever.
    DriveAndCheckPops(*straight, At(0, 0), 200, straightPops, curvePops);
    EXPECT_EQ(straight->GetCount(), 0u);
    EXPECT_EQ(straightPops, 3);
    EXPECT_EQ(curvePops, 1) << "the last stretch alone runs to f = 1";

    straightPops = curvePops = 0;
    auto corner = RouteFollower::Create();
    corner->AddStep(At(0, 0), At(256, 0), &MoveSpeed::Walk);
    corner->AddStep(At(0, 0), At(256, 256), &MoveSpeed::Walk);
    DriveAndCheckPops(*corner, At(0, 0), 200, straightPops, curvePops);
    EXPECT_GE(curvePops, 1);
}

TEST(RouteFollowerTest, SteadyRunsCoverThePacePerCallForEachSpeed)
{
    struct Case {
        const MoveSpeed* speed;
        float pace;  // three queued steps: factor 1.0, 1.1 when slow
    } const cases[] = {{&MoveSpeed::Slow, 8.8f}, {&MoveSpeed::Walk, 16.0f}, {&MoveSpeed::Run, 32.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed->value);
        auto follower = RouteFollower::Create();
        float nextX = 0.0f;
        // Topping the queue up to three steps after each call keeps the pace factor constant, so
        // any change in speed would come from the follower itself.
        auto refill = [&] {
            while (follower->GetCount() < 3)
                follower->AddStep(At(0, 0), At(nextX += 256.0f, 0), c.speed);
        };
        refill();
        CoordFine position = At(0, 0);
        std::uint64_t now = 0;
        float turn = 0.0f;
        for (std::int32_t call = 0; call < 60; ++call, now += 20) {
            RouteAdvance result;
            const std::uint64_t before = follower->GetCount();
            // The pace must be read before the call to compare it with this call's movement.
            const float pace = follower->GetPace(now);
            follower->NextPosition(result, position, turn, 1, now);
            const float moved = result.position.x - position.x;
            EXPECT_GE(moved, 0.0f);
            EXPECT_LE(moved, pace + 1e-3f);
            // After call 10 the 200 ms ramp is over at 20 ms a call. A call that pops a step is
            // left out because the progress cap can cut its movement short.
            if (call > 10 && follower->GetCount() == before) {
                EXPECT_NEAR(moved, c.pace, 1e-3f) << "call " << call;
            }
            if (result.status == RouteAdvance::Status::Move) {
                EXPECT_EQ(result.moveSpeed, c.speed);
                // The run goes along positive x, which corresponds to a facing of minus a quarter
                // turn.
                EXPECT_FLOAT_EQ(result.facing, -std::numbers::pi_v<float> / 2);
                // The turn value starts at 0 and is written by each moving call. At a pace of 16
                // it is 2 - 0.5 = 1.5, and at 32 it is 1.0; the floor of 0.8 applies only to
                // faster paces.
                EXPECT_FLOAT_EQ(turn, std::max(0.8f, 2.0f - 16.0f * pace / 512.0f));
            }
            EXPECT_FLOAT_EQ(result.position.z, 0.0f);
            position.x = result.position.x;
            refill();
        }
        // One call holds, the 200 ms ramp covers half of its ten calls; a slow stretch's last call
        // stops short at the stretch's end.
        EXPECT_GE(position.x, c.pace * 52.5f);
        EXPECT_LE(position.x, c.pace * 54.0f + 1e-3f);
    }
}

TEST(RouteFollowerTest, SteppingFollowerStepsByQueueLengthAndSpeed)
{
    // One step gives the base speed, two give 1.5 times and three or more give twice as much: 16,
    // 24 and 32 when walking. A hold frame raises two steps to the double rate but leaves a single
    // step at 16.
    struct Case {
        std::int32_t steps;
        const MoveSpeed* speed;
        std::int32_t hold;
        float step;
    } const cases[] = {
        {1, &MoveSpeed::Walk, 0, 16}, {2, &MoveSpeed::Walk, 0, 24}, {3, &MoveSpeed::Walk, 0, 32},
        {5, &MoveSpeed::Walk, 0, 32}, {2, &MoveSpeed::Walk, 1, 32}, {1, &MoveSpeed::Walk, 1, 16},
        {1, &MoveSpeed::Slow, 0, 8},  {2, &MoveSpeed::Run, 0, 48},  {1, &MoveSpeed::None, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.steps << " " << c.speed->value << " hold " << c.hold);
        auto follower = TileStepFollower::Create();
        EXPECT_EQ(follower->GetKind(), 0);
        // The start of (9999, 9999) must have no effect, since this follower walks from the
        // position given to NextPosition.
        for (std::int32_t i = 1; i <= c.steps; ++i)
            follower->AddStep(At(9999, 9999), At(512.0f * i, -0.0f + 512.0f * i), c.speed);
        follower->HoldFrames() = c.hold;
        RouteAdvance result;
        float turn = 1.0f;
        follower->NextPosition(result, At(0, 0, 0, 7.0f), turn, 1, 0);
        EXPECT_EQ(result.status, RouteAdvance::Status::Move);
        // The stride applies to each axis separately, so a diagonal covers it on x and z alike.
        // Height is taken over from the position, not from the step.
        EXPECT_FLOAT_EQ(result.position.x, c.step);
        EXPECT_FLOAT_EQ(result.position.z, c.step);
        EXPECT_FLOAT_EQ(result.position.y, 7.0f);
        EXPECT_EQ(result.moveSpeed, c.speed);
        EXPECT_FLOAT_EQ(result.facing, RouteFacing(c.step, c.step));
        // A hold frame is used up by each moving call, even for a single step whose stride it does
        // not change.
        EXPECT_EQ(follower->GetHoldFrames(), c.hold > 0 ? c.hold - 1 : 0);
    }
    // It stops on the step without passing it, and pops it there.
    auto follower = TileStepFollower::Create();
    follower->AddStep(At(0, 0), At(20, 0), &MoveSpeed::Walk);
    RouteAdvance result;
    float turn = 1.0f;
    // Only 10 is left to the step, less than the stride of 16, so the move is cut to land exactly
    // on it.
    follower->NextPosition(result, At(10, 0), turn, 1, 0);
    EXPECT_FLOAT_EQ(result.position.x, 20.0f);
    EXPECT_EQ(follower->GetCount(), 0u);
}

TEST(RouteFollowerTest, ShiftForSizeMovesQueuedStepsAndTheCurrentPoint)
{
    auto follower = RouteFollower::Create();
    follower->AddStep(At(0, 0), At(256, 0), &MoveSpeed::Walk);
    // Growing from size 1 to 3 shifts by half a tile per extra tile, (3 - 1) * 256 = 512 on both
    // axes. Step and current point must move together or the curve between them would bend.
    follower->ShiftForSize(1, 3);
    EXPECT_FLOAT_EQ(follower->GetStep(0).position.x, 768.0f);
    EXPECT_FLOAT_EQ(follower->GetStep(0).position.z, 512.0f);
    EXPECT_FLOAT_EQ(follower->GetCurrent().position.x, 512.0f);
    follower->Reset();
    EXPECT_FALSE(follower->GetCurrent().IsValid());
    // Reset leaves the current point at x = -1. Shifting it by the size change would turn that
    // mark into an ordinary looking coordinate.
    follower->ShiftForSize(3, 1);
    EXPECT_FLOAT_EQ(follower->GetCurrent().position.x, -1.0f) << "an invalid current point stays";
}

}  // namespace
}  // namespace kor::game
