#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/config/EnvironmentType.h"
#include "game/forgeline5/world/RoofGrid.h"
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/TerrainFileWriter.h"
#include "graphics/forgeline7/terrain/TerrainDrawCall.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/forgeline7/terrain/WaterPatch.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ScenePass.h"
#include "hal/input/MillisecondClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kor::game {
namespace {

using testing::TerrainFileWriter;
using testing::TerrainRecordSpec;
using testing::Height;

std::unique_ptr<MapSquareTerrain> MakeTerrain()
{
    return std::make_unique<MapSquareTerrain>(graphics::SceneNode::Create(0), shared_ptr<WorldServices>());
}

// Level 0: every corner 1 (height 0) but (1, 1) at 10 (320); corner (65, c) at 2 (64); a pool of
// water at rows 20-22, columns 20-22 (surface 10 x 32, depth 4 x 32), the tile (22, 22) flat.
std::vector<std::uint8_t> FixtureFile(bool withLevel1)
{
    TerrainFileWriter writer;
    writer.AddLevel(0, [](int r, int c) {
        if (r >= 20 && r <= 22 && c >= 20 && c <= 22) {
            TerrainRecordSpec spec;
            spec.full = true;
            spec.water = true;
            spec.height = 4;
            spec.waterHeight = 10;
            spec.underlay = 0;
            return spec;
        }
        if (r == 1 && c == 1)
            return Height(10);
        if (r == 65)
            return Height(2);
        if (r == 0)
            return Height(3);
        return Height(1);
    });
    if (withLevel1)
        writer.AddLevel(1, [](int r, int c) {
            TerrainRecordSpec spec;
            spec.full = true;
            spec.underlay = 0;
            spec.flags = (r == 5 && c == 6) ? 2 : 0;
            spec.height = 1;
            return spec;
        });
    return writer.bytes;
}

TEST(MapSquareTerrainTest, GroundHeightsInterpolateTheCorners)
{
    auto terrain = MakeTerrain();
    auto result = testing::BuildTerrainResult(FixtureFile(false));
    ASSERT_TRUE(result);
    terrain->TakeBuildResult(result.Get());
    std::int32_t h = 0;
    struct Case {
        std::int32_t x, z, expected;
    };
    const Case cases[] = {
        {0, 0, 320},          // the corner itself
        {256, 0, 160},        // half-way to (2, 1) at 0
        {0, 256, 160},        // half-way to (1, 2) at 0
        {256, 256, 80},       // (160 + 0) / 2
        {32767, 1000, 63},    // 511/512 of row 65's 64: (511 * 64 + 0) / 512
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.z));
        ASSERT_TRUE(terrain->GetGroundHeight(h, 0, c.x, c.z, false, 0).IsReady());
        EXPECT_EQ(h, c.expected);
    }
    // x = -1 reads between border row 0 (96) and row 1, 511/512 on row 1: at corner (1, 1) of 320,
    // (511 * 320 + 96) / 512 = 319.
    ASSERT_TRUE(terrain->GetGroundHeight(h, 0, -1, 0, false, 0).IsReady());
    EXPECT_EQ(h, (511 * 320 + 96) / 512);
    EXPECT_TRUE(terrain->GetGroundHeight(h, 0, -513, 0, false, 0).IsFailed());
    EXPECT_TRUE(terrain->GetGroundHeight(h, 4, 0, 0, false, 0).IsFailed());
    EXPECT_EQ(h, -1);
    // Water: the surface on request, the ground under it otherwise.
    const std::int32_t inPool = 19 * 512 + 256;
    ASSERT_TRUE(terrain->GetGroundHeight(h, 0, 20 * 512, 20 * 512, true, 0).IsReady());
    EXPECT_EQ(h, 320);
    ASSERT_TRUE(terrain->GetGroundHeight(h, 0, 20 * 512, 20 * 512, false, 0).IsReady());
    EXPECT_EQ(h, 320 - 128);
    EXPECT_EQ(terrain->GetWaterDepth(0, 20 * 512, 20 * 512), 128);
    EXPECT_EQ(terrain->GetWaterDepth(0, 5000, 5000), 0);
    EXPECT_EQ(terrain->GetWaterDepth(5, 5000, 5000), -1);
    EXPECT_GT(terrain->GetWaterDepth(0, inPool, inPool), 0);
    // Occupancy adds the tile's first value (type 1) or the larger one (type 2).
    OccupancyGrid& occupancy = terrain->GetOccupancyGrid(0);
    occupancy[0][0] = {5, 9};
    ASSERT_TRUE(terrain->GetGroundHeight(h, 0, 0, 0, false, 1).IsReady());
    EXPECT_EQ(h, 325);
    ASSERT_TRUE(terrain->GetGroundHeight(h, 0, 0, 0, false, 2).IsReady());
    EXPECT_EQ(h, 329);
    EXPECT_EQ(terrain->GetOccupancyHeight(1, 0, 0, 1), 0);
}

TEST(MapSquareTerrainTest, FlatAndMissingLevels)
{
    auto flat = MakeTerrain();
    flat->TakeBuildResult(nullptr);
    std::int32_t h = 7;
    EXPECT_TRUE(flat->GetGroundHeight(h, 0, 100, 100, false, 0).IsFailed());
    EXPECT_EQ(h, 0);
    EXPECT_EQ(flat->GetWaterDepth(0, 100, 100), 0);

    // A level 1 without level 2: level 2 (and 3) stand 960 above inside the square, 0 on its border.
    auto terrain = MakeTerrain();
    auto result = testing::BuildTerrainResult(FixtureFile(true));
    ASSERT_TRUE(result);
    terrain->TakeBuildResult(result.Get());
    const TerrainHeightGrid& one = *terrain->GetHeightGrid(1);
    const TerrainHeightGrid& two = *terrain->GetHeightGrid(2);
    const TerrainHeightGrid& three = *terrain->GetHeightGrid(3);
    EXPECT_EQ(one[10][10], 0);  // 1 over level 0's 0
    EXPECT_EQ(one[1][1], 320);
    EXPECT_EQ(two[10][10], 960);
    EXPECT_EQ(two[1][1], 320 + 960);
    EXPECT_EQ(two[0][10], 0);
    EXPECT_EQ(two[65][65], 0);
    EXPECT_EQ(three[10][10], 1920);
    EXPECT_FALSE(terrain->GetHeightGrid(4));
    EXPECT_FALSE(terrain->GetHeightGrid(-1));
    // Level 1's flags; the other levels have none.
    EXPECT_EQ(terrain->GetTileFlags(1, 4, 5), 2);
    EXPECT_EQ(terrain->GetTileFlags(1, 4, 4), 0);
    EXPECT_EQ(terrain->GetTileFlags(2, 4, 5), -1);
    EXPECT_EQ(terrain->GetTileFlags(1, 64, 5), 0);   // border row 65
    EXPECT_EQ(terrain->GetTileFlags(1, 65, 5), -1);  // outside the grid
    std::int32_t run[4] = {9, 9, 9, 9};
    EXPECT_TRUE(terrain->CopyTileFlags(run, 1, 4, 3, 4));
    EXPECT_EQ(run[2], 2);
    EXPECT_EQ(run[0], 0);
    EXPECT_FALSE(terrain->CopyTileFlags(run, 3, 4, 3, 4));

    // Releasing from the world drops the grids but keeps the water.
    terrain->ReleaseFromWorld();
    EXPECT_EQ(terrain->GetLevelCount(), 0u);
    EXPECT_TRUE(terrain->GetGroundHeight(h, 0, 0, 0, false, 0).IsFailed());
    EXPECT_EQ(h, -1);
}

TEST(MapSquareTerrainTest, TileValueIsTheNearestFlatWater)
{
    auto terrain = MakeTerrain();
    EXPECT_EQ(terrain->GetTileValue(10, 10), 0x7FFFFFFF);
    auto result = testing::BuildTerrainResult(FixtureFile(false));
    terrain->TakeBuildResult(result.Get());
    // Corners 21..22 x 21..22 enclose flat water tiles (their four corners all water at 320).
    EXPECT_EQ(terrain->GetTileValue(10, 10), 320);
    EXPECT_EQ(terrain->GetTileValue(60, 60), 320);
    auto dry = MakeTerrain();
    dry->TakeBuildResult(testing::BuildTerrainResult(TerrainFileWriter().AddLevel(0, [](int, int) {
                                                         return Height(1);
                                                     }).bytes).Get());
    EXPECT_EQ(dry->GetTileValue(10, 10), 0x7FFFFFFF);
}

// A water body's patch reads the environment's five texture ids as normal maps 0-2, the foam and
// the emissive map, each with its scale, and its two sets of layer records as the normal and macro
// layers. Ids past the texture-definition table select its default entry (64 texels).
TEST(MapSquareTerrainTest, AWaterPatchTakesItsTexturesAndLayersFromTheEnvironment)
{
    config::EnvironmentSettings settings;
    settings.value29 = 500;
    settings.value30 = 501;
    settings.value31 = -1;
    settings.value9 = 502;
    settings.value86 = -1;
    settings.value2 = 2.0f;
    settings.value4 = 0.5f;
    settings.value10 = 8.0f;
    settings.value82 = 0.4f;
    settings.lightsA[2].b = 3.5f;
    settings.lightsA[2].e = {0.25f, 0.75f};
    settings.lightsB[0].a = 0.6f;
    settings.lightsB[0].g = 45.0f;
    WaterBodyMesh body;
    const auto patch = MapSquareTerrain::MakeWaterPatch(body, settings);
    ASSERT_TRUE(patch);
    const auto& references = patch->GetTextureReferences();
    EXPECT_NE(references[0], nullptr);
    EXPECT_NE(references[1], nullptr);
    EXPECT_EQ(references[2], nullptr);
    EXPECT_NE(references[3], nullptr) << "the foam";
    EXPECT_EQ(references[4], nullptr) << "no emissive map";
    const graphics::WaterParameters& p = patch->GetMaterial().m_parameters;
    EXPECT_EQ(p.normalMapTextureScales[0], 1.0f / 128.0f);
    EXPECT_EQ(p.normalMapTextureScales[1], 1.0f / 32.0f);
    EXPECT_EQ(p.normalMapTextureScales[2], 0.0f);
    EXPECT_EQ(p.foamScale, 1.0f / 8.0f);
    EXPECT_FALSE(p.hasEmissiveMap);
    EXPECT_EQ(p.normalMapValue, 0.4f);
    EXPECT_EQ(p.normalLayers[2].flowSpeed, 3.5f);
    EXPECT_EQ(p.normalLayers[2].uvScaleOffset.z, 0.25f);
    EXPECT_EQ(p.normalLayers[2].uvScaleOffset.w, 0.75f);
    EXPECT_EQ(p.macroLayers[0].weight, 0.6f);
    EXPECT_EQ(p.macroLayers[0].flowRotationDegrees, 45.0f);
}

TEST(MapSquareTerrainTest, BuildPrioritiesAndBounds)
{
    EXPECT_EQ(MapSquareTerrain::BuildPriority(true, 0, 3, 3), 65548);
    EXPECT_EQ(MapSquareTerrain::BuildPriority(false, 5, 4, 2), 65534);
    EXPECT_EQ(MapSquareTerrain::BuildPriority(true, 3, 2, 2), 65546);

    auto terrain = MakeTerrain();
    terrain->UpdateBounds();
    EXPECT_FALSE(terrain->GetNode()->HasFlag(graphics::SceneNode::kHasBounds));
    terrain->TakeBuildResult(testing::BuildTerrainResult(FixtureFile(false)).Get());
    terrain->UpdateBounds();
    EXPECT_TRUE(terrain->GetNode()->HasFlag(graphics::SceneNode::kHasBounds));
    const math::AABB& box = terrain->GetBounds();
    // Only the pool's tiles have a floor: tiles 19 to 21 (fine 9,728 to 11,264) at ground 192.
    EXPECT_EQ(box.min.x, 9728.0f);
    EXPECT_EQ(box.max.x, 11264.0f);
    EXPECT_EQ(box.min.z, 9728.0f);
    EXPECT_EQ(box.max.y, 192.0f);
    EXPECT_TRUE(terrain->GetLevelGeometry(0));
}

TEST(MapSquareTerrainTest, ATakenOverBuildFadesInOver300Ms)
{
    struct Clock final : hal::MillisecondClock {
        std::uint64_t NowMilliseconds() const override { return now; }
        std::uint64_t now = 5000;
    } clock;
    auto terrain = MakeTerrain();
    terrain->SetClock(&clock);
    terrain->TakeBuildResult(testing::BuildTerrainResult(FixtureFile(false)).Get());
    EXPECT_TRUE(terrain->IsFadingIn());
    EXPECT_EQ(terrain->GetFade(), -1.0f);
    clock.now += 150;
    terrain->Update(nullptr, 0, math::Matrix4{});
    EXPECT_FLOAT_EQ(terrain->GetFade(), -0.5f);
    clock.now += 200;
    terrain->Update(nullptr, 0, math::Matrix4{});
    EXPECT_EQ(terrain->GetFade(), 0.0f);
    EXPECT_FALSE(terrain->IsFadingIn());
    // A flat result fades in as well.
    terrain->TakeBuildResult(nullptr);
    EXPECT_EQ(terrain->GetFade(), -1.0f);
}

// A scene pass of a type, for the views' pass lists.
class TerrainViewPass final : public graphics::ScenePass {
public:
    explicit TerrainViewPass(std::uint32_t pass) : ScenePass(pass) {}
    void Render(graphics::Renderer&, render::DrawState&, graphics::EffectRegistry&, const graphics::RenderList&,
                graphics::BucketTable*) override
    {
    }
    const char* GetName() const override { return "TerrainViewPass"; }
};

// A view reaching the square's terrain: each level's patch submits itself, placed at the square's
// corner; the fade-in moves on with the clock in every drawn frame; a hidden terrain draws nothing.
TEST(MapSquareTerrainTest, AViewDrawsEveryLevelAtTheSquaresCorner)
{
    struct Clock final : hal::MillisecondClock {
        std::uint64_t NowMilliseconds() const override { return now; }
        std::uint64_t now = 5000;
    } clock;
    MapSquareTerrainInput input;
    input.squareX = 3;
    input.squareZ = 5;
    auto terrain = std::make_unique<MapSquareTerrain>(graphics::SceneNode::Create(0), shared_ptr<WorldServices>(), input);
    terrain->SetClock(&clock);
    terrain->TakeBuildResult(testing::BuildTerrainResult(FixtureFile(true)).Get());
    ASSERT_NE(terrain->GetPatch(0), nullptr);
    ASSERT_NE(terrain->GetPatch(1), nullptr);

    graphics::Renderer renderer;
    graphics::EffectRegistry registry(nullptr, false);
    TerrainViewPass forward(graphics::PassType_ForwardLighting);
    graphics::RenderList list;
    list.AddPass(&forward);
    graphics::BucketTable tables[graphics::kBucketTableCount];
    clock.now += 400;
    terrain->CollectDrawEntries(tables, renderer, nullptr, list, registry);
    EXPECT_EQ(terrain->GetFade(), 0.0f) << "faded in without a tick";
    std::vector<graphics::DrawEntry*> entries;
    for (graphics::DrawEntry& entry : tables[graphics::PassType_ForwardLighting][0].entries)
        entries.push_back(&entry);
    ASSERT_EQ(entries.size(), 2u) << "one draw per level";
    for (const graphics::DrawEntry* entry : entries) {
        EXPECT_EQ(entry->source, terrain.get());
        const auto& call = *static_cast<const graphics::TerrainDrawCall*>(entry->item);
        EXPECT_EQ(call.worldMatrix.m[3][0], 3.0f * 32768.0f + call.patch->GetOrigin().x);
        EXPECT_EQ(call.worldMatrix.m[3][2], 5.0f * 32768.0f + call.patch->GetOrigin().z);
    }
    graphics::DrawList::ClearBuckets(tables);

    terrain->SetHidden(true);
    terrain->CollectDrawEntries(tables, renderer, nullptr, list, registry);
    EXPECT_EQ(tables[graphics::PassType_ForwardLighting].CountEntries(), 0u);
}

// Square (1, 1): two roofed rooms on level 0 (tiles x 10-12, z 10-11 and z 14-15) with floors one
// level up over each, which become two roof regions of the level-1 patch.
// Square (1, 1): two roofed rooms on level 0 (tiles x 10-12, z 10-11 and z 14-15) with floors one
// level up over each, which become two roof regions of the level-1 patch.
std::vector<std::uint8_t> TwoRoomsFile()
{
    const auto inRoom = [](int r, int c) {
        return r >= 11 && r <= 13 && ((c >= 11 && c <= 12) || (c >= 15 && c <= 16));
    };
    TerrainFileWriter writer;
    writer.AddLevel(0, [&](int r, int c) {
        TerrainRecordSpec spec;
        spec.full = true;
        spec.underlay = 0;
        spec.height = 1;
        spec.flags = inRoom(r, c) ? 4 : 0;
        return spec;
    });
    writer.AddLevel(1, [&](int r, int c) {
        TerrainRecordSpec spec;
        if (!inRoom(r, c))
            return spec;
        spec.full = true;
        spec.underlay = 0;
        spec.height = 1;
        return spec;
    });
    return writer.bytes;
}

class RoofRegionTest : public ::testing::Test, public WorldTileFlags {
protected:
    RoofRegionTest()
    {
        MapSquareTerrainInput input;
        input.squareX = input.squareZ = 1;
        terrain = std::make_unique<MapSquareTerrain>(graphics::SceneNode::Create(0), shared_ptr<WorldServices>(),
                                                     input);
        terrain->TakeBuildResult(testing::BuildTerrainResult(TwoRoomsFile()).Get());
        regionA = terrain->GetRoofRegion(1, 11, 10);
        regionB = terrain->GetRoofRegion(1, 11, 14);
    }

    // The world's flags: the terrain's inside square (1, 1), plus the bridges set here.
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t x, std::int32_t z) const override
    {
        if (x < 64 || z < 64 || x >= 128 || z >= 128)
            return 0;
        const std::int32_t flags = std::max(terrain->GetTileFlags(level, x - 64, z - 64), 0);
        return level == 1 && bridges.count({x, z}) ? flags | kBridge : flags;
    }

    VisibleRoofRegions Collect(std::int32_t level, std::uint32_t flags, std::int32_t visible = 0,
                               std::int32_t viewLevel = 0)
    {
        RoofRegionView view;
        view.viewFlags = flags;
        view.viewLevel = viewLevel;
        view.visibleLevel = visible;
        view.roofs = &roofs;
        view.tileFlags = this;
        return terrain->CollectVisibleRoofRegions(*terrain->GetPatch(level), level, view);
    }

    std::unique_ptr<MapSquareTerrain> terrain;
    std::int32_t regionA = 0, regionB = 0;
    RoofGrid roofs;
    std::set<std::pair<std::int32_t, std::int32_t>> bridges;
};

using Groups = std::vector<std::uint8_t>;

TEST_F(RoofRegionTest, TheViewFlagsChooseTheMode)
{
    ASSERT_EQ(regionA, 2);
    ASSERT_EQ(regionB, 3);
    ASSERT_TRUE(terrain->GetPatch(0) && terrain->GetPatch(1));
    EXPECT_TRUE(terrain->HasDrawableGround());
    // One level shown (0x40): the levels above it draw only their ordinary ground.
    EXPECT_EQ(Collect(1, 0x40, 0, 0).groups, Groups{0});
    EXPECT_EQ(Collect(1, 0x40, 0, 1).groups, Groups{});
    EXPECT_EQ(Collect(0, 0x40, 0, 0).groups, Groups{});
    // Roof hiding (4 or 0x20) does not apply together with flags 1 and 2, nor to other views.
    for (std::uint32_t flags : {0u, 4u | 1u, 0x20u | 2u, 8u})
        EXPECT_EQ(Collect(1, flags).groups, Groups{}) << flags;
    // Level 0 is drawn without its roof groups; the search on but nothing marked: everything.
    EXPECT_EQ(Collect(0, 4).groups, Groups{0});
    EXPECT_EQ(Collect(1, 0x20).groups, Groups{});
    terrain->SetHidden(true);
    EXPECT_FALSE(terrain->HasDrawableGround());
}

TEST_F(RoofRegionTest, TheRoofOverTheViewerIsLeftOut)
{
    // The viewer stands in room A: its roof region goes, room B's stays.
    roofs.Update(*this, 7, {0, 64 + 11, 64 + 10}, 1, 1);
    ASSERT_GT(roofs.GetMarkedCount(), 0);
    const VisibleRoofRegions inA = Collect(1, 4);
    EXPECT_EQ(inA.groups, (Groups{0, 3}));
    EXPECT_FALSE(inA.levelHidden);
    roofs.Update(*this, 8, {0, 64 + 11, 64 + 15}, 1, 1);
    EXPECT_EQ(Collect(1, 0x20).groups, (Groups{0, 2}));
}

TEST_F(RoofRegionTest, WithoutTheRoofSearchTheLevelLimitDecides)
{
    roofs.SetEnabled(false);
    EXPECT_EQ(Collect(1, 4, 0).groups, Groups{0});
    EXPECT_EQ(Collect(1, 4, 1).groups, (Groups{0, 2, 3}));
    // A region whose first tile is a bridge counts one level down.
    bridges.insert({64 + 10, 64 + 14});
    EXPECT_EQ(Collect(1, 4, 0).groups, (Groups{0, 3}));
}

}  // namespace
}  // namespace kor::game

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"

namespace kor::game {
namespace {

// A pool without workers: the test finishes the submitted task by hand.
class ScheduledBuildTest : public ::testing::Test {
protected:
    AssetTask& Job(std::size_t index) { return *pool.GetJobs().at(index); }
    void Finish(std::size_t index, std::int32_t code, shared_ptr<AssetObject> result = {})
    {
        Job(index).m_resultCode = code;
        Job(index).m_result = std::move(result);
        Job(index).SetState(kAssetFinished);
    }

    FakeAssetGpu gpu;
    AssetWorkerPool pool{0, &gpu};
};

TEST_F(ScheduledBuildTest, TheJobsCodeDecidesWhatTheTerrainDoes)
{
    auto terrain = MakeTerrain();
    terrain->SetTargetLoadState(2);
    const std::int32_t firstId = AssetWorkerPool::PeekSubmissionNumber();
    EXPECT_FALSE(terrain->ScheduleBuild(pool, 0, nullptr));
    ASSERT_EQ(pool.GetJobCount(), 1u);
    EXPECT_EQ(Job(0).m_id, firstId);
    EXPECT_EQ(Job(0).m_priority, 65548);  // visible, ring 0, gaining detail (the states count down)
    EXPECT_EQ(Job(0).m_kind, kAssetKindTerrain);
    EXPECT_FALSE(terrain->ScheduleBuild(pool, 0, nullptr));  // still running
    EXPECT_EQ(pool.GetJobCount(), 1u);

    // Code 1 (no result): dropped, and the next call schedules again.
    Finish(0, kAssetResultEmpty);
    EXPECT_FALSE(terrain->ScheduleBuild(pool, 0, nullptr));
    EXPECT_FALSE(terrain->IsBuildRunning());
    EXPECT_FALSE(terrain->ScheduleBuild(pool, 0, nullptr));
    ASSERT_EQ(pool.GetJobCount(), 2u);
    EXPECT_EQ(Job(1).m_id, (firstId + 1) & 0xFFFF);

    // Code 0 with a result: taken over; true while the target stayed.
    Finish(1, kAssetResultPresent, testing::BuildTerrainResult(FixtureFile(false)));
    EXPECT_TRUE(terrain->ScheduleBuild(pool, 0, nullptr));
    std::int32_t h = 0;
    EXPECT_TRUE(terrain->GetGroundHeight(h, 0, 0, 0, false, 0).IsReady());
    EXPECT_EQ(h, 320);

    // A target changed meanwhile: the build is taken over, but the answer is false.
    EXPECT_FALSE(terrain->ScheduleBuild(pool, 0, nullptr));
    terrain->SetTargetLoadState(1);
    Finish(2, kAssetResultPresent, testing::BuildTerrainResult(FixtureFile(true)));
    EXPECT_FALSE(terrain->ScheduleBuild(pool, 0, nullptr));
    EXPECT_EQ(terrain->GetLevelCount(), 4u);
    EXPECT_TRUE(terrain->GetHeightGrid(1));

    // Code 2 (failed): done, without ground.
    EXPECT_FALSE(terrain->ScheduleBuild(pool, 0, nullptr));
    Finish(3, kAssetResultFailed);
    EXPECT_TRUE(terrain->ScheduleBuild(pool, 0, nullptr));
    EXPECT_EQ(terrain->GetLevelCount(), 0u);
    EXPECT_TRUE(terrain->GetGroundHeight(h, 0, 0, 0, false, 0).IsFailed());
    // Success without a result: flat.
    EXPECT_FALSE(terrain->ScheduleBuild(pool, 0, nullptr));
    Finish(4, kAssetResultPresent);
    EXPECT_TRUE(terrain->ScheduleBuild(pool, 0, nullptr));
    EXPECT_TRUE(terrain->IsFlat());
}

// A square's build goes first while its node's box is in the game view's camera (planes x >= 100
// here); before the first draw, or without bounds, every square counts as visible.
class ViewPriorityTest : public testing::WorldFixture {
protected:
    std::int32_t NextPriority(MapSquareTerrain& terrain, std::int32_t ring)
    {
        EXPECT_FALSE(terrain.ScheduleBuild(pool, ring, nullptr));
        AssetTask& job = *pool.GetJobs().back();
        const std::int32_t priority = job.m_priority;
        job.m_resultCode = kAssetResultEmpty;
        job.SetState(kAssetFinished);
        EXPECT_FALSE(terrain.ScheduleBuild(pool, ring, nullptr));  // dropped: the next call schedules
        return priority;
    }
    static math::AABB Box(float minX, float maxX)
    {
        math::AABB box;
        box.min = {minX, 0.0f, 0.0f};
        box.max = {maxX, 10.0f, 10.0f};
        return box;
    }

    FakeAssetGpu gpu;
    AssetWorkerPool pool{0, &gpu};
};

TEST_F(ViewPriorityTest, SquaresInTheGameViewsCameraBuildFirst)
{
    math::Frustum frustum;
    for (math::Plane& plane : frustum.planes)
        plane = {1.0f, 0.0f, 0.0f, -100.0f};
    EXPECT_FALSE(MapSquareTerrain::IsBoxInView(frustum, Box(0.0f, 99.0f)));
    EXPECT_TRUE(MapSquareTerrain::IsBoxInView(frustum, Box(0.0f, 100.0f)));
    EXPECT_TRUE(MapSquareTerrain::IsBoxInView(frustum, math::AABB::Empty()));

    shared_ptr<World> world = Make(0, 0, 4, 4);
    MapSquareTerrain terrain(graphics::SceneNode::Create(0), world);
    terrain.SetTargetLoadState(2);
    EXPECT_EQ(NextPriority(terrain, 0), 65548);  // no view yet
    world->SetViewFrustum(frustum);
    EXPECT_EQ(NextPriority(terrain, 0), 65548);  // no bounds yet
    terrain.GetNode()->SetLocalBounds(Box(0.0f, 50.0f));
    EXPECT_EQ(NextPriority(terrain, 0), 65540);
    EXPECT_EQ(NextPriority(terrain, 5), 65536);
    terrain.GetNode()->SetLocalBounds(Box(0.0f, 150.0f));
    EXPECT_EQ(NextPriority(terrain, 2), 65546);
}

// Each tick the ground takes its square record's lighting at the clock's time: the ground level
// always, the levels above it only up to the world's visible level limit near the focus (none here: the
// square is loaded coarser than state 3).
// A terrain whose square has no record keeps the frame's lighting.
class SquareLightingCopyTest : public testing::WorldFixture {};

TEST_F(SquareLightingCopyTest, TheGroundLevelTakesItsSquaresLightingEachTick)
{
    struct Clock final : hal::MillisecondClock {
        std::uint64_t NowMilliseconds() const override { return now; }
        std::uint64_t now = 5000;
    } clock;
    shared_ptr<World> world = Make(0, 0, 4, 4);
    world->UpdateFocus(false, Centre(2, 2), nullptr, 0);
    ASSERT_TRUE(world->GetSquareSlot(2, 2).square);
    SquareIrradiance target;
    target.rows[0][3] = 0.5f;
    target.rows[6][0] = 0.25f;
    world->GetSquareSlot(2, 2).square->GetLighting().Start(target, 1000, clock.now);

    MapSquareTerrainInput input;
    input.squareX = 2;
    input.squareZ = 2;
    MapSquareTerrain terrain(graphics::SceneNode::Create(0), world, input);
    terrain.SetClock(&clock);
    terrain.TakeBuildResult(testing::BuildTerrainResult(FixtureFile(true)).Get());
    terrain.SetLoadState(3);
    ASSERT_NE(terrain.GetPatch(0), nullptr);
    ASSERT_NE(terrain.GetPatch(1), nullptr);
    EXPECT_EQ(terrain.GetPatch(0)->GetLighting(), nullptr) << "the frame's until a tick";

    clock.now += 500;
    terrain.Update(nullptr, 1, math::Matrix4());
    const graphics::TerrainPatch::LightingRows* rows = terrain.GetPatch(0)->GetLighting();
    ASSERT_NE(rows, nullptr);
    // The square's value halfway through its transition, not its target.
    const SquareIrradiance now = world->GetSquareSlot(2, 2).square->GetLighting().Sample(clock.now);
    for (std::size_t row = 0; row < rows->size(); ++row) {
        EXPECT_EQ((*rows)[row].x, now.rows[row][0]) << row;
        EXPECT_EQ((*rows)[row].y, now.rows[row][1]) << row;
        EXPECT_EQ((*rows)[row].z, now.rows[row][2]) << row;
        EXPECT_EQ((*rows)[row].w, now.rows[row][3]) << row;
    }
    EXPECT_NE((*rows)[0].w, 0.5f);
    EXPECT_EQ(terrain.GetPatch(1)->GetLighting(), nullptr) << "above the visible level limit";

    MapSquareTerrainInput outside;
    outside.squareX = 40;
    outside.squareZ = 40;
    MapSquareTerrain unlisted(graphics::SceneNode::Create(0), world, outside);
    unlisted.SetClock(&clock);
    unlisted.TakeBuildResult(testing::BuildTerrainResult(FixtureFile(false)).Get());
    ASSERT_NE(unlisted.GetPatch(0), nullptr);
    EXPECT_EQ(unlisted.CopySquareLighting(clock.now), 0);
    EXPECT_EQ(unlisted.GetPatch(0)->GetLighting(), nullptr);
}

// A square's ground keeps to the world's visible-level limit: the last draw's (4 before any) for a
// square near the focus loaded finer than state 3, else 0. The levels up to it take the square's
// lighting, and with the roof search off the roof regions above it are left out.
class LevelLimitTest : public testing::WorldFixture {
protected:
    // The groups the level-1 draw lists, after one drawn frame.
    std::vector<std::uint8_t> DrawLevelOne(MapSquareTerrain& terrain)
    {
        graphics::Renderer renderer;
        graphics::EffectRegistry registry(nullptr, false);
        TerrainViewPass forward(graphics::PassType_ForwardLighting);
        graphics::RenderList list;
        list.AddPass(&forward);
        list.m_flags = 4;
        graphics::BucketTable tables[graphics::kBucketTableCount];
        terrain.CollectDrawEntries(tables, renderer, nullptr, list, registry);
        std::vector<std::uint8_t> groups;
        for (graphics::DrawEntry& entry : tables[graphics::PassType_ForwardLighting][0].entries) {
            const auto& call = *static_cast<const graphics::TerrainDrawCall*>(entry.item);
            if (call.patch->GetLevel() == 1)
                groups.assign(call.GetFilter().begin(), call.GetFilter().end());
        }
        graphics::DrawList::ClearBuckets(tables);
        return groups;
    }
    static float LitRow(const MapSquareTerrain& terrain, std::int32_t level)
    {
        const graphics::TerrainPatch::LightingRows* rows = terrain.GetPatch(level)->GetLighting();
        return rows != nullptr ? (*rows)[6].x : -1.0f;
    }
    void Draw(World& world, std::int32_t limit)
    {
        WorldViewRequest request;
        request.levelLimit = limit;
        world.DrawView(&side, request);
    }

    testing::RecordingViewSide side;
};

TEST_F(LevelLimitTest, TheGroundKeepsToTheWorldsVisibleLevel)
{
    shared_ptr<World> world = Make(0, 0, 4, 4);
    world->UpdateFocus(false, Centre(2, 2), nullptr, 0);
    ASSERT_TRUE(world->HasFocusSquare());
    world->GetRoofGrid().SetEnabled(false);
    const SquareSlot* slot = world->PeekSquareSlot(1, 1);
    ASSERT_TRUE(slot && slot->square);
    SquareIrradiance lit;
    lit.rows[6][0] = 0.75f;
    slot->square->GetLighting().Start(lit, 0, world->Now());

    MapSquareTerrainInput input;
    input.squareX = input.squareZ = 1;
    MapSquareTerrain terrain(graphics::SceneNode::Create(0), world, input);
    terrain.TakeBuildResult(testing::BuildTerrainResult(TwoRoomsFile()).Get());
    ASSERT_TRUE(terrain.GetPatch(0) && terrain.GetPatch(1));
    const float unlit = LitRow(terrain, 1);
    ASSERT_NE(unlit, 0.75f);
    terrain.SetLoadState(2);

    EXPECT_EQ(DrawLevelOne(terrain), (Groups{0, 2, 3})) << "no draw yet: every level";
    EXPECT_EQ(LitRow(terrain, 1), 0.75f);

    MapSquareTerrain other(graphics::SceneNode::Create(0), world, input);
    other.TakeBuildResult(testing::BuildTerrainResult(TwoRoomsFile()).Get());
    other.SetLoadState(2);
    Draw(*world, 0);
    EXPECT_EQ(DrawLevelOne(other), Groups{0});
    EXPECT_EQ(LitRow(other, 0), 0.75f);
    EXPECT_EQ(LitRow(other, 1), unlit) << "above the limit: not lit";
    Draw(*world, 1);
    EXPECT_EQ(DrawLevelOne(other), (Groups{0, 2, 3}));
    EXPECT_EQ(LitRow(other, 1), 0.75f);

    // Loaded coarser, or two squares from the focus: 0.
    other.SetLoadState(3);
    EXPECT_EQ(DrawLevelOne(other), Groups{0});
    other.SetLoadState(2);
    world->UpdateFocus(false, Centre(3, 3), nullptr, 0);
    EXPECT_EQ(DrawLevelOne(other), Groups{0});
}

}  // namespace
}  // namespace kor::game
