#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/social/ChatChannel.h"
#include "game/forgeline5/social/ClanChannel.h"
#include "game/forgeline5/social/ClanSettingsRecord.h"

#include <cstdint>

namespace kor::game {

// The clan settings and clan channel member lists the client holds: slots 0 and 1 and the separate
// slot (a slot byte with its top bit set). Main thread.
class ClanLists {
public:
    static constexpr std::int32_t kMemberActionMessage = 45;
    static constexpr std::int32_t kMemberFlagMessage = 11;

    shared_ptr<ClanSettingsRecord> settings[2];
    shared_ptr<ClanChannel> channels[2];
    shared_ptr<ClanSettingsRecord> separateSettings;
    shared_ptr<ClanChannel> separateChannel;

    // Settings or channel slot 0 or 1 for slot bytes 0 and 1; a shared empty slot for any other.
    shared_ptr<ClanSettingsRecord>& SettingsSlot(std::int32_t slotByte);
    shared_ptr<ClanChannel>& ChannelSlot(std::int32_t slotByte);
    // The slot a wire slot byte selects (top bit: the separate one); null for 2 to 127.
    shared_ptr<ClanSettingsRecord>* SelectSettings(std::uint8_t slotByte);
    shared_ptr<ClanChannel>* SelectChannel(std::uint8_t slotByte);

    void Reset();

    // Client messages 45 and 11 about a member of rank -1 of the channel in slot 0 or 1.
    bool SendMemberAction(std::int32_t slot, std::int32_t position, const ClientMessageSender& sender) const;
    bool SendMemberFlagAction(std::int32_t slot, std::int32_t position, bool flag,
                              const ClientMessageSender& sender) const;

private:
    shared_ptr<ClanSettingsRecord> m_noSettings;
    shared_ptr<ClanChannel> m_noChannel;
};

// The 3 pages of 8 status records of the friends' list.
struct FriendStatus {
    std::int32_t kind = 0;
    bool flag = false;
    std::int32_t value16 = -1;
    std::uint64_t valueA = 0;
    std::uint32_t valueB = 0;
    std::uint32_t valueC = 0;
    std::uint64_t valueD = 0;
};

class RecordSlotTable {
public:
    static constexpr std::int32_t kPages = 3;
    static constexpr std::int32_t kSlots = 8;
    FriendStatus records[kPages][kSlots];
};

// A status record from the reader: a zero head byte clears it (one byte read); else the head, with
// a version byte first when its low three bits are 7.
void ReadFriendStatus(io::ByteReader& reader, FriendStatus& out);

}  // namespace kor::game
