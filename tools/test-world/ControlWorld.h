#pragma once

#include <cstdint>
#include <vector>

namespace kor::testworld {

// What the lobby sends for the client-control messages: one server table (message 138: id
// kServerTableId, rows 10 to 12, columns 1 and 2, cell = row key x 10 + column key, the middle row
// held at its place) and an echo request (139) of kEchoValueA and kEchoValueB, which the client
// answers with client message 9.
inline constexpr std::int32_t kServerTableId = 4;
inline constexpr std::uint32_t kEchoValueA = 0x01020304;
inline constexpr std::uint32_t kEchoValueB = 0x0A0B0C0D;
std::vector<std::uint8_t> MakeServerTablePayload();
std::vector<std::uint8_t> MakeEchoPayload();

// The echo reply's body as the client must send it: A in order A, the frame-rate byte (figure + 128),
// B in order B.
std::vector<std::uint8_t> ExpectedEchoReply(std::uint8_t frameRateByte);

}  // namespace kor::testworld
