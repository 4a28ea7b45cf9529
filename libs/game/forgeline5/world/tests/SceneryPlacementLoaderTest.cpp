/*
 * Checks how the placement loader turns a map square's placement files into scenery placements,
 * first on raw bytes, then through whole squares. The decode tests call DecodeFile directly; the
 * fixture tests build an archive, serve it through the fake client and call Load. A Load that
 * returns false has kept its progress, so a test goes on with the same loader and output list. The
 * results cover turned and moved chunks, wall offsets for decorations and the lower level at
 * bridges. The last test drives the same work through SquareLoader and counts what reaches the
 * containers.
 */
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "content/assets/AssetWorkerPool.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SceneryPlacementLoader.h"
#include "game/forgeline5/world/SquareLoader.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"
#include "game/forgeline5/world/testing/PlacementFileWriter.h"
#include "game/forgeline5/world/testing/SceneryFakes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace kor::game {
namespace {

using config::testing::FakeKx5Client;
using testing::PlacementSpec;
using testing::WritePlacementFile;

// Definitions by id with a size and decoration offset; ids in pending answer Pending, ids not
// listed Failed.
class PlacementDefinitions final : public SceneryDefinitionSource {
public:
    const LoadResult& Find(shared_ptr<const SceneryPlacementDefinition>& out, std::int32_t id) override
    {
        ++asked;
        // Pending is looked at before the finished definitions, so an id in both, like 13 in the
        // bridge test, keeps its caller waiting until it leaves this set.
        if (pending.count(id))
            return LoadResult::Pending();
        auto found = made.find(id);
        if (found == made.end())
            return LoadResult::Failed();
        out = found->second;
        return LoadResult::Ready();
    }
    std::uint8_t TestFootprint(const SceneryPlacement& placement, const WorldTileFlags*, std::int32_t worldX,
                               std::int32_t) override
    {
        // Only id 77 gets a result, the low byte of its world x. That shows the loader passes
        // world coordinates: 30 * 64 + 2 = 1922 gives 130, where the bare tile would give 2.
        return static_cast<std::uint8_t>(placement.locationId == 77 ? worldX & 0xFF : 0);
    }
    void Add(std::int32_t id, std::int32_t sizeX, std::int32_t sizeZ, std::int16_t offset = 64)
    {
        auto definition = MakeShared<SceneryPlacementDefinition>();
        definition->sizeX = sizeX;
        definition->sizeZ = sizeZ;
        definition->decorationOffset = offset;
        made[id] = definition;
    }

    std::map<std::int32_t, shared_ptr<const SceneryPlacementDefinition>> made;
    std::set<std::int32_t> pending;
    std::int32_t asked = 0;
};

std::vector<std::uint8_t> PlacementBytes(std::initializer_list<std::uint8_t> bytes) { return bytes; }

std::vector<shared_ptr<SceneryPlacement>> DecodePlacements(const std::vector<std::uint8_t>& file, bool primary = true,
                                                 SceneryPlacementLoader* into = nullptr)
{
    SceneryPlacementLoader own(0, 0, {});
    SceneryPlacementLoader& loader = into ? *into : own;
    std::vector<shared_ptr<SceneryPlacement>> out;
    loader.DecodeFile(out, file, primary);
    return out;
}

class SceneryPlacementLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { archives = config::RegisterArchives(std::nullopt, nullptr); }

    // Files 0 and 1 of square (x, z) (an empty vector leaves the file out).
    void AddSquare(content::testing::ArchiveBuilder& builder, std::uint32_t x, std::uint32_t z,
                   std::vector<std::uint8_t> primary, std::vector<std::uint8_t> secondary = {})
    {
        content::testing::GroupSpec group;
        // Group ids pack z above seven bits of x: square (30, 30) is 30 * 128 + 30 = 3870. An x of
        // 128 or more would run into z.
        group.id = z << 7 | x;
        if (!primary.empty()) {
            group.files.push_back(std::move(primary));
            group.fileIds.push_back(kPrimaryPlacementFile);
        }
        if (!secondary.empty()) {
            group.files.push_back(std::move(secondary));
            group.fileIds.push_back(kSecondaryPlacementFile);
        }
        // This file is added in every case, so a square without placement files still has a group,
        // and only those files are missing from it.
        group.files.push_back({1, 2, 3});
        group.fileIds.push_back(kAreaEnvironmentFile);
        builder.AddGroup(std::move(group));
    }
    void Serve(content::testing::ArchiveBuilder& builder) { client.AddArchive(builder.Build()); }

    std::unique_ptr<config::RegisteredArchives> archives;
    FakeKx5Client client;
    PlacementDefinitions definitions;
    testing::FlagTable flags;
};

TEST(SceneryPlacementDecodeTest, IdAndPositionDeltas)
{
    // Id delta 0x7FFF then 5: -1 + 32,772; position delta 1 first: tile (0, 0) level 0; then +4099
    // packs level 1, x 0, z 3... delta 4100 gives p = 4099: level 1, x 0, z 3.
    std::vector<std::uint8_t> file = PlacementBytes({0xFF, 0xFF, 0x05, 0x01, 0x28});
    // Position deltas are stored one too high because 0 ends the list: 0 + 4100 - 1 = 4099 = 1 *
    // 4096 + 0 * 64 + 3.
    testing::AppendPlacementSmart(file, 4100);
    // 0x29 is 10 * 4 + 1, so shape 10 with rotation 1. Of the two zeros after it, the first ends
    // this id's positions and the second ends the file.
    file.push_back(0x29);
    file.push_back(0x00);
    file.push_back(0x00);
    const auto placements = DecodePlacements(file);
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[0]->locationId, 32771);
    EXPECT_EQ(std::tie(placements[0]->level, placements[0]->tileX, placements[0]->tileZ), std::make_tuple(0, 0, 0));
    EXPECT_EQ(placements[0]->shape, 10);
    EXPECT_EQ(placements[0]->rotation, 0);
    EXPECT_EQ(std::tie(placements[1]->level, placements[1]->tileX, placements[1]->tileZ), std::make_tuple(1, 0, 3));
    EXPECT_EQ(placements[1]->rotation, 1);
    EXPECT_EQ(placements[0]->primary, 1);
    EXPECT_FALSE(placements[0]->hasTransform);
    // Without a transform block the placement still carries a neutral one: the last rotation
    // component and the scale are 1.
    EXPECT_EQ(placements[0]->transform.rows[3], 1.0f);
    EXPECT_EQ(placements[0]->transform.rows[8], 1.0f);
}

TEST(SceneryPlacementDecodeTest, WriterRoundTripAndSecondParts)
{
    // The step from id 5 to 40000 is 39,995, too big for one 15-bit value, so the round trip also
    // covers a continued id delta.
    std::vector<PlacementSpec> specs = {{5, 0, 3, 4, 2, 3, {}}, {5, 2, 63, 63, 8, 1, {}}, {40000, 3, 10, 20, 22, 2, {}}};
    const auto placements = DecodePlacements(WritePlacementFile(specs), false);
    // Shape 2 and 8 bring a second part: 23 with the next rotation, 24 with the opposite one.
    ASSERT_EQ(placements.size(), 5u);
    struct Expected {
        std::int32_t id, level, x, z;
        std::uint8_t shape, rotation;
    };
    // Rotations wrap at four: shape 2 with rotation 3 gives (3 + 1) & 3 = 0 for its second part,
    // and shape 8 with rotation 1 gives (1 + 2) & 3 = 3. A second part directly follows its first.
    const Expected expected[] = {{5, 0, 3, 4, 2, 3}, {5, 0, 3, 4, 23, 0}, {5, 2, 63, 63, 8, 1},
                                 {5, 2, 63, 63, 24, 3}, {40000, 3, 10, 20, 22, 2}};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const SceneryPlacement& p = *placements[i];
        EXPECT_EQ(std::tie(p.locationId, p.level, p.tileX, p.tileZ),
                  std::tie(expected[i].id, expected[i].level, expected[i].x, expected[i].z));
        EXPECT_EQ(p.shape, expected[i].shape);
        EXPECT_EQ(p.rotation, expected[i].rotation);
        EXPECT_EQ(p.primary, 0);
    }
    // The shape-8 placement is at index 2 because the second part of shape 2 takes index 1.
    EXPECT_EQ(placements[0]->isWallCorner, 1);
    EXPECT_EQ(placements[2]->isDiagonalDecoration, 1);
}

TEST(SceneryPlacementDecodeTest, TransformSignsFlip)
{
    testing::PlacementTransformSpec transform;
    // Rotation components are fractions of 32768 and scales are fractions of 128, so 16384 reads
    // as 0.5 and 256 as 2. The values differ from each other so that a swapped axis would show.
    transform.rotation = std::array<std::int16_t, 4>{16384, 8192, -4096, 32767};
    transform.x = 100;
    transform.z = 200;
    transform.y = -50;
    transform.scale = std::array<std::int16_t, 3>{256, 64, 128};
    const auto placements = DecodePlacements(WritePlacementFile({{1, 0, 1, 1, 10, 0, transform}}));
    ASSERT_EQ(placements.size(), 1u);
    const auto& rows = placements[0]->transform.rows;
    EXPECT_TRUE(placements[0]->hasTransform);
    // The first and third components change sign while the second keeps its own: 0.5 becomes -0.5,
    // and -0.125 becomes 0.125.
    EXPECT_FLOAT_EQ(rows[0], -0.5f);
    EXPECT_FLOAT_EQ(rows[1], 0.25f);
    EXPECT_FLOAT_EQ(rows[2], 0.125f);
    EXPECT_FLOAT_EQ(rows[4], 100.0f);
    // z comes before y in the rows and is negated, while y = -50 goes in as it stands.
    EXPECT_FLOAT_EQ(rows[5], -200.0f);
    EXPECT_FLOAT_EQ(rows[6], -50.0f);
    EXPECT_FLOAT_EQ(rows[8], 2.0f);
    EXPECT_FLOAT_EQ(rows[9], 0.5f);
    EXPECT_FLOAT_EQ(rows[10], 1.0f);
}

TEST(SceneryPlacementDecodeTest, BadFilesKeepWhatWasRead)
{
    SceneryPlacementLoader loader(7, 8, {});
    // Cut inside the second placement's transform block.
    std::vector<std::uint8_t> cut = WritePlacementFile({{1, 0, 1, 1, 10, 0, {}}, {1, 0, 2, 2, 10, 0, {}}});
    // The four bytes kept hold the first placement and the second one's position. The next byte
    // announces a transform with its top bit, and the file stops after that block's first byte.
    // The half-read placement must not be returned, but the finished one must.
    cut.resize(4);
    cut.push_back(0x80 | (10 << 2));
    cut.push_back(0x02);
    EXPECT_EQ(DecodePlacements(cut, true, &loader).size(), 1u);
    EXPECT_EQ(loader.GetTruncatedFiles(), 1u);
    // Level 4 and above (a position past 16383) is dropped; the rest stays.
    std::vector<std::uint8_t> high = PlacementBytes({0x01, 0x01, 0x28});
    // 0 + 0x4001 - 1 = 16384 is the first position of level 4, as a level spans 64 * 64 = 4096
    // positions. The attribute byte after it has to be consumed even though the placement is
    // dropped, or the closing zeros would be read out of step.
    testing::AppendPlacementSmart(high, 0x4001);
    high.insert(high.end(), {0x28, 0x00, 0x00});
    EXPECT_EQ(DecodePlacements(high, true, &loader).size(), 1u);
    EXPECT_EQ(loader.GetDroppedLevels(), 1u);
    EXPECT_TRUE(DecodePlacements({}).empty());
}

TEST(SceneryPlacementDecodeTest, SeededBytesNeverCrash)
{
    std::uint32_t state = 12345;
    for (std::int32_t round = 0; round < 300; ++round) {
        // Lengths run from 0 to 63, so empty files and cuts at many points are included. The fixed
        // seed makes a failure repeatable.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(round % 64));
        for (std::uint8_t& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(state >> 16);
        }
        SceneryPlacementLoader loader(0, 0, {});
        for (const auto& placement : DecodePlacements(bytes, true, &loader)) {
            // Tile and shape are bounded by their packing, six bits for a tile and five for the
            // shape. The level depends on positions past 16383 being dropped.
            EXPECT_LT(placement->level, 4);
            EXPECT_LT(placement->tileX, 64);
            EXPECT_LT(placement->shape, 32);
        }
    }
}

TEST(SceneryPlacementChunkTest, RotationTable)
{
    struct Case {
        std::int32_t r, t, u, sizeX, sizeZ, wantT, wantU;
    };
    // One turn takes (t, u) to (u, 7 - t - (sizeX - 1)), so a 2 x 1 at (0, 0) lands at (0, 6) and
    // not (0, 7): the result must again be the object's lowest corner. Two turns mirror both axes,
    // as in 7 - 1 - 1 = 5 and 7 - 2 - 2 = 3 for the 2 x 3 at (1, 2). Sizes are those before the
    // turn.
    const Case cases[] = {
        {1, 0, 0, 1, 1, 0, 7}, {1, 0, 0, 2, 1, 0, 6}, {1, 3, 5, 1, 1, 5, 4}, {2, 0, 0, 1, 1, 7, 7},
        {2, 1, 2, 2, 3, 5, 3}, {3, 0, 0, 1, 1, 7, 0}, {3, 2, 5, 1, 2, 1, 2}, {0, 4, 6, 3, 3, 4, 6},
    };
    for (const Case& c : cases) {
        std::int32_t t = c.t;
        std::int32_t u = c.u;
        SceneryPlacementLoader::RotateInChunk(t, u, c.r, c.sizeX, c.sizeZ);
        EXPECT_EQ(std::make_pair(t, u), std::make_pair(c.wantT, c.wantU)) << c.r << " " << c.t << "," << c.u;
    }
}

TEST_F(SceneryPlacementLoaderTest, OwnSquareResolvesDefinitionsWallsAndBridges)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    // Tile (3, 3): walls 10 then 11 (the first wins), a decoration 12; tile (4, 4): a decoration
    // without a wall. File 1 adds an object under the bridge at (9, 9) and one with a footprint.
    AddSquare(builder, 30, 30,
              WritePlacementFile({{10, 0, 3, 3, 0, 0, {}}, {11, 0, 3, 3, 9, 0, {}}, {12, 0, 3, 3, 5, 0, {}},
                                  {12, 0, 4, 4, 6, 0, {}}}),
              WritePlacementFile({{13, 0, 9, 9, 10, 0, {}}, {77, 1, 2, 2, 10, 0, {}}, {99, 1, 9, 9, 10, 0, {}}}));
    Serve(builder);
    definitions.Add(10, 1, 1, 24);
    definitions.Add(11, 1, 1, 40);
    definitions.Add(12, 1, 1);
    definitions.Add(13, 1, 1);
    definitions.Add(77, 1, 1);
    definitions.pending = {13};
    flags.Set(1, 30 * 64 + 9, 30 * 64 + 9, WorldTileFlags::kBridge);

    SceneryPlacementLoader loader(30, 30, {});
    std::vector<shared_ptr<SceneryPlacement>> out;
    // The second file answers Pending once, so the first Load stops on the file and the next one
    // can go on to the definitions.
    client.ScriptContent(kSquareArchive, 30u << 7 | 30u, kSecondaryPlacementFile, FakeKx5Client::Answer::Pending, 1);
    EXPECT_FALSE(loader.Load(out, client, definitions, &flags));  // file 1 on its way
    EXPECT_FALSE(loader.Load(out, client, definitions, &flags));  // definition 13 on its way
    const std::int32_t asked = definitions.asked;
    EXPECT_FALSE(loader.Load(out, client, definitions, &flags));
    EXPECT_EQ(definitions.asked, asked + 1);  // only the missing one is asked again
    definitions.pending.clear();
    ASSERT_TRUE(loader.Load(out, client, definitions, &flags));
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[2]->wallOffset, 24);  // the first wall's offset
    EXPECT_EQ(out[3]->wallOffset, 0);   // no wall on the tile
    EXPECT_EQ(out[4]->level, -1);       // under the bridge
    EXPECT_EQ(out[4]->primary, 0);
    EXPECT_EQ(out[5]->footprintResult, (30 * 64 + 2) & 0xFF);
    EXPECT_EQ(out[6]->level, 0);        // level 1 over the bridge drops one
    // Id 99 was never added: a failed definition neither holds up the load nor loses the
    // placement, which gets the shared empty one.
    EXPECT_EQ(out[6]->definition.Get(), EmptySceneryDefinition().Get());
    EXPECT_TRUE(loader.IsDone());
}

TEST_F(SceneryPlacementLoaderTest, MissingOrFailedFilesCountAsEmpty)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    AddSquare(builder, 30, 30, {}, WritePlacementFile({{3, 0, 1, 1, 10, 0, {}}}));
    Serve(builder);
    definitions.Add(3, 1, 1);
    SceneryPlacementLoader loader(30, 30, {});
    std::vector<shared_ptr<SceneryPlacement>> out;
    ASSERT_TRUE(loader.Load(out, client, definitions, nullptr));
    EXPECT_EQ(out.size(), 1u);
    // The archive has no group at all for (31, 31), whereas (30, 30) only lacks its first file.
    SceneryPlacementLoader none(31, 31, {});
    std::vector<shared_ptr<SceneryPlacement>> nothing;
    EXPECT_TRUE(none.Load(nothing, client, definitions, nullptr));
    EXPECT_TRUE(nothing.empty());
}

TEST_F(SceneryPlacementLoaderTest, ChunksAreTurnedAndMovedFromTheirSources)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    // Source (30, 30): chunk (1, 2) holds a 1 x 1 at its tile (0, 0), a 2 x 1 at (0, 1) and a shape-10
    // 3 x 3 at (6, 6) that reaches out; source (31, 30): a wall with a decoration at (0, 0) and a
    // decoration at (1, 1) whose wall is only in source (30, 30).
    AddSquare(builder, 30, 30,
              WritePlacementFile({{1, 0, 8, 16, 10, 0, {}}, {2, 0, 8, 17, 10, 0, {}}, {3, 0, 14, 22, 22, 0, {}},
                                  {5, 0, 1, 1, 0, 0, {}}}));
    AddSquare(builder, 31, 30, WritePlacementFile({{5, 0, 0, 0, 0, 0, {}}, {6, 0, 0, 0, 5, 0, {}}, {6, 0, 1, 1, 5, 0, {}}}));
    Serve(builder);
    definitions.Add(1, 1, 1);
    definitions.Add(2, 2, 1);
    definitions.Add(3, 3, 3);
    definitions.Add(5, 1, 1, 30);
    definitions.Add(6, 1, 1);

    shared_ptr<SquareChunkTable> table = SquareChunkTable::Create();
    table->FillEmpty();
    // The same map goes to each AssignSource call so that chunks from one square share a source
    // entry: three chunks, two sources.
    std::unordered_map<std::uint32_t, std::int32_t> index;
    // Own chunk (0, 0) on level 0 shows (30, 30)'s chunk (1, 2) turned once; own chunk (2, 0) on
    // level 1 the same chunk unturned; own chunk (7, 7) on level 0 (31, 30)'s chunk (0, 0).
    table->At(0, 1, 1) = {0, 30 * 8 + 1, 30 * 8 + 2, 1, {}, 0};
    table->AssignSource(table->At(0, 1, 1), index);
    // The table has a border of one chunk, so own chunk (2, 0) is entry (3, 1). Sources are named
    // by world chunk: 30 * 8 + 1 = 241 is chunk 1 of square 30.
    table->At(1, 3, 1) = {0, 30 * 8 + 1, 30 * 8 + 2, 0, {}, 0};
    table->AssignSource(table->At(1, 3, 1), index);
    table->At(0, 8, 8) = {0, 31 * 8, 30 * 8, 0, {}, 0};
    table->AssignSource(table->At(0, 8, 8), index);
    ASSERT_EQ(table->GetSources().size(), 2u);
    flags.Set(1, 40 * 64 + 16, 40 * 64 + 0, WorldTileFlags::kBridge);

    SceneryPlacementLoader loader(40, 40, table);
    std::vector<shared_ptr<SceneryPlacement>> out;
    ASSERT_TRUE(loader.Load(out, client, definitions, &flags));
    // (id, level, x, z, rotation) of every placement made.
    using Made = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
    std::set<Made> made;
    for (const auto& p : out)
        made.insert({p->locationId, p->level, p->tileX, p->tileZ, p->rotation});
    EXPECT_TRUE(made.count(Made(1, 0, 0, 7, 1)));  // 1 x 1 at (0, 0) -> (0, 7)
    EXPECT_TRUE(made.count(Made(2, 0, 1, 6, 1)));  // 2 x 1 at (0, 1) -> (1, 6)
    // Unturned on level 1: (16, 0) lies under a bridge and drops to level 0; the others stay.
    EXPECT_TRUE(made.count(Made(1, 0, 16, 0, 0)));
    EXPECT_TRUE(made.count(Made(2, 1, 16, 1, 0)));
    // Chunk tile (6, 6) moves to (16 + 6, 6). Turned once, its second coordinate would be 7 - 6 -
    // 2 = -1, outside the chunk.
    EXPECT_TRUE(made.count(Made(3, 1, 22, 6, 0)));
    // Turned, the shape-22 3 x 3 would reach out of its chunk: dropped (only shapes 10, 11 may).
    EXPECT_EQ(out.size(), 8u);
    // Own chunk (7, 7) starts at tile 7 * 8 = 56. The eight placements are two from the turned
    // chunk, three from the unturned one and three from (31, 30).
    EXPECT_TRUE(made.count(Made(5, 0, 56, 56, 0)));
    // (31, 30)'s decoration at (0, 0) has its own square's wall; the one at (1, 1) has none there.
    std::int32_t withWall = 0;
    // Walls must be matched within one source square. By tile alone, the wall at (1, 1) of (30,
    // 30) would lend its offset 30 to the decoration on the same tile of (31, 30).
    std::int32_t withoutWall = 0;
    for (const auto& p : out)
        if (p->locationId == 6)
            (p->wallOffset == 30 ? withWall : withoutWall) += 1;
    EXPECT_EQ(withWall, 1);
    EXPECT_EQ(withoutWall, 1);
}

// A terrain built on its first call.
class ReadyPlacementTerrain final : public MapSquareTerrain {
public:
    using MapSquareTerrain::MapSquareTerrain;
    // Nothing is queued and the terrain counts as ready at once, so it can't hold up the load
    // below.
    bool ScheduleBuild(AssetWorkerPool&, std::int32_t, config::DefinitionManager*) override { return true; }
};

// Through the load step: the square waits for its placement files and definitions, then its
// containers take the placements; a new chunk table starts the reading again.
TEST_F(SceneryPlacementLoaderTest, TheLoadStepFillsTheContainersFromThePlacementFiles)
{
    content::testing::ArchiveBuilder builder(kSquareArchive);
    builder.Revision(1);
    AddSquare(builder, 10, 10, WritePlacementFile({{4, 0, 1, 1, 10, 0, {}}, {4, 0, 20, 40, 10, 0, {}}}),
              WritePlacementFile({{9, 0, 60, 2, 22, 0, {}}}));
    Serve(builder);
    definitions.Add(4, 1, 1);
    // Id 9 is never added, so once it leaves pending its lookup fails; its placement still counts
    // among the three.
    definitions.pending = {9};
    AssetWorkerPool pool(1);
    ZoneContentSide side(&client, nullptr);
    side.SetPlacementDefinitions(&definitions);
    SquareLoaderContext context;
    context.content = &client;
    context.jobs = &pool;
    context.contentSide = &side;
    context.makeTerrain = [](MapSquare& square, graphics::SceneNode* node, const MapSquareTerrainInput& input) {
        return std::make_unique<ReadyPlacementTerrain>(node, square.GetOwnerWorld(), input);
    };
    // The square gets a bare pointer to this loader, and the context points to the client, the
    // pool and the content side, so they are declared before the square and outlive it.
    SquareLoader loader(context);
    auto square = ObjectPool<MapSquare>::MakeShared(graphics::SceneNode::Create(8), shared_ptr<WorldServices>(), 10u,
                                                    10u, shared_ptr<SquareChunkTable>(), &loader);
    square->SetTargetLoadState(0);
    SquareUpdateArgs args;
    args.focus = {100.0f, 0.0f, 100.0f};
    // Repeated updates must keep waiting: while 9 is pending, the placement loader stays on the
    // square and no location is handed over.
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(square->Update(args), 0);
    EXPECT_TRUE(square->GetPlacementLoader());
    EXPECT_TRUE(square->GetLocations().empty());
    definitions.pending.clear();
    std::int32_t code = 1;
    // Code 0 means the load is finished; the limit of eight updates keeps a stuck load from
    // hanging the test.
    for (int i = 0; i < 8 && code != 0; ++i)
        code = square->Update(args);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(square->GetPlacementLoader());
    EXPECT_EQ(square->GetLocations().size(), 3u);
    // A container holds placements in its own list or in its groups, so both are added up and
    // compared with the three locations of the square.
    std::size_t taken = 0;
    for (auto& column : square->GetContainerGrid())
        for (auto& container : column)
            if (container) {
                taken += container->GetOwnLocations().size();
                for (std::int32_t group = 0; group < SceneryContainer::kGroups; ++group)
                    taken += container->GetGroup(group).entries.size();
            }
    EXPECT_EQ(taken, 3u);
    square->Unload();
    EXPECT_FALSE(square->GetPlacementLoader());
}

}  // namespace
}  // namespace kor::game
