/*
 * Checks the path from a world tile to a region chunk map: the tile selects a square, the square's
 * zone file expands to 64 keys, and the key of the tile's zone finds the map. The first two tests
 * hand raw bytes to the decoders, while the fixture tests serve maps and zone files through a fake
 * client. Zone values stay Pending until LoadStep has loaded the list, but GetSquare works without
 * that. Fetched squares share one cache of 32, so the cache test depends on the exact order of its
 * calls.
 */
#include "game/forgeline5/config/SquareZoneList.h"

#include "game/forgeline5/config/CreateDefinitionList.h"
#include "game/forgeline5/config/tests/OwnTypesFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kor::config {
namespace {

using owntypes::Bytes;
using owntypes::StreamWriter;
using testing::FakeKx5Client;

struct ZoneFileCase {
    const char* name;
    Bytes file;
    // Runs of (key, zones) that the 64 entries hold in order; entry 64.
    std::vector<std::pair<std::int32_t, std::size_t>> runs;
    // The file's key when decoding read just one, -1 once a second key was read, 0 for an empty
    // file. It follows the keys read, not the zones filled: a first run of length 0 still gives
    // -1, and a short single run still gives its key.
    std::int32_t whole;
};

TEST(SquareZoneRecordTest, ZoneFilesDecodeRunByRun)
{
    // A run is a 24-bit big-endian key and a length byte. A last key without a length fills the
    // zones that remain, so {0, 0, 5, 0x10, 0, 0, 7} gives 16 zones of 5 and 48 of 7. Lengths are
    // cut at zone 64 and reading stops there, which is why 0xFF zones of key 5 leave key 7 unread
    // and the whole value at 5.
    const ZoneFileCase cases[] = {
        {"one run of 64", {0x01, 0x02, 0x03, 0x40}, {{0x010203, 64}}, 0x010203},
        {"a key without a length", {0x01, 0x02, 0x03}, {{0x010203, 64}}, 0x010203},
        {"two keys", {0, 0, 5, 0x10, 0, 0, 7}, {{5, 16}, {7, 48}}, -1},
        {"one short run", {0, 0, 5, 0x10}, {{5, 16}, {0, 48}}, 5},
        {"empty", {}, {{0, 64}}, 0},
        {"a run of length 0", {0, 0, 5, 0, 0, 0, 7, 0x20}, {{7, 32}, {0, 32}}, -1},
        {"runs past the 64 zones", {0, 0, 5, 0x30, 0, 0, 7, 0x30, 0, 0, 9}, {{5, 48}, {7, 16}}, -1},
        {"one run past the 64 zones", {0, 0, 5, 0xFF, 0, 0, 7, 0xFF}, {{5, 64}}, 5},
    };
    for (const ZoneFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        SquareZoneRecord record;
        // Stale values in every entry show that Decode also writes the zones no run covers, as
        // when a record is reused.
        record.entries.fill(0x5A5A);
        record.Decode(c.file.data(), c.file.size());
        std::size_t zone = 0;
        for (const auto& [key, count] : c.runs)
            for (std::size_t i = 0; i < count; ++i, ++zone)
                ASSERT_EQ(record.entries[zone], key) << zone;
        // Guards the table itself: the runs of a case must add up to 64, or some zones would go
        // unchecked.
        EXPECT_EQ(zone, 64u);
        EXPECT_EQ(record.entries[64], c.whole);
    }
}

TEST(RegionChunkMapTest, OpcodesFillKeySubstitutionsChunksAndSquares)
{
    // Tile (level 1, x 200, z 75) packed; the none word; tile (0, 70, 130).
    const std::uint32_t packed = 1u << 28 | 200u << 14 | 75u;
    // The level starts at bit 28, x at bit 14 and z at bit 0.
    const std::uint32_t other = 70u << 14 | 130u;
    StreamWriter w;
    w.U8(2).U24(0xABCDEF).U8(3).U32(packed).U32(0xFFFFFFFF).U8(4).U32(other).U32(77).U8(4).U32(other).U32(78).U8(9);
    game::RegionChunkMap map(nullptr, 4);
    const Bytes bytes = w.Finished();
    io::ByteReader reader(bytes.data(), bytes.size());
    EXPECT_TRUE(map.DecodeAll(reader).IsReady());
    EXPECT_EQ(map.GetKey(), 0xABCDEFu);
    ASSERT_EQ(map.GetSubstitutions().size(), 1u);
    EXPECT_EQ(map.GetSubstitutions().begin()->first, (game::TilePosition{1, 200, 75}));
    EXPECT_EQ(map.GetSubstitutions().begin()->second, (game::TilePosition{-1, 0, 0}));
    ASSERT_EQ(map.GetChunkRefs().size(), 1u);
    EXPECT_EQ(map.GetChunkRefs().at(game::TilePosition{0, 70, 130}), 78u);  // overwritten
    // A square is a tile's x and z divided by 64: (70, 130) gives (1, 2) and (200, 75) gives (3,
    // 1). The none word adds no square.
    const std::set<game::SquarePosition> squares{{1, 2}, {3, 1}};
    EXPECT_EQ(map.GetSquares(), squares);
}

// Region chunk maps 0-3 with keys 0x010203, 5, 5 and 7; zone files of squares (3, 1), (4, 1) and
// 0-39 along x of row 2.
class SquareZoneListTest : public owntypes::OwnTypesFixture {
protected:
    // The file key is square z << 7 | square x, here 1 x 128 + 3.
    static constexpr std::uint32_t kSquare = 131;  // (3, 1)

    void SetUp() override
    {
        OwnTypesFixture::SetUp();
        owntypes::OwnTypesContent served;
        auto keyed = [](std::uint32_t key) { return StreamWriter().U8(2).U24(key).Finished(); };
        // The position in this list is the map's id, so ids 1 and 2 share key 5.
        served.configGroups[83] = {keyed(0x010203), keyed(5), keyed(5), keyed(7)};
        // Zones 0-7 key 5, 8-15 key 7, then key 9 that no map carries.
        served.zoneFiles[kSquare] = {0, 0, 5, 8, 0, 0, 7, 8, 0, 0, 9};
        served.zoneFiles[132] = {0, 0, 5, 4};
        for (std::uint32_t x = 0; x < 40; ++x)
            served.zoneFiles[2u << 7 | x] = {0, 0, 7};
        Serve(served);
    }

    std::unique_ptr<DefinitionList> MakeList()
    {
        return CreateDefinitionList(83, 3, nullptr, nullptr, content, *GetArchiveGlobal(2), GetTypeDescriptor(83));
    }
    // Counts the zone file requests that reached the client; an unchanged count means the answer
    // came from the cache or from a range check.
    std::size_t ZoneAsks() const
    {
        return static_cast<std::size_t>(std::count_if(content.GetRequests().begin(), content.GetRequests().end(),
                                                       [](const FakeKx5Client::Request& r) {
                                                           return r.operation == "GetGroup" && r.archive == 23;
                                                       }));
    }
};

TEST_F(SquareZoneListTest, ZoneValuesThroughTheKeyIndex)
{
    const std::unique_ptr<DefinitionList> made = MakeList();
    auto* list = dynamic_cast<SquareZoneList*>(made.get());
    ASSERT_NE(list, nullptr);

    shared_ptr<game::RegionChunkMap> out;
    // The key index isn't built before loading, so the lookup has to report Pending rather than
    // Failed.
    EXPECT_TRUE(list->GetZoneValue(out, {0, 200, 75}).IsPending());
    for (int step = 0; step < 20 && !list->IsLoaded(); ++step)
        list->LoadStep();
    ASSERT_TRUE(list->IsLoaded());
    // Four maps but three distinct keys, as key 5 occurs twice.
    EXPECT_EQ(list->GetKeyIndex().size(), 3u);

    // Tile (200, 75): square (3, 1), key 131, zone entry 1 x 8 + 1 = 9 -> key 7 -> map 3.
    ASSERT_TRUE(list->GetZoneValue(out, {0, 200, 75}).IsReady());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetId(), 3);
    // Zone 0 of the square: key 5, held by maps 1 and 2 -> the lower id.
    ASSERT_TRUE(list->GetZoneValue(out, {2, 192, 64}).IsReady());
    EXPECT_EQ(out->GetId(), 1);
    // Key 9 has no map: Failed, out emptied.
    EXPECT_TRUE(list->GetZoneValue(out, {0, 192 + 16, 64}).IsFailed());
    EXPECT_FALSE(out);
    // A zone without key: Failed, out unchanged.
    out = MakeDefinition<game::RegionChunkMap>(*list, 99);
    // Entry 7 x 8 + 7 = 63 of square (4, 1) lies past its single run of four zones and holds 0,
    // which counts as no key.
    EXPECT_TRUE(list->GetZoneValue(out, {0, 256 + 63, 64 + 63}).IsFailed());
    EXPECT_EQ(out->GetId(), 99);
    // No file for square 0, and squares outside 0-127, whatever the tile's sign.
    EXPECT_TRUE(list->GetZoneValue(out, {0, 0, 0}).IsFailed());
    EXPECT_EQ(out->GetId(), 99);
    // Taken after the lookup in square 0, so that the three lookups outside the range must add no
    // request: x 8192 is square 128, x -1 is square -1 and z 8267 is square 129.
    const std::size_t asks = ZoneAsks();
    EXPECT_TRUE(list->GetZoneValue(out, {0, 8192, 75}).IsFailed());
    EXPECT_TRUE(list->GetZoneValue(out, {0, -1, 75}).IsFailed());
    EXPECT_TRUE(list->GetZoneValue(out, {0, 200, 8192 + 75}).IsFailed());
    EXPECT_EQ(ZoneAsks(), asks);
    shared_ptr<SquareZoneRecord> record;
    EXPECT_TRUE(list->GetSquare(record, 128, 0).IsFailed());
    EXPECT_FALSE(record);
}

TEST_F(SquareZoneListTest, CacheKeepsThirtyTwoSquaresAndAsksAgainOnlyForEvicted)
{
    const std::unique_ptr<DefinitionList> made = MakeList();
    auto& list = dynamic_cast<SquareZoneList&>(*made);

    // A queued file: Pending with nothing, then Ready.
    content.ScriptContent(23, 3, kSquare, FakeKx5Client::Answer::Pending, 1);
    shared_ptr<SquareZoneRecord> record;
    EXPECT_TRUE(list.GetSquare(record, 3, 1).IsPending());
    EXPECT_FALSE(record);
    ASSERT_TRUE(list.GetSquare(record, 3, 1).IsReady());
    EXPECT_EQ(record->entries[9], 7);
    EXPECT_EQ(record->entries[64], -1);

    // Held from here on, so the record's lifetime can be told apart from its place in the cache.
    shared_ptr<SquareZoneRecord> held;
    ASSERT_TRUE(list.GetSquare(held, 0, 2).IsReady());
    for (std::uint32_t x = 1; x < 31; ++x)
        ASSERT_TRUE(list.GetSquare(record, x, 2).IsReady());
    // Square (3, 1) plus squares 0-30 of row 2 fill the cache exactly.
    EXPECT_EQ(list.GetCachedSquareCount(), 32u);
    // Touching (3, 1) makes (0, 2) the least recently used.
    const std::size_t before = ZoneAsks();
    ASSERT_TRUE(list.GetSquare(record, 3, 1).IsReady());
    EXPECT_EQ(ZoneAsks(), before);
    ASSERT_TRUE(list.GetSquare(record, 31, 2).IsReady());
    EXPECT_EQ(list.GetCachedSquareCount(), 32u);
    // The evicted record lives on in its holder.
    EXPECT_EQ(held->entries[0], 7);
    // Eviction dropped the cache's reference, leaving the test's own.
    EXPECT_EQ(held.UseCount(), 1);
    ASSERT_TRUE(list.GetSquare(record, 3, 1).IsReady());
    // The one new request was for (31, 2); the touched square (3, 1) is still cached.
    EXPECT_EQ(ZoneAsks(), before + 1);
    ASSERT_TRUE(list.GetSquare(record, 0, 2).IsReady());
    EXPECT_EQ(ZoneAsks(), before + 2);
    // The evicted square is fetched and decoded into a new record. With held still alive, its
    // address can't be reused, so the comparison is meaningful.
    EXPECT_NE(record.Get(), held.Get());

    list.Clear();
    EXPECT_EQ(list.GetCachedSquareCount(), 0u);
}

TEST_F(SquareZoneListTest, TheManagerMakesTheSquareZoneList)
{
    Load();
    auto* list = dynamic_cast<SquareZoneList*>(manager->GetList(83));
    ASSERT_NE(list, nullptr);
    shared_ptr<game::RegionChunkMap> out;
    ASSERT_TRUE(list->GetZoneValue(out, {0, 200, 75}).IsReady());
    EXPECT_EQ(out->GetKey(), 7u);
}

}  // namespace
}  // namespace kor::config
