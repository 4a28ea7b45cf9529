#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/WorldGround.h"
#include "game/forgeline5/world/testing/SceneryFakes.h"
#include "game/forgeline5/world/testing/TerrainFileWriter.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"
#include "graphics/models/Model.h"

#include <cmath>
#include <functional>
#include <vector>

namespace kor::game {
namespace {

using testing::Height;
using testing::TerrainFileWriter;
using testing::TerrainRecordSpec;

constexpr std::int32_t kSquare = 32768;

// Uniform level-0 height of a square: stored 2 + (x - 14) + 3 (z - 14), 32 units a step.
std::int32_t SquareHeight(std::int32_t x, std::int32_t z) { return 32 * (2 + (x - 14) + 3 * (z - 14)); }

// A world over squares 10..20 whose squares around (15, 15) get their terrain built from the file
// that fileOf gives for them; no bytes make a flat square.
class TerrainWorldFixture : public testing::WorldFixture {
protected:
    using FileOf = std::function<std::vector<std::uint8_t>(std::int32_t x, std::int32_t z)>;

    shared_ptr<World> MakeLoaded(FileOf fileOf)
    {
        step.makeTerrain = [fileOf = std::move(fileOf)](MapSquare& square) {
            auto terrain = std::make_unique<MapSquareTerrain>(graphics::SceneNode::Create(0), square.GetOwnerWorld());
            const std::vector<std::uint8_t> file =
                fileOf(static_cast<std::int32_t>(square.GetSquareX()), static_cast<std::int32_t>(square.GetSquareZ()));
            terrain->TakeBuildResult(file.empty() ? nullptr : testing::BuildTerrainResult(file).Get());
            return terrain;
        };
        auto world = Make(10, 10, 20, 20);
        world->UpdateFocus(false, Centre(15, 15), nullptr, 0);
        return world;
    }
};

class WorldGroundTest : public TerrainWorldFixture {
protected:
    // Squares 14..16 wanted around (15, 15); (15, 15) flat; (14, 14) with tile flags on levels 0-2.
    shared_ptr<World> MakeLoaded()
    {
        return TerrainWorldFixture::MakeLoaded([](std::int32_t x, std::int32_t z) {
            if (x == 15 && z == 15)
                return std::vector<std::uint8_t>();
            TerrainFileWriter writer;
            const auto value = static_cast<std::int16_t>(SquareHeight(x, z) / 32);
            writer.AddLevel(0, [value](int r, int c) {
                TerrainRecordSpec spec = Height(value);
                if (r == 8 && c == 8) {
                    spec.full = true;
                    spec.flags = kTilePlaneZeroOnly;
                }
                return spec;
            });
            writer.AddLevel(1, [](int r, int c) {
                TerrainRecordSpec spec;
                spec.full = true;
                spec.flags = (r == 6 && c == 7) ? (kTileBridge | kTileRoofed) : (r == 6 && c == 9) ? kTileBridge : 0;
                return spec;
            });
            writer.AddLevel(2, [](int r, int c) {
                TerrainRecordSpec spec;
                spec.full = true;
                spec.flags = (r == 6 && c == 9) ? kTileRoofed : 0;
                return spec;
            });
            return writer.bytes;
        });
    }
};

TEST_F(WorldGroundTest, HeightsComeFromTheSquareOrTheNeighbourOfAFlatOne)
{
    auto world = MakeLoaded();
    WorldGround& ground = world->GetGround();
    std::int32_t h = 0;
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, 14 * kSquare + 5000, 14 * kSquare + 100, 0, 0).IsReady());
    EXPECT_EQ(h, SquareHeight(14, 14));
    // A flat square: its west edge reads the western neighbour at 0x8000, its east edge the eastern
    // neighbour at -1; inside it answers 0, Failed.
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, 15 * kSquare, 15 * kSquare + 5000, 0, 0).IsReady());
    EXPECT_EQ(h, SquareHeight(14, 15));
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, 15 * kSquare + 0x7FFF, 15 * kSquare + 5000, 0, 0).IsReady());
    EXPECT_EQ(h, SquareHeight(16, 15));
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, 15 * kSquare + 5000, 15 * kSquare + 5000, 0, 0).IsFailed());
    EXPECT_EQ(h, 0);
    // Tile (64, 64) of a square is the first corner of the next one.
    EXPECT_TRUE(ground.GetGroundHeightAtTile(h, 0, 14 * 64 + 64, 13 * 64 + 64, false, 0).IsReady());
    EXPECT_EQ(h, SquareHeight(15, 14));
    // Outside the world: 0, Failed; inside but not wanted: -1, Failed.
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, 30 * kSquare, 5000, 0, 0).IsFailed());
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, 11 * kSquare + 5, 11 * kSquare + 5, 0, 0).IsFailed());
    EXPECT_EQ(h, -1);
    // The handles of the tile's square.
    EXPECT_TRUE(ground.GetTileRecord(0, 14 * 64 + 3, 14 * 64 + 3));
    EXPECT_FALSE(ground.GetTileRecord(7, 14 * 64 + 3, 14 * 64 + 3));
    EXPECT_FALSE(ground.GetTileRecord(0, 11 * 64, 11 * 64));
    EXPECT_TRUE(ground.GetSquareInfo(14 * 64 + 3, 14 * 64 + 3));
    EXPECT_EQ(ground.GetTileSetting(0, 14 * kSquare + 5, 14 * kSquare + 5), 0);
    EXPECT_EQ(ground.GetTileSetting(0, 30 * kSquare, 5), 0);
    EXPECT_EQ(ground.GetTileSetting(0, 11 * kSquare + 5, 11 * kSquare + 5), -1);
}

TEST_F(WorldGroundTest, ASquareWithGroundAnswersOnlyWhileWantedAndNotFailed)
{
    auto world = MakeLoaded();
    WorldGround& ground = world->GetGround();
    SquareSlot& slot = world->GetSquareSlot(14, 14);
    const LoadResult& state = slot.GetState();
    std::int32_t h = 0;
    slot.SetState(LoadResult::Failed());
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, 14 * kSquare + 5000, 14 * kSquare + 100, 0, 0).IsFailed());
    EXPECT_EQ(h, -1);
    slot.SetState(state);
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, 14 * kSquare + 5000, 14 * kSquare + 100, 0, 0).IsReady());
    EXPECT_EQ(h, SquareHeight(14, 14));
    // The same ground in a slot the focus does not want.
    SquareSlot& unwanted = world->GetSquareSlot(12, 12);
    unwanted.square = slot.square;
    unwanted.SetState(state);
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, 12 * kSquare + 5000, 12 * kSquare + 100, 0, 0).IsFailed());
    EXPECT_EQ(h, -1);
    unwanted.square.Reset();
    unwanted.SetState(LoadResult::Failed());
}

TEST_F(WorldGroundTest, TheNextPointOfASquareSeesAMovedFocusAndAnEmptiedGrid)
{
    auto world = MakeLoaded();
    WorldGround& ground = world->GetGround();
    const std::int32_t x = 14 * kSquare + 5000, z = 14 * kSquare + 100;
    std::int32_t h = 0;
    ASSERT_TRUE(ground.GetGroundHeight(h, 0, x, z, 0, 0).IsReady());
    // The focus moves away; the square, put back with its ground, is no longer wanted.
    SquareSlot& slot = world->GetSquareSlot(14, 14);
    const shared_ptr<MapSquare> square = slot.square;
    const LoadResult& state = slot.GetState();
    world->UpdateFocus(false, Centre(11, 11), nullptr, 0);
    slot.square = square;
    slot.SetState(state);
    EXPECT_TRUE(ground.GetGroundHeight(h, 0, x, z, 0, 0).IsFailed());
    EXPECT_EQ(h, -1);
    slot.square.Reset();
    slot.SetState(LoadResult::Failed());
    // Back, then the grid emptied: the slot the last point found is gone.
    world->UpdateFocus(false, Centre(15, 15), nullptr, 0);
    ASSERT_TRUE(ground.GetGroundHeight(h, 0, x, z, 0, 0).IsReady());
    world->ResetFrameLists();
    EXPECT_FALSE(ground.GetGroundHeight(h, 0, x, z, 0, 0).IsReady());
}

TEST_F(WorldGroundTest, ARebuildingSquareAnswersFromItsPreviousTerrain)
{
    auto world = MakeLoaded();
    MapSquare& square = *world->GetSquareSlot(14, 14).square;
    square.MoveTerrainToPrevious();
    auto rebuilding = std::make_unique<MapSquareTerrain>(graphics::SceneNode::Create(0), shared_ptr<WorldServices>());
    rebuilding->SetTargetLoadState(2);
    square.SetTerrain(std::move(rebuilding));
    std::int32_t h = 0;
    EXPECT_TRUE(world->GetGround().GetGroundHeight(h, 0, 14 * kSquare + 5000, 14 * kSquare + 100, 0, 0).IsReady());
    EXPECT_EQ(h, SquareHeight(14, 14));
    EXPECT_EQ(world->GetGround().GetTileFlags(1, 14 * 64 + 5, 14 * 64 + 6), kTileBridge | kTileRoofed);
}

TEST_F(WorldGroundTest, TileFlagsBridgesAndRoofs)
{
    auto world = MakeLoaded();
    const WorldGround& ground = world->GetGround();
    const std::int32_t x = 14 * 64 + 5;
    const std::int32_t z = 14 * 64;
    EXPECT_EQ(ground.GetTileFlags(1, x, z + 6), kTileBridge | kTileRoofed);
    EXPECT_EQ(ground.GetTileFlags(0, 11 * 64, 11 * 64), 0);  // in the grid, not loaded
    EXPECT_EQ(ground.GetTileFlags(0, 30 * 64, 11 * 64), -1);
    EXPECT_EQ(ground.GetTileFlags(3, x, z), -1);  // a level without flags
    EXPECT_TRUE(ground.IsBridgeTile(x, z + 6));
    // On level 2 the bridge moves the test to level 1's flags.
    EXPECT_TRUE(ground.IsRoofed(2, x, z + 6));
    EXPECT_FALSE(ground.IsRoofed(2, x, z + 8));
    // On level 1 the bridge moves it to level 0, which is not roofed there.
    EXPECT_FALSE(ground.IsRoofed(1, x, z + 6));
    // Flag 8 shows on plane 0 only; a bridge tile of level 1 on plane 0.
    EXPECT_TRUE(ground.IsVisibleOnLevel(0, 0, 14 * 64 + 7, z + 7));
    EXPECT_FALSE(ground.IsVisibleOnLevel(1, 0, 14 * 64 + 7, z + 7));
    EXPECT_TRUE(ground.IsVisibleOnLevel(0, 1, x, z + 6));
    EXPECT_FALSE(ground.IsVisibleOnLevel(1, 1, x, z + 6));
    EXPECT_TRUE(ground.IsVisibleOnLevel(2, 2, x, z));
    EXPECT_TRUE(ground.IsVisibleOnLevel(1, 0, 30 * 64, 0));  // outside: -1
    // The roofed level below: 2 over the bridge's roof, none under it or on level 0.
    EXPECT_EQ(ground.GetRoofLevelBelow(3, x, z + 6), 2);
    EXPECT_EQ(ground.GetRoofLevelBelow(2, x, z + 6), 4);
    EXPECT_EQ(ground.GetRoofLevelBelow(0, x, z + 6), 4);
    EXPECT_EQ(ground.GetRoofLevelBelow(3, x, z + 8), 4);
    // A terrain without roof regions on the level answers -1; outside the world 0.
    EXPECT_EQ(ground.GetRoofRegion(1, x, z), -1);
    EXPECT_EQ(ground.GetRoofRegion(1, 30 * 64, z), 0);
}

TEST_F(WorldGroundTest, FlagRectanglesCopyRunsAndStayInTheirBuffer)
{
    auto world = MakeLoaded();
    const WorldGround& ground = world->GetGround();
    // Rows 14*64+5 .. +6, columns across squares 14 and 15 (z 14*64+60 .. 15*64+4); ends at the
    // far edge of the loaded squares when x1 = 17 * 64.
    std::vector<std::int32_t> buffer(2 * 8, -7);
    ground.GetTileFlagsRect(buffer, 1, 14 * 64 + 5, 14 * 64 + 7, 14 * 64 + 4, 14 * 64 + 12);
    EXPECT_EQ(buffer[2], kTileBridge | kTileRoofed);  // z = 14*64+6
    EXPECT_EQ(buffer[4], kTileBridge);
    EXPECT_EQ(buffer[8 + 2], 0);
    std::vector<std::int32_t> last(2, -7);
    ground.GetTileFlagsRect(last, 0, 17 * 64 - 1, 17 * 64, 17 * 64 - 2, 17 * 64);
    EXPECT_EQ(last, (std::vector<std::int32_t>{0, 0}));
    // Partly outside: all zero. A buffer smaller than the rectangle is written only as far as it goes.
    std::vector<std::int32_t> outside(4, -7);
    ground.GetTileFlagsRect(outside, 1, 20 * 64 + 63, 21 * 64 + 1, 14 * 64, 14 * 64 + 1);
    EXPECT_EQ(outside, (std::vector<std::int32_t>{0, 0, 0, 0}));
    std::vector<std::int32_t> storage(6, -7);
    ground.GetTileFlagsRect(std::span<std::int32_t>(storage.data(), 3), 1, 14 * 64 + 5, 14 * 64 + 7, 14 * 64 + 4,
                            14 * 64 + 12);
    EXPECT_EQ(storage[2], kTileBridge | kTileRoofed);
    EXPECT_EQ(storage[3], -7);
    EXPECT_EQ(storage[5], -7);
}

TEST_F(WorldGroundTest, SnappingAndOrientationFollowTheGround)
{
    auto world = MakeLoaded();
    const WorldGround& ground = world->GetGround();
    math::Matrix4 move;
    move.m[3][0] = 14.0f * kSquare + 1000.0f;
    move.m[3][2] = 14.0f * kSquare + 2000.0f;
    math::Vector3 point{5.0f, 999.0f, 7.0f};
    EXPECT_TRUE(ground.SnapToGround(point, move, 0, 0));
    EXPECT_EQ(point.x, 14.0f * kSquare + 1005.0f);
    EXPECT_EQ(point.y, static_cast<float>(SquareHeight(14, 14)));
    // Outside the world the answer is Failed with 0: the point still lands on it.
    math::Matrix4 far;
    far.m[3][0] = 40.0f * kSquare;
    math::Vector3 outside{0.0f, 50.0f, 0.0f};
    EXPECT_TRUE(ground.SnapToGround(outside, far, 0, 0));
    EXPECT_EQ(outside.y, 0.0f);

    // Across the edge between squares (14, 14) and (15, 14) the ground rises along x by the height
    // step of one square (32 units) over the last tile: the x row tilts up, the z row stays level.
    math::Matrix4 edge;
    edge.m[3][0] = 15.0f * kSquare - 512.0f;
    edge.m[3][2] = 14.0f * kSquare + 4096.0f;
    ASSERT_TRUE(ground.GetGroundOrientation(0, 0.0f, 0.0f, 0.0f, 512.0f, 512.0f, edge, 0));
    const float rise = static_cast<float>(SquareHeight(15, 14) - SquareHeight(14, 14));
    const float length = std::sqrt(512.0f * 512.0f + rise * rise);
    EXPECT_NEAR(edge.m[0][0], 512.0f / length, 1e-6f);
    EXPECT_NEAR(edge.m[0][1], rise / length, 1e-6f);
    EXPECT_NEAR(edge.m[2][2], 1.0f, 1e-6f);
    EXPECT_NEAR(edge.m[2][1], 0.0f, 1e-6f);
    // Up is (z row) x (x row) = (0, 0, 512) x (512, rise, 0) = (-512 rise, 512 x 512, 0), normalised.
    EXPECT_NEAR(edge.m[1][0], -rise / length, 1e-6f);
    EXPECT_NEAR(edge.m[1][1], 512.0f / length, 1e-6f);
    EXPECT_EQ(edge.m[3][0], 15.0f * kSquare - 512.0f);  // the translation stays
}

std::int32_t CountOccupied(World& world, std::int32_t x, std::int32_t z)
{
    const MapSquareTerrain* terrain = world.GetSquareSlot(x, z).square->GetTerrain();
    const OccupancyGrid* grid = terrain->FindOccupancyGrid(0);
    std::int32_t count = 0;
    if (grid)
        for (const auto& row : *grid)
            for (const OccupancyCell& cell : row)
                count += cell.first != 0 ? 1 : 0;
    return count;
}

TEST_F(WorldGroundTest, OccupancyAcrossTheCornerOfFourSquares)
{
    auto world = MakeLoaded();
    world->GetGround().AddTileOccupancy(0, 14 * 64 + 63, 14 * 64 + 63, 3, 3, 40, 0);
    EXPECT_EQ(CountOccupied(*world, 14, 14), 1);
    EXPECT_EQ(CountOccupied(*world, 15, 14), 2);
    EXPECT_EQ(CountOccupied(*world, 14, 15), 2);
    EXPECT_EQ(CountOccupied(*world, 15, 15), 4);
    std::int32_t h = 0;
    EXPECT_TRUE(world->GetGround().GetGroundHeight(h, 0, 14 * kSquare + 63 * 512, 14 * kSquare + 63 * 512, 0, 1).IsReady());
    EXPECT_EQ(h, SquareHeight(14, 14) + 40);
    world->GetGround().RemoveTileOccupancy(0, 14 * 64 + 63, 14 * 64 + 63, 3, 3, 40, 0);
    EXPECT_EQ(CountOccupied(*world, 15, 15), 0);

    // Without the eastern square the diagonal one is left out.
    world->ReleaseSquare(world->GetSquareSlot(15, 14));
    world->GetGround().AddTileOccupancy(0, 14 * 64 + 63, 14 * 64 + 63, 3, 3, 40, 0);
    EXPECT_EQ(CountOccupied(*world, 14, 14), 1);
    EXPECT_EQ(CountOccupied(*world, 14, 15), 2);
    EXPECT_EQ(CountOccupied(*world, 15, 15), 0);
}

// Sum of both amounts over every cell of squares 14..16, levels 0..3.
std::int64_t TotalOccupancy(World& world)
{
    std::int64_t total = 0;
    for (std::int32_t x = 14; x <= 16; ++x)
        for (std::int32_t z = 14; z <= 16; ++z)
            for (std::int32_t level = 0; level < 4; ++level)
                if (const MapSquare* square = world.GetSquareSlot(x, z).square.Get())
                    if (const MapSquareTerrain* terrain = square->GetTerrain())
                        if (const OccupancyGrid* grid = terrain->FindOccupancyGrid(level))
                            for (const auto& row : *grid)
                                for (const OccupancyCell& cell : row)
                                    total += cell.first * 1000 + cell.second;
    return total;
}

// Footprints that add, remove and add again at other levels and places in a seeded order: each
// removal takes away what its footprint added, a footprint that added nothing takes nothing, and
// once all are removed every counter is back at its start.
TEST_F(WorldGroundTest, FootprintsRemoveExactlyWhatTheyAdded)
{
    auto world = MakeLoaded();
    TileOccupancyCounters& counters = world->GetGround();
    const std::int64_t start = TotalOccupancy(*world);
    std::uint32_t state = 89;
    const auto next = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::int32_t>((state >> 8) % below);
    };
    std::vector<FootprintOccupancy> footprints(12);
    for (std::int32_t step = 0; step < 400; ++step) {
        FootprintOccupancy& footprint = footprints[static_cast<std::size_t>(next(12))];
        if (next(2) == 0) {
            footprint.Add(counters, next(4), 14 * 64 + 60 + next(6), 14 * 64 + 60 + next(6), next(3), 1 + next(3),
                          static_cast<std::int16_t>(next(3)), static_cast<std::int16_t>(next(3)));
        } else {
            footprint.Remove(counters);
            EXPECT_FALSE(footprint.Remove(counters));  // nothing left to take away
        }
    }
    EXPECT_NE(TotalOccupancy(*world), start);
    for (FootprintOccupancy& footprint : footprints)
        footprint.Remove(counters);
    EXPECT_EQ(TotalOccupancy(*world), start);
    // An add over an add keeps the first record: one removal clears it.
    FootprintOccupancy once;
    EXPECT_TRUE(once.Add(counters, 0, 14 * 64 + 10, 14 * 64 + 10, 1, 1, 5, 0));
    EXPECT_FALSE(once.Add(counters, 1, 14 * 64 + 10, 14 * 64 + 10, 1, 1, 5, 0));
    EXPECT_TRUE(once.Remove(counters));
    EXPECT_EQ(TotalOccupancy(*world), start);
    EXPECT_FALSE(once.Add(counters, 0, 14 * 64 + 10, 14 * 64 + 10, 1, 1, 0, 0));  // no amounts
}

// Square (15, 15) floored at tiles 9-10 x 9-10 on level 0 (records 10-11, ground 4 steps up); the
// squares around it flat.
std::vector<std::uint8_t> FlooredSquareFile(std::int32_t x, std::int32_t z)
{
    if (x != 15 || z != 15)
        return {};
    TerrainFileWriter writer;
    writer.AddLevel(0, [](int r, int c) {
        if (r < 10 || r > 11 || c < 10 || c > 11)
            return Height(4);
        TerrainRecordSpec spec;
        spec.full = true;
        spec.height = 4;
        spec.underlay = 0;
        return spec;
    });
    return writer.bytes;
}

using TerrainIntersectionTest = TerrainWorldFixture;

TEST_F(TerrainIntersectionTest, LevelPatchesAreTestedWhereTheirSquareIsWithScaledHeights)
{
    auto world = MakeLoaded(FlooredSquareFile);
    ASSERT_TRUE(world->GetSquareSlot(15, 15).square->GetTerrain()->GetLevelGeometry(0));
    const float x0 = 15.0f * kSquare, z0 = 15.0f * kSquare, west = x0 - kSquare;
    struct Case {
        const char* name;
        math::AABB box;
        float scale;
        bool expected;
    };
    const Case cases[] = {
        {"through the floored tiles", {{x0 + 4800, 0, z0 + 4800}, {x0 + 5000, 1000, z0 + 5000}}, 1.0f, true},
        {"touching the patch's corner", {{x0 + 5632, 0, z0 + 5632}, {x0 + 6000, 1000, z0 + 6000}}, 1.0f, true},
        {"beside the floored tiles", {{x0 + 5700, 0, z0 + 4800}, {x0 + 6000, 1000, z0 + 5000}}, 1.0f, false},
        {"above the ground", {{x0 + 4800, 200, z0 + 4800}, {x0 + 5000, 300, z0 + 5000}}, 1.0f, false},
        {"above, the heights doubled", {{x0 + 4800, 200, z0 + 4800}, {x0 + 5000, 300, z0 + 5000}}, 2.0f, true},
        {"the same place in a flat square", {{west + 4800, 0, z0 + 4800}, {west + 5000, 1000, z0 + 5000}}, 1.0f, false},
        {"an inverted box", {{x0 + 5000, 1000, z0 + 5000}, {x0 + 4800, 0, z0 + 4800}}, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world->IntersectsTerrain(c.box, c.scale), c.expected);
    }
}

// A scenery group's merged model takes the caustics while the group's box reaches into the terrain
// of the squares it covers, the terrain's heights scaled by 100, and drops them once it no longer
// does; the test runs each tick.
TEST_F(TerrainWorldFixture, ASceneryGroupsModelTakesTheCausticsWhereItReachesIntoTheTerrain)
{
    auto world = MakeLoaded(FlooredSquareFile);
    SceneryInstanceRecord record;
    record.tileX = 15 * 64 + 9;
    record.tileZ = 15 * 64 + 9;
    record.hasEntity = false;
    graphics::SceneNode* node = graphics::SceneNode::Create(0);
    auto group = MakeShared<SceneryBatchGroup>(node, shared_ptr<WorldServices>(world), SceneryGroupServices{},
                                               std::vector{record}, true, false);
    const shared_ptr<graphics::Model> model = testing::KeyedTrianglesModel({{-1, {0.0f, 0.0f, 0.0f}}});
    group->SetMergedModel(shared_ptr<graphics::AssetModel>(model));
    const graphics::LodPrimitive& part = *model->lodMeshes[0]->primitives[0];
    for (const bool inside : {true, false, true}) {
        const float x = 15.0f * kSquare + (inside ? 4900.0f : 5900.0f);
        // The floored tiles' ground (128) a hundred times as high.
        node->localPosition = {x, 12800.0f, 15.0f * kSquare + 4900.0f};
        node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
        group->PrepareModel(1);
        EXPECT_EQ((part.m_drawFlags & graphics::kPrimitiveDrawFlag_Caustics) != 0, inside) << x;
    }
    group->Unload();
}

}  // namespace
}  // namespace kor::game
