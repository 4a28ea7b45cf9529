#pragma once

#include <cstdint>
#include <string>

namespace kor::config {

class DefinitionManager;

// The marked-up texts item components and menus show for an item and an amount. Letters follow the
// language index (0 English, 1 German, 2 French, 3 Brazilian Portuguese, 4 and 5 none, 6 Spanish;
// any other index reads 0). Items come from the manager's item list once the manager is loaded.
// Main thread.
class ItemText {
public:
    // The amount with thousands separators: yellow up to five digits, else a space, the abbreviation
    // in its colour and the whole amount in parentheses.
    static void StackSizeText(std::string& out, std::uint64_t amount, std::int32_t language);
    // The item's name, with the amount for stackable items or amounts other than 1 (never for the
    // largest amount); false (out empty) for id -1 or an item not available.
    static bool MenuName(std::string& out, std::int32_t itemId, std::uint64_t amount, DefinitionManager* manager,
                         std::int32_t language);
    // The short coloured amount over an icon: mode 1 always, mode 2 for a stackable stack variant or an
    // amount other than 1 (else true with out empty), other modes nothing. False for a negative
    // amount, id -1 or an item not available. Colours from the gameplay defaults record.
    static bool ShortAmountText(std::string& out, std::int32_t itemId, std::int64_t amount, std::int32_t mode,
                                DefinitionManager* manager, std::int32_t language);
};

}  // namespace kor::config
