#pragma once

#include <cstdint>

// Shared with the servers (and the loopback peers that stand in for them): after a login message,
// the incoming opcode key stream is seeded with each of the four key words raised by this amount,
// the outgoing one with the key words as they are.
namespace kor::net {

inline constexpr std::uint32_t kIncomingSeedOffset = 50;

}  // namespace kor::net
