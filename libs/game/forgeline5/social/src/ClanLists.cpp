/*
 * Picks the clan settings or channel a slot byte refers to, sends the two member messages for the
 * channels in slots 0 and 1, and reads friend status records. The Slot methods answer with a
 * reference for whatever byte they get, while the Select methods answer null for a byte that names
 * no slot. Both member messages go through one helper, which sends nothing unless the position
 * holds a member of rank -1.
 */
#include "game/forgeline5/social/ClanLists.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"

#include <optional>

namespace kor::game {

shared_ptr<ClanSettingsRecord>& ClanLists::SettingsSlot(std::int32_t slotByte)
{
    if (slotByte == 0 || slotByte == 1)
        return settings[slotByte];
    // Callers may write through the shared empty slot: it is emptied again on each answer.
    m_noSettings = {};
    return m_noSettings;
}

shared_ptr<ClanChannel>& ClanLists::ChannelSlot(std::int32_t slotByte)
{
    // The separate channel is not reachable here: 255 gets the empty slot, whereas
    // SelectChannel(255) gives separateChannel.
    if (slotByte == 0 || slotByte == 1)
        return channels[slotByte];
    m_noChannel = {};
    return m_noChannel;
}

shared_ptr<ClanSettingsRecord>* ClanLists::SelectSettings(std::uint8_t slotByte)
{
    // Tested first, so 128 to 255 all select the separate slot and only 0 and 1 go on to index the
    // array.
    if (slotByte & 0x80)
        return &separateSettings;
    return slotByte < 2 ? &settings[slotByte] : nullptr;
}

shared_ptr<ClanChannel>* ClanLists::SelectChannel(std::uint8_t slotByte)
{
    if (slotByte & 0x80)
        return &separateChannel;
    return slotByte < 2 ? &channels[slotByte] : nullptr;
}

void ClanLists::Reset()
{
    settings[0] = settings[1] = separateSettings = {};
    channels[0] = channels[1] = separateChannel = {};
}

namespace {

// The member of rank -1 at the position of the channel in slot 0 or 1; null otherwise.
const ClanChannelMember* ClanActionTarget(const ClanLists& lists, std::int32_t slot, std::int32_t position)
{
    // Must come before the array access below, which has just two elements.
    if (slot != 0 && slot != 1)
        return nullptr;
    const shared_ptr<ClanChannel>& channel = lists.channels[slot];
    return channel ? channel->ActionTarget(position) : nullptr;
}

}  // namespace

namespace {

// Messages 45 and 11: slot, position, the flag byte for 11 only, the member's name.
bool SendClanMemberMessage(const ClanLists& lists, std::int32_t opcode, std::int32_t slot, std::int32_t position,
                           const std::optional<bool>& flag, const ClientMessageSender& sender)
{
    const ClanChannelMember* member = ClanActionTarget(lists, slot, position);
    if (!member || !sender)
        return false;
    io::ByteWriter body = io::ByteWriter::Growable(32);
    body.WriteUInt8(static_cast<std::uint8_t>(slot));
    body.WriteUInt16(static_cast<std::uint16_t>(position));
    // An absent flag writes no byte, while a present false still writes 0, so the test is on the
    // optional and not on its value.
    if (flag)
        body.WriteUInt8(*flag ? 1 : 0);
    body.WriteStringCp1252(member->name);
    return sender(opcode, body.Written());
}

}  // namespace

bool ClanLists::SendMemberAction(std::int32_t slot, std::int32_t position, const ClientMessageSender& sender) const
{
    return SendClanMemberMessage(*this, kMemberActionMessage, slot, position, std::nullopt, sender);
}

bool ClanLists::SendMemberFlagAction(std::int32_t slot, std::int32_t position, bool flag,
                                     const ClientMessageSender& sender) const
{
    return SendClanMemberMessage(*this, kMemberFlagMessage, slot, position, flag, sender);
}

void ReadFriendStatus(io::ByteReader& reader, FriendStatus& out)
{
    std::uint8_t head = reader.ReadUInt8();
    // Clearing restores value16 to -1, a value no filled record can have because the wire field is
    // unsigned.
    if (head == 0) {
        out = FriendStatus{};
        return;
    }
    std::uint32_t version = 1;
    // The first head only announces the version; the second supplies kind and flag. A second head
    // of 11 gives kind 3 (11 & 7) with the flag set (11 & 8).
    if ((head & 7) == 7) {
        version = reader.ReadUInt8();
        head = reader.ReadUInt8();
    }
    FriendStatus record;
    record.kind = head & 7;
    record.flag = (head & 8) != 0;
    record.value16 = reader.ReadUInt16();
    // From version 2 on, valueA and valueD take 8 bytes instead of 4, and a length-prefixed block
    // follows that is skipped so the reader ends behind the record.
    record.valueA = version >= 2 ? reader.ReadUInt64() : reader.ReadUInt32();
    record.valueB = reader.ReadUInt32();
    record.valueC = reader.ReadUInt32();
    record.valueD = version >= 2 ? reader.ReadUInt64() : reader.ReadUInt32();
    if (version >= 2)
        reader.Skip(reader.ReadUInt32());
    out = record;
}

}  // namespace kor::game
