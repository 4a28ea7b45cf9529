/*
 * Steps SnowEffect through chosen times and sizes to check its fixed pool of flakes, its steady
 * fall and flurries, and the drift heights, one per column, that grow where flakes land. Times are
 * in milliseconds and speeds in pixels per second. Spawn adds flakes, Update moves and lands them,
 * and Frame also fits the drifts to the width. Where exact positions matter, a test overwrites a
 * live flake's fields first.
 */
#include "console/window/SnowEffect.h"
#include "console/window/testing/RecordingConsoleCanvas.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kor::ui {
namespace {

TEST(SnowEffectTest, FullPoolAddsNothingAndCreditKeepsGrowing)
{
    RecordingConsoleCanvas canvas;
    SnowEffect snow(canvas, 1000);
    // TakeFlake returns null once the pool is full, which ends the loop.
    while (snow.TakeFlake()) {
    }
    ASSERT_EQ(snow.GetCount(), SnowEffect::kCapacity);
    snow.Spawn(1000, 400);
    snow.Spawn(1500, 400);
    // Past the flurry time as well: neither the flurry nor the steady fall finds room.
    snow.Spawn(snow.GetNextFlurry() + 1, 400);
    snow.Spawn(snow.GetNextFlurry() - 1, 400);
    EXPECT_EQ(snow.GetCount(), SnowEffect::kCapacity);
    // Credit is not spent while no flake can be placed, so it builds up over these calls.
    EXPECT_GT(snow.GetSpawnCredit(), 50.0f);
}

TEST(SnowEffectTest, SettlingSlidesToLowerNeighbours)
{
    RecordingConsoleCanvas canvas;
    SnowEffect snow(canvas, 1000);
    snow.ResizeDrifts(10);
    // On flat ground the unit stays where it lands, since a difference of one between neighbours
    // is allowed.
    snow.Settle(5);
    EXPECT_EQ(snow.GetDrifts(), (std::vector<std::uint16_t>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0}));
    snow.Settle(5);
    EXPECT_EQ(snow.GetDrifts(), (std::vector<std::uint16_t>{0, 0, 0, 0, 1, 1, 0, 0, 0, 0}))
        << "two above the left neighbour passes the unit left";
    // The last column has a neighbour only on its left, so the second unit moves to column 8.
    snow.Settle(9);
    snow.Settle(9);
    EXPECT_EQ(snow.GetDrifts()[8], 1);
    EXPECT_EQ(snow.GetDrifts()[9], 1);
    // Columns -1 and 10 lie just outside the ten, and settling there changes nothing: the total
    // stays at the four units from before.
    snow.Settle(-1);
    snow.Settle(10);
    EXPECT_EQ(std::accumulate(snow.GetDrifts().begin(), snow.GetDrifts().end(), 0), 4);
}

TEST(SnowEffectTest, FlakesLandOnTheFloorAndDriftsFollowTheWidth)
{
    RecordingConsoleCanvas canvas;
    SnowEffect snow(canvas, 1000);
    snow.Frame(1000, 100, 50);
    ASSERT_EQ(snow.GetCount(), 1) << "the first frame spawns one flake and moves nothing";
    SnowFlake& flake = snow.LiveFlake(0);
    flake.phase = 0;
    flake.baseX = 40;
    flake.y = 0;
    // One second at 60 takes the flake from y 0 to 60, past the floor at 50, so it lands in column
    // 40.
    flake.fallSpeed = 60;
    snow.Update(2000, 100, 50);  // y 60: below the floor
    EXPECT_EQ(snow.GetCount(), 0);
    EXPECT_EQ(std::accumulate(snow.GetDrifts().begin(), snow.GetDrifts().end(), 0), 1);

    // A narrower screen keeps the first columns; a flake over a column that no longer exists
    // falls out below the floor without reading past the drifts.
    snow.Frame(2000, 30, 50);
    EXPECT_EQ(snow.GetDrifts().size(), 30u);
    SnowFlake* wide = snow.TakeFlake();
    ASSERT_NE(wide, nullptr);
    *wide = SnowFlake{};
    wide->baseX = 90;
    wide->x = 90;
    wide->fallSpeed = 100;
    // The width passed here is 100 but there are 30 drift columns, so a column has to be checked
    // against the array and not the width.
    snow.Update(3000, 100, 50);
    for (std::int32_t i = 0; i < snow.GetCount(); ++i)
        EXPECT_LT(snow.LiveFlake(i).baseX, 30.0f) << "the flake beyond the columns fell out";
    // Columns never widened: the drifts array is exactly as long as the width it was given.
    SnowEffect fresh(canvas, 1000);
    fresh.ResizeDrifts(8);
    // Column 7 is the last of the eight; 12 and 300 lie beyond them but inside the screen width of
    // 400.
    for (float x : {7.0f, 12.0f, 300.0f}) {
        SnowFlake* flake = fresh.TakeFlake();
        ASSERT_NE(flake, nullptr);
        *flake = SnowFlake{};
        flake->baseX = x;
        flake->fallSpeed = 30;
    }
    fresh.Update(1, 400, 50);
    // The second between the updates moves each flake down by about 30, still above the floor at
    // 50, so none may be gone yet.
    fresh.Update(1001, 400, 50);
    EXPECT_EQ(fresh.GetCount(), 3) << "flakes beyond the columns fall on until they pass the floor";

    snow.ResizeDrifts(60);
    EXPECT_EQ(snow.GetDrifts().size(), 60u);
    // Columns gained by widening start without snow.
    EXPECT_EQ(snow.GetDrifts()[59], 0);

    canvas.calls.clear();
    snow.DrawDrifts(0, 60, 50);
    for (const auto& call : canvas.calls) {
        EXPECT_EQ(call.colour, 0xFFFFFF28u);
        EXPECT_EQ(call.y1, 50);
    }
}

TEST(SnowEffectTest, FlurryStartsHalfAScreenLeftAndBlowsIn)
{
    RecordingConsoleCanvas canvas;
    SnowEffect snow(canvas, 1000);
    const std::uint64_t start = snow.GetNextFlurry() + 1;
    // A call shortly before the flurry is due lets the steady fall add its flakes first, so the
    // count taken next is the baseline.
    snow.Spawn(start - 100, 400);
    const std::int32_t before = snow.GetCount();
    snow.Spawn(start, 400);
    EXPECT_TRUE(snow.IsFlurryActive());
    EXPECT_EQ(snow.GetFlurryX(), -200);
    snow.Spawn(start + 1000, 400);
    // The front moved 120 pixels in one second, from -200 to -80.
    EXPECT_EQ(snow.GetFlurryX(), -80);
    int flurryFlakes = 0;
    for (std::int32_t i = 0; i < snow.GetCount(); ++i) {
        const SnowFlake& flake = snow.LiveFlake(i);
        // Flakes of the steady fall have no drift speed, which is how the two sorts are told apart
        // here.
        if (flake.driftSpeed == 0)
            continue;
        ++flurryFlakes;
        EXPECT_GE(flake.driftSpeed, 200.0f);
        EXPECT_LE(flake.driftSpeed, 300.0f);
        // Nothing calls Update in this test, so x is still where the flake appeared: in a band 40
        // wide starting at the front.
        EXPECT_GE(flake.x, -80.0f);
        EXPECT_LT(flake.x, -80.0f + 40.0f);
        // 75 is one and a half times 50.
        EXPECT_GE(flake.fallSpeed, 75.0f) << "flurry flakes fall half as fast again";
    }
    EXPECT_GT(flurryFlakes, 0);
    EXPECT_GT(snow.GetCount(), before);
}

}  // namespace
}  // namespace kor::ui
