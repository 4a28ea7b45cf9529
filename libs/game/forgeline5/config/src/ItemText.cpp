/*
 * Turns an item id and an amount into display text with colour tags: a full count with separators,
 * a menu line with the item's name, and a short count with a magnitude letter. MenuName builds on
 * StackSizeText, while ShortAmountText does its own scaling and takes its colours from a defaults
 * record. Both look the item up through the definition manager, so they give false and an empty
 * string until the definitions are loaded. Nothing is kept between calls except one set of
 * standard colours.
 */
#include "game/forgeline5/config/ItemText.h"

#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"

#include <cstdio>

namespace kor::config {

namespace {

// Thousands, millions, thousand millions, million millions, thousand million millions.
constexpr const char* kAmountLetters[7][5] = {
    {"K", "M", "B", "T", "Q"}, {"K", "M", "G", "T", "P"}, {"K", "M", "G", "T", "P"}, {"K", "M", "B", "T", "Q"},
    {"", "", "", "", ""},      {"", "", "", "", ""},      {"K", "M", "B", "T", "Q"},
};

const char* AmountLetter(std::int32_t language, std::size_t magnitude)
{
    // A language outside 0 to 6 uses row 0. The magnitude is not checked, so callers must pass 0
    // to 4.
    return kAmountLetters[language >= 0 && language < 7 ? language : 0][magnitude];
}

// Gives null for a missing manager, definitions that are not loaded yet, a list of another type or
// an item that cannot be had. Callers treat all of these alike.
const ItemType* LookUpItem(std::int32_t itemId, DefinitionManager* manager)
{
    if (!manager || manager->GetState() != DefinitionManager::kLoaded)
        return nullptr;
    auto* list = dynamic_cast<ItemTypeList*>(manager->GetList(10));
    return list ? list->Get(itemId).Get() : nullptr;
}

std::uint32_t AmountColour(DefinitionManager* manager, std::size_t index)
{
    static const GameplayDefaults standard;
    // A missing manager, a missing record or one of another type falls back to the
    // default-constructed values, so a colour can be given before any record is there.
    const auto* record = manager ? dynamic_cast<const GameplayDefaults*>(manager->GetDefaultsRecord(3)) : nullptr;
    return static_cast<std::uint32_t>((record ? *record : standard).amountColours[index]);
}

}  // namespace

void ItemText::StackSizeText(std::string& out, std::uint64_t amount, std::int32_t language)
{
    // The largest 64-bit amount has 20 digits, so 24 characters hold it with its terminator.
    char digits[24];
    const int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(amount));
    std::string grouped;
    for (int i = 0; i < count; ++i) {
        // A comma goes wherever the digits still to come are a multiple of three: 1234567 has six
        // left after the 1 and three after the 4, giving 1,234,567.
        if (i > 0 && (count - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    if (count <= 5) {
        out = "<col=ffff00>" + grouped + "</col>";
        return;
    }
    const char* colour = "<col=00ff80>";
    // The number of characters dropped from the end of the grouped text, commas included.
    // 1,234,567 loses 4 and becomes 1,234K; 12,345,678 loses 8 and becomes 12M. The digits are cut
    // off, not rounded.
    std::size_t cut = 0;
    std::size_t magnitude = 0;
    if (count <= 7) {
        colour = "<col=ffffff>";
        cut = 4;
    } else if (count <= 9) {
        cut = 8;
        magnitude = 1;
    } else if (count <= 12) {
        cut = 12;
        magnitude = 2;
    } else if (count <= 15) {
        cut = 16;
        magnitude = 3;
    } else {
        cut = 20;
        magnitude = 4;
    }
    out = " ";
    out += colour;
    out.append(grouped, 0, grouped.size() - cut);
    out += AmountLetter(language, magnitude);
    out += " (" + grouped + ")</col>";
}

bool ItemText::MenuName(std::string& out, std::int32_t itemId, std::uint64_t amount, DefinitionManager* manager,
                        std::int32_t language)
{
    out.clear();
    if (itemId == -1)
        return false;
    const ItemType* item = LookUpItem(itemId, manager);
    if (!item)
        return false;
    // A single item whose stackMode is not 1 shows its bare name, and so does the largest unsigned
    // amount, which acts here as a mark for no amount. With stackMode 1, even an amount of 1 is
    // written out.
    if ((item->stackMode != 1 && amount == 1) || amount == UINT64_MAX) {
        out = item->name;
        return true;
    }
    std::string amountText;
    StackSizeText(amountText, amount, language);
    out = "<col=ff9040>" + item->name + "</col> x " + amountText;
    return true;
}

bool ItemText::ShortAmountText(std::string& out, std::int32_t itemId, std::int64_t amount, std::int32_t mode,
                               DefinitionManager* manager, std::int32_t language)
{
    out.clear();
    if (amount < 0 || itemId == -1)
        return false;
    const ItemType* item = LookUpItem(itemId, manager);
    if (!item)
        return false;
    // A variant the list cannot give counts as the item itself.
    const ItemType* variant = item->GetStackVariant(amount);
    if (!variant)
        variant = item;
    // Mode 1 shows every amount, and mode 2 hides a lone item unless its variant has stackMode 1.
    // Any other mode shows nothing. The answer is still true with empty text, since the item
    // itself was found.
    if (mode != 1 && !(mode == 2 && (variant->stackMode == 1 || amount != 1)))
        return true;
    const auto value = static_cast<unsigned long long>(amount);
    char text[64];
    if (amount < 100000) {
        std::snprintf(text, sizeof text, "<col=%08X>%llu%s", AmountColour(manager, 0), value, "</col>");
        out = text;
        return true;
    }
    struct Step {
        unsigned long long below;
        unsigned long long divisor;
    };
    // Each step holds until five digits would be needed: 9,999,999 gives 9999K, and 10,000,000
    // gives 10M. Amounts of 10^16 and more pass every step and keep the defaults set below,
    // magnitude 4 and divisor 10^15.
    constexpr Step kSteps[4] = {{10000000ULL, 1000ULL},
                                {10000000000ULL, 1000000ULL},
                                {10000000000000ULL, 1000000000ULL},
                                {10000000000000000ULL, 1000000000000ULL}};
    std::size_t magnitude = 4;
    unsigned long long divisor = 1000000000000000ULL;
    for (std::size_t step = 0; step < 4; ++step) {
        if (value < kSteps[step].below) {
            magnitude = step;
            divisor = kSteps[step].divisor;
            break;
        }
    }
    // Colour 0 belongs to amounts written in full, so the scaled ones use the magnitude plus one.
    // The division drops the remainder: 1,999,999 becomes 1999K.
    std::snprintf(text, sizeof text, "<col=%08X>%llu%s%s", AmountColour(manager, magnitude + 1), value / divisor,
                  AmountLetter(language, magnitude), "</col>");
    out = text;
    return true;
}

}  // namespace kor::config
