#pragma once

#include <cstdint>
#include <vector>

namespace kor::testworld {

// The menu's records as the world serves them (archive 28, group kMiniMenuRecordsGroup of the
// client): the world's font as the menu font, no shortcut sprite, the world's click cross in the
// first slot, name colours kItemNameColour and kMemberItemNameColour, and the key conditions: a
// left click chooses the primary line and selects in the open menu, a right click opens it; no
// choose-second or alternate-primary binding.
constexpr std::uint32_t kMenuRecordsGroup = 64;
constexpr std::int32_t kMenuFont = 0;
constexpr std::int32_t kItemNameColour = 0xFF9040;
constexpr std::int32_t kMemberItemNameColour = 0xFFB000;
std::vector<std::uint8_t> MakeMenuRecordsFile();

}  // namespace kor::testworld
