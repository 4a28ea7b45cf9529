/*
 * Decodes the server's friend, ignore, clan, chat channel and status messages and applies them to
 * the state behind one shared SocialMessageSink. AttachSocialHandlers binds each opcode to a
 * handler through AttachSocial. Handlers that carry data read into locals, test HasFailed, and
 * only then touch the sink's lists, so a message cut short does not leave them half changed. The
 * sink's getters may return null, in which case the data is read and dropped. MarkSocialChange
 * tells the change tracker which group of data moved, in some handlers before the payload has been
 * read.
 */
#include "game/forgeline5/social/SocialMessages.h"

#include "core/text/NameKey.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/social/ChatChannel.h"
#include "game/forgeline5/social/ClanLists.h"
#include "game/forgeline5/social/SocialList.h"

#include <utility>
#include <vector>

namespace kor::game {
namespace {

constexpr std::int32_t kFriendRecordsMessage = 3;
constexpr std::int32_t kIgnoreRecordsMessage = 10;
constexpr std::int32_t kClanChannelMessage = 28;
constexpr std::int32_t kFriendsLoadingMessage = 31;
constexpr std::int32_t kChannelMemberMessage = 37;
constexpr std::int32_t kStatusRecordMessage = 41;
constexpr std::int32_t kClanSettingsMessage = 83;
constexpr std::int32_t kClanSettingsUpdateMessage = 84;
constexpr std::int32_t kClanChannelUpdateMessage = 86;
constexpr std::int32_t kSecondChatModeMessage = 92;
constexpr std::int32_t kChatChannelMessage = 120;
constexpr std::int32_t kChannelNoticeMessage = 150;

constexpr std::uint32_t kFriendListMarker = 1;
constexpr std::uint32_t kChatChannelMarker = 3;
constexpr std::uint32_t kClanRecordMarker = 4;
constexpr std::uint32_t kClanMembersMarker = 5;
constexpr std::uint32_t kStatusTableMarker = 6;
// The lowest signed byte: 0x80 on the wire, so the rank has to be read with ReadInt8 for the
// comparison to match.
constexpr std::int32_t kRemovedRank = -128;

using net::Buffer;
using net::HandlerResult;

// A sink may have no tracker, in which case the mark is dropped and the handler goes on.
void MarkSocialChange(SocialMessageSink& sink, std::uint32_t marker)
{
    if (ChangeTracker* tracker = sink.GetTracker())
        tracker->Mark(marker);
}

// The slot number a decoded record keeps: 255 for the separate slot.
std::int32_t RecordSlotNumber(std::uint8_t slotByte) { return (slotByte & 0x80) ? 255 : slotByte; }

// An extra byte that, when 1, brings a string nobody reads.
void SkipFlaggedString(Buffer& b)
{
    // The string has to be read although it is thrown away, or the fields after it would be read
    // from the wrong place. With a byte other than 1 no string follows.
    if (b.ReadUInt8() == 1) {
        std::string ignored;
        b.ReadStringInto(ignored);
    }
}

HandlerResult FriendRecords(SocialMessageSink& sink, Buffer& b)
{
    // renameOnly is kept beside the record because it is not part of FriendRecord but is a
    // separate argument of ApplyFriend.
    struct Read {
        FriendRecord record;
        bool renameOnly;
    };
    std::vector<Read> records;
    // The message has no record count: records follow each other until the bytes run out. The
    // HasFailed test ends the loop after a short read, when Remaining alone might not.
    while (b.Remaining() > 0 && !b.HasFailed()) {
        // This reference is good only until the next emplace_back, which may move the vector's
        // storage, so it is taken afresh in each pass.
        Read& read = records.emplace_back();
        read.renameOnly = b.ReadUInt8() == 1;
        FriendRecord& record = read.record;
        b.ReadStringInto(record.name);
        b.ReadStringInto(record.previousName);
        record.world = b.ReadUInt16();
        record.rank = b.ReadUInt8();
        // Bit 0 goes to flagB and bit 1 to flagA, so a byte of 2 sets flagA alone.
        const std::uint8_t flags = b.ReadUInt8();
        record.flagB = (flags & 1) != 0;
        record.flagA = (flags & 2) != 0;
        // World 0 brings none of these three fields. Reading them anyway would take bytes that
        // belong to lastText and the next record.
        if (record.world != 0) {
            b.ReadStringInto(record.worldText);
            record.extra = b.ReadUInt8();
            record.value = b.ReadInt32();
        }
        b.ReadStringInto(record.lastText);
    }
    // A record cut short drops the message whole: no friend is half updated.
    if (b.HasFailed())
        return net::handlers::Finish(b, kFriendRecordsMessage);
    SocialList* list = sink.GetSocialList();
    if (!list)
        return HandlerResult::Done;
    // The time is taken once, so all records of one message carry the same moment.
    const std::int64_t now = sink.NowSeconds();
    for (Read& read : records)
        list->ApplyFriend(std::move(read.record), read.renameOnly, now);
    // An empty message passes the loop without a record and still gets here, so a player without
    // friends also leaves the loading state set by message 31.
    list->state = SocialList::kLoaded;
    MarkSocialChange(sink, kFriendListMarker);
    // Sorting waits until the whole batch is applied, since names and worlds may change with each
    // record. The order depends on the player's current world.
    list->SortFriends(sink.GetCurrentWorld());
    sink.RefreshFriendFlags();
    return HandlerResult::Done;
}

HandlerResult IgnoreRecords(SocialMessageSink& sink, Buffer& b)
{
    // The bool of each pair says whether the record renames an existing entry; ApplyIgnore takes
    // it separately.
    std::vector<std::pair<IgnoreRecord, bool>> records;
    while (b.Remaining() > 0 && !b.HasFailed()) {
        auto& [record, renames] = records.emplace_back();
        const std::uint8_t flags = b.ReadUInt8();
        renames = (flags & 1) != 0;
        record.flag = (flags & 2) != 0;
        b.ReadStringInto(record.name);
        b.ReadStringInto(record.previousName);
        b.ReadStringInto(record.thirdText);
    }
    // As with friends, a record cut short drops the whole batch before the list is touched.
    if (b.HasFailed())
        return net::handlers::Finish(b, kIgnoreRecordsMessage);
    if (SocialList* list = sink.GetSocialList()) {
        for (auto& [record, renames] : records)
            list->ApplyIgnore(std::move(record), renames);
    }
    // The mark and the refresh happen here even when the sink has no list, whereas FriendRecords
    // returns before both.
    MarkSocialChange(sink, kFriendListMarker);
    sink.RefreshFriendFlags();
    return HandlerResult::Done;
}

// What the four clan messages differ in: the record kind, its slots, its marker and its messages.
struct ClanSettingsKind {
    using Record = ClanSettingsRecord;
    using Delta = ClanSettingsDelta;
    static constexpr std::uint32_t kMarker = kClanRecordMarker;
    static constexpr std::int32_t kFullMessage = kClanSettingsMessage;
    static constexpr std::int32_t kUpdateMessage = kClanSettingsUpdateMessage;
    // Returns the address of the slot rather than its content, so that ClanFullRecord can empty or
    // replace the shared pointer held there. Null means the byte selects no slot.
    static shared_ptr<Record>* Select(ClanLists& lists, std::uint8_t slotByte) { return lists.SelectSettings(slotByte); }
    // Does nothing, but must exist because ClanFullRecord calls Stored for both kinds.
    static void Stored(SocialMessageSink&, std::uint8_t) {}
};
struct ClanChannelKind {
    using Record = ClanChannel;
    using Delta = ClanChannelDelta;
    static constexpr std::uint32_t kMarker = kClanMembersMarker;
    static constexpr std::int32_t kFullMessage = kClanChannelMessage;
    static constexpr std::int32_t kUpdateMessage = kClanChannelUpdateMessage;
    static shared_ptr<Record>* Select(ClanLists& lists, std::uint8_t slotByte) { return lists.SelectChannel(slotByte); }
    // Only the numbered channels are announced.
    static void Stored(SocialMessageSink& sink, std::uint8_t slotByte)
    {
        // Bytes with the top bit set (0x80 and up) select the separate slot and so fail this test.
        if (slotByte < 2)
            sink.OnClanChannelStored();
    }
};

// Messages 83 and 28: the slot byte alone empties the slot; else the full record replaces it. A
// slot byte of 2 to 127 selects nothing: the record is read and dropped.
template <class Kind>
HandlerResult ClanFullRecord(SocialMessageSink& sink, Buffer& b, std::int32_t size)
{
    // The mark comes before the first read, so a message that fails to decode still counts as a
    // change for the tracker.
    MarkSocialChange(sink, Kind::kMarker);
    const std::uint8_t slotByte = b.ReadUInt8();
    if (b.HasFailed())
        return net::handlers::Finish(b, Kind::kFullMessage);
    ClanLists* lists = sink.GetClanLists();
    shared_ptr<typename Kind::Record>* slot = lists ? Kind::Select(*lists, slotByte) : nullptr;
    // A size of 1 means the slot byte was the whole message. Without this test, Decode would run
    // on an empty buffer and fail. Stored is not called when a slot is emptied.
    if (size == 1) {
        if (slot)
            *slot = {};
        return HandlerResult::Done;
    }
    // Decoding runs even without a slot, so the bytes are consumed as usual. The slot number
    // passed on is 1 for byte 1 and 255 for byte 0x80.
    shared_ptr<typename Kind::Record> record = Kind::Record::Decode(b, RecordSlotNumber(slotByte));
    if (b.HasFailed())
        return net::handlers::Finish(b, Kind::kFullMessage);
    // The old record stays in its slot until the new one has decoded fully; a failure above leaves
    // it in place.
    if (slot) {
        *slot = std::move(record);
        Kind::Stored(sink, slotByte);
    }
    return HandlerResult::Done;
}

// Messages 84 and 86: a numbered update of the record in the selected slot.
template <class Kind>
HandlerResult ClanUpdate(SocialMessageSink& sink, Buffer& b)
{
    MarkSocialChange(sink, Kind::kMarker);
    const std::uint8_t slotByte = b.ReadUInt8();
    // The whole delta is decoded before the record is looked up, so a broken update cannot be
    // applied in part.
    const typename Kind::Delta delta = Kind::Delta::Decode(b);
    if (b.HasFailed())
        return net::handlers::Finish(b, Kind::kUpdateMessage);
    ClanLists* lists = sink.GetClanLists();
    shared_ptr<typename Kind::Record>* slot = lists ? Kind::Select(*lists, slotByte) : nullptr;
    // An update for an empty slot is dropped, because there is no base record to change. The
    // handler reports Done whether or not ApplyTo accepted the update number.
    if (slot && *slot)
        delta.ApplyTo(**slot);
    return HandlerResult::Done;
}

// Reads the message through and keeps nothing from it; the only lasting effect is the mark on the
// clan members.
HandlerResult ChannelNotice(SocialMessageSink& sink, Buffer& b)
{
    MarkSocialChange(sink, kClanMembersMarker);
    b.Skip(3);
    // Here 0 is the value that announces a string, the reverse of SkipFlaggedString, where it is
    // 1.
    if (b.ReadUInt8() == 0) {
        std::string ignored;
        b.ReadStringInto(ignored);
    }
    return net::handlers::Finish(b, kChannelNoticeMessage);
}

// A member of messages 120 and 37; in 37 the removal rank comes without a world text.
ChannelMember ReadChannelMember(Buffer& b, bool removable)
{
    ChannelMember member;
    b.ReadStringInto(member.name);
    // Not sent by the server: it is derived from the name just read.
    member.canonicalName = CanonicaliseName(member.name, 1);
    SkipFlaggedString(b);
    member.world = b.ReadUInt16();
    member.rank = b.ReadInt8();
    // In message 120 (removable false) a rank of -128 is an ordinary value and its world text is
    // still read. In message 37 reading it would run past the end of a removal.
    if (!removable || member.rank != kRemovedRank)
        b.ReadStringInto(member.worldText);
    return member;
}

// Handles message 120: an empty payload clears the channel, a longer one replaces its names and,
// if a list is included, its members.
HandlerResult ChatChannelFull(SocialMessageSink& sink, Buffer& b, std::int32_t size)
{
    MarkSocialChange(sink, kChatChannelMarker);
    ChatChannel* channel = sink.GetChatChannel();
    if (size == 0) {
        if (channel)
            channel->Clear();
        return HandlerResult::Done;
    }
    // Names and members are gathered in locals, so the channel is still whole if a later read
    // fails.
    std::string firstName;
    std::string secondName;
    b.ReadStringInto(firstName);
    SkipFlaggedString(b);
    b.ReadStringInto(secondName);
    const std::int32_t rankByte = b.ReadInt8();
    // The count is sent plus one so that 0 can mean "no list": 0 keeps the old members, 1 is an
    // empty list, and 3 means two members, read with i = 0 and 1.
    const std::int32_t countPlusOne = b.ReadSmart();
    std::vector<ChannelMember> members;
    // The failure test stops a cut message from looping on through a large count.
    for (std::int32_t i = 0; i + 1 < countPlusOne && !b.HasFailed(); ++i)
        members.push_back(ReadChannelMember(b, false));
    if (b.HasFailed())
        return net::handlers::Finish(b, kChatChannelMessage);
    if (!channel)
        return HandlerResult::Done;
    channel->firstName = std::move(firstName);
    channel->secondName = std::move(secondName);
    channel->rankByte = rankByte;
    // Without a list, the names and rank byte above are still stored, but members and localRank
    // keep their values and no change is notified.
    if (countPlusOne == 0)
        return HandlerResult::Done;
    const std::string localName = sink.GetLocalName();
    // Has to run before SetMembers takes the vector over. An empty local name matches nobody, and
    // if a name occurs twice the later rank stands.
    for (const ChannelMember& member : members)
        if (!localName.empty() && member.name == localName)
            channel->localRank = member.rank;
    channel->SetMembers(std::move(members));
    channel->NotifyChange();
    return HandlerResult::Done;
}

// Handles message 37, which adds, replaces or removes a single member, the removal being told
// apart by its rank.
HandlerResult ChannelMemberChange(SocialMessageSink& sink, Buffer& b)
{
    MarkSocialChange(sink, kChatChannelMarker);
    ChannelMember member = ReadChannelMember(b, true);
    if (b.HasFailed())
        return net::handlers::Finish(b, kChannelMemberMessage);
    ChatChannel* channel = sink.GetChatChannel();
    if (!channel)
        return HandlerResult::Done;
    // The removal returns before the code below; otherwise -128 could be stored as localRank and
    // the member would be put back in the list.
    if (member.rank == kRemovedRank) {
        channel->RemoveMember(member.name, member.world);
        return HandlerResult::Done;
    }
    const std::string localName = sink.GetLocalName();
    if (!localName.empty() && member.name == localName)
        channel->localRank = member.rank;
    // A member without a name is not stored, but the change is still notified.
    if (!member.name.empty()) {
        bool found = false;
        // Matching is by name alone, while removal also passes the world. The loop runs to the
        // end, so member is copied, not moved, and stays usable for a further match.
        for (ChannelMember& held : channel->members) {
            if (held.name == member.name) {
                held = member;
                found = true;
            }
        }
        if (!found)
            channel->members.push_back(std::move(member));
        if (channel->members.size() > 1)
            channel->SortMembers();
    }
    channel->NotifyChange();
    return HandlerResult::Done;
}

HandlerResult StatusRecord(SocialMessageSink& sink, Buffer& b)
{
    // Both places are unsigned bytes, so the check against the table size needs no lower bound.
    // The record is read before that check, so the payload is consumed either way.
    const std::uint8_t page = b.ReadUInt8();
    const std::uint8_t slot = b.ReadUInt8();
    FriendStatus record;
    ReadFriendStatus(b, record);
    if (b.HasFailed())
        return net::handlers::Finish(b, kStatusRecordMessage);
    // The table has 3 pages of 8 records; a place outside it names no record.
    if (page >= RecordSlotTable::kPages || slot >= RecordSlotTable::kSlots)
        return HandlerResult::Done;
    if (RecordSlotTable* table = sink.GetStatusRecords())
        table->records[page][slot] = record;
    // Reached even when the sink has no table, but not for a place outside it.
    MarkSocialChange(sink, kStatusTableMarker);
    return HandlerResult::Done;
}

// Wraps a handler in the form ServerConnection expects. The closure owns a share of the sink, so
// the sink lives as long as the handler does. The size is handed on by value, and the cipher
// argument is not used.
template <class Handler>
void AttachSocial(net::ServerConnection& server, std::int32_t opcode, std::shared_ptr<SocialMessageSink> sink,
                  Handler handler)
{
    server.AttachHandler(opcode, [sink = std::move(sink), handler](Buffer& payload, std::int32_t& size, crypto::Isaac*) {
        return handler(*sink, payload, size);
    });
}

}  // namespace

// Attaches the handlers with a shared sink, so that messages arriving separately, such as 31 and
// then 3, act on the same lists.
void AttachSocialHandlers(net::ServerConnection& server, std::shared_ptr<SocialMessageSink> sink)
{
    // The payload is not read: the arrival of the message itself sets the loading state, which
    // FriendRecords later turns into loaded.
    AttachSocial(server, kFriendsLoadingMessage, sink, [](SocialMessageSink& s, Buffer&, std::int32_t) {
        if (SocialList* list = s.GetSocialList())
            list->state = SocialList::kLoading;
        MarkSocialChange(s, kFriendListMarker);
        return HandlerResult::Done;
    });
    AttachSocial(server, kSecondChatModeMessage, sink, [](SocialMessageSink& s, Buffer& b, std::int32_t) {
        const std::uint8_t mode = b.ReadUInt8();
        if (b.HasFailed())
            return net::handlers::Finish(b, kSecondChatModeMessage);
        // The mode is stored only after the failure test, so an empty payload does not overwrite
        // it. No marker is set for it.
        if (SocialList* list = s.GetSocialList())
            list->secondChatMode = mode;
        return HandlerResult::Done;
    });
    AttachSocial(server, kFriendRecordsMessage, sink,
                 [](SocialMessageSink& s, Buffer& b, std::int32_t) { return FriendRecords(s, b); });
    AttachSocial(server, kIgnoreRecordsMessage, sink,
                 [](SocialMessageSink& s, Buffer& b, std::int32_t) { return IgnoreRecords(s, b); });
    // These take the function directly, without a lambda, because ClanFullRecord needs the size to
    // recognise a message that only empties a slot.
    AttachSocial(server, kClanSettingsMessage, sink, ClanFullRecord<ClanSettingsKind>);
    AttachSocial(server, kClanChannelMessage, sink, ClanFullRecord<ClanChannelKind>);
    AttachSocial(server, kClanSettingsUpdateMessage, sink,
                 [](SocialMessageSink& s, Buffer& b, std::int32_t) { return ClanUpdate<ClanSettingsKind>(s, b); });
    AttachSocial(server, kClanChannelUpdateMessage, sink,
                 [](SocialMessageSink& s, Buffer& b, std::int32_t) { return ClanUpdate<ClanChannelKind>(s, b); });
    AttachSocial(server, kChannelNoticeMessage, sink,
                 [](SocialMessageSink& s, Buffer& b, std::int32_t) { return ChannelNotice(s, b); });
    // Passed directly as well: ChatChannelFull uses a size of 0 as its signal to clear the
    // channel.
    AttachSocial(server, kChatChannelMessage, sink, ChatChannelFull);
    AttachSocial(server, kChannelMemberMessage, sink,
                 [](SocialMessageSink& s, Buffer& b, std::int32_t) { return ChannelMemberChange(s, b); });
    AttachSocial(server, kStatusRecordMessage, sink,
                 [](SocialMessageSink& s, Buffer& b, std::int32_t) { return StatusRecord(s, b); });
}

}  // namespace kor::game
