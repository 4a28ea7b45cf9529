/*
 * Checks how WorldList decodes its binary message and what state it keeps between messages.
 * Messages are assembled byte by byte with a chained builder, turned into a reader by the local
 * Apply helper and passed to the list, whose lookups are then compared with the values written. A
 * full message sets up locations, id range, worlds, checksum and populations; a population-only
 * message depends on a full one applied before it, because its entry count is not written but
 * taken from the worlds already known. Rejected messages must leave the earlier state readable.
 */
#include "sk2client/services/WorldList.h"

#include "core/io/ByteWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds world-list messages field by field.
class MessageBuilder {
public:
    MessageBuilder& U8(std::uint8_t v) { return Put({v}); }
    // High byte first: 200 becomes 0x00 0xC8.
    MessageBuilder& U16(std::uint16_t v) { return Put({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}); }
    MessageBuilder& U32(std::uint32_t v)
    {
        return Put({static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                    static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    }
    // Takes 0 to 32767. Values below 128 fit one byte; larger ones get the top bit of a two-byte
    // number set, which tells the reader which form follows: 127 is 0x7F, 128 is 0x80 0x80, 150 is
    // 0x80 0x96.
    MessageBuilder& Smart(std::int32_t v) { return v < 128 ? U8(static_cast<std::uint8_t>(v)) : U16(static_cast<std::uint16_t>(v + 0x8000)); }
    // Text is framed by a zero on both sides, so an empty string still takes two bytes.
    MessageBuilder& Text(const std::string& cp1252)
    {
        U8(0);
        m_bytes.insert(m_bytes.end(), cp1252.begin(), cp1252.end());
        return U8(0);
    }
    MessageBuilder& Put(std::initializer_list<std::uint8_t> bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }
    Bytes Build() const { return m_bytes; }

private:
    Bytes m_bytes;
};

struct WorldSpec {
    // Added to the first id of the message to give the world id: with ids from 1, offset 150 is
    // world 151.
    std::int32_t offset;
    // Index into the message's location table, not the location's value: 1 selects the entry with
    // value 20.
    std::uint8_t location;
    std::uint32_t flags;
    std::int32_t customLocation;
    std::string customName, text1, text2;
};

// A full list: locations (10 "North", 20 "S\xFCd"), ids 1..200, the given worlds, checksum, then
// the populations.
Bytes FullList(const std::vector<WorldSpec>& worlds, const std::vector<std::pair<std::int32_t, std::int16_t>>& populations)
{
    MessageBuilder m;
    // The literal is split after \xFC because a hex escape would otherwise take the following "d"
    // as another digit.
    m.U8(2).U8(1).Smart(2).U16(10).Text("North").U16(20).Text("S\xFC" "d");
    m.U16(1).U16(200).U16(static_cast<std::uint16_t>(worlds.size()));
    for (const WorldSpec& w : worlds) {
        m.Smart(w.offset).U8(w.location).U32(w.flags).Smart(w.customLocation);
        // The name is present only for a non-zero custom location; writing it regardless would
        // shift every field after it.
        if (w.customLocation != 0)
            m.Text(w.customName);
        m.Text(w.text1).Text(w.text2);
    }
    // The populations carry no count of their own, so the caller passes one pair per world.
    m.U32(0xDEADBEEF);
    for (const auto& [offset, population] : populations)
        m.Smart(offset).U16(static_cast<std::uint16_t>(population));
    return m.Build();
}

bool Apply(WorldList& list, const Bytes& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    return list.Apply(reader);
}

const std::vector<WorldSpec> kWorlds = {
    {0, 0, 0x1, 0, "", "Members", "PvP"},
    {150, 1, 0x80000000u, 5, "Harbour", "Free", ""},
};

TEST(WorldList, DecodesAFullList)
{
    WorldList list;
    EXPECT_EQ(list.Find(1), nullptr);
    ASSERT_TRUE(Apply(list, FullList(kWorlds, {{0, 120}, {150, -1}})));
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_EQ(list.GetChecksum(), 0xDEADBEEFu);
    EXPECT_EQ(list.GetWorldCount(), 2);
    ASSERT_EQ(list.GetLocations().size(), 2u);
    // The name arrives as the single CP1252 byte 0xFC and is held as the UTF-8 pair C3 BC.
    EXPECT_EQ(list.GetLocations()[1].name, "S\xC3\xBC" "d");

    const auto* first = list.Find(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->worldId, 1);
    EXPECT_EQ(first->locationValue, 10);
    EXPECT_EQ(first->locationName, "North");
    EXPECT_EQ(first->customLocation, 0);
    EXPECT_EQ(first->customLocationName, "");
    EXPECT_EQ(first->text1, "Members");
    EXPECT_EQ(first->text2, "PvP");
    EXPECT_EQ(first->population, 120);

    // Offset 150 came as a two-byte smart.
    const auto* second = list.Find(151);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->flags, 0x80000000u);
    EXPECT_EQ(second->customLocation, 5);
    EXPECT_EQ(second->customLocationName, "Harbour");
    EXPECT_EQ(second->locationValue, 20);
    EXPECT_EQ(second->population, -1);

    // Ids just below and just above the range 1..200, then one inside it that no world uses.
    EXPECT_EQ(list.Find(0), nullptr);
    EXPECT_EQ(list.Find(201), nullptr);
    EXPECT_EQ(list.Find(2), nullptr);
}

TEST(WorldList, SmartNumbers)
{
    // One location, ids 0..400, one world at the two-byte smart 0x81 0x23 (291), then one at 0x45 (69).
    MessageBuilder m;
    m.U8(2).U8(1).Smart(1).U16(3).Text("L").U16(0).U16(400).U16(2);
    m.Put({0x81, 0x23}).U8(0).U32(0).Smart(0).Text("").Text("");
    m.Put({0x45}).U8(0).U32(0).Smart(0).Text("").Text("");
    m.U32(1);
    // Populations come in the reverse order of the worlds, so they must be matched by offset, not
    // by position. The first id is 0 here, so offset and id are equal.
    m.Put({0x45}).U16(7).Put({0x81, 0x23}).U16(9);
    WorldList list;
    ASSERT_TRUE(Apply(list, m.Build()));
    ASSERT_NE(list.Find(291), nullptr);
    ASSERT_NE(list.Find(69), nullptr);
    EXPECT_EQ(list.Find(291)->population, 9);
    EXPECT_EQ(list.Find(69)->population, 7);
}

TEST(WorldList, PopulationOnlyUpdates)
{
    WorldList list;
    ASSERT_TRUE(Apply(list, FullList(kWorlds, {{0, 10}, {150, 20}})));
    // Full flag 0: two entries (the world count); offset 77 is not in the list and is skipped.
    MessageBuilder update;
    // The unknown offset's population still has to be consumed, or the entry for 150 would be read
    // from the wrong byte. 0xFFFF reads back as -1.
    update.U8(2).U8(0).Smart(77).U16(500).Smart(150).U16(0xFFFF);
    ASSERT_TRUE(Apply(list, update.Build()));
    EXPECT_EQ(list.Find(1)->population, 10);
    EXPECT_EQ(list.Find(151)->population, -1);
    EXPECT_EQ(list.GetWorlds().size(), 2u);
    EXPECT_EQ(list.Find(78), nullptr);
}

TEST(WorldList, LaterWorldWithTheSameOffsetReplacesTheEarlier)
{
    WorldList list;
    // Two worlds are announced, so two population entries are read although one world remains; the
    // later value, 8, wins.
    ASSERT_TRUE(Apply(list, FullList({{4, 0, 0, 0, "", "old", ""}, {4, 1, 0, 0, "", "new", ""}}, {{4, 3}, {4, 8}})));
    ASSERT_NE(list.Find(5), nullptr);
    EXPECT_EQ(list.Find(5)->text1, "new");
    EXPECT_EQ(list.Find(5)->locationValue, 20);
    EXPECT_EQ(list.Find(5)->population, 8);
    EXPECT_EQ(list.GetWorlds().size(), 1u);
}

TEST(WorldList, BadMessagesLeaveTheListAsItWas)
{
    WorldList list;
    ASSERT_TRUE(Apply(list, FullList(kWorlds, {{0, 10}, {150, 20}})));
    // Its populations differ from the applied 10 and 20, so a message that was cut short but
    // partly applied would show up in the checks below.
    const Bytes good = FullList(kWorlds, {{0, 1}, {150, 2}});

    std::vector<std::pair<std::string, Bytes>> bad;
    bad.push_back({"version 1", Bytes{0x01, 0x01}});
    bad.push_back({"empty", Bytes{}});
    bad.push_back({"location index 2 of 2", FullList({{0, 2, 0, 0, "", "", ""}}, {{0, 5}})});
    {
        Bytes noZero = FullList(kWorlds, {{0, 1}, {150, 2}});
        // Bytes 0 to 4 are the version, the full flag, the location count and the two-byte
        // location value.
        noZero[5] = 'X';  // the first location name's leading zero
        bad.push_back({"text without its leading zero", noZero});
    }
    for (std::size_t cut = 1; cut < good.size(); ++cut)
        bad.push_back({"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut)});
    {
        MessageBuilder huge;
        huge.U8(2).U8(1).U16(0xFFFF);  // 32767 locations in two bytes
        bad.push_back({"location count beyond the bytes", huge.Build()});
    }
    {
        MessageBuilder shortUpdate;
        // The first entry is complete, yet 99 must not reach world 1: nothing is stored until the
        // whole block has been read.
        shortUpdate.U8(2).U8(0).Smart(0).U16(99);  // the second population is missing
        bad.push_back({"short population block", shortUpdate.Build()});
    }
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Apply(list, bytes));
        ASSERT_NE(list.Find(1), nullptr);
        EXPECT_EQ(list.Find(1)->population, 10);
        EXPECT_EQ(list.Find(151)->population, 20);
        EXPECT_EQ(list.GetChecksum(), 0xDEADBEEFu);
    }
}

}  // namespace
}  // namespace kor
