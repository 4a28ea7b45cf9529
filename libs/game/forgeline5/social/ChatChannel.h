#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kor::game {

// Sends a client message (its body without the length field) on the active server connection;
// false when nothing was sent. Main thread.
using ClientMessageSender = std::function<bool(std::int32_t opcode, std::span<const std::uint8_t> body)>;

struct ChannelMember {
    std::string name;
    std::string canonicalName;  // name key, mode 1
    std::int32_t world = 0;
    std::int32_t rank = 0;
    std::string worldText;
};

// The one chat channel the player has joined, with its members kept in name-key order, and the
// client messages that join, leave and kick. Main thread.
class ChatChannel {
public:
    static constexpr std::int32_t kJoinMessage = 42;
    static constexpr std::int32_t kKickMessage = 77;

    explicit ChatChannel(ClientMessageSender sender = {}) : m_sender(std::move(sender)) {}

    std::string firstName;  // empty: in no channel
    std::string secondName;
    std::int32_t localRank = -1;
    std::int32_t rankByte = -1;
    std::vector<ChannelMember> members;
    std::function<void()> onChange;

    void Clear();
    // By name key, bytes then length.
    void SortMembers();
    void SetMembers(std::vector<ChannelMember> list);
    // The first member with exactly this name and world; the change is reported even when none was.
    void RemoveMember(std::string_view name, std::int32_t world);
    void NotifyChange()
    {
        if (onChange)
            onChange();
    }

    // Client message 42 with the name; nothing for an empty name.
    bool Join(std::string_view name);
    // Client message 77, only in a channel and for a non-empty name.
    bool Kick(std::string_view name);
    // Client message 42 with an empty body.
    bool Leave();

private:
    bool Send(std::int32_t opcode, std::span<const std::uint8_t> body);

    ClientMessageSender m_sender;
};

}  // namespace kor::game
