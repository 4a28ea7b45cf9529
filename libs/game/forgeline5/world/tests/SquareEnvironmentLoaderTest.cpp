/*
 * Runs the area environment loader against a fake content client and checks which record each map
 * square ends up with. The fixture puts a few groups into a fake archive, and the tests load
 * either every square of a small world or one square, then read the records back through Find. A
 * square takes one record for its whole area, or one per chunk when it has a chunk table. Where no
 * usable record is found, Find gives the shared default, which the tests recognise by pointer.
 */
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"
#include "game/forgeline5/world/testing/EnvironmentRecords.h"

namespace kor::game {
namespace {

using config::testing::FakeKx5Client;

// Archive 5 with area files for squares (30, 30) (sun 0x102030) and (31, 30) (26 bytes: too short),
// and a group for (30, 31) without an area file.
class SquareEnvironmentLoaderTest : public testing::WorldFixture {
protected:
    void SetUp() override
    {
        archives = config::RegisterArchives(std::nullopt, nullptr);
        content::testing::ArchiveBuilder squares(kSquareArchive);
        squares.Revision(1);
        testing::AreaRecordFields fields;
        fields.sunColour = 0x102030;
        AddGroup(squares, 30, 30, testing::WriteAreaRecord(fields));
        AddGroup(squares, 31, 30, std::vector<std::uint8_t>(26, 0x11));
        content::testing::GroupSpec other;
        // The group id holds z above the low seven bits and x in them: 31 * 128 + 30 = 3998.
        other.id = 31u << 7 | 30u;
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
        group.fileIds = {kAreaEnvironmentFile};
        archive.AddGroup(std::move(group));
    }

    std::unique_ptr<config::RegisteredArchives> archives;
    FakeKx5Client client;
};

TEST_F(SquareEnvironmentLoaderTest, SquaresTakeTheirFileOrTheDefaultRecord)
{
    auto world = Make(30, 30, 31, 31);
    world->UpdateFocus(false, Centre(30, 30), nullptr, 0);
    // Scripted for one answer only: the first pass gets Pending for this square, and the second
    // pass gets the file.
    client.ScriptContent(kSquareArchive, 30u << 7 | 30u, kAreaEnvironmentFile, FakeKx5Client::Answer::Pending, 1);
    LoadSquareEnvironments(client, *world);
    EXPECT_FALSE(world->GetSquareSlot(30, 30).square->GetEnvironment().HasData());  // still on its way
    LoadSquareEnvironments(client, *world);
    const SquareEnvironment& own = world->GetSquareSlot(30, 30).square->GetEnvironment();
    ASSERT_TRUE(own.HasAny());
    // The file's 24-bit colour moves up one byte and gets 0xFF as its low byte: 0x102030 becomes
    // 0x102030FF.
    EXPECT_EQ(own.Find(0, 0, 0)->sun.colour, 0x102030FFu);
    EXPECT_FALSE(own.HasChunkTables());
    // A short file and a group without an area file both give the shared default record.
    EXPECT_EQ(world->GetSquareSlot(31, 30).square->GetEnvironment().Find(0, 0, 0).Get(), DefaultEnvironment().Get());
    EXPECT_EQ(world->GetSquareSlot(30, 31).square->GetEnvironment().Find(0, 0, 0).Get(), DefaultEnvironment().Get());
    // The archive has no group at all for (31, 31), which ends in the same default.
    EXPECT_EQ(world->GetSquareSlot(31, 31).square->GetEnvironment().Find(0, 0, 0).Get(), DefaultEnvironment().Get());
}

TEST_F(SquareEnvironmentLoaderTest, RegionMapSquaresTakeEachChunksSourceRecord)
{
    // Square (40, 40) shows square (30, 30)'s chunks on level 0 and (31, 30)'s on level 1.
    auto grid = MakeShared<RegionChunkGrid>(40 * 8, 40 * 8);
    auto world = Make(40, 40, 40, 40, {}, grid);
    world->UpdateFocus(false, Centre(40, 40), nullptr, 0);
    MapSquare& square = *world->GetSquareSlot(40, 40).square;
    shared_ptr<SquareChunkTable> table = SquareChunkTable::Create();
    table->FillEmpty();
    table->SetFromRegionMap(true);
    // Table indices are one higher than chunk indices, so At(0, 1, 1) is what Find(0, 0, 0) reads.
    // The source is given in world chunks: 242 / 8 = 30 and 245 / 8 = 30, so square (30, 30).
    table->At(0, 1, 1) = {0, 30 * 8 + 2, 30 * 8 + 5, 0, {}, 0};
    table->At(1, 3, 4) = {1, 31 * 8, 30 * 8, 0, {}, 0};
    // The table has to be in place before the load, since it decides which squares' files are
    // used.
    square.SetChunkTable(table);
    ASSERT_TRUE(LoadSquareEnvironment(client, square).IsReady());
    const SquareEnvironment& environment = square.GetEnvironment();
    EXPECT_TRUE(environment.HasChunkTables());
    EXPECT_EQ(environment.Find(0, 0, 0)->sun.colour, 0x102030FFu);
    EXPECT_EQ(environment.Find(1, 2, 3).Get(), DefaultEnvironment().Get());  // (31, 30): short file
    EXPECT_EQ(environment.Find(2, 5, 5).Get(), DefaultEnvironment().Get());  // no chunk
}

}  // namespace
}  // namespace kor::game
