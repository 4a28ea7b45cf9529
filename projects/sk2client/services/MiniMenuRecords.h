#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace kor {

class KeyCondition;

// The menu's interface records that no definition file carries: the menu font, the shortcut and
// click-cross sprites, the two item name colours (ordinary, member) and the five key conditions,
// indexed by the menu's binding kinds (choose primary, choose second, open, select in the menu,
// alternate primary). -1 and null: not set. The definitions keep them; tests and the test world set
// them.
struct MiniMenuRecords {
    std::int32_t menuFont = -1;
    std::int32_t shortcutSprite = -1;
    std::array<std::int32_t, 2> clickCrossSprites{-1, -1};
    std::array<std::int32_t, 2> itemNameColours{0, 0};
    std::array<std::shared_ptr<const KeyCondition>, 5> keyConditions;
};

// Where the content keeps them: a group of their own beside the defaults files.
inline constexpr std::uint32_t kMiniMenuRecordsArchive = 28;
inline constexpr std::uint32_t kMiniMenuRecordsGroup = 64;

// The records' file, big-endian: the tag "MENU", version 1, the menu font, the shortcut sprite, the
// two click-cross sprites and the two name colours (32-bit each), then per binding kind a byte (1: a
// key condition in its byte form follows, 0: none). True with out set when the whole file reads;
// false, out untouched, for another tag or version, a short file, a bad condition or bytes after
// the end.
bool DecodeMiniMenuRecords(std::span<const std::uint8_t> file, MiniMenuRecords& out);

}  // namespace kor
