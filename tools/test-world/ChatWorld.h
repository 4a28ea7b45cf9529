#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>
#include <vector>

namespace kor::testworld {

// The chat code table: a complete prefix code over the 256 Windows-1252 bytes, 7 bits for space,
// letters, digits and the full stop, 8 bits for the next 64 bytes in order, 9 bits for the rest.
std::vector<std::uint8_t> MakeChatCodeTable();

// Archive 10 with names: group 0 is the chat code table under the name "huffman"; group 1 is the
// three-file pattern group every small archive of the world has.
content::testing::SyntheticArchive MakeChatCodeArchive(std::uint32_t seed);

// What the lobby says after the sign-in: the chat modes (message 80: first mode 0, third 0) and a
// private message (35) from kFriendName, its text coded with the table above.
inline constexpr const char* kFriendName = "Friend";
inline constexpr const char* kFriendText = "Hello from the test world";
std::vector<std::uint8_t> MakeChatModesPayload();
std::vector<std::uint8_t> MakeFriendMessagePayload();

}  // namespace kor::testworld
