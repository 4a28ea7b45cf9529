/*
 * Exercises a map square without a running world: its state after construction, ground height
 * lookup, occupancy edits, scenery cell lookup and lighting blends. One helper builds squares with
 * or without a chunk table, and another builds terrains with a uniform height and a chosen load
 * state. A square starts without terrain, so tests that need one hand it over with SetTerrain
 * first. The lighting test drives transitions directly and builds no square.
 */
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/testing/WorldFakes.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using testing::ScriptedTerrain;

// Without the table the square is handed a null pointer. The scenery test relies on that choice,
// because it changes the cell size.
shared_ptr<MapSquare> MakeSquare(bool withTable)
{
    shared_ptr<SquareChunkTable> table;
    if (withTable) {
        table = SquareChunkTable::Create();
        table->FillEmpty();
    }
    return ObjectPool<MapSquare>::MakeShared(graphics::SceneNode::Create(8), shared_ptr<WorldServices>(), 3u, 4u,
                                             table, nullptr);
}

std::unique_ptr<ScriptedTerrain> MakeTerrain(std::int32_t height, bool ready)
{
    auto terrain = std::make_unique<ScriptedTerrain>(graphics::SceneNode::Create(0), shared_ptr<WorldServices>());
    for (std::int32_t& h : terrain->heights)
        h = height;
    // A terrain in load state 6 answers height queries, while one in state 2 is passed over.
    terrain->SetTargetLoadState(ready ? 6 : 2);
    return terrain;
}

TEST(MapSquareTest, ConstructionGivesAKindTenEntityWithASquareBox)
{
    auto square = MakeSquare(false);
    EXPECT_EQ(square->GetKind(), 10);
    EXPECT_EQ(square->GetLevel(), -1);
    EXPECT_EQ(square->GetLoadState(), 6);
    EXPECT_FALSE(square->IsDrawable());
    EXPECT_EQ(square->GetSquareDetailStamp(), 1);
    const graphics::SceneNode* node = square->GetNode();
    EXPECT_TRUE(node->HasFlag(graphics::SceneNode::kHasBounds));
    EXPECT_EQ(node->GetLocalBounds().max.x, 32768.0f);
    // The default ambient light: red's constant band packed with c0.
    EXPECT_NEAR(square->GetLighting().GetTarget().rows[0][3],
                0.2820765f * 1.3302392f - 0.07884278f * 0.09865848f, 1e-6f);
    EXPECT_EQ(square->GetLighting().GetTarget().rows[6][3], 1.0f);
}

TEST(MapSquareTest, GroundHeightFromTheReadyTerrainElseThePreviousOne)
{
    auto square = MakeSquare(false);
    std::int32_t height = 0;
    EXPECT_TRUE(square->GetGroundHeight(height, 0, 100, 100, false, 0).IsPending());
    EXPECT_EQ(height, -1);

    square->SetTerrain(MakeTerrain(250, true));
    // The move has to come before the next SetTerrain, so that the ready terrain at 250 stays as
    // the fallback behind the unready one at 900.
    square->MoveTerrainToPrevious();
    square->SetTerrain(MakeTerrain(900, false));
    EXPECT_TRUE(square->GetGroundHeight(height, 0, 100, 100, false, 0).IsReady());
    EXPECT_EQ(height, 250);
    // A height of -1 counts as missing, so level 1 is pending although this terrain is ready.
    static_cast<ScriptedTerrain*>(square->GetPreviousTerrain())->heights[1] = -1;
    EXPECT_TRUE(square->GetGroundHeight(height, 1, 100, 100, false, 0).IsPending());
    square->GetTerrain()->SetTargetLoadState(6);
    EXPECT_TRUE(square->GetGroundHeight(height, 0, 100, 100, false, 0).IsReady());
    EXPECT_EQ(height, 900);
}

TEST(MapSquareTest, OccupancyRectanglesAndOffsets)
{
    auto square = MakeSquare(false);
    square->AddOccupancy(0, 0, 0, 1, 1, 5, 7);  // no terrain: ignored
    square->SetTerrain(MakeTerrain(0, true));
    OccupancyGrid& grid = square->GetTerrain()->GetOccupancyGrid(0);

    // The rectangle asks for 70 tiles from x 60, but only 60 to 63 lie in the square. The loop
    // checks that the excess is cut off and does not wrap round to low x.
    square->AddOccupancy(0, 60, 10, 70, 1, 3, 0);
    for (std::int32_t x = 0; x < 64; ++x)
        EXPECT_EQ(grid[x][10].first, x >= 60 ? 3 : 0) << x;

    struct Case {
        std::int16_t first, second;
        std::int16_t expectFirst, expectSecond;
    };
    // A positive first value is stored alone, so 5 and 7 leave 5 and 0. When first is 0 the second
    // is stored, and when first is negative both are.
    const Case cases[] = {{5, 7, 5, 0}, {0, 7, 0, 7}, {-2, 7, -2, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        square->AddOccupancy(1, 20, 30, 2, 2, c.first, c.second);
        const OccupancyGrid& level1 = square->GetTerrain()->GetOccupancyGrid(1);
        EXPECT_EQ(level1[21][31].first, c.expectFirst);
        EXPECT_EQ(level1[21][31].second, c.expectSecond);
        EXPECT_EQ(level1[22][31].second, 0);
        // Removing with the arguments of the add returns both values to 0, so the next case starts
        // from an empty tile.
        square->RemoveOccupancy(1, 20, 30, 2, 2, c.first, c.second);
        EXPECT_EQ(level1[21][31].first, 0);
        EXPECT_EQ(level1[21][31].second, 0);
    }
    for (std::int32_t level : {4, -1}) {
        square->AddOccupancy(level, 0, 0, 64, 64, 1, 1);
        EXPECT_EQ(square->GetTerrain()->FindOccupancyGrid(level), nullptr);
    }
    // A negative offset is clipped to the square's tiles.
    square->AddOccupancy(2, -3, -3, 5, 5, 9, 0);
    // Five tiles from -3 end at 1, so tiles 0 and 1 are written and 2 is the first outside.
    const OccupancyGrid& level2 = square->GetTerrain()->GetOccupancyGrid(2);
    EXPECT_EQ(level2[0][0].first, 9);
    EXPECT_EQ(level2[1][1].first, 9);
    EXPECT_EQ(level2[2][2].first, 0);
}

TEST(MapSquareTest, SceneryCellsByContainerSize)
{
    auto withTable = MakeSquare(true);
    auto without = MakeSquare(false);
    // Before the grid exists the lookup still returns a slot that can be dereferenced, and it
    // holds null.
    EXPECT_EQ(withTable->GetSceneryCell(12, 40)->get(), nullptr);
    withTable->CreateContainerGrid();
    without->CreateContainerGrid();
    // With a table, cells follow steps of 8 tiles: 12 and 8 fall in column 1, 40 and 47 in row 5,
    // and 16 starts column 2. Without one the step is 16, so 12 and 0 share a cell.
    MapSquare::ContainerSlot* inTable = withTable->GetSceneryCell(12, 40);
    EXPECT_EQ(inTable, withTable->GetSceneryCell(8, 47));
    EXPECT_NE(inTable, withTable->GetSceneryCell(16, 40));
    EXPECT_EQ(without->GetSceneryCell(12, 40), without->GetSceneryCell(0, 32));
    EXPECT_NE(without->GetSceneryCell(12, 40), without->GetSceneryCell(16, 40));
    // Outside the grid, and for negative offsets: the shared null slot.
    MapSquare::ContainerSlot* none = withTable->GetSceneryCell(64, 0);
    EXPECT_EQ(none->get(), nullptr);
    EXPECT_EQ(withTable->GetSceneryCell(-1, 5), none);
    EXPECT_EQ(withTable->GetSceneryCell(5, -9), none);
}

TEST(MapSquareTest, LightingTransitionBlendsOverItsDuration)
{
    SquareLightingTransition lighting;
    SquareIrradiance to;
    to.rows[0][0] = 10.0f;
    // A duration of 0 applies the target at once, even when sampled before the start time of 500.
    lighting.Start(to, 0, 500);
    EXPECT_EQ(lighting.Sample(0).rows[0][0], 10.0f);
    SquareIrradiance next;
    next.rows[0][0] = 20.0f;
    lighting.Start(next, 100, 1000);
    EXPECT_EQ(lighting.Sample(999).rows[0][0], 10.0f);
    EXPECT_EQ(lighting.Sample(1000).rows[0][0], 10.0f) << "the start blends with factor 0";
    EXPECT_EQ(lighting.Sample(1050).rows[0][0], 15.0f);
    EXPECT_EQ(lighting.Sample(1100).rows[0][0], 20.0f);

    // Completing takes the target at once, before the start as during the blend and after the end.
    for (const std::uint64_t now : {500u, 1050u, 2000u}) {
        SquareLightingTransition completed;
        completed.Start(to, 0, 0);
        completed.Start(next, 100, 1000);
        completed.Complete();
        EXPECT_EQ(completed.Sample(now).rows[0][0], 20.0f) << now;
    }
    SquareSlot empty;  // a slot without its square record is passed over
    CompleteSquareLighting(empty);

    SquareIrradiance a;
    SquareIrradiance b;
    a.rows[3][1] = -4.0f;
    b.rows[3][1] = 4.0f;
    b.rows[6][3] = 1.0f;
    const SquareIrradiance quarter = BlendIrradiance(a, b, 0.25f);
    // A quarter of the way from -4 to 4 is -4 + 8 * 0.25 = -2.
    EXPECT_EQ(quarter.rows[3][1], -2.0f);
    EXPECT_EQ(quarter.rows[6][3], 0.25f);
    EXPECT_EQ(quarter.rows[0][0], 0.0f);
}

}  // namespace
}  // namespace kor::game
