// The clan channel member lists and clan settings against records written field by field.
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/social/ClanChannel.h"
#include "game/forgeline5/social/ClanLists.h"
#include "game/forgeline5/social/ClanSettingsRecord.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the bytes out, so they outlive the local writer they came from.
Bytes Take(const io::ByteWriter& w) { return Bytes(w.Written().begin(), w.Written().end()); }

// One member as it is written into a channel record. The flag reaches the bytes only for version 3
// and up with bit 4 set in the record's flags.
struct WireMember {
    std::string name;
    std::int8_t rank;
    std::uint16_t world;
    bool flag;
};

// Writes a full channel record as the decoder expects it. The version byte is present only when
// flags has bit 4, and rank B comes before rank A, the reverse of update operation 4.
Bytes ChannelRecord(std::uint8_t flags, std::uint8_t version, std::int8_t rankB, std::int8_t rankA,
                    const std::vector<WireMember>& members, std::uint64_t update = 0)
{
    io::ByteWriter w = io::ByteWriter::Growable();
    w.WriteUInt8(flags);
    if (flags & 4)
        w.WriteUInt8(version);
    w.WriteInt64(0);
    // The update number the record starts from; a ChannelUpdate applies only when it carries the
    // same number.
    w.WriteInt64(static_cast<std::int64_t>(update));
    w.WriteStringCp1252("Clan Room");
    w.WriteUInt8(1);
    w.WriteUInt8(static_cast<std::uint8_t>(rankB));
    w.WriteUInt8(static_cast<std::uint8_t>(rankA));
    w.WriteUInt16(static_cast<std::uint16_t>(members.size()));
    for (const WireMember& m : members) {
        w.WriteStringCp1252(m.name);
        w.WriteUInt8(static_cast<std::uint8_t>(m.rank));
        w.WriteUInt16(m.world);
        // Both conditions are needed: without bit 4 no version was written, so the reader cannot
        // know of a flag byte whatever the version argument says.
        if (version >= 3 && (flags & 4))
            w.WriteUInt8(m.flag ? 1 : 0);
    }
    return Take(w);
}

// Decodes a record and checks that it used up its bytes exactly, so a field read too wide or left
// out shows up here and not only in the values.
shared_ptr<ClanChannel> DecodeChannel(const Bytes& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    shared_ptr<ClanChannel> channel = ClanChannel::Decode(reader, 0);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    return channel;
}

TEST(ClanChannelTest, FullRecordVersionsAndRankOrder)
{
    // Flags 0: version 2, members without flag bytes.
    shared_ptr<ClanChannel> plain = DecodeChannel(ChannelRecord(0, 0, 5, 7, {{"Ada", -1, 3, false}}));
    // The two ranks differ on purpose: equal values would hide a swap of A and B.
    EXPECT_EQ(plain->rankB, 5);
    EXPECT_EQ(plain->rankA, 7);
    EXPECT_EQ(plain->name, "Clan Room");
    ASSERT_EQ(plain->members.size(), 1u);
    // Written as 0xFF and read back as -1, which shows that the rank is a signed byte.
    EXPECT_EQ(plain->members[0].rank, -1);
    EXPECT_EQ(plain->members[0].world, 3);
    // Flags 4 with version 3: each member ends with its flag byte.
    shared_ptr<ClanChannel> flagged =
        DecodeChannel(ChannelRecord(4, 3, 1, 2, {{"Ada", 0, 3, true}, {"Bren", 0, 4, false}}));
    ASSERT_EQ(flagged->members.size(), 2u);
    // One flag is set and one clear, so a flag byte read for the wrong member would fail the test.
    EXPECT_TRUE(flagged->members[0].flag);
    EXPECT_FALSE(flagged->members[1].flag);
}

// Update operations written after the 16-byte head.
struct ChannelUpdate {
    // A member rather than a local, so chained calls append to the same bytes in the order they
    // are written.
    io::ByteWriter w = io::ByteWriter::Growable();
    // Starts an update with two 8-byte values, 0 and the update number. ApplyTo compares that
    // number with the channel's own and raises the channel's by one on success.
    explicit ChannelUpdate(std::uint64_t number)
    {
        w.WriteInt64(0);
        w.WriteInt64(static_cast<std::int64_t>(number));
    }
    // Writes operation 1. A marker other than 255 ends the operation at once, so the name and the
    // fields after it are left out. The closing 77 reads back as the member's value.
    ChannelUpdate& Add(const std::string& name, std::uint8_t marker = 255)
    {
        w.WriteUInt8(1);
        w.WriteUInt8(marker);
        if (marker != 255)
            return *this;
        w.WriteStringCp1252(name);
        w.WriteUInt16(9);
        w.WriteUInt8(0xFF);
        w.WriteInt64(77);
        return *this;
    }
    // Writes operation 3, a removal by position in the member list; the position is followed by
    // two fixed bytes.
    ChannelUpdate& Remove(std::uint16_t position)
    {
        w.WriteUInt8(3);
        w.WriteUInt16(position);
        w.WriteUInt8(0);
        w.WriteUInt8(255);
        return *this;
    }
    // Writes operation 4, with a new name and both ranks, rank A first.
    ChannelUpdate& Settings(std::int8_t rankA, std::int8_t rankB)
    {
        w.WriteUInt8(4);
        w.WriteStringCp1252("New");
        w.WriteUInt8(0);
        w.WriteUInt8(static_cast<std::uint8_t>(rankA));
        w.WriteUInt8(static_cast<std::uint8_t>(rankB));
        return *this;
    }
    // Writes operation 5, which gives the member at a position a new name and also rank 2. The
    // member message test relies on that rank.
    ChannelUpdate& Rename(std::uint16_t position, const std::string& name)
    {
        w.WriteUInt8(5);
        w.WriteUInt8(0);
        w.WriteUInt16(position);
        w.WriteUInt8(2);
        w.WriteUInt16(6);
        w.WriteInt64(5);
        w.WriteStringCp1252(name);
        w.WriteUInt8(1);
        return *this;
    }
    // Appends the closing 0, which ends the list of operations, and decodes the result. Call it
    // once and last: anything added afterwards would lie behind the end mark.
    ClanChannelDelta Decode()
    {
        w.WriteUInt8(0);
        io::ByteReader reader(w.Written().data(), w.Written().size());
        ClanChannelDelta delta = ClanChannelDelta::Decode(reader);
        EXPECT_FALSE(reader.HasFailed());
        return delta;
    }
};

TEST(ClanChannelTest, UpdatesApplyLastToFirst)
{
    // The channel starts at number 4 so that the first update, also numbered 4, follows on.
    shared_ptr<ClanChannel> channel = DecodeChannel(ChannelRecord(0, 0, 0, 0, {{"Ada", 0, 1, false}}, 4));
    // Added then removed at 0: the removal runs first (Ada goes), then Bren is appended.
    const ClanChannelDelta delta = ChannelUpdate(4).Add("Bren").Remove(0).Decode();
    // An ASSERT, because the checks below mean little if one of the two operations was not
    // decoded.
    ASSERT_EQ(delta.operations.size(), 2u);
    EXPECT_TRUE(delta.ApplyTo(*channel));
    ASSERT_EQ(channel->members.size(), 1u);
    EXPECT_EQ(channel->members[0].name, "Bren");
    EXPECT_EQ(channel->members[0].value, 77u);
    // An applied update adds one to the number, from 4 to 5, however many operations it held.
    EXPECT_EQ(channel->updateNumber, 5u);
    // Removing the member the same update adds: the removal runs first and finds no such position.
    EXPECT_TRUE(ChannelUpdate(5).Add("Cole").Remove(1).Decode().ApplyTo(*channel));
    ASSERT_EQ(channel->members.size(), 2u);
    EXPECT_EQ(channel->members[1].name, "Cole");
    // The last update added Cole and moved the number from 5 to 6. Undoing both leaves Bren alone
    // at number 5, which makes update 6 below one too high.
    channel->members.pop_back();
    channel->updateNumber = 5;
    // A missed number applies nothing, now or later.
    EXPECT_FALSE(ChannelUpdate(6).Remove(0).Decode().ApplyTo(*channel));
    EXPECT_EQ(channel->members.size(), 1u);
    // Operation 4 reads rank A first.
    EXPECT_TRUE(ChannelUpdate(5).Settings(3, 4).Decode().ApplyTo(*channel));
    // Ranks 3 and 4 differ so that reading them in the order of the full record would fail.
    EXPECT_EQ(channel->rankA, 3);
    EXPECT_EQ(channel->rankB, 4);
    EXPECT_EQ(channel->name, "New");
}

// The bytes after the head are 1, 0, 3, 0, 0, 0, 255 and the closing 0. Once the marker 0 is
// taken, the 3 has to be read as a removal at position 0.
TEST(ClanChannelTest, VoidAddConsumesOneByte)
{
    // Marker 0: only the marker is taken, the next byte is the next kind (a removal).
    const ClanChannelDelta delta = ChannelUpdate(0).Add("", 0).Remove(0).Decode();
    // The void add is not kept as an operation; the removal is the only one.
    ASSERT_EQ(delta.operations.size(), 1u);
    shared_ptr<ClanChannel> channel = DecodeChannel(ChannelRecord(0, 0, 0, 0, {{"Ada", 0, 1, false}}));
    EXPECT_TRUE(delta.ApplyTo(*channel));
    EXPECT_TRUE(channel->members.empty());
}

// Covers the sorted view, the name lookup and the messages sent about a member, all on one channel
// whose members change along the way.
TEST(ClanChannelTest, SortedViewFindAndMemberMessages)
{
    shared_ptr<ClanChannel> channel =
        DecodeChannel(ChannelRecord(0, 0, 0, 0, {{"cole", -1, 1, false}, {"Ada", 0, 1, false}, {"bren", -1, 1, false}}));
    // SortedSlot turns a place in name order into an index in the member list. The order is Ada,
    // bren, cole, which gives the indices 1, 2, 0.
    EXPECT_EQ(channel->SortedSlot(0), 1);
    EXPECT_EQ(channel->SortedSlot(2), 0);
    // A place past the end or below zero gives -1 and does not read outside the list.
    EXPECT_EQ(channel->SortedSlot(3), -1);
    EXPECT_EQ(channel->SortedSlot(-1), -1);
    // A rename through operation 5 reorders the view.
    EXPECT_TRUE(ChannelUpdate(0).Rename(0, "aaron").Decode().ApplyTo(*channel));
    // Member 0 was last as cole and is first as aaron. Sorting ignores case here: by character
    // code the capital A of Ada would come before aaron.
    EXPECT_EQ(channel->SortedSlot(0), 0);
    // The lookup, unlike the sorting, does tell capitals from small letters. It returns the index
    // in the member list, and an empty name finds nobody.
    EXPECT_EQ(channel->FindSlot("aaron"), 0);
    EXPECT_EQ(channel->FindSlot("Aaron"), -1);
    EXPECT_EQ(channel->FindSlot(""), -1);

    // Collects what the sender is given, so the bytes can be compared at the end.
    std::vector<std::pair<std::int32_t, Bytes>> sent;
    const ClientMessageSender sender = [&](std::int32_t opcode, std::span<const std::uint8_t> body) {
        // The span is only a view of the caller's bytes, so the body is copied before the sender
        // returns.
        sent.emplace_back(opcode, Bytes(body.begin(), body.end()));
        return true;
    };
    ClanLists lists;
    // Placed in slot 1 so that the slot byte at the start of messages 45 and 11 can be told from a
    // default 0.
    lists.channels[1] = channel;
    // Member 0 took rank 2 with the rename; member 2 keeps rank -1.
    EXPECT_FALSE(channel->Kick(0, sender));
    // Member 1 is Ada with rank 0. She is refused like member 0 with rank 2, while bren with rank
    // -1 is accepted below.
    EXPECT_FALSE(lists.SendMemberAction(1, 1, sender));
    EXPECT_FALSE(lists.SendMemberAction(0, 2, sender));  // slot 0 holds no channel
    // Position 3 is one past the last of the three members.
    EXPECT_FALSE(lists.SendMemberAction(1, 3, sender));
    EXPECT_TRUE(lists.SendMemberAction(1, 2, sender));
    EXPECT_TRUE(lists.SendMemberFlagAction(1, 2, true, sender));
    EXPECT_TRUE(channel->Kick(2, sender));
    // The four refused calls sent nothing, so only the three accepted ones remain.
    ASSERT_EQ(sent.size(), 3u);
    // The body of message 45 is slot 1, position 2 as two bytes with the high byte first, then the
    // name with its closing zero.
    EXPECT_EQ(sent[0], (std::pair<std::int32_t, Bytes>{45, {1, 0, 2, 'b', 'r', 'e', 'n', 0}}));
    // Message 11 has the same layout with the flag byte between position and name.
    EXPECT_EQ(sent[1], (std::pair<std::int32_t, Bytes>{11, {1, 0, 2, 1, 'b', 'r', 'e', 'n', 0}}));
    // Kick takes no slot argument, and this channel was decoded with number 0, which is the first
    // byte here although lists holds it in slot 1.
    EXPECT_EQ(sent[2], (std::pair<std::int32_t, Bytes>{94, {0, 0, 2, 'b', 'r', 'e', 'n', 0}}));
}

TEST(ClanListsTest, SlotsAndReset)
{
    ClanLists lists;
    lists.channels[0] = MakeShared<ClanChannel>();
    lists.separateSettings = MakeShared<ClanSettingsRecord>();
    // Comparing addresses proves that the slot itself is returned and not a copy of the pointer.
    EXPECT_EQ(&lists.ChannelSlot(0), &lists.channels[0]);
    // An index outside the slots gives an empty pointer instead of reading past the array.
    EXPECT_FALSE(lists.ChannelSlot(-1));
    EXPECT_FALSE(lists.SettingsSlot(2));
    // A byte with the top bit set selects the separate slot; 0 and 1 select the numbered ones.
    EXPECT_EQ(lists.SelectSettings(0x80), &lists.separateSettings);
    EXPECT_EQ(lists.SelectChannel(2), nullptr);
    // Slot 1 is still empty here, and its address is returned all the same, because a first record
    // has to be stored there.
    EXPECT_EQ(lists.SelectChannel(1), &lists.channels[1]);
    lists.Reset();
    EXPECT_FALSE(lists.channels[0]);
    EXPECT_FALSE(lists.separateSettings);
}

struct SettingsMember {
    std::string name;
    std::int8_t rank;
};

// Writes a full settings record whose layout grows with the version: a variable block from 3, a
// 4-byte value from 4, and extra member fields from 2, 5 and 6. Tests for older versions therefore
// also check that the decoder does not expect the later fields.
Bytes SettingsRecord(std::uint8_t version, std::uint32_t time, const std::vector<SettingsMember>& members,
                     std::uint8_t flags = 2)
{
    io::ByteWriter w = io::ByteWriter::Growable();
    w.WriteUInt8(version);
    w.WriteUInt8(flags);
    w.WriteUInt32(0);
    w.WriteUInt32(time);
    w.WriteUInt16(static_cast<std::uint16_t>(members.size()));
    w.WriteUInt8(1);
    w.WriteStringCp1252("Clan");
    if (version >= 4)
        w.WriteUInt32(99);
    // The 0xFE is read back as small1 = -2, which shows that the byte is signed.
    for (std::uint8_t b : {1, 0xFE, 2, 3, 0})
        w.WriteUInt8(b);
    for (const SettingsMember& m : members) {
        w.WriteStringCp1252(m.name);
        w.WriteUInt8(static_cast<std::uint8_t>(m.rank));
        // A version 1 member is only a name and a rank. Version 6 adds seven bytes to that: four,
        // then two holding 12, then the flag.
        if (version >= 2)
            w.WriteUInt32(0);
        if (version >= 5)
            w.WriteUInt16(12);
        if (version >= 6)
            w.WriteUInt8(1);
    }
    w.WriteStringCp1252("Banned");
    if (version >= 3) {
        // Four variables follow. The top two bits of each key choose the type and the rest is the
        // id: 5 is a 32-bit value, 0x40000006 a 64-bit value for id 6, 0x80000007 a text for id 7,
        // and 0xC0000008 is id 8 with no value bytes.
        w.WriteUInt16(4);
        w.WriteUInt32(5);
        w.WriteInt32(0x1234);
        w.WriteUInt32(0x40000006u);
        w.WriteInt64(-2);
        w.WriteUInt32(0x80000007u);
        w.WriteStringCp1252("text");
        w.WriteUInt32(0xC0000008u);
    }
    return Take(w);
}

// Checks that the reads succeeded but, unlike DecodeChannel, not that the bytes were used up.
shared_ptr<ClanSettingsRecord> DecodeSettings(const Bytes& bytes)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    shared_ptr<ClanSettingsRecord> settings = ClanSettingsRecord::Decode(reader, 1);
    EXPECT_FALSE(reader.HasFailed());
    return settings;
}

// The owner is the member with the highest rank and the deputy the next one down. Both are indices
// in the member list, with -1 for none.
TEST(ClanSettingsTest, OwnerAndDeputy)
{
    struct Row {
        std::vector<SettingsMember> members;
        std::int32_t owner;
        std::int32_t deputy;
    };
    // In the first row two members share rank 125: the earlier becomes owner and the later deputy,
    // ahead of rank 100. In the second, 127 wins, and the remaining rank 0 is too low for a
    // deputy. The third has no members.
    const Row rows[] = {
        {{{"A", 125}, {"B", 100}, {"C", 125}}, 0, 2},
        {{{"A", 0}, {"B", 127}}, 1, -1},
        {{}, -1, -1},
    };
    for (const Row& row : rows) {
        shared_ptr<ClanSettingsRecord> settings = DecodeSettings(SettingsRecord(6, 0, row.members));
        EXPECT_EQ(settings->owner, row.owner);
        EXPECT_EQ(settings->deputy, row.deputy);
        // The owner ends at rank 126 whether it came in below, as 125, or above, as 127. Rows
        // without an owner are skipped, since -1 is no index.
        if (row.owner >= 0) {
            EXPECT_EQ(settings->members[static_cast<std::size_t>(row.owner)].rank, 126);
        }
    }
}

TEST(ClanSettingsTest, FullRecordFieldsTimesAndVariables)
{
    shared_ptr<ClanSettingsRecord> v6 = DecodeSettings(SettingsRecord(6, 1, {{"Ada", 1}}));
    EXPECT_EQ(v6->time, 1u);
    EXPECT_EQ(v6->value, 99u);
    EXPECT_TRUE(v6->flagA);
    EXPECT_EQ(v6->small1, -2);
    EXPECT_EQ(v6->members[0].value, 12);
    EXPECT_TRUE(v6->members[0].flag);
    EXPECT_EQ(v6->bannedNames, std::vector<std::string>{"Banned"});
    const ReadOnlyVarStore& variables = v6->GetVariables();
    // An ASSERT, because the next line dereferences the pointer and a null would end the whole
    // test run.
    ASSERT_NE(variables.Find(5), nullptr);
    EXPECT_EQ(variables.Find(5)->GetInt32(), 0x1234);
    EXPECT_EQ(variables.Find(6)->GetInt64(), -2);
    EXPECT_EQ(variables.Find(7)->GetString(), "text");
    ASSERT_NE(variables.Find(8), nullptr);
    // A variable without a value is still found; its type is Empty. That differs from an id that
    // was not sent.
    EXPECT_EQ(variables.Find(8)->GetType(), Variant::Type::Empty);

    // Versions up to 3 count from 2002-02-27; 0 stays 0.
    EXPECT_EQ(DecodeSettings(SettingsRecord(3, 0, {}))->time, 0u);
    // The offset is 16912800, the minutes in the 11745 days from 1970-01-01 to 2002-02-27, so 1
    // becomes 16912801.
    EXPECT_EQ(DecodeSettings(SettingsRecord(3, 1, {}))->time, 16912801u);
    // Version 1 is the shortest form, with no variables and only name and rank for a member.
    EXPECT_EQ(DecodeSettings(SettingsRecord(1, 1, {{"Ada", 1}}))->members.size(), 1u);

    // A bad version or flags byte leaves the object empty.
    for (const Bytes& bad : {SettingsRecord(7, 1, {{"Ada", 1}}), SettingsRecord(6, 1, {{"Ada", 1}}, 1)}) {
        // One record has only a bad version and the other only a bad flags byte, so each check is
        // tested alone. The object is still returned and not null, and its name and members stay
        // empty.
        io::ByteReader reader(bad.data(), bad.size());
        shared_ptr<ClanSettingsRecord> empty = ClanSettingsRecord::Decode(reader, 0);
        EXPECT_TRUE(empty->name.empty());
        EXPECT_TRUE(empty->members.empty());
    }
}

TEST(ClanSettingsTest, BitRule)
{
    // The arguments are the old word, the new value, and the first and last bit. Bits 4 to 7 are
    // four wide, so 0x1F is cut to 0xF and moved up to 0xF0.
    EXPECT_EQ(WriteClanBits(0, 0x1F, 4, 7), 0xF0u);
    // The full width of 32 bits is a special case, since shifting a 32-bit word by 32 is undefined
    // in C++.
    EXPECT_EQ(WriteClanBits(0xFFFFFFFFu, 0x12345678u, 0, 31), 0x12345678u);
    // Writing 0 clears bits 4 to 7 and leaves 0 to 3 alone, so 0xFF becomes 0x0F.
    EXPECT_EQ(WriteClanBits(0xFFu, 0, 4, 7), 0x0Fu);
    EXPECT_EQ(WriteClanBits(0xABu, 1, 9, 3), 0xABu);   // an empty range
    EXPECT_EQ(WriteClanBits(0xABu, 1, 40, 45), 0xABu);  // beyond the word
}

// Settings update operations after the 12-byte head.
struct SettingsUpdate {
    io::ByteWriter w = io::ByteWriter::Growable();
    // The update number is four bytes here and not eight as in a channel update, which makes the
    // head 12 bytes.
    explicit SettingsUpdate(std::uint32_t number)
    {
        w.WriteInt64(0);
        w.WriteUInt32(number);
    }
    // Writes raw bytes, so wider fields are spelled out by the caller with the high byte first:
    // {5, 0, 9} is operation 5 for position 9.
    SettingsUpdate& Bytes8(std::initializer_list<std::uint8_t> bytes)
    {
        for (std::uint8_t b : bytes)
            w.WriteUInt8(b);
        return *this;
    }
    // Operation 1 with the marker 255, then the name. Unlike the channel's Add, nothing follows
    // the name.
    SettingsUpdate& AddMember(const std::string& name)
    {
        Bytes8({1, 255});
        w.WriteStringCp1252(name);
        return *this;
    }
    // Adds the closing 0 before decoding, so it too must be the last call of a chain.
    ClanSettingsDelta Decode()
    {
        w.WriteUInt8(0);
        io::ByteReader reader(w.Written().data(), w.Written().size());
        ClanSettingsDelta delta = ClanSettingsDelta::Decode(reader);
        EXPECT_FALSE(reader.HasFailed());
        return delta;
    }
};

TEST(ClanSettingsTest, UpdatesInOrderAndMissedNumbers)
{
    shared_ptr<ClanSettingsRecord> settings = DecodeSettings(SettingsRecord(6, 0, {}));
    // A member added to an empty list takes rank 126; the owner waits for operation 2 or 5.
    EXPECT_TRUE(SettingsUpdate(0).AddMember("Ada").AddMember("Bren").Decode().ApplyTo(*settings));
    EXPECT_EQ(settings->members[0].rank, 126);
    EXPECT_EQ(settings->members[1].rank, 126);
    // Both members hold rank 126, yet there is no owner: adding alone does not search for one.
    EXPECT_EQ(settings->owner, -1);
    // Member bits 4..7 of member 1 = 0x1F; rank of member 1 = 5 (owner recomputed).
    EXPECT_TRUE(SettingsUpdate(1)
                    .Bytes8({7, 0, 1, 0, 0, 0, 0x1F, 4, 7})
                    .Bytes8({2, 0, 1, 5})
                    .Bytes8({11, 0, 0, 0, 9, 0, 0, 0, 3, 0, 1})
                    .Decode()
                    .ApplyTo(*settings));
    // Operation 7 carries position 1, the value 0x1F and the bits 4 to 7, the same sum as in
    // BitRule.
    EXPECT_EQ(settings->members[1].bits, 0xF0u);
    // Bren fell to rank 5, which leaves Ada, member 0, as the highest.
    EXPECT_EQ(settings->owner, 0);
    // The full record brought variables 5 to 8, so 9 exists only through operation 11.
    EXPECT_EQ(settings->GetVariables().Find(9)->GetInt32(), 3);
    // Positions outside the lists change nothing.
    EXPECT_TRUE(SettingsUpdate(2).Bytes8({5, 0, 9}).Bytes8({14, 0, 9, 1}).Decode().ApplyTo(*settings));
    // The update is accepted although neither position exists, and it still moves the number on
    // from 2 to 3.
    EXPECT_EQ(settings->members.size(), 2u);
    // A missed number blocks this and every later update until a full record.
    EXPECT_FALSE(SettingsUpdate(4).Bytes8({5, 0, 0}).Decode().ApplyTo(*settings));
    // Number 4 is tried a second time to show that the refused attempt did not advance the record.
    EXPECT_FALSE(SettingsUpdate(3 + 1).Bytes8({5, 0, 0}).Decode().ApplyTo(*settings));
    EXPECT_EQ(settings->members.size(), 2u);
    // Three accepted updates, 0, 1 and 2, brought the number to 3; the refused ones left it there.
    EXPECT_EQ(settings->updateNumber, 3u);

    EXPECT_EQ(settings->SortedSlot(0), 0);
    EXPECT_EQ(settings->SortedSlot(5), -1);
    EXPECT_EQ(settings->FindMember("Bren"), 1);
    // Member names are compared with their case, as in the channel's FindSlot.
    EXPECT_EQ(settings->FindMember("bren"), -1);
}

// Scripts read the clan variables' bits; they cannot write them.
TEST(ClanSettingsTest, VarbitsReadTheVariables)
{
    // The definitions have to be loaded before Varbit0 is asked for, and they are unloaded only
    // after the last use of the varbit.
    testing::LoadedDefinitionWorld world;
    world.Load();
    const shared_ptr<config::VarBitType> varbit = world.Varbit0();  // bits 3..5 of variable 0
    ClanSettingsRecord settings;
    VarDomainStorage& variables = settings.GetVariables();
    // The value is 0b101011. Bits 3 to 5 hold 101, which is 5; the two low bits are set to show
    // that they do not leak into the result.
    settings.GetVariables().LoadById(0, ScriptValue(0b101000 | 0b11));
    EXPECT_EQ(variables.GetVarbit(varbit), 5);
    // Starts as true, so that the false below must have been written by SetVarbit.
    bool fitted = true;
    variables.SetVarbit(varbit, 1, &fitted);
    EXPECT_FALSE(fitted);
    // Still 5 and not 1: the refused write left the variable as it was.
    EXPECT_EQ(variables.GetVarbit(varbit), 5);
    // Replaces the number in variable 0 with a text. A varbit has no bits to read from a text and
    // gives 0.
    settings.GetVariables().LoadById(0, ScriptValue(std::string("text")));
    EXPECT_EQ(variables.GetVarbit(varbit), 0);
    world.Unload();
}

}  // namespace
}  // namespace kor::game
