#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "content/assets/testing/GatedSleeper.h"
#include "core/testing/CapturedLog.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/world/RendererTerrainMaterials.h"
#include "game/forgeline5/world/TerrainBuildTask.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/TerrainFileWriter.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/view/MaterialList.h"
#include "graphics/view/PassType.h"
#include "hal/render/testing/FakeDevice.h"
#include "test-world/RegionTerrain.h"
#include "test-world/RegionWorld.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <unordered_map>
#include <thread>

namespace kor::game {
namespace {

using config::testing::FakeKx5Client;
using testing::TerrainFileWriter;
using testing::TerrainRecordSpec;

// Square (10, 10): level 0 at stored value 3 with underlay 0, overlay 3 (texture 7) on tile (2, 2)
// and a tile naming overlay 50, which no definition has; level 1 colour-only.
std::vector<std::uint8_t> TexturedSquare()
{
    TerrainFileWriter writer;
    writer.AddLevel(0, [](int r, int c) {
        TerrainRecordSpec spec;
        spec.full = true;
        spec.height = 3;
        spec.underlay = 0;
        if (r == 3 && c == 3)
            spec.overlay = 3;
        if (r == 5 && c == 5)
            spec.overlay = 50;
        return spec;
    });
    writer.AddLevel(1, [](int, int) {
        TerrainRecordSpec spec;
        spec.full = true;
        spec.underlay = 0;
        return spec;
    });
    return writer.bytes;
}

// A material side that keeps its render jobs until the test runs them, and records its sets.
class HeldMaterialSide final : public TerrainMaterialSide {
public:
    bool HasMaterialRecords() const override { return true; }
    bool GetMaterialRecord(std::int32_t texture, TerrainMaterialRecord& out) const override
    {
        out = {};
        out.bytes[0] = 3;
        out.value = texture * 10;
        return texture == 7;
    }
    shared_ptr<AssetObject> AddMaterialSet(std::span<const std::int32_t> ids) override
    {
        sets.emplace_back(ids.begin(), ids.end());
        if (atlas)
            return MakeShared<TerrainAtlasSet>(graphics::MaterialAtlasSet::MakeSetHandle(graphics::MaterialSet{}));
        return MakeShared<TerrainBuildInput>();
    }
    std::uint16_t GetSlot(const AssetObject&, std::int32_t) const override { return 0x0102; }
    bool IsSetLoaded(const AssetObject&) const override { return loaded; }
    void RunOnRenderSide(std::function<void()> job) override { held.push_back(std::move(job)); }
    void RunHeld()
    {
        for (auto& job : held)
            job();
        held.clear();
    }

    std::vector<std::function<void()>> held;
    std::vector<std::vector<std::int32_t>> sets;
    bool loaded = true;
    // Sets are atlas sets (else objects of another kind).
    bool atlas = false;
};

class TerrainBuildTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archives = config::RegisterArchives(std::nullopt, nullptr);
        config::testing::DefinitionWorldOptions options;
        testworld::AddRegionDefinitions(options);
        // The test world's colour-only floors and overlay 3 with texture 7.
        options.configFiles[4].push_back({3, 0, 7, 0});
        for (const auto& archive : config::testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        content::testing::SyntheticArchive squares = testworld::MakeSquareArchive();
        content.AddArchive(squares);
        content.SetMasterArchiveCount(config::kArchiveGlobalCount);
        std::vector<std::int32_t> policies(config::kConfigTypeCount, 2);
        policies[34] = 1;
        policies[83] = 3;
        manager = std::make_unique<config::DefinitionManager>(content, nullptr, nullptr, 1, nullptr, policies, true);
        for (std::uint64_t tick = 1; tick <= 200 && manager->GetState() != config::DefinitionManager::kLoaded; ++tick) {
            content.SetTick(tick);
            manager->Update();
        }
        ASSERT_EQ(manager->GetState(), config::DefinitionManager::kLoaded);
        pool.emplace(2, &gpu, &sleeper);
        pool->SetLoaders(&content, manager.get());
        ASSERT_TRUE(device.Create());
    }

    void TearDown() override { pool.reset(); }

    std::unique_ptr<MapSquareTerrain> Terrain(std::uint32_t x, std::uint32_t z, TerrainMaterialSide* side = nullptr,
                                              MapSquareTerrainInput input = {})
    {
        input.squareX = x;
        input.squareZ = z;
        return std::make_unique<MapSquareTerrain>(graphics::SceneNode::Create(0), shared_ptr<WorldServices>(), input,
                                                  side);
    }

    // Archive 5 with square (10, 10) only.
    void ServeTexturedSquare()
    {
        content::testing::ArchiveBuilder archive(5);
        archive.Revision(1);
        content::testing::GroupSpec group;
        group.id = 10 * 128 + 10;
        group.files = {TexturedSquare()};
        group.fileIds = {5};
        archive.AddGroup(std::move(group));
        content.AddArchive(archive.Build());
    }

    // Steps the pool and the terrain until ScheduleBuild answers true (false after the bound).
    bool Build(MapSquareTerrain& terrain, const std::function<void(int)>& perStep = {})
    {
        for (int step = 0; step < 2000000; ++step) {
            content.SetTick(static_cast<std::uint64_t>(step) + 300);
            manager->Update();
            if (perStep)
                perStep(step);
            pool->StepJobs();
            if (terrain.ScheduleBuild(*pool, 0, manager.get()))
                return true;
            std::this_thread::yield();
        }
        return false;
    }

    // The built levels' patches upload into the fake driver's buffers.
    render::FakeDevice device;
    std::unique_ptr<config::RegisteredArchives> archives;
    FakeKx5Client content;
    std::unique_ptr<config::DefinitionManager> manager;
    FakeAssetGpu gpu;
    GatedSleeper sleeper;
    std::optional<AssetWorkerPool> pool;
};

TEST_F(TerrainBuildTaskTest, TheTestWorldsSquaresBuildOnThePool)
{
    // The lake square: the hills' heights around it, the lake's ground and surface, one water body.
    auto terrain = Terrain(testworld::kLakeSquare, testworld::kLakeSquare);
    ASSERT_TRUE(Build(*terrain));
    ASSERT_FALSE(terrain->IsFlat());
    ASSERT_EQ(terrain->GetLevelCount(), 4u);
    std::int32_t h = 0;
    const std::int32_t base = testworld::kLakeSquare * 64;
    for (const auto& [tx, tz] : {std::pair{0, 0}, std::pair{5, 60}, std::pair{63, 2}, std::pair{45, 45}}) {
        SCOPED_TRACE(std::to_string(tx) + "," + std::to_string(tz));
        ASSERT_TRUE(terrain->GetGroundHeight(h, 0, tx * 512, tz * 512, false, 0).IsReady());
        EXPECT_EQ(h, testworld::HillValue(base + tx, base + tz) * 32);
    }
    const std::int32_t lake = 30;
    const std::int32_t surface = testworld::kLakeSurfaceValue * 32;
    ASSERT_TRUE(terrain->GetGroundHeight(h, 0, lake * 512, lake * 512, true, 0).IsReady());
    EXPECT_EQ(h, surface);
    ASSERT_TRUE(terrain->GetGroundHeight(h, 0, lake * 512, lake * 512, false, 0).IsReady());
    EXPECT_EQ(h, surface - testworld::LakeDepthValue(base + lake, base + lake) * 32);
    EXPECT_EQ(terrain->GetWaterBodies().size(), 1u);
    EXPECT_TRUE(terrain->GetLevelGeometry(0));
    ASSERT_TRUE(terrain->GetPatch(0));
    EXPECT_TRUE(terrain->GetPatch(0)->HasGpuData());
    EXPECT_NE(terrain->GetPatch(0)->GetBufferName(0), 0u);
    EXPECT_TRUE(terrain->AreMaterialsReady());
    EXPECT_FALSE(terrain->GetLevelGeometry(1));
    EXPECT_FALSE(terrain->GetPatch(1));
    // Level 1 of a square without one stands a level above the water surface.
    EXPECT_EQ((*terrain->GetHeightGrid(1))[lake + 1][lake + 1], surface + 960);

    // The building: two roof regions over its two rooms, and the bridge tile's flag.
    auto building = Terrain(testworld::kBuildingSquare, testworld::kBuildingSquare);
    ASSERT_TRUE(Build(*building));
    EXPECT_EQ(building->GetRoofRegion(1, 12, 11), 2);
    EXPECT_EQ(building->GetRoofRegion(1, 12, 17), 3);
    EXPECT_EQ(building->GetRoofRegion(0, 12, 11), -1);
    EXPECT_EQ(building->GetTileFlags(1, 30, 30), 2);
    EXPECT_EQ(building->GetTileFlags(0, 12, 11), 4);
    ASSERT_TRUE(building->GetPatch(1));
    EXPECT_TRUE(building->GetPatch(1)->GetBatches().count(2));
    EXPECT_TRUE(building->GetPatch(1)->GetBatches().count(3));
}

TEST_F(TerrainBuildTaskTest, WaterBodiesTakeTheirEnvironmentsSettings)
{
    // A volume over part of the lake names environment 99, which does not exist; the rest of the
    // lake is the square's environment 1.
    MapSquareTerrainInput input;
    input.environmentId = 1;
    WaterVolume volume;
    volume.centreX = 25 * 512;
    volume.centreZ = 25 * 512;
    volume.width = volume.depth = 2048;
    volume.environmentId = 99;
    input.waterVolumes = MakeShared<std::vector<WaterVolume>>(std::vector<WaterVolume>{volume});
    auto terrain = Terrain(testworld::kLakeSquare, testworld::kLakeSquare, nullptr, input);
    ASSERT_TRUE(Build(*terrain));
    ASSERT_EQ(terrain->GetWaterBodies().size(), 2u);
    EXPECT_EQ(terrain->GetWaterBodies()[0]->bodyId, 1);
    EXPECT_EQ(terrain->GetWaterBodies()[1]->bodyId, 99);
    const auto& patches = terrain->GetWaterPatches();
    ASSERT_EQ(patches.size(), 2u);
    for (const WaterPatchRecord& patch : patches) {
        EXPECT_EQ(patch.environmentId, 1);
        EXPECT_TRUE(patch.settings);
    }
    EXPECT_EQ(patches[1].mesh->bodyId, 99);
}

TEST_F(TerrainBuildTaskTest, AnAssembledSquareWaitsForItsLastSourceAndFetchesTheOthersOnce)
{
    // Square (60, 60) from the level-0 chunks of three stored squares: chunk columns 1-3 from
    // (50, 50), 4-6 from (51, 50), 7-8 from (51, 51), whose file answers Pending 30 times.
    const SquarePosition sources[3] = {{50, 50}, {51, 50}, {51, 51}};
    auto table = SquareChunkTable::Create();
    ASSERT_TRUE(table);
    table->FillEmpty();
    std::unordered_map<std::uint32_t, std::int32_t> index;
    for (std::int32_t i = 1; i <= 8; ++i)
        for (std::int32_t j = 1; j <= 8; ++j) {
            const SquarePosition& source = sources[i <= 3 ? 0 : i <= 6 ? 1 : 2];
            ChunkSource& entry = table->At(0, i, j);
            entry.level = 0;
            entry.chunkX = source.x * 8 + i - 1;
            entry.chunkZ = source.z * 8 + j - 1;
            table->AssignSource(entry, index);
        }
    ASSERT_EQ(table->GetSources().size(), 3u);
    content.ScriptContent(5, 51 * 128 + 51, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 30);
    MapSquareTerrainInput input;
    input.chunkMap = table;
    auto terrain = Terrain(60, 60, nullptr, input);
    ASSERT_TRUE(Build(*terrain));
    std::map<std::uint32_t, std::size_t> asks;
    for (const FakeKx5Client::Request& request : content.GetRequests())
        if (request.archive == 5)
            ++asks[request.group];
    EXPECT_EQ(asks[50 * 128 + 50], 1u);
    EXPECT_EQ(asks[50 * 128 + 51], 1u);
    EXPECT_GT(asks[51 * 128 + 51], 1u);
    EXPECT_EQ(asks.size(), 3u);
    // Each chunk column shows its source's ground.
    std::int32_t h = 0;
    for (const auto& [tile, source] : {std::pair{5, sources[0]}, std::pair{30, sources[1]}, std::pair{60, sources[2]}}) {
        SCOPED_TRACE(tile);
        ASSERT_TRUE(terrain->GetGroundHeight(h, 0, tile * 512, 5 * 512, false, 0).IsReady());
        EXPECT_EQ(h, testworld::HillValue(source.x * 64 + tile, source.z * 64 + 5) * 32);
    }
}

TEST_F(TerrainBuildTaskTest, AMissingFileFailsTheBuild)
{
    auto terrain = Terrain(60, 60);
    ASSERT_TRUE(Build(*terrain));
    EXPECT_FALSE(terrain->IsFlat());
    EXPECT_EQ(terrain->GetLevelCount(), 0u);
    std::int32_t h = 0;
    EXPECT_TRUE(terrain->GetGroundHeight(h, 0, 0, 0, false, 0).IsFailed());
    // A square outside the archive's groups fails the same way.
    auto far = Terrain(200, 3);
    EXPECT_TRUE(Build(*far));
}

TEST_F(TerrainBuildTaskTest, LateDefinitionsContinueWithoutFetchingAgainAndAbsentOnesCountAsNone)
{
    ServeTexturedSquare();
    // The overlay list's group answers Pending for a while.
    content.ScriptContent(2, 4, FakeKx5Client::kAnyFile, FakeKx5Client::Answer::Pending, 40);
    auto& log = core::testing::CapturedLog::Start();
    HeldMaterialSide side;
    auto terrain = Terrain(10, 10, &side);
    std::size_t fetchesAtRegistration = 0;
    ASSERT_TRUE(Build(*terrain, [&](int) {
        if (!side.held.empty()) {
            fetchesAtRegistration = content.CountRequests("GetGroup");
            side.RunHeld();
        }
    }));
    // Only level 0 names a texture: one material set.
    ASSERT_EQ(side.sets.size(), 1u);
    EXPECT_EQ(side.sets[0], (std::vector<std::int32_t>{7}));
    ASSERT_TRUE(terrain->GetLevelGeometry(0));
    EXPECT_TRUE(terrain->GetLevelGeometry(0)->materialSet);
    EXPECT_FALSE(terrain->GetLevelGeometry(1)->materialSet);
    // Ready once the level's material set has its textures.
    side.loaded = false;
    EXPECT_FALSE(terrain->AreMaterialsReady());
    side.loaded = true;
    EXPECT_TRUE(terrain->AreMaterialsReady());
    EXPECT_GT(fetchesAtRegistration, 0u);
    // The overlay list was asked again while it was pending; the terrain file once.
    std::size_t overlayAsks = 0, terrainFetches = 0;
    for (const FakeKx5Client::Request& request : content.GetRequests()) {
        overlayAsks += request.archive == 2 && request.group == 4 ? 1 : 0;
        terrainFetches += request.archive == 5 && request.group == 10 * 128 + 10 ? 1 : 0;
    }
    EXPECT_GT(overlayAsks, 1u);
    EXPECT_EQ(terrainFetches, 1u);
    // The absent overlay was reported once.
    std::size_t reports = 0;
    for (const std::string& line : log.Take())
        reports += line.find("floor definition 50") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1u);
    std::int32_t h = 0;
    ASSERT_TRUE(terrain->GetGroundHeight(h, 0, 5 * 512, 5 * 512, false, 0).IsReady());
    EXPECT_EQ(h, 96);
}

TEST_F(TerrainBuildTaskTest, ALevelsAtlasSetAndViewportMapReachItsPatchsPrograms)
{
    ServeTexturedSquare();
    HeldMaterialSide side;
    side.atlas = true;
    auto terrain = Terrain(10, 10, &side);
    ASSERT_TRUE(Build(*terrain, [&](int) { side.RunHeld(); }));
    graphics::FeatureMask features;
    features.Set(graphics::Feature::TEXTURE_ALBEDO_GLOBAL);
    features.Set(graphics::Feature::VIEWPORTMAP);
    features.Set(graphics::Feature::TEXTURE_ATLAS);
    // Level 0 names texture 7, whose record's value (70) is the level's viewport map.
    for (std::int32_t level : {0, 1}) {
        SCOPED_TRACE(level);
        graphics::TerrainPatch* patch = terrain->GetPatch(level);
        ASSERT_TRUE(patch);
        graphics::TerrainMaterial& material = patch->GetMaterial();
        material.ChooseProgram(graphics::PassType_ForwardLighting, features, {});
        const graphics::FeatureMask& lit = material.m_entries[graphics::PassType_ForwardLighting].effective;
        EXPECT_EQ(static_cast<bool>(patch->GetMaterialSet()), level == 0);
        EXPECT_EQ(material.m_viewportMapId, level == 0 ? 70 : -1);
        EXPECT_EQ(lit.Test(graphics::Feature::TEXTURE_ATLAS), level == 0);
        EXPECT_EQ(lit.Test(graphics::Feature::VIEWPORTMAP), level == 0);
    }
}

// The renderer's material list as terrain records: the single layout's colour weight and
// brightening, the layered layout's layer weight, byte L and the viewport-map texture; ids the list
// lacks take the default record.
TEST(RendererTerrainMaterialsTest, RecordsComeFromTheRenderersMaterialList)
{
    graphics::MaterialList list;
    bool haveList = false;
    RendererTerrainMaterials side([&]() { return haveList ? &list : nullptr; }, {});
    TerrainMaterialRecord record;
    EXPECT_FALSE(side.HasMaterialRecords());
    EXPECT_FALSE(side.GetMaterialRecord(0, record));
    haveList = true;
    EXPECT_FALSE(side.HasMaterialRecords());

    graphics::RenderMaterial single;
    single.present = 1;
    single.extraByte6 = 40;
    single.extraByte5 = 12;
    single.byteL = 1;
    single.valueE = 9;
    graphics::RenderMaterial layered;
    layered.present = 1;
    layered.layout = 1;
    layered.layerValue14 = 0.25f;
    graphics::RenderMaterial fallback;
    fallback.present = 1;
    fallback.valueE = 0xFFFFFFFFu;
    list.SetRenderMaterials({single, graphics::RenderMaterial{}, layered}, fallback);
    EXPECT_TRUE(side.HasMaterialRecords());

    ASSERT_TRUE(side.GetMaterialRecord(0, record));
    EXPECT_EQ(record.loaded, 1);
    EXPECT_EQ(record.tintFlag, 1);
    EXPECT_EQ(record.floatFlag, 0);
    EXPECT_EQ(record.tint, 40);
    EXPECT_EQ(record.brighten, 12);
    EXPECT_EQ(record.textureByte, 1);
    EXPECT_EQ(record.bytes[0], 1);
    EXPECT_EQ(record.value, 9);
    ASSERT_TRUE(side.GetMaterialRecord(2, record));
    EXPECT_EQ(record.floatFlag, 1);
    EXPECT_FLOAT_EQ(record.alpha, 0.25f);
    for (std::int32_t absent : {-1, 1, 3}) {
        SCOPED_TRACE(absent);
        EXPECT_FALSE(side.GetMaterialRecord(absent, record));
    }
    EXPECT_EQ(side.GetDefaultRecord().value, -1);
    // Without the atlases no set is placed; nothing to wait for.
    const std::int32_t ids[] = {0};
    EXPECT_FALSE(side.AddMaterialSet(ids));
    EXPECT_TRUE(side.IsSetLoaded(TerrainBuildInput{}));
    // A program that never draws has no records coming: its builds go on without them.
    RendererTerrainMaterials headless([]() -> const graphics::MaterialList* { return nullptr; }, {},
                                      [] { return false; });
    EXPECT_TRUE(headless.HasMaterialRecords());
    EXPECT_FALSE(headless.GetMaterialRecord(0, record));
}

// The test world's yard names the renderer's paving material: the lake square's level 0 registers it
// alone and its material map holds it.
TEST_F(TerrainBuildTaskTest, TheTestWorldsPavedYardRegistersItsMaterial)
{
    HeldMaterialSide side;
    auto terrain = Terrain(testworld::kLakeSquare, testworld::kLakeSquare, &side);
    ASSERT_TRUE(Build(*terrain, [&side](int) { side.RunHeld(); }));
    EXPECT_EQ(side.sets, (std::vector<std::vector<std::int32_t>>{{testworld::kPavingFloorMaterial}}));
    const shared_ptr<TerrainLevelResult>& ground = terrain->GetLevelGeometry(0);
    ASSERT_TRUE(ground);
    EXPECT_TRUE(ground->materialSet);
}

TEST_F(TerrainBuildTaskTest, AGroundWhoseBuffersCannotBeMadeIsNotDrawnButTheSquareLoads)
{
    device.driver->drawDriver.failGenBuffer = true;
    auto terrain = Terrain(testworld::kLakeSquare, testworld::kLakeSquare);
    ASSERT_TRUE(Build(*terrain));
    ASSERT_TRUE(terrain->GetPatch(0));
    EXPECT_EQ(terrain->GetPatch(0)->GetUploadState(), graphics::TerrainPatch::Upload::Failed);
    EXPECT_TRUE(terrain->AreMaterialsReady());
    std::int32_t h = 0;
    EXPECT_TRUE(terrain->GetGroundHeight(h, 0, 512, 512, false, 0).IsReady());
    // The square's next build tries again.
    device.driver->drawDriver.failGenBuffer = false;
    terrain->SetLoadState(6);
    terrain->SetTargetLoadState(0);
    ASSERT_TRUE(Build(*terrain));
    EXPECT_TRUE(terrain->GetPatch(0)->HasGpuData());
}

TEST_F(TerrainBuildTaskTest, ATaskDroppedDuringItsRenderStepDoesNotWait)
{
    ServeTexturedSquare();
    HeldMaterialSide side;
    auto terrain = Terrain(10, 10, &side);
    for (int step = 0; step < 2000 && side.held.empty(); ++step) {
        content.SetTick(static_cast<std::uint64_t>(step) + 300);
        manager->Update();
        pool->StepJobs();
        terrain->ScheduleBuild(*pool, 0, manager.get());
    }
    ASSERT_EQ(side.held.size(), 1u);
    // The entity and the pool drop the task while its render step has not run.
    terrain.reset();
    pool.reset();
    // The step still runs into state of its own.
    side.RunHeld();
    EXPECT_EQ(side.sets.size(), 1u);
}

}  // namespace
}  // namespace kor::game
