// The social list messages through the server connection's handlers, on payloads written field by
// field.
#include "core/io/ByteWriter.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "game/forgeline5/social/ChatChannel.h"
#include "game/forgeline5/social/ClanLists.h"
#include "game/forgeline5/social/SocialList.h"
#include "game/forgeline5/social/SocialMessages.h"
#include "game/forgeline5/social/tests/FieldWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Hands the handlers pointers to its own lists and counts their callbacks, so a test can read what
// a message changed straight from the members.
class FakeSocialSink final : public SocialMessageSink {
public:
    SocialList* GetSocialList() override { return &list; }
    ChatChannel* GetChatChannel() override { return &channel; }
    ClanLists* GetClanLists() override { return &clans; }
    RecordSlotTable* GetStatusRecords() override { return &records; }
    ChangeTracker* GetTracker() override { return &tracker; }
    std::int64_t NowSeconds() override { return now; }
    std::int32_t GetCurrentWorld() override { return 1; }
    std::string GetLocalName() override { return "Me"; }
    void RefreshFriendFlags() override { ++refreshes; }
    void OnClanChannelStored() override { ++channelsStored; }

    SocialList list;
    ChatChannel channel;
    ClanLists clans;
    RecordSlotTable records;
    ChangeTracker tracker;
    // The clock stands still unless a test moves it, so notices do not come due between messages.
    std::int64_t now = 50;
    int refreshes = 0;
    int channelsStored = 0;
};

class SocialMessagesTest : public ::testing::Test {
protected:
    // The fixture owns the sink as a plain member, so the shared pointer gets a deleter that does
    // nothing; the default one would delete memory that was not allocated on its own.
    SocialMessagesTest() { AttachSocialHandlers(server, std::shared_ptr<SocialMessageSink>(&sink, [](auto*) {})); }

    // Each call refills the same buffer. Its position and remaining bytes afterwards therefore
    // tell how much the last handler read, which several tests check.
    net::HandlerResult Run(std::int32_t opcode, const Bytes& payload)
    {
        buffer.Assign(payload);
        return server.RunHandler(opcode, buffer, nullptr);
    }
    // Markers are compared before and after a message, since only their growth matters and not
    // their value.
    std::uint32_t Marker(std::uint32_t marker) const { return sink.tracker.GetMarker(marker); }

    // Declared ahead of the server, which is constructed from it.
    net::testing::NullConnectionHost host;
    net::ServerConnection server{host};
    FakeSocialSink sink;
    net::Buffer buffer{70000};
};

struct Writer : testing::FieldWriter<Writer> {
    Writer& Friend(std::uint8_t rename, const std::string& name, const std::string& previous, std::uint16_t world,
                   std::uint8_t flags = 0)
    {
        U8(rename).S(name).S(previous).U16(world).U8(4).U8(flags);
        // The world text, a byte and a 32-bit value are sent for online friends only. Writing them
        // for world 0 would shift the fields that follow.
        if (world != 0)
            S("World " + std::to_string(world)).U8(1).U32(7);
        return S("last");
    }
};

TEST_F(SocialMessagesTest, FriendsLoadingRecordsAndNotices)
{
    const std::uint32_t before = Marker(1);
    EXPECT_EQ(Run(31, {}), net::HandlerResult::Done);
    EXPECT_EQ(sink.list.state, SocialList::kLoading);
    EXPECT_GT(Marker(1), before);
    // An empty message: loaded, sorted, flags refreshed.
    EXPECT_EQ(Run(3, {}), net::HandlerResult::Done);
    // The preceding message 31 only set the loading state; it takes a message 3, even one without
    // records, to finish loading.
    EXPECT_EQ(sink.list.state, SocialList::kLoaded);
    EXPECT_EQ(sink.refreshes, 1);

    // Records follow each other without a count, up to the end of the payload. Flags 2 on Bren
    // sets flagA.
    EXPECT_EQ(Run(3, Writer().Friend(0, "Ada", "", 0).Friend(0, "Bren", "", 1, 2).Take()), net::HandlerResult::Done);
    ASSERT_EQ(sink.list.friends.size(), 2u);
    // Sent second but sorted first: the sink reports world 1 as the current one.
    EXPECT_EQ(sink.list.friends[0].name, "Bren");  // on the current world
    EXPECT_EQ(sink.list.friends[0].worldText, "World 1");
    EXPECT_EQ(sink.list.friends[0].value, 7);
    EXPECT_TRUE(sink.list.friends[0].flagA);
    // Ada is offline, so her record had no world block.
    EXPECT_EQ(sink.list.friends[1].extra, -1);
    // Rename byte 1: only the names change.
    EXPECT_EQ(Run(3, Writer().Friend(1, "Bren Two", "bren", 0).Take()), net::HandlerResult::Done);
    EXPECT_EQ(sink.list.friends[0].name, "Bren Two");
    // The rename record carried world 0, yet Bren stays on world 1 and is not taken as logged out.
    EXPECT_EQ(sink.list.friends[0].world, 1);
    // Log-in then log-out within 5 seconds: the notices cancel.
    Run(3, Writer().Friend(0, "Ada", "", 2).Take());
    EXPECT_EQ(sink.list.notices.size(), 1u);
    Run(3, Writer().Friend(0, "Ada", "", 0).Take());
    EXPECT_TRUE(sink.list.notices.empty());
    // A record cut short drops the whole message.
    Bytes cut = Writer().Friend(0, "Cole", "", 0).Friend(0, "Dana", "", 3).Take();
    // Three bytes less cut into Dana's closing text. Cole's record ahead of it is complete but
    // must not be added either, so the size stays 2.
    cut.resize(cut.size() - 3);
    EXPECT_EQ(Run(3, cut), net::HandlerResult::Malformed);
    EXPECT_EQ(sink.list.friends.size(), 2u);

    EXPECT_EQ(Run(92, {3}), net::HandlerResult::Done);
    EXPECT_EQ(sink.list.secondChatMode, 3);
}

TEST_F(SocialMessagesTest, IgnoreRecords)
{
    // The first byte holds bits: 2 sets the flag and 1 marks a rename.
    EXPECT_EQ(Run(10, Writer().U8(2).S("Cole").S("").S("t").Take()), net::HandlerResult::Done);
    EXPECT_EQ(Run(10, Writer().U8(1).S("Dana").S("cole").S("u").Take()), net::HandlerResult::Done);
    ASSERT_EQ(sink.list.ignores.size(), 1u);
    EXPECT_EQ(sink.list.ignores[0].name, "Dana");
    // The rename byte 1 has the flag bit clear, but the entry keeps the flag it got as Cole.
    EXPECT_TRUE(sink.list.ignores[0].flag);
    // One refresh for each of the two messages.
    EXPECT_EQ(sink.refreshes, 2);
    // Ignore records do not touch the load state; messages 31 and 3 move it.
    EXPECT_EQ(sink.list.state, SocialList::kNotLoaded);
}

TEST_F(SocialMessagesTest, ChatChannelAndMembers)
{
    auto member = [](Writer& w, const std::string& name, std::uint16_t world, std::int8_t rank) -> Writer& {
        // The byte after the name tells whether a second name follows: 1 here, so "ignored" must
        // be read past, and 0 in the records of message 37 below.
        return w.S(name).U8(1).S("ignored").U16(world).U8(static_cast<std::uint8_t>(rank)).S("W");
    };
    Writer full;
    // The last byte is the member count plus one: 3 announces two members. The rank byte is
    // signed, so 0xFE reads as -2.
    full.S("Room").U8(0).S("Second").U8(0xFE).U8(3);
    member(full, "Me", 1, 4);
    member(full, "Ada", 2, 0);
    EXPECT_EQ(Run(120, full.Take()), net::HandlerResult::Done);
    EXPECT_EQ(sink.channel.firstName, "Room");
    EXPECT_EQ(sink.channel.rankByte, -2);
    // Taken from the member whose name equals the sink's local name, "Me".
    EXPECT_EQ(sink.channel.localRank, 4);
    ASSERT_EQ(sink.channel.members.size(), 2u);
    // The members are sorted by name on arrival, as Me was sent first.
    EXPECT_EQ(sink.channel.members[0].name, "Ada");

    // Count smart 0 keeps the members; 1 empties them.
    EXPECT_EQ(Run(120, Writer().S("Other").U8(0).S("").U8(1).U8(0).Take()), net::HandlerResult::Done);
    EXPECT_EQ(sink.channel.firstName, "Other");
    EXPECT_EQ(sink.channel.members.size(), 2u);
    EXPECT_EQ(Run(120, Writer().S("Other").U8(0).S("").U8(1).U8(1).Take()), net::HandlerResult::Done);
    EXPECT_TRUE(sink.channel.members.empty());

    // Message 37: added, updated, removed with rank 0x80 (no world text read).
    EXPECT_EQ(Run(37, Writer().S("Cole").U8(0).U16(5).U8(1).S("W5").Take()), net::HandlerResult::Done);
    EXPECT_EQ(Run(37, Writer().S("Bren").U8(0).U16(5).U8(1).S("W5").Take()), net::HandlerResult::Done);
    EXPECT_EQ(sink.channel.members[0].name, "Bren");
    // Cole is already listed, so world 6 replaces world 5 in that entry and no second one is
    // added.
    EXPECT_EQ(Run(37, Writer().S("Cole").U8(0).U16(6).U8(2).S("W6").Take()), net::HandlerResult::Done);
    EXPECT_EQ(sink.channel.members[1].world, 6);
    EXPECT_EQ(Run(37, Writer().S("Cole").U8(0).U16(6).U8(0x80).Take()), net::HandlerResult::Done);
    ASSERT_EQ(sink.channel.members.size(), 1u);
    // The removal record ends at its rank; reading a world text there would run past the payload.
    EXPECT_EQ(buffer.Remaining(), 0u);

    // An empty payload means no channel, so both the name and the members go.
    EXPECT_EQ(Run(120, {}), net::HandlerResult::Done);
    EXPECT_TRUE(sink.channel.firstName.empty());
    EXPECT_TRUE(sink.channel.members.empty());
}

TEST_F(SocialMessagesTest, ClanSlots)
{
    Writer settings;
    // The leading 0x80 selects the separate slot, whose settings then carry 255 as slot byte.
    settings.U8(0x80).U8(6).U8(2).U32(0).U32(0).U16(0).U8(0).S("Clan").U32(0).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0);
    EXPECT_EQ(Run(83, settings.Take()), net::HandlerResult::Done);
    ASSERT_TRUE(sink.clans.separateSettings);
    EXPECT_EQ(sink.clans.separateSettings->slotByte, 255);
    EXPECT_EQ(sink.clans.separateSettings->name, "Clan");
    // One byte 0x80 empties the separate slot.
    EXPECT_EQ(Run(83, {0x80}), net::HandlerResult::Done);
    EXPECT_FALSE(sink.clans.separateSettings);

    Writer channel;
    // The first byte is the slot, and the U16(1) after the name block announces one member, Ada.
    channel.U8(1).U8(0).U64(0).U64(0).S("Chan").U8(0).U8(0).U8(0).U16(1).S("Ada").U8(0xFF).U16(3);
    EXPECT_EQ(Run(28, channel.Take()), net::HandlerResult::Done);
    ASSERT_TRUE(sink.clans.channels[1]);
    EXPECT_EQ(sink.channelsStored, 1);
    // Update 0 of slot 1: operations B (remove 0) then A (add) apply A first... last to first.
    Writer update;
    update.U8(1).U64(0).U64(0).U8(1).U8(255).S("Bren").U16(2).U8(0).U64(0).U8(3).U16(0).U8(0).U8(255).U8(0);
    EXPECT_EQ(Run(86, update.Take()), net::HandlerResult::Done);
    // Bren was added and Ada, at index 0, removed, which leaves one member; the update number
    // moves from 0 to 1.
    ASSERT_EQ(sink.clans.channels[1]->members.size(), 1u);
    EXPECT_EQ(sink.clans.channels[1]->members[0].name, "Bren");
    EXPECT_EQ(sink.clans.channels[1]->updateNumber, 1u);
    // Slot byte 2 selects nothing: decoded and dropped.
    channel = Writer();
    channel.U8(2).U8(0).U64(0).U64(0).S("Chan").U8(0).U8(0).U8(0).U16(0);
    EXPECT_EQ(Run(28, channel.Take()), net::HandlerResult::Done);
    EXPECT_EQ(sink.channelsStored, 1);
    EXPECT_TRUE(sink.clans.channels[1]);
    // A payload of just the slot byte empties that slot.
    EXPECT_EQ(Run(28, {1}), net::HandlerResult::Done);
    EXPECT_FALSE(sink.clans.channels[1]);

    // A settings update for an empty slot applies nothing.
    EXPECT_EQ(Run(84, Writer().U8(0).U64(0).U32(0).U8(12).S("X").U32(1).U8(0).Take()), net::HandlerResult::Done);
    EXPECT_EQ(Run(150, Writer().U8(0).U8(0).U8(0).U8(0).S("notice").Take()), net::HandlerResult::Done);
    // Speaks for message 150 alone, because Run refilled the buffer for it.
    EXPECT_EQ(buffer.Remaining(), 0u);
}

TEST_F(SocialMessagesTest, StatusRecords)
{
    // Version 2 form: 7-marked head, version, head (kind 3, flag), u16, 8 + 4 + 4 + 8, length 0.
    auto record = [](std::uint8_t page, std::uint8_t slot) {
        // The byte 0x0B splits into kind and flag: the low three bits give 3, and the bit worth 8
        // is the flag.
        return Writer().U8(page).U8(slot).U8(7).U8(2).U8(0x0B).U16(9).U64(1).U32(2).U32(3).U64(4).U32(0).Take();
    };
    const std::uint32_t before = Marker(6);
    // Page 2 and slot 7 are the highest valid pair, so this also tests the upper bounds.
    EXPECT_EQ(Run(41, record(2, 7)), net::HandlerResult::Done);
    const FriendStatus& stored = sink.records.records[2][7];
    EXPECT_EQ(stored.kind, 3);
    EXPECT_TRUE(stored.flag);
    EXPECT_EQ(stored.value16, 9);
    EXPECT_EQ(stored.valueA, 1u);
    EXPECT_EQ(stored.valueD, 4u);
    EXPECT_GT(Marker(6), before);
    // A zero byte clears and reads 3 bytes only.
    Bytes clear(35, 0);
    clear[0] = 2;
    clear[1] = 7;
    EXPECT_EQ(Run(41, clear), net::HandlerResult::Done);
    EXPECT_EQ(buffer.Position(), 3u);
    // The value -1 marks a cleared record, which sets it apart from a stored 0.
    EXPECT_EQ(sink.records.records[2][7].value16, -1);
    EXPECT_EQ(sink.records.records[2][7].kind, 0);
    // A page above 2 or a slot above 7 names no record.
    for (const auto& [page, slot] : {std::pair{3, 0}, std::pair{0, 8}, std::pair{255, 255}})
        EXPECT_EQ(Run(41, record(static_cast<std::uint8_t>(page), static_cast<std::uint8_t>(slot))),
                  net::HandlerResult::Done);
    // Checks the whole table, since a slot of 8 let through could land in the next page. Record
    // [2][7] was cleared above, so any 9 found here would come from a bad pair.
    for (const auto& pageRecords : sink.records.records)
        for (const FriendStatus& each : pageRecords)
            EXPECT_EQ(each.value16, -1);
}

}  // namespace
}  // namespace kor::game
