/*
 * Checks how a map square's environment zones get from its zone file to the terrain's water.
 * Resolve is called repeatedly: it stays pending until the environment source runs, the default
 * definition is there, the file has arrived and each environment named by a zone can be found.
 * GetZones then holds the decoded settings. Most tests drive SquareEnvironmentZones directly with
 * a fake client and fake definitions, while the last one goes through SquareLoader and Update and
 * compares the zones with the water volumes handed to the terrain.
 */
#include "game/forgeline5/world/SquareEnvironmentZones.h"

#include "core/testing/CapturedLog.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "content/assets/AssetWorkerPool.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "game/forgeline5/world/SquareLoader.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"
#include "game/forgeline5/world/testing/EnvironmentRecords.h"
#include "game/forgeline5/world/testing/ZoneFileWriter.h"

#include <gtest/gtest.h>

#include <map>

namespace kor::game {
namespace {

using config::testing::FakeKx5Client;
using testing::ZoneFields;

// Environment definitions by id, loaded or not.
class FakeZoneEnvironments final : public ZoneEnvironmentSource {
public:
    bool IsRunning() const override { return running; }
    std::int32_t GetDefaultEnvironmentId() const override { return defaultId; }
    // Null stands for a definition that is not loaded yet, which Resolve answers with pending. The
    // map keeps ownership of what is returned.
    const config::EnvironmentType* Find(std::int32_t id) override
    {
        const auto it = loaded.find(id);
        return it == loaded.end() ? nullptr : it->second.get();
    }
    void Add(std::int32_t id)
    {
        auto environment = std::make_unique<config::EnvironmentType>(nullptr, id);
        loaded[id] = std::move(environment);
    }

    bool running = true;
    // Tests that expect Resolve to finish must add this id too, even when no zone names it.
    std::int32_t defaultId = 1;
    std::map<std::int32_t, std::unique_ptr<config::EnvironmentType>> loaded;
};

// Archive 5 with zone files for squares (10, 10) (two zones, beside its area environment file) and
// (20, 20) (a zone at tile (2, 5), cut short) and a square (11, 10) without one.
class SquareEnvironmentZonesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        archives = config::RegisterArchives(std::nullopt, nullptr);
        content::testing::ArchiveBuilder squares(kSquareArchive);
        squares.Revision(1);
        ZoneFields lake;
        // A negative tile checks that the byte is read as signed; read as unsigned it would be
        // tile 255.
        lake.tileX = -1;
        lake.tileZ = 3;
        lake.sizeX = 4;
        lake.sizeZ = 2;
        lake.height = 300;
        lake.environmentId = 7;
        ZoneFields turned;
        // At right angles to the lake's direction, so that the matrix made from it differs from
        // the identity.
        turned.directionX = 50;
        turned.directionZ = 0;
        turned.angle = 0.25f;
        turned.environmentId = 8;
        turned.value = 11;
        // Square (10, 10) has its area environment file too.
        content::testing::GroupSpec both;
        both.id = 10u << 7 | 10u;
        both.files = {testing::WriteAreaRecord({}), testing::WriteZoneFile({lake, turned})};
        // Ids pair with files by position, so the area record and the zone file must stay in the
        // same order in both lists.
        both.fileIds = {kAreaEnvironmentFile, kZoneFile};
        squares.AddGroup(std::move(both));
        ZoneFields chunked;
        chunked.tileX = 2;
        chunked.tileZ = 5;
        chunked.environmentId = 7;
        std::vector<std::uint8_t> truncated = testing::WriteZoneFile({chunked, chunked});
        // Losing ten bytes leaves the first record whole and the second incomplete, while the file
        // still announces two.
        truncated.resize(truncated.size() - 10);
        AddGroup(squares, 20, 20, truncated);
        content::testing::GroupSpec other;
        other.id = 10u << 7 | 11u;
        other.files = {content::testing::PatternBytes(8, 1)};
        other.fileIds = {0};
        squares.AddGroup(std::move(other));
        client.AddArchive(squares.Build());
    }
    static void AddGroup(content::testing::ArchiveBuilder& archive, std::uint32_t x, std::uint32_t z,
                         std::vector<std::uint8_t> file)
    {
        content::testing::GroupSpec group;
        group.id = z << 7 | x;
        group.files = {std::move(file)};
        group.fileIds = {kZoneFile};
        archive.AddGroup(std::move(group));
    }

    std::unique_ptr<config::RegisteredArchives> archives;
    FakeKx5Client client;
    FakeZoneEnvironments environments;
};

TEST_F(SquareEnvironmentZonesTest, ZonesDecodeTheirPlaceSizeOrientationAndDirection)
{
    environments.Add(1);
    environments.Add(7);
    environments.Add(8);
    SquareEnvironmentZones zones(10, 10, {});
    ASSERT_TRUE(zones.Resolve(client, environments).IsReady());
    ASSERT_EQ(zones.GetZones().size(), 2u);
    EXPECT_EQ(zones.GetEnvironmentIds(), (std::vector<std::uint16_t>{7, 8}));
    const config::EnvironmentSettings& lake = zones.GetZones()[0];
    // The signed tile byte: tile -1 lies at -256.
    EXPECT_EQ(lake.vectorA[0], -256.0f);
    EXPECT_EQ(lake.vectorA[1], 300.0f);
    // Positions are tile centres, with 512 units to a tile: 3 * 512 + 256 = 1792, and for x, -1 *
    // 512 + 256 = -256.
    EXPECT_EQ(lake.vectorA[2], 3 * 512 + 256.0f);
    EXPECT_EQ(lake.wordsA[0], 4 * 512);
    EXPECT_EQ(lake.wordsA[1], 2 * 512);
    EXPECT_EQ(lake.environmentId, 7);
    // Direction (0, 50) is the reference direction: the identity matrix.
    EXPECT_EQ(lake.direction[1], 1.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(lake.vectorsB[r][c], r == c ? 1.0f : 0.0f, 1e-6f) << r << c;
    // A w of 1 means no rotation, as the lake sets no angle.
    EXPECT_EQ(lake.quad[3], 1.0f);

    const config::EnvironmentSettings& turned = zones.GetZones()[1];
    EXPECT_EQ(turned.wordC, 11);
    // A quarter turn about y: (0, sin(pi / 4), 0, cos(pi / 4)).
    EXPECT_NEAR(turned.quad[1], std::sqrt(0.5f), 1e-6f);
    // A turn of 90 degrees has a half-angle of 45, so y and w are both about 0.7071.
    EXPECT_NEAR(turned.quad[3], std::sqrt(0.5f), 1e-6f);
    // Direction (1, 0): the matrix (a half-angle of -acos(r . d) / 2) turns the direction onto the
    // reference (0, 0, 1).
    const auto& m = turned.vectorsB;
    // Column 0 is where (1, 0, 0) lands: x becomes 0 and z becomes 1.
    EXPECT_NEAR(m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m[2][0], 1.0f, 1e-6f);
}

TEST_F(SquareEnvironmentZonesTest, PendingUntilTheFileAndEveryDefinitionAreIn)
{
    environments.running = false;
    SquareEnvironmentZones zones(10, 10, {});
    EXPECT_TRUE(zones.Resolve(client, environments).IsPending());
    environments.running = true;
    EXPECT_TRUE(zones.Resolve(client, environments).IsPending());  // no default yet
    environments.Add(1);
    // Delays only the zone file, by one answer. That the status is pending after the next call
    // shows that the earlier calls returned before reading the file.
    client.ScriptContent(kSquareArchive, 10u << 7 | 10u, kZoneFile, FakeKx5Client::Answer::Pending, 1);
    EXPECT_TRUE(zones.Resolve(client, environments).IsPending());
    EXPECT_TRUE(zones.GetStatus().IsPending());
    EXPECT_TRUE(zones.Resolve(client, environments).IsPending());  // file in, definitions 7 and 8 not
    // GetStatus follows the file alone, so it can be ready while Resolve still waits for
    // definitions.
    EXPECT_TRUE(zones.GetStatus().IsReady());
    // One of the two named definitions is not enough; Resolve waits for 8 as well.
    environments.Add(7);
    EXPECT_TRUE(zones.Resolve(client, environments).IsPending());
    environments.Add(8);
    EXPECT_TRUE(zones.Resolve(client, environments).IsReady());
    EXPECT_EQ(zones.GetZones().size(), 2u);
}

TEST_F(SquareEnvironmentZonesTest, NoFileMeansNoZonesAndAShortFileKeepsWhatItHolds)
{
    environments.Add(1);
    environments.Add(7);
    SquareEnvironmentZones none(11, 10, {});
    // A missing zone file counts as finished, so a square without zones does not hold up its load.
    EXPECT_TRUE(none.Resolve(client, environments).IsReady());
    EXPECT_TRUE(none.GetZones().empty());

    // Capturing has to start before Resolve, or a warning logged there would be missed.
    auto& log = core::testing::CapturedLog::Start();
    SquareEnvironmentZones shortFile(20, 20, {});
    EXPECT_TRUE(shortFile.Resolve(client, environments).IsReady());
    EXPECT_EQ(shortFile.GetZones().size(), 1u);
    std::size_t warnings = 0;
    for (const std::string& line : log.Take())
        warnings += line.find("ends after 1 of 2 zones") != std::string::npos ? 1 : 0;
    // An upper limit: no matching line passes too, but a warning repeated for the same file fails.
    EXPECT_LE(warnings, 1u);
}

TEST_F(SquareEnvironmentZonesTest, ACopiedChunkMovesItsZonesWithItsRotation)
{
    environments.Add(1);
    environments.Add(7);
    // Square (40, 40)'s chunk (3, 6) on level 0 is chunk (0, 0) of square (20, 20) turned once.
    shared_ptr<SquareChunkTable> table = SquareChunkTable::Create();
    table->FillEmpty();
    std::unordered_map<std::uint32_t, std::int32_t> index;
    // The table is indexed one above the chunk, so chunk (3, 6) is entry (4, 7).
    ChunkSource& entry = table->At(0, 3 + 1, 6 + 1);
    entry.level = 0;
    entry.chunkX = 20 * 8;
    entry.chunkZ = 20 * 8;
    entry.rotation = 1;
    table->AssignSource(entry, index);
    SquareEnvironmentZones zones(40, 40, table);
    ASSERT_TRUE(zones.Resolve(client, environments).IsReady());
    // The cut file of square (20, 20) gives one whole zone, and its tile (2, 5) lies inside chunk
    // (0, 0), the one copied here.
    ASSERT_EQ(zones.GetZones().size(), 1u);
    // Tile (2, 5) of the chunk goes to (5, 7 - 2) under one turn.
    EXPECT_EQ(zones.GetZones()[0].vectorA[0], (3 * 8 + 5) * 512 + 256.0f);
    // One turn takes tile (x, z) to (z, 7 - x). The result is relative to square (40, 40), not to
    // the source: z is (48 + 5) * 512 + 256 = 27392, and x is (24 + 5) * 512 + 256 = 15104.
    EXPECT_EQ(zones.GetZones()[0].vectorA[2], (6 * 8 + 5) * 512 + 256.0f);
}

}  // namespace
}  // namespace kor::game

namespace kor::game {
namespace {

// A terrain built on its first call.
class ReadyZoneTerrain final : public MapSquareTerrain {
public:
    using MapSquareTerrain::MapSquareTerrain;
    // Reports success without using the pool, so the terrain adds no wait of its own to the load
    // below.
    bool ScheduleBuild(AssetWorkerPool&, std::int32_t, config::DefinitionManager*) override { return true; }
};

// Through the load step: the square waits for its area environment (the content request) and its
// zones (the water block), and ends with both.
TEST_F(SquareEnvironmentZonesTest, TheLoadStepWaitsForTheAreaEnvironmentAndTheZones)
{
    environments.Add(1);
    environments.Add(7);
    AssetWorkerPool pool(1);
    ZoneContentSide side(&client, &environments);
    SquareLoaderContext context;
    context.content = &client;
    context.jobs = &pool;
    context.contentSide = &side;
    // Passes the input on unchanged, which lets the test read back the water volumes and default
    // environment the loader worked out.
    context.makeTerrain = [](MapSquare& square, graphics::SceneNode* node, const MapSquareTerrainInput& input) {
        return std::make_unique<ReadyZoneTerrain>(node, square.GetOwnerWorld(), input);
    };
    // Declared before the square, which is given its address, so the square is destroyed first.
    // The pool, the content side and the context come earlier still for the same reason.
    SquareLoader loader(context);
    auto square = ObjectPool<MapSquare>::MakeShared(graphics::SceneNode::Create(8), shared_ptr<WorldServices>(), 10u,
                                                    10u, shared_ptr<SquareChunkTable>(), &loader);
    square->SetTargetLoadState(0);
    // Two pending answers keep the area file away for longer than the missing definition.
    client.ScriptContent(kSquareArchive, 10u << 7 | 10u, kAreaEnvironmentFile, FakeKx5Client::Answer::Pending, 2);
    SquareUpdateArgs args;
    args.focus = {100.0f, 0.0f, 100.0f};
    // Zone 8's environment is missing: the water block holds the square back.
    EXPECT_EQ(square->Update(args), 1);
    environments.Add(8);
    EXPECT_NE(square->Update(args), 0);  // the area file still on its way
    EXPECT_FALSE(square->GetEnvironment().HasData());
    std::int32_t code = 1;
    // A result of 0 means the load is done. The limit of five calls turns a load that never
    // finishes into a failed check instead of an endless loop.
    for (int i = 0; i < 5 && code != 0; ++i)
        code = square->Update(args);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(square->GetEnvironment().HasData());
    ASSERT_TRUE(square->GetZones());
    const std::vector<config::EnvironmentSettings>& zones = square->GetZones()->GetZones();
    EXPECT_EQ(zones.size(), 2u);
    // The terrain took the zones as its water volumes.
    ASSERT_TRUE(square->GetTerrain());
    const shared_ptr<const std::vector<WaterVolume>>& volumes = square->GetTerrain()->GetInput().waterVolumes;
    ASSERT_TRUE(volumes);
    ASSERT_EQ(volumes->size(), zones.size());
    // Volumes keep the order of the zones, so equal indices describe the same water. Sizes are
    // integers in the zone and floats in the volume.
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const WaterVolume& volume = (*volumes)[i];
        EXPECT_EQ(volume.environmentId, zones[i].environmentId) << i;
        EXPECT_EQ(volume.centreX, zones[i].vectorA[0]) << i;
        EXPECT_EQ(volume.centreZ, zones[i].vectorA[2]) << i;
        EXPECT_EQ(volume.width, static_cast<float>(zones[i].wordsA[0])) << i;
        EXPECT_EQ(volume.depth, static_cast<float>(zones[i].wordsA[1])) << i;
        EXPECT_EQ(volume.orientation[3], zones[i].quad[3]) << i;
    }
    // Water outside both zones takes the default environment the client defaults name.
    EXPECT_EQ(square->GetTerrain()->GetInput().environmentId, 1);
    // The water flows the zones' way: the lake's (0, 50) bytes, the turned zone's (50, 0).
    EXPECT_EQ(std::make_pair((*volumes)[0].flowX, (*volumes)[0].flowZ), std::make_pair(0.0f, 1.0f));
    // Flow is the direction scaled to unit length: (50, 0) becomes (1, 0).
    EXPECT_EQ(std::make_pair((*volumes)[1].flowX, (*volumes)[1].flowZ), std::make_pair(1.0f, 0.0f));
    // Unloading lets go of the zones, so the references taken from the square above must not be
    // used after this.
    square->Unload();
    EXPECT_FALSE(square->GetZones());
}

}  // namespace
}  // namespace kor::game
