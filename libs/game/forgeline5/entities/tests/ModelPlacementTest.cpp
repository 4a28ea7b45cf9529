/*
 * Tests the free functions that place and draw a model: ground tilt, draw level, footprint
 * centring, tint window, load progress and hit tests. They take plain values, a world of tile
 * flags or a callback, so most cases are small tables of inputs and expected results.
 */
#include "game/forgeline5/entities/moving/ModelPlacement.h"
#include "game/forgeline5/entities/testing/GroundedWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace kor::game {
namespace {

using testing::GroundedWorld;

// Facing +z (yaw 0): dz runs along the facing, dx across it.
EntityGroundTilt TiltOver(float back, float front, std::int32_t pitchLimit, float left = 0.0f, float right = 0.0f,
                    std::int32_t rollLimit = 0)
{
    // The callback stands in for the ground: it gives a height for an offset from the centre, the
    // sum of a back or front part and a left or right part. The footprint is 200 across and 1000
    // along the facing.
    return ComputeGroundTilt({}, 200, 1000, pitchLimit, rollLimit, [=](std::int32_t dx, std::int32_t dz) {
        return (dz < 0 ? back : front) + (dx < 0 ? left : right);
    });
}

TEST(ModelPlacementTest, TiltPitchesAndRollsToTheGroundWithinItsLimits)
{
    // Ground raised by 40 at each corner is still level, so only differences in height tilt a
    // model.
    const EntityGroundTilt flat = TiltOver(40.0f, 40.0f, 0);
    EXPECT_FALSE(flat.active);
    EXPECT_TRUE(flat.matrix.Equals(math::Matrix4{}));

    // Over the length of 1000 this rise of about 546 makes a pitch of exactly 0.5 rad.
    const float rise = 1000.0f * std::tan(0.5f);
    const std::int32_t limitUnits = 782;  // 0.2999 rad
    // 8192 units are half a turn, so 782 units come to 782 * pi / 8192, about 0.2999.
    const float limit = static_cast<float>(limitUnits * std::numbers::pi / 8192.0);
    struct Case {
        float back, front;
        std::int32_t limit;
        float pitch;
    } const cases[] = {
        {rise, 0.0f, limitUnits, limit},         // +0.5 is limited
        {0.0f, rise, limitUnits, -0.5f},         // negative pitches are not
        {rise, 0.0f, 0, 0.5f},                   // a limit of 0 limits nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.back << " " << c.front << " " << c.limit);
        const EntityGroundTilt tilt = TiltOver(c.back, c.front, c.limit);
        ASSERT_TRUE(tilt.active);
        EXPECT_NEAR(tilt.matrix.m[1][1], std::cos(c.pitch), 1e-5f);
        EXPECT_NEAR(tilt.matrix.m[1][2], std::sin(c.pitch), 1e-5f);
        EXPECT_NEAR(tilt.matrix.m[2][1], -std::sin(c.pitch), 1e-5f);
        EXPECT_EQ(tilt.matrix.m[0][0], 1.0f) << "no roll on level sides";
    }

    // Higher on the left (negative across) rolls negative, unlimited below zero.
    const EntityGroundTilt rolled = TiltOver(0.0f, 0.0f, 0, 100.0f, 0.0f, limitUnits);
    ASSERT_TRUE(rolled.active);
    const float roll = -std::atan2(100.0f, 200.0f);
    EXPECT_NEAR(rolled.matrix.m[0][0], std::cos(roll), 1e-5f);
    EXPECT_NEAR(rolled.matrix.m[0][1], std::sin(roll), 1e-5f);
}

TEST(ModelPlacementTest, DrawLevelIsTheFirstRoofedLevelBelow)
{
    GroundedWorld world;
    world.flags[{1, 11, 10}] = WorldTileFlags::kRoofed;
    // The bridge bit is set as well, so the roof must be tested as a bit and not by equality.
    world.flags[{0, 10, 11}] = WorldTileFlags::kRoofed | WorldTileFlags::kBridge;
    // Size 2 covers tiles 10 and 11 on both axes and so meets the roof at (11, 10) on level 1. The
    // search begins below the given level, which is why level 0 finds nothing.
    EXPECT_EQ(FindDrawLevel(world, 2, 10, 10, 2), 1);
    EXPECT_EQ(FindDrawLevel(world, 2, 10, 10, 1), std::nullopt) << "tile (10, 10) only";
    EXPECT_EQ(FindDrawLevel(world, 1, 10, 10, 2), 0);
    EXPECT_EQ(FindDrawLevel(world, 0, 10, 10, 2), std::nullopt);
    // -1 has each bit set, the roof bit too, so it must be recognised before that bit is tested,
    // or the answer would be 1.
    world.flags[{1, 10, 10}] = -1;
    EXPECT_EQ(FindDrawLevel(world, 2, 10, 10, 2), std::nullopt) << "a tile outside the world ends the search";
}

// An odd footprint is centred in the middle of a tile, at 256 past a multiple of 512, and an even
// one on a tile corner: 1280 = 2 * 512 + 256 suits size 3, while 256 is off centre for size 2.
TEST(ModelPlacementTest, OffCentreFootprints)
{
    struct Case {
        std::int32_t size;
        float x, z;
        bool offCentre;
    } const cases[] = {
        {1, 256, 256, false},    {1, 768, 1280, false}, {1, 256, 300, true}, {1, 300, 300, true},
        {3, 1280, 256, false},   {2, 0, 0, false},      {2, 512, 1024, false}, {2, 256, 0, true},
        {2, 0, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFootprintOffCentre(c.size, c.x, c.z), c.offCentre) << c.size << " " << c.x << "," << c.z;
}

// Both ends are exclusive and compared unsigned, so a start of -1 is never passed and an end of -1
// is never reached. A strength of 0 shows nothing even inside the window.
TEST(ModelPlacementTest, TintShowsStrictlyInsideItsWindow)
{
    struct Case {
        float strength;
        std::int32_t start, end, cycle;
        bool shown;
    } const cases[] = {
        {0.5f, 10, 20, 15, true}, {0.5f, 10, 20, 10, false}, {0.5f, 10, 20, 20, false}, {0.0f, 10, 20, 15, false},
        {0.5f, -1, 20, 15, false},  // -1 is the largest start when compared unsigned
        {0.5f, 10, -1, 15, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTintShown(c.strength, c.start, c.end, c.cycle), c.shown) << c.start << ".." << c.end << " @" << c.cycle;
}

// Without the first field progress is 0, and without the second it is 1. Otherwise the third and
// fifth fields say that a texture set is awaited and the fourth and sixth that it is ready: (1 +
// awaited and ready) / (1 + awaited). One ready out of two awaited gives 2/3.
TEST(ModelPlacementTest, LoadProgressCountsTheTextureSetsTheWorldWaitsFor)
{
    struct Case {
        LoadReadiness readiness;
        float progress;
    } const cases[] = {
        {{false, true, true, true, true, true}, 0.0f},
        {{true, false, true, false, true, false}, 1.0f},
        {{true, true, false, false, false, false}, 1.0f},
        {{true, true, true, false, false, false}, 0.5f},
        {{true, true, true, true, true, false}, 2.0f / 3.0f},
        {{true, true, false, true, true, true}, 1.0f},
        {{true, true, true, false, true, false}, 1.0f / 3.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MovingLoadProgress(c.readiness), c.progress);
}

TEST(ModelPlacementTest, HitTestsRunInTheirOrderAndStopAtAHitWithoutARay)
{
    std::vector<std::pair<std::int32_t, bool>> runs;
    auto recorder = [&runs](bool answer) {
        // The answer is captured by value because the returned callback outlives this call; runs
        // is shared by reference so the test can read it.
        return [&runs, answer](std::int32_t mode, bool filter) {
            runs.emplace_back(mode, filter);
            return answer;
        };
    };
    // Neither 0 nor 8 selects a test, so the result is 0 although the callback would report a hit.
    // Otherwise 1 means that tests ran without a hit, and 2 that one hit.
    EXPECT_EQ(RunHitTests(0, true, recorder(true)), 0);
    EXPECT_EQ(RunHitTests(8, true, recorder(true)), 0);
    EXPECT_TRUE(runs.empty());

    EXPECT_EQ(RunHitTests(7, true, recorder(false)), 1);
    EXPECT_EQ(runs, (std::vector<std::pair<std::int32_t, bool>>{{3, true}, {1, false}, {3, true}}));
    runs.clear();
    // Without a ray the first hit ends the run; with one, further down, all three tests run even
    // though each hits.
    EXPECT_EQ(RunHitTests(7, false, recorder(true)), 2);
    EXPECT_EQ(runs.size(), 1u);
    runs.clear();
    EXPECT_EQ(RunHitTests(7, true, recorder(true)), 2);
    EXPECT_EQ(runs.size(), 3u);
    runs.clear();
    // Mode 5 lacks the bit of value 2, which removes the first of the three runs. Nothing hits, so
    // the remaining two both run even without a ray.
    EXPECT_EQ(RunHitTests(5, false, recorder(false)), 1);
    EXPECT_EQ(runs, (std::vector<std::pair<std::int32_t, bool>>{{1, false}, {3, true}}));
}

}  // namespace
}  // namespace kor::game
