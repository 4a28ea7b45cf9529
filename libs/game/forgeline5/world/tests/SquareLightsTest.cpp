#include "game/forgeline5/world/SquareLights.h"

#include "core/io/ByteReader.h"
#include "core/math/Colour.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"
#include "game/forgeline5/world/SquareLoader.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/LightFileWriter.h"
#include "game/forgeline5/world/testing/SceneryFakes.h"
#include "game/forgeline5/world/testing/WorldFakes.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>

namespace kor::game {
namespace {

using config::testing::FakeKx5Client;
using graphics::PointLight;
using graphics::SquareLightLoader;
using testing::LightSpec;
using testing::WriteLightFile;

shared_ptr<PointLight> DecodeOneLight(const LightSpec& spec)
{
    std::vector<std::uint8_t> bytes;
    testing::AppendLightRecord(bytes, spec);
    io::ByteReader reader(bytes.data(), bytes.size());
    shared_ptr<PointLight> light = PointLight::Decode(reader);
    EXPECT_EQ(reader.Remaining(), 0u);
    return light;
}

TEST(PointLightRecordTest, FieldsAndTheirRanges)
{
    LightSpec spec;
    spec.flags = 0x1A;  // level 2, extends above and below
    spec.x = 32767;
    spec.z = 100;
    spec.height = 300;
    spec.r = 2;
    spec.rows = {0x0305, 0x0900, 0x0005, 0x0102, 0x0000};
    spec.colour = 1234;
    spec.animation = 0xE6;
    spec.recordValue = -7;
    spec.castsShadow = 2;
    spec.shadowStrength = 1.5f;
    spec.lit = 2;
    spec.volumetricOffset = {-3, 4, 5};
    spec.volumetricFlags = 3;
    const shared_ptr<PointLight> light = DecodeOneLight(spec);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->level, 2);
    EXPECT_EQ(light->extendsAbove, 1);
    EXPECT_EQ(light->extendsBelow, 1);
    EXPECT_EQ(light->valid, 1);  // 32,767 is inside the square
    EXPECT_EQ(light->x, 32767.0f);
    EXPECT_EQ(light->y, 300.0f);
    EXPECT_EQ(light->z, 100.0f);
    EXPECT_EQ(light->footprintRows, 5u);
    EXPECT_EQ(light->radius, 2u * 512u + 256u);
    // 0x0305 -> start 3, length clamped to 2; 0x0900 -> start 4, length 0.
    EXPECT_EQ(light->footprint, (std::vector<std::uint32_t>{0x0302, 0x0400, 0x0005, 0x0102, 0x0000}));
    EXPECT_EQ(light->colour, math::BuildColourPaletteHsl()[1234]);
    EXPECT_EQ(light->animationMode, 6);
    EXPECT_EQ(light->animation.waveform, 3);
    EXPECT_EQ(light->animation.base, 1280);
    EXPECT_EQ(light->animation.amplitude, 768);
    EXPECT_EQ(light->animation.rate, 2048);
    EXPECT_EQ(light->phaseOffset, 1792u);
    EXPECT_EQ(light->recordValue, -7);
    EXPECT_EQ(light->castsShadow, 1);
    EXPECT_EQ(light->shadowStrength, 1.0f);
    EXPECT_EQ(light->lit, 0);
    EXPECT_EQ(light->volumetric.offset, (std::array<float, 3>{-3.0f, 4.0f, 5.0f}));
    EXPECT_EQ(light->volumetric.confineToRadius, 1);
    EXPECT_EQ(light->followsOwner, 1);
    EXPECT_EQ(light->spare, 0);

    // Mode 31 reads the definition id and stays steady; x 32,768 and r 65 are not valid.
    spec = {};
    spec.animation = 31;
    spec.animationDefinition = 900;
    spec.shadowStrength = -0.2f;
    spec.x = 32768;
    const shared_ptr<PointLight> defined = DecodeOneLight(spec);
    ASSERT_TRUE(defined);
    EXPECT_EQ(defined->animationDefinition, 900);
    EXPECT_EQ(defined->animation.waveform, 0);
    EXPECT_EQ(defined->animation.amplitude, 2048);
    EXPECT_EQ(defined->shadowStrength, 0.0f);
    EXPECT_EQ(defined->valid, 0);
    spec = {};
    spec.r = 65;
    EXPECT_EQ(DecodeOneLight(spec)->valid, 0);
    spec.r = 0;
    const shared_ptr<PointLight> small = DecodeOneLight(spec);
    EXPECT_EQ(small->footprint.size(), 1u);
    EXPECT_EQ(small->radius, 256u);

    // No data: the defaults; data ending inside a record: nothing.
    io::ByteReader empty(nullptr, 0);
    const shared_ptr<PointLight> defaults = PointLight::Decode(empty);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->level, -1);
    EXPECT_EQ(defaults->intensity, 15.0f);
    std::vector<std::uint8_t> bytes;
    testing::AppendLightRecord(bytes, {});
    io::ByteReader cut(bytes.data(), bytes.size() - 1);
    EXPECT_FALSE(PointLight::Decode(cut));
}

TEST(PointLightRecordTest, WorldBoxAndPlacedCopy)
{
    PointLight light;
    light.squareX = 50;
    light.squareZ = 50;
    light.x = 1000.0f;
    light.z = 2000.0f;
    light.radius = 768;
    const math::AABB& box = light.GetWorldBounds();
    EXPECT_EQ(box.min.x, 1638632.0f);
    EXPECT_EQ(box.min.y, -768.0f);
    EXPECT_EQ(box.min.z, 1639632.0f);
    EXPECT_EQ(box.max.x, 1640168.0f);
    EXPECT_EQ(box.max.y, 768.0f);
    EXPECT_EQ(box.max.z, 1641168.0f);

    light.level = 2;
    light.lit = 0;
    light.animationMode = 3;
    light.ApplyAnimationMode();
    light.footprint = {1, 2, 3};
    PointLight copy;
    copy.InitFromDefinition(light, {1.0f, 2.0f, 3.0f}, -1);
    EXPECT_EQ(copy.level, 2);
    EXPECT_EQ(copy.x, 1.0f);
    EXPECT_EQ(copy.footprint, light.footprint);
    EXPECT_EQ(copy.animation.rate, 4096);
    EXPECT_EQ(copy.lit, 1);  // the copy keeps its own lit flag
    EXPECT_EQ(copy.squareX, 50);
    copy.InitFromDefinition(light, {1.0f, 2.0f, 3.0f}, 0);
    EXPECT_EQ(copy.level, 0);
}

TEST(SquareLightFileTest, EmptyRepeatedAndCutFiles)
{
    std::vector<shared_ptr<PointLight>> list;
    const std::vector<std::uint8_t> none = WriteLightFile({});
    SquareLightLoader::DecodeGroup(list, none.data(), none.size(), 3, 4);
    EXPECT_TRUE(list.empty());

    LightSpec first;
    first.x = 100;
    first.z = 200;
    LightSpec unlit = first;  // differs only in the lit flag and the volumetric block
    unlit.lit = 0;
    unlit.volumetric[1] = 0.1f;
    LightSpec other = first;
    other.x = 101;
    LightSpec outside = first;
    outside.z = 40000;
    std::vector<std::uint8_t> file = WriteLightFile({first, unlit, outside, other, first});
    SquareLightLoader::DecodeGroup(list, file.data(), file.size(), 3, 4);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->lit, 1);
    EXPECT_EQ(list[1]->x, 101.0f);
    EXPECT_EQ(list[0]->squareX, 3);
    EXPECT_EQ(list[0]->squareZ, 4);

    // A file cut inside its fourth record keeps the records before it.
    file.resize(file.size() - 60);
    SquareLightLoader::DecodeGroup(list, file.data(), file.size(), 3, 4);
    EXPECT_EQ(list.size(), 1u);
}

// With a ready terrain whose ground is at height 0 on every level.
shared_ptr<MapSquare> MakeLitSquare(std::uint32_t x, std::uint32_t z, shared_ptr<SquareChunkTable> table = {},
                                    shared_ptr<WorldServices> world = {})
{
    auto square = ObjectPool<MapSquare>::MakeShared(graphics::SceneNode::Create(8), world, x, z, std::move(table),
                                                    nullptr);
    auto terrain = std::make_unique<game::testing::ScriptedTerrain>(graphics::SceneNode::Create(0), world);
    for (std::int32_t& h : terrain->heights)
        h = 0;
    terrain->SetTargetLoadState(6);
    square->SetTerrain(std::move(terrain));
    return square;
}

class SquareLightLoadTest : public ::testing::Test {
protected:
    void SetUp() override { archives = config::RegisterArchives(std::nullopt, nullptr); }

    void AddLights(content::testing::ArchiveBuilder& builder, std::uint32_t x, std::uint32_t z,
                   const std::vector<LightSpec>& lights)
    {
        content::testing::GroupSpec group;
        group.id = z << 7 | x;
        group.files.push_back(WriteLightFile(lights));
        group.fileIds.push_back(7);
        builder.AddGroup(std::move(group));
    }
    static shared_ptr<MapSquare> MakeSquare(std::uint32_t x, std::uint32_t z, shared_ptr<SquareChunkTable> table = {})
    {
        return MakeLitSquare(x, z, std::move(table));
    }

    std::unique_ptr<config::RegisteredArchives> archives;
    FakeKx5Client client;
};

TEST_F(SquareLightLoadTest, ChunkLightsAreTurnedIntoPlace)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    // Source (30, 30): in chunk (2, 5) a light at (9000, 21000); one on the chunk's last unit (12,287);
    // one a unit further (in the next chunk); one on level 1.
    LightSpec a;
    a.x = 9000;
    a.z = 21000;
    a.height = 40;
    LightSpec edge = a;
    edge.x = 12287;
    LightSpec next = a;
    next.x = 12288;
    LightSpec upper = a;
    upper.flags = 1;
    upper.z = 21001;
    AddLights(builder, 30, 30, {a, edge, next, upper});
    client.AddArchive(builder.Build());

    shared_ptr<SquareChunkTable> table = SquareChunkTable::Create();
    table->FillEmpty();
    std::unordered_map<std::uint32_t, std::int32_t> index;
    table->At(0, 1, 8) = {0, 30 * 8 + 2, 30 * 8 + 5, 1, {}, 0};  // own chunk (0, 7), turned once
    table->AssignSource(table->At(0, 1, 8), index);
    // A source whose file is missing adds nothing.
    table->At(0, 2, 2) = {0, 31 * 8, 31 * 8, 0, {}, 0};
    table->AssignSource(table->At(0, 2, 2), index);

    // While the source is pending nothing is made.
    client.ScriptContent(kSquareArchive, 30 * 128 + 30, 7, FakeKx5Client::Answer::Pending, 1);
    SquareLightLoader loader(40, 40, table);
    EXPECT_FALSE(loader.Load(client, {}));
    const auto ground = [](std::int32_t& height, std::int32_t, std::int32_t, std::int32_t) -> const LoadResult& {
        height = 100;
        return LoadResult::Ready();
    };
    ASSERT_TRUE(loader.Load(client, ground));
    const auto& result = loader.GetResult();
    ASSERT_EQ(result.size(), 2u);
    // (9000, 21000): local (808, 520) -> (520, 4095 - 808) in chunk (0, 7), lifted by the ground.
    EXPECT_EQ(result[0]->x, 520.0f);
    EXPECT_EQ(result[0]->z, 31959.0f);
    EXPECT_EQ(result[0]->y, 140.0f);
    EXPECT_EQ(result[0]->level, 0);
    EXPECT_EQ(result[0]->squareX, 30);
    // (12287, 21000) is the chunk's last unit: local (4095, 520) -> (520, 0).
    EXPECT_EQ(result[1]->x, 520.0f);
    EXPECT_EQ(result[1]->z, 7.0f * 4096.0f);
}

TEST_F(SquareLightLoadTest, PendingGroundWaitsAndFailedGroundLeavesTheLightUnlifted)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    LightSpec first;
    first.x = 1000;
    first.z = 1000;
    first.height = 50;
    LightSpec second = first;
    second.x = 9000;
    AddLights(builder, 30, 30, {first, second});
    client.AddArchive(builder.Build());
    SquareLightLoader loader(30, 30, {});
    const LoadResult* firstStatus = &LoadResult::Pending();
    std::int32_t asked = 0;
    const auto ground = [&](std::int32_t& height, std::int32_t, std::int32_t fineX, std::int32_t) -> const LoadResult& {
        ++asked;
        height = -1;
        if (fineX == 30 * 32768 + 512)
            return *firstStatus;
        return LoadResult::Failed();
    };
    EXPECT_FALSE(loader.Load(client, ground));
    EXPECT_EQ(asked, 2);
    firstStatus = &LoadResult::Ready();
    ASSERT_TRUE(loader.Load(client, ground));
    EXPECT_EQ(asked, 3);  // the failed one is not asked again
    const auto& result = loader.GetResult();
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0]->y, 49.0f);  // Ready: the height (-1 here) is added
    EXPECT_EQ(result[1]->y, 50.0f);  // Failed: kept as stored
}

TEST_F(SquareLightLoadTest, AChunkSquareKeepsNoMoreLightsThanItsKeysHold)
{
    // 200 lights in chunk (0, 0) of source (30, 30), shown in two chunks of square (40, 40): 400
    // lights, of which only the first 256 have keys of their own square.
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    std::vector<LightSpec> lights(200);
    for (std::size_t i = 0; i < lights.size(); ++i) {
        lights[i].x = static_cast<std::uint16_t>(i * 16);
        lights[i].z = static_cast<std::uint16_t>(i);
    }
    AddLights(builder, 30, 30, lights);
    client.AddArchive(builder.Build());
    shared_ptr<SquareChunkTable> table = SquareChunkTable::Create();
    table->FillEmpty();
    std::unordered_map<std::uint32_t, std::int32_t> index;
    for (std::int32_t i : {1, 2}) {
        table->At(0, i, 1) = {0, 30 * 8, 30 * 8, 0, {}, 0};
        table->AssignSource(table->At(0, i, 1), index);
    }
    shared_ptr<MapSquare> square = MakeSquare(40, 40, table);
    SquareLightMap map;
    SquareLightSet set(40, 40);
    ASSERT_TRUE(set.Load(*square, client, map, 0, 6, {}));
    ASSERT_EQ(set.GetOwnLights().size(), 256u);
    EXPECT_EQ(set.GetOwnLights().back()->GetKey(), (40u << 16 | 40u << 8 | 255u));
    // No key of the next square was taken.
    EXPECT_EQ(map.count(40u << 16 | 41u << 8), 0u);
}

// The lights of square (x, z) as tests read them: the own lights' keys.
std::vector<std::uint32_t> KeysOf(const SquareLightSet::LightList& lights)
{
    std::vector<std::uint32_t> keys;
    for (const auto& light : lights)
        keys.push_back(light->GetKey());
    return keys;
}

TEST_F(SquareLightLoadTest, OwnLightsAreSharedAndReachTheirNeighbours)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    // (50, 50): a light in the middle, one at the east edge whose footprint reaches a tile into
    // (51, 50), the same record again (dropped); (51, 50): none.
    LightSpec middle;
    middle.x = 16000;
    middle.z = 16000;
    LightSpec east;
    east.x = 63 * 512 + 100;
    east.z = 10 * 512;
    east.r = 1;
    east.rows = {0x0003, 0x0003, 0x0003};
    AddLights(builder, 50, 50, {middle, east, east});
    AddLights(builder, 51, 50, {});
    client.AddArchive(builder.Build());

    shared_ptr<MapSquare> west = MakeSquare(50, 50);
    shared_ptr<MapSquare> eastSquare = MakeSquare(51, 50);
    std::map<std::pair<std::int32_t, std::int32_t>, SquareLightSet*> sets;
    const SquareLightSet::NeighbourLookup lookup = [&](std::int32_t x, std::int32_t z) -> SquareLightSet* {
        const auto found = sets.find({x, z});
        return found != sets.end() ? found->second : nullptr;
    };
    SquareLightMap lights;
    SquareLightSet westSet(50, 50);
    SquareLightSet eastSet(51, 50);
    sets[{50, 50}] = &westSet;
    sets[{51, 50}] = &eastSet;

    // Level 4 and up, or above the highest level, finish at once with nothing.
    EXPECT_TRUE(westSet.Load(*west, client, lights, 4, 6, lookup));
    EXPECT_TRUE(westSet.Load(*west, client, lights, 2, 1, lookup));
    EXPECT_TRUE(westSet.GetOwnLights().empty());

    ASSERT_TRUE(eastSet.Load(*eastSquare, client, lights, 0, 6, lookup));
    ASSERT_TRUE(westSet.Load(*west, client, lights, 0, 6, lookup));
    EXPECT_EQ(KeysOf(westSet.GetOwnLights()), (std::vector<std::uint32_t>{50u << 16 | 50u << 8, (50u << 16 | 50u << 8) + 1}));
    EXPECT_EQ(lights.size(), 2u);
    EXPECT_EQ(westSet.GetOwnLights()[0]->GetNode()->GetParent(), west->GetNode());
    EXPECT_EQ(westSet.GetOwnLights()[0]->GetNode()->localPosition.x, 16000.0f);
    // Only the east light spills, and only east (direction 2).
    for (std::int32_t d = 0; d < 8; ++d)
        EXPECT_EQ(westSet.GetSpill(d).size(), d == 2 ? 1u : 0u) << d;

    // The east square takes it over once, however often it refreshes; its key is added once.
    eastSet.Update(1, lookup);
    ASSERT_EQ(eastSet.GetNeighbourLights().size(), 1u);
    EXPECT_TRUE(eastSet.IsGridDirty());
    const shared_ptr<SquarePointLight> shared = eastSet.GetNeighbourLights()[0];
    EXPECT_EQ(shared->GetSquareKeys(), (std::vector<std::uint32_t>{51u << 16 | 50u}));
    // The shadow reset: each list gives back only its own lights' casters; no fourth list.
    graphics::PointLightShadowCasterPool casters;
    ASSERT_TRUE(casters.Init(graphics::PointLightShadowSettings{}));
    for (const shared_ptr<SquarePointLight>& light : westSet.GetOwnLights())
        light->SetShadowCaster(casters.Lease());
    westSet.ReleaseShadowCasters(3);
    westSet.ReleaseShadowCasters(1);
    EXPECT_EQ(casters.GetLeasedCount(), 2);
    eastSet.ReleaseShadowCasters(1);
    EXPECT_EQ(shared->GetShadowCaster(), nullptr);
    EXPECT_EQ(casters.GetLeasedCount(), 1);
    westSet.ReleaseShadowCasters(0);
    EXPECT_EQ(casters.GetLeasedCount(), 0);
    eastSet.SetNeighboursDirty();
    eastSet.Update(1, lookup);  // same stamp: nothing
    EXPECT_TRUE(eastSet.GetNeighbourLights().size() == 1u && shared->GetSquareKeys().size() == 1u);
    // The next stamp refreshes: the same light, its key once, the grid rebuilt.
    eastSet.SetGridDirty(false);
    eastSet.Update(2, lookup);
    EXPECT_EQ(eastSet.GetNeighbourLights().size(), 1u);
    EXPECT_EQ(shared->GetSquareKeys().size(), 1u);
    EXPECT_TRUE(eastSet.IsGridDirty());
    // Steady square lights leave the grid alone once it was rebuilt; one in transition does not.
    eastSet.SetGridDirty(false);
    eastSet.Update(3, lookup);
    EXPECT_FALSE(eastSet.IsGridDirty());
    shared->SetTransition(3);
    eastSet.Update(4, lookup);
    EXPECT_TRUE(eastSet.IsGridDirty());

    // Intensities: own first, then neighbours'; the factor multiplies in.
    std::vector<float> uploaded;
    eastSet.SetUploadTarget([&](const std::vector<float>& values) { uploaded = values; });
    shared->SetFactor([] { return 0.0f; });
    eastSet.UploadIntensities();
    EXPECT_EQ(uploaded, (std::vector<float>{0.0f}));

    // A tick steps the lights and hands a dirty grid its inputs once: the neighbour's light lands in
    // the east square's first column.
    graphics::PointLightGrid grid;
    grid.CreateTexture(nullptr, 51, 50, false);
    grid.SetUploadFunction([](render::Texture_OGL*, const std::uint8_t*) {});
    std::int32_t rebuilt = 0;
    eastSet.SetGridTarget([&](std::span<const graphics::PointLightGridInput> inputs, std::size_t own) {
        ++rebuilt;
        EXPECT_EQ(own, 0u);
        ASSERT_EQ(inputs.size(), 1u);
        grid.Rebuild(51, 50, inputs, own);
    });
    eastSet.SetGridDirty(true);
    westSet.TickLights(1, 0.02, 20, false);
    eastSet.TickLights(1, 0.02, 20, false);
    eastSet.TickLights(2, 0.02, 40, false);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_FALSE(eastSet.IsGridDirty());
    const std::uint8_t* texels = grid.GetImage()->texels;
    EXPECT_EQ(texels[10 * 1024 + 0 * 4], 1);
    EXPECT_EQ(texels[10 * 1024 + 1 * 4], 0);

    // Unloaded and loaded again, the square finds its lights in the map while they live on.
    westSet.Detach(west->GetNode());
    EXPECT_TRUE(westSet.GetOwnLights().empty());
    EXPECT_EQ(shared->GetNode()->GetParent(), nullptr);
    EXPECT_TRUE(lights[(50u << 16 | 50u << 8)].Expired());
    ASSERT_TRUE(westSet.Load(*west, client, lights, 0, 6, lookup));
    EXPECT_EQ(westSet.GetOwnLights()[1], shared);
    EXPECT_EQ(shared->GetNode()->GetParent(), west->GetNode());
    eastSet.Detach(eastSquare->GetNode());
    EXPECT_TRUE(shared->GetSquareKeys().empty());
}

TEST_F(SquareLightLoadTest, CountsNameEachSharedLightOnceAndATextureASquare)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    // (60, 60): a light in the middle and a shadow caster at the east edge reaching into (61, 60).
    LightSpec middle;
    middle.x = 16000;
    middle.z = 16000;
    LightSpec east;
    east.x = 63 * 512 + 100;
    east.z = 10 * 512;
    east.r = 1;
    east.rows = {0x0003, 0x0003, 0x0003};
    east.castsShadow = 1;
    AddLights(builder, 60, 60, {middle, east});
    AddLights(builder, 61, 60, {});
    client.AddArchive(builder.Build());
    shared_ptr<MapSquare> west = MakeSquare(60, 60);
    shared_ptr<MapSquare> eastSquare = MakeSquare(61, 60);
    SquareLightSet westSet(60, 60);
    SquareLightSet eastSet(61, 60);
    const SquareLightSet::NeighbourLookup lookup = [&](std::int32_t x, std::int32_t z) -> SquareLightSet* {
        if (z != 60)
            return nullptr;
        return x == 60 ? &westSet : x == 61 ? &eastSet : nullptr;
    };
    SquareLightMap lights;
    ASSERT_TRUE(eastSet.Load(*eastSquare, client, lights, 0, 6, lookup));
    ASSERT_TRUE(westSet.Load(*west, client, lights, 0, 6, lookup));
    eastSet.Update(1, lookup);
    ASSERT_EQ(eastSet.GetNeighbourLights().size(), 1u);

    // The east light is in both squares' lists: counted once; a square without lights still has its
    // texture.
    const std::vector<const SquareLightSet*> squares{&westSet, &eastSet, nullptr};
    const SquareLightCounts counts = CountSquareLights(squares);
    EXPECT_EQ(counts.total, 2);
    EXPECT_EQ(counts.shadowCasters, 1);
    EXPECT_EQ(counts.textures, 3);
    const SquareLightCounts none = CountSquareLights({});
    EXPECT_EQ(none.total + none.shadowCasters + none.textures, 0);
}

// A light of radius 768 at a point, on its own node under the square's (key 7).
shared_ptr<SquarePointLight> PlacedLight(graphics::SceneNode* squareNode, const math::Vector3& at)
{
    auto definition = PointLight::CreateShared();
    definition->x = at.x;
    definition->y = at.y;
    definition->z = at.z;
    definition->radius = 768;
    graphics::SceneNode* lightNode = graphics::SceneNode::Create(0);
    squareNode->AddChild(lightNode);
    auto light = MakeShared<SquarePointLight>(lightNode, definition, 7u);
    light->PlaceNode();
    return light;
}

TEST(SquareLightBindTest, ALightFollowsTheInstanceItIsBoundTo)
{
    graphics::SceneNode* squareNode = graphics::SceneNode::Create(4);
    shared_ptr<SquarePointLight> light = PlacedLight(squareNode, {1000.0f, 0.0f, 2000.0f});
    graphics::SceneNode* lightNode = light->GetNode();
    SceneryInstanceRecord near;
    near.key = 5;
    SceneryInstanceRecord far;
    far.key = 6;
    auto group = MakeShared<SceneryBatchGroup>(graphics::SceneNode::Create(0), shared_ptr<WorldServices>(),
                                               SceneryGroupServices{}, std::vector<SceneryInstanceRecord>{near, far},
                                               false, false);

    // Nothing until the third radius of filter 25; the primary measure accepts none, the fallback
    // takes the nearer.
    std::vector<std::pair<float, std::int32_t>> searches;
    LightBindServices services;
    services.search = [&](std::vector<LightBindCandidate>& out, graphics::SceneNode*, const math::Vector3&, float radius,
                          std::int32_t filter) {
        searches.emplace_back(radius, filter);
        if (radius != 192.0f)
            return false;
        LightBindCandidate a{weak_ptr<Entity>(group), 8, 6, {}};
        a.box.min = {0.0f, 0.0f, 0.0f};
        a.box.max = {10.0f, 10.0f, 10.0f};
        LightBindCandidate b{weak_ptr<Entity>(group), 8, 5, {}};
        b.box.min = {1000.0f, 0.0f, 2000.0f};
        b.box.max = {1100.0f, 50.0f, 2100.0f};
        out = {a, b};
        return true;
    };
    services.primary = [](const LightBindCandidate&, const math::Vector3&, float&) { return false; };
    services.fallback = [](const LightBindCandidate& candidate, const math::Vector3& at, float& distance) {
        distance = std::abs(candidate.box.Centre().x - at.x);
        return true;
    };
    SquareLightSet set(0, 0);
    set.BindLights(squareNode, {light}, services);
    EXPECT_EQ(searches, (std::vector<std::pair<float, std::int32_t>>{{512.0f, 26}, {512.0f, 20}, {128.0f, 25}, {192.0f, 25}}));
    EXPECT_TRUE(light->IsBound());
    EXPECT_FALSE(light->WantsBinding());
    EXPECT_EQ(light->GetBindOffset().x, 50.0f);
    EXPECT_EQ(light->GetBindOffset().z, 50.0f);
    // Shown: its intensity; hidden: 0; the group gone: the last answer.
    light->UpdateLight(1, 0.02, 20);
    EXPECT_EQ(light->GetIntensity(), light->GetDefinition()->intensity);
    group->GetMainMask().Set(5, SceneryFlagSet::kRemoved, 0);
    EXPECT_EQ(light->GetIntensity(), 0.0f);
    group.Reset();
    EXPECT_EQ(light->GetIntensity(), 0.0f);
    // Bound once: a second pass searches nothing.
    set.BindLights(squareNode, {light}, services);
    EXPECT_EQ(searches.size(), 4u);
    squareNode->RemoveChild(lightNode);
    light.Reset();
    squareNode->Destroy();
}

// The world's binding searches the square's scenery through the objects' sphere tests: a light
// over one member of a merged group binds to that member (not to its neighbour in the same
// model), and goes dark while the member is removed.
TEST(SquareLightBindTest, TheWorldsBindingFindsTheMemberUnderTheLightThroughTheMergedModel)
{
    graphics::SceneNode* squareNode = graphics::SceneNode::Create(4);
    graphics::SceneNode* groupNode = graphics::SceneNode::Create(0);
    squareNode->AddChild(groupNode);
    std::vector<SceneryInstanceRecord> records(2);
    records[0].key = 5;
    records[1].key = 6;
    records[0].bounds = {{0.0f, 0.0f, 0.0f}, {400.0f, 100.0f, 400.0f}};
    records[1].bounds = {{600.0f, 0.0f, 600.0f}, {1000.0f, 100.0f, 1000.0f}};
    auto group = MakeShared<SceneryBatchGroup>(groupNode, shared_ptr<WorldServices>(), SceneryGroupServices{},
                                               std::move(records), false, false);
    groupNode->SetOwner(group.Get());
    group->SetMergedModel(testing::KeyedTrianglesModel({{5, {200.0f, 0.0f, 200.0f}}, {6, {800.0f, 0.0f, 800.0f}}}));

    std::vector<LightBindCandidate> candidates;
    EXPECT_TRUE(FindLightBindCandidates(candidates, squareNode, {800.0f, 100.0f, 800.0f}, 128.0f, 25));
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].instance, 6);
    EXPECT_EQ(candidates[0].entity.Lock().Get(), group.Get());
    candidates.clear();
    EXPECT_FALSE(FindLightBindCandidates(candidates, squareNode, {800.0f, 1000.0f, 800.0f}, 128.0f, 25));

    shared_ptr<SquarePointLight> light = PlacedLight(squareNode, {800.0f, 100.0f, 800.0f});
    graphics::SceneNode* lightNode = light->GetNode();
    SquareLightSet set(0, 0);
    set.BindLights(squareNode, {light}, SceneryLightBindServices());
    EXPECT_TRUE(light->IsBound());
    EXPECT_EQ(light->GetBoundDescription(), "scenery group member 6");
    EXPECT_EQ(light->GetFactor(), 1.0f);
    group->RemoveAt(-1, 0, 0, 0, 10);
    EXPECT_EQ(light->GetFactor(), 1.0f) << "the other member";
    group->GetMainMask().Set(6, SceneryFlagSet::kRemoved, 0);
    EXPECT_EQ(light->GetFactor(), 0.0f);
    squareNode->RemoveChild(lightNode);
    light.Reset();
    groupNode->SetOwner(nullptr);
    group.Reset();
    squareNode->Destroy();
}

// The zone content side makes a square's light set through the world's light map, tells when
// the own lights are made, and drops the set when the square lets it go.
class SquareLightSideTest : public testing::WorldFixture {
protected:
    void SetUp() override { archives = config::RegisterArchives(std::nullopt, nullptr); }
    std::unique_ptr<config::RegisteredArchives> archives;
    FakeKx5Client client;
};

// A light bound to a scenery object of its own lights while the object shows: dark while it is
// suppressed or hidden, lit again once shown; the last answer once the object is gone.
TEST_F(SquareLightSideTest, ALightBoundToASceneryObjectFollowsItsShowing)
{
    shared_ptr<World> world = Make(20, 19, 22, 21);
    graphics::SceneNode* squareNode = graphics::SceneNode::Create(1);
    shared_ptr<SquarePointLight> light = PlacedLight(squareNode, {800.0f, 100.0f, 800.0f});
    SceneryEntityPlacement placement;
    auto object = MakeShared<SceneryEntity>(graphics::SceneNode::Create(0), world, placement, nullptr);
    LightBindServices services;
    services.search = [&](std::vector<LightBindCandidate>& out, graphics::SceneNode*, const math::Vector3&, float,
                          std::int32_t) {
        out.push_back({weak_ptr<Entity>(object), static_cast<std::int8_t>(EntityKind::Scenery), -1, {}});
        return true;
    };
    services.primary = [](const LightBindCandidate&, const math::Vector3&, float& distance) {
        distance = 0.0f;
        return true;
    };
    SquareLightSet set(0, 0);
    set.BindLights(squareNode, {light}, services);
    EXPECT_EQ(light->GetBoundDescription(), "scenery object");
    EXPECT_EQ(light->GetFactor(), 1.0f) << "not built yet: the first answer";
    object->Suppress();
    EXPECT_EQ(light->GetFactor(), 0.0f);
    object.Reset();
    EXPECT_EQ(light->GetFactor(), 0.0f) << "gone: the last answer";
    squareNode->RemoveChild(light->GetNode());
    light.Reset();
    squareNode->Destroy();
}

TEST_F(SquareLightSideTest, TheContentSideLoadsAndReleasesTheSquaresLights)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    LightSpec lamp;
    lamp.x = 5000;
    lamp.z = 6000;
    content::testing::GroupSpec group;
    group.id = 20u << 7 | 21u;
    group.files.push_back(WriteLightFile({lamp, lamp, LightSpec{}}));
    group.fileIds.push_back(7);
    builder.AddGroup(std::move(group));
    client.AddArchive(builder.Build());
    client.ScriptContent(kSquareArchive, 20 * 128 + 21, 7, FakeKx5Client::Answer::Pending, 1);

    shared_ptr<World> world = Make(20, 19, 22, 21);
    auto square = MakeLitSquare(21u, 20u, {}, world);
    ZoneContentSide side(&client, nullptr);
    std::vector<std::uint32_t> told;
    side.SetLightsLoaded([&](MapSquare& loaded) { told.push_back(loaded.GetSquareX()); });
    EXPECT_FALSE(side.UpdateLights(*square, 0));
    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(side.UpdateLights(*square, 0));
    EXPECT_TRUE(side.UpdateLights(*square, 0));
    EXPECT_EQ(told, (std::vector<std::uint32_t>{21u}));
    ASSERT_TRUE(square->GetLightSet());
    EXPECT_EQ(square->GetLightSet()->GetOwnLights().size(), 2u);
    EXPECT_EQ(world->GetLightMap().size(), 2u);
    const shared_ptr<SquarePointLight> first = square->GetLightSet()->GetOwnLights()[0];
    EXPECT_EQ(first->GetNode()->GetParent(), square->GetNode());

    side.ReleaseLightSet(*square);
    EXPECT_FALSE(square->GetLightSet());
    EXPECT_EQ(first->GetNode()->GetParent(), nullptr);
    // Without a world or content there is nothing to load.
    auto alone = ObjectPool<MapSquare>::MakeShared(graphics::SceneNode::Create(8), shared_ptr<WorldServices>(), 21u,
                                                   20u, shared_ptr<SquareChunkTable>(), nullptr);
    EXPECT_TRUE(side.UpdateLights(*alone, 0));
    EXPECT_FALSE(alone->GetLightSet());
}

// A released square's lights stay in the neighbour lists of the squares around it until those are
// relit: the release leaves each light's world box with the world, and the world's relight step
// makes the squares that box touches take their neighbours' lights again.
TEST_F(SquareLightSideTest, TheSquaresAroundAReleasedSquareGiveUpItsLights)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    LightSpec edge;  // at the east edge, reaching a tile into the square east of it
    edge.x = 63 * 512 + 100;
    edge.z = 10 * 512;
    edge.r = 1;
    edge.rows = {0x0003, 0x0003, 0x0003};
    for (const auto& [x, lights] : {std::pair{20u, std::vector<LightSpec>{edge}}, std::pair{21u, std::vector<LightSpec>{}}}) {
        content::testing::GroupSpec group;
        group.id = 20u << 7 | x;
        group.files.push_back(WriteLightFile(lights));
        group.fileIds.push_back(7);
        builder.AddGroup(std::move(group));
    }
    client.AddArchive(builder.Build());

    shared_ptr<World> world = Make(20, 19, 22, 21);
    ZoneContentSide side(&client, nullptr);
    shared_ptr<MapSquare> squares[2];
    for (std::uint32_t i = 0; i < 2; ++i) {
        squares[i] = MakeLitSquare(20u + i, 20u, {}, world);
        squares[i]->GetNode()->localPosition = {static_cast<float>(20 + i) * 32768.0f, 0.0f, 20.0f * 32768.0f};
        squares[i]->GetNode()->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
        world->GetSquareSlot(static_cast<std::int32_t>(20 + i), 20).square = squares[i];
    }
    ASSERT_TRUE(side.UpdateLights(*squares[1], 0));
    ASSERT_TRUE(side.UpdateLights(*squares[0], 0));
    world->UpdateSquareLights(1);
    const SquareLightSet& east = *squares[1]->GetLightSet();
    ASSERT_EQ(east.GetNeighbourLights().size(), 1u);

    side.ReleaseLightSet(*squares[0]);
    world->GetSquareSlot(20, 20).square.Reset();
    ASSERT_EQ(world->GetRemovedLightBoxes().size(), 1u);
    const math::AABB box = world->GetRemovedLightBoxes()[0];
    EXPECT_FLOAT_EQ(box.min.x, 20.0f * 32768.0f + edge.x - 768.0f);
    EXPECT_FLOAT_EQ(box.max.z, 20.0f * 32768.0f + edge.z + 768.0f);
    world->UpdateSquareLights(2);
    EXPECT_EQ(east.GetNeighbourLights().size(), 1u) << "not relit yet";

    world->RelightSquaresUnderRemovedLights();
    EXPECT_TRUE(world->GetRemovedLightBoxes().empty());
    EXPECT_TRUE(east.IsGridDirty());
    world->UpdateSquareLights(3);
    EXPECT_TRUE(east.GetNeighbourLights().empty());
    EXPECT_TRUE(world->GetLightMap().begin()->second.Expired());
    side.ReleaseLightSet(*squares[1]);
}

}  // namespace
}  // namespace kor::game
