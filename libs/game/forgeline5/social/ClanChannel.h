#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/social/ChatChannel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

struct ClanChannelMember {
    std::int32_t rank = 0;  // -1: a member the member messages may act on
    std::int32_t world = 0;
    std::uint64_t value = 0;
    std::string name;
    bool flag = false;
};

// The member list of one clan channel: decoded from its full record, changed by numbered updates.
// Main thread.
class ClanChannel {
public:
    static constexpr std::int32_t kKickMessage = 94;
    static constexpr std::int32_t kSeparateSlot = 255;

    // The full record after the slot byte; the reader fails when it runs short.
    static shared_ptr<ClanChannel> Decode(io::ByteReader& reader, std::int32_t slotByte);

    std::int32_t slotByte = 0;
    std::uint64_t updateNumber = 0;
    std::string name;
    bool flag = false;
    std::int32_t rankA = 0;
    std::int32_t rankB = 0;
    std::vector<ClanChannelMember> members;

    // The member position at a place of the name-key order; -1 outside it.
    std::int32_t SortedSlot(std::int32_t position);
    // The first member with exactly this name; -1 when none (or no name).
    std::int32_t FindSlot(std::string_view name) const;
    // Forgets the name-key order (the members changed).
    void DropSortedView() { m_sorted.clear(); }
    // Client message 94 about a member of rank -1; false when nothing was sent.
    bool Kick(std::int32_t position, const ClientMessageSender& sender) const;
    // The member a member message may act on: within the list and of rank -1; else null.
    const ClanChannelMember* ActionTarget(std::int32_t position) const;

private:
    std::vector<std::pair<std::string, std::int32_t>> m_sorted;
};

// One operation of a numbered update.
class ClanChannelOp {
public:
    virtual ~ClanChannelOp() = default;
    // Reads the fields after the kind byte; false for a void operation (dropped).
    virtual bool Decode(io::ByteReader& reader) = 0;
    virtual void Apply(ClanChannel& channel) = 0;
};

// A numbered update: the number it applies to and its operations in wire order.
struct ClanChannelDelta {
    std::uint64_t updateNumber = 0;
    std::vector<std::unique_ptr<ClanChannelOp>> operations;

    static ClanChannelDelta Decode(io::ByteReader& reader);
    // Applies the operations last to first when the numbers agree, then counts the update; a
    // channel whose number differs takes nothing. True when applied.
    bool ApplyTo(ClanChannel& channel) const;
};

}  // namespace kor::game
