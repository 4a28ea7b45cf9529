#pragma once

#include <array>
#include <cstdint>
#include <memory>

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

}  // namespace kor
