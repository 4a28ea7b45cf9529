#pragma once

#include "core/packet/Packet.h"

#include <cstdint>
#include <span>

// The four message tables of the game protocol: every opcode with its size kind (a fixed body of n
// bytes, kSizeByteLength or kSizeShortLength). Static data, filled before main and never changed;
// the handlers of server messages belong to the server connection that attaches them. Any thread.
namespace kor::net {

inline constexpr std::int32_t kClientMessageCount = 130;
inline constexpr std::int32_t kServerMessageCount = 215;
inline constexpr std::int32_t kZoneMessageCount = 18;

// A server-to-client message (or a zone sub-message inside message 123): its opcode and size kind.
struct ServerMessage {
    std::int32_t opcode;
    std::int32_t sizeKind;
};

// Client messages 0..129; entry i has opcode i. Senders use the entries directly.
std::span<const ClientMessage, kClientMessageCount> ClientMessages();
const ClientMessage& GetClientMessage(std::int32_t opcode);  // asserts 0..129

// Server messages 0..214, indexed by opcode; null outside the table.
std::span<const ServerMessage, kServerMessageCount> ServerMessages();
const ServerMessage* FindServerMessage(std::int32_t opcode);

// Zone sub-messages 0..17, indexed by sub-opcode; null outside the table.
std::span<const ServerMessage, kZoneMessageCount> ZoneMessages();
const ServerMessage* FindZoneMessage(std::int32_t subOpcode);

// Login-stage client messages (opcodes 14, 15, 16, 19, 23, 24, 26 to 31); null for any other.
const ClientMessage* FindLoginMessage(std::int32_t opcode);

// Client messages named elsewhere.
inline constexpr std::int32_t kUpdateAcknowledgeMessage = 1;  // fixed 4: the server-update count
inline constexpr std::int32_t kKeepAliveMessage = 117;        // fixed 0, every 51st serviced tick

}  // namespace kor::net
