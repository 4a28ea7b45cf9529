#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kor {
class SettingsCategory;
}

namespace kor::game {

// The 24-byte identifier the server assigns; the login block and the lobby session carry it back.
using PlayerUid = std::array<std::uint8_t, 24>;

// The uid of a computer the server has not named yet: every byte 0xFF.
PlayerUid UnassignedUid();

// The stored form: 48 upper-case hexadecimal digits, two per byte.
std::string FormatUid(const PlayerUid& uid);

// The load callback of the "player" settings group: the uid stored under "uid" (48 hexadecimal
// digits of either case; a longer text counts by its first 48). A missing, empty, short or
// non-hexadecimal text gives the unassigned uid, which is then stored in its place, so the next
// start reads back what the login block carries. Main thread.
PlayerUid LoadStoredUid(SettingsCategory& group);

}  // namespace kor::game
