#pragma once

#include "ui/components/Stylesheet.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kor::ui {

// Style key hash: from 0, hash = hash * 31 + byte over the key text, each byte taken as a signed
// 8-bit value, modulo 2^32. No seed, no final mixing.
constexpr std::uint32_t HashStyleKey(std::string_view text)
{
    std::uint32_t hash = 0;
    for (char c : text)
        hash = hash * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return hash;
}

// The components' style keys, numbered 0 to 606 in a fixed order; related keys are consecutive.
inline constexpr std::int32_t kStyleKeyCount = 607;

// First key numbers of the families and offsets within the recurring groups.
namespace style_key {
inline constexpr std::int32_t kText = 0;
inline constexpr std::int32_t kRectangle = 8;
inline constexpr std::int32_t kButton = 11;
inline constexpr std::int32_t kCheck = 37;
inline constexpr std::int32_t kList = 59;
inline constexpr std::int32_t kInput = 145;
inline constexpr std::int32_t kCarousel = 204;
inline constexpr std::int32_t kPagedCarousel = 243;
inline constexpr std::int32_t kPagedLayerHeader = 295;
inline constexpr std::int32_t kSlider = 351;
inline constexpr std::int32_t kRadioGroup = 398;
inline constexpr std::int32_t kGroupBox = 436;
inline constexpr std::int32_t kCombo = 477;
inline constexpr std::int32_t kRadialProgressOverlay = 571;
inline constexpr std::int32_t kPanel = 587;
inline constexpr std::int32_t kGrid = 588;
inline constexpr std::int32_t kPagedLayer = 589;

inline constexpr std::int32_t kTextGroupSize = 8;
inline constexpr std::int32_t kSpriteGroupSize = 10;
inline constexpr std::int32_t kMarginGroupSize = 6;
inline constexpr std::int32_t kScrollbarGroupSize = 3 * kSpriteGroupSize;  // button, background, handle
}  // namespace style_key

// Key text of key number k (0 to 606); empty for any other number.
std::string_view StyleKeyText(std::int32_t keyNumber);

// Hashes of the key texts by key number: 607 distinct, non-zero values, fixed at compile time and
// read without locks on any thread.
extern const std::array<std::uint32_t, kStyleKeyCount> StyleKeyHashes;

// Looks key number k up in sheet and its parents; a number outside 0 to 606 counts as absent.
StyleLookup FindStyleKey(const Stylesheet& sheet, std::int32_t keyNumber);

// The tint pair a family's keys open with: the colour (0xRRGGBB) at key tintKey, its alpha at the
// next key; each is set only where the sheet has it.
inline void ApplyTintStyle(const Stylesheet& sheet, std::int32_t tintKey, std::uint32_t& colour, std::uint8_t& alpha)
{
    if (const StyleLookup v = FindStyleKey(sheet, tintKey + 1))
        alpha = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, tintKey))
        colour = *v.value;
}

}  // namespace kor::ui
