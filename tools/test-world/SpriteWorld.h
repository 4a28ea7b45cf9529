#pragma once

#include "content/testing/SyntheticContent.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::testworld {

// The frame sprite the login interface's widgets name (sprite 0): a 16 x 16 picture with a
// one-pixel border of this colour around a fill of kFrameFillColour.
constexpr std::uint32_t kFrameBorderColour = 0x80A0C0;
constexpr std::uint32_t kFrameFillColour = 0x283850;

// The cursor picture (sprite set kCursorSet): kCursorSide square, kCursorColour on and below its
// diagonal from the top left, clear above it; cursor definition kCursorId shows it with the hot spot
// at (kCursorHotX, kCursorHotY).
constexpr std::int32_t kCursorSet = 2;
constexpr std::int32_t kCursorSide = 12;
constexpr std::uint32_t kCursorColour = 0xF08020;
constexpr std::int32_t kCursorId = 0;
constexpr std::int8_t kCursorHotX = 2;
constexpr std::int8_t kCursorHotY = 3;
// The pointing cursor that components over the world's cursor ask for (sprite set
// kPointerCursorSet): a kPointerCursorSide square with a cross of kPointerCursorColour through its
// centre, which is the hot spot of cursor definition kPointerCursorId.
constexpr std::int32_t kPointerCursorSet = 3;
constexpr std::int32_t kPointerCursorSide = 13;
constexpr std::uint32_t kPointerCursorColour = 0x20E0E0;
constexpr std::int32_t kPointerCursorId = 1;
constexpr std::int8_t kPointerCursorHot = 6;

// The click cross the menu records name (sprite set 1): four 9 x 9 frames of a diagonal cross,
// the first two (a click on the ground) in kCrossWalkColour, the last two in kCrossActionColour.
constexpr std::int32_t kClickCrossSet = 1;
constexpr std::uint32_t kCrossWalkColour = 0xF0E020;
constexpr std::uint32_t kCrossActionColour = 0xE02020;

// The inline images of marked-up text (sprite set kInlineImageSet, named by the gameplay defaults'
// marker block): kInlineImageCount pictures of kInlineImageSide squares in kInlineImageColour.
constexpr std::int32_t kInlineImageSet = 4;
constexpr std::int32_t kInlineImageCount = 2;
constexpr std::int32_t kInlineImageSide = 10;
constexpr std::uint32_t kInlineImageColour = 0xC0E040;

// The colour-grading table the region's middle squares name as their colour remap (sprite set
// kColourRemapSet): 256 x 16 true colour, texel (16 b + r, g) holding the graded colour of (r, g, b)
// in sixteenths: red raised by kColourRemapRedLift (of 255), blue scaled by 0.6, green kept.
constexpr std::int32_t kColourRemapSet = 5;
constexpr std::int32_t kColourRemapRedLift = 40;

// The NPCs' hit mark (config type 46, kWorldHitMarkType): the amount as "-%1" in
// kWorldHitMarkColour in the default font, shown kWorldHitMarkTicks ticks and fading over the last
// half. Their health bar (config type 72, kWorldHealthBarType): kHealthBarWidth x kHealthBarHeight,
// a kHealthBarFillColour fill (sprite set kHealthBarFillSet) over a kHealthBarBackColour background
// (set kHealthBarBackSet), stretched, shown kWorldHealthBarShowTicks ticks after it moves.
constexpr std::int32_t kWorldHitMarkType = 0;
constexpr std::uint32_t kWorldHitMarkColour = 0xFF4040;
constexpr std::int32_t kWorldHitMarkTicks = 60;
constexpr std::int32_t kWorldHealthBarType = 0;
constexpr std::int32_t kWorldHealthBarShowTicks = 100;
constexpr std::int32_t kHealthBarFillSet = 6;
constexpr std::int32_t kHealthBarBackSet = 7;
constexpr std::int32_t kHealthBarWidth = 30;
constexpr std::int32_t kHealthBarHeight = 5;
constexpr std::uint32_t kHealthBarFillColour = 0x20E020;
constexpr std::uint32_t kHealthBarBackColour = 0xE02020;

// The NPCs' head icon (the world NPC definition's default head icon): picture kHeadIconFrame of
// sprite set kHeadIconSet, a kHeadIconSide square of kHeadIconColour (picture 0 is a smaller one of
// kHeadIconOtherColour). Their marker where NPCs share a tile (the definition's marker icon): set
// kNpcMarkerSet, a kNpcMarkerSide square of kNpcMarkerColour.
constexpr std::int32_t kHeadIconSet = 8;
constexpr std::int32_t kHeadIconFrame = 1;
constexpr std::int32_t kHeadIconSide = 10;
constexpr std::uint32_t kHeadIconColour = 0x2040F0;
constexpr std::uint32_t kHeadIconOtherColour = 0xF0F0F0;
constexpr std::int32_t kNpcMarkerSet = 9;
constexpr std::uint32_t kNpcMarkerColour = 0xA040C0;
constexpr std::int32_t kNpcMarkerSide = 18;

// The minimap's marks, sets named by the gameplay defaults' marker block: the map dots (set
// kMapDotSet, nine kMapDotSide squares, dot i in kMapDotColours[i]: 0 items, 1 NPCs, 2 other
// players), the walk destination's flag (set kMapFlagSet, two kMapFlagWidth x kMapFlagHeight
// pictures in kMapFlagColour), the hint marker (set kHintMarkerSet, a kHintMarkerSide square of
// kHintMarkerColour) and the hint's edge arrow (set kHintArrowSet, the same picture).
constexpr std::int32_t kMapDotSet = 10;
constexpr std::int32_t kMapDotSide = 5;
constexpr std::array<std::uint32_t, 9> kMapDotColours{0xFF3030, 0xFFFF30, 0x30FFFF, 0x3030FF, 0x8080FF,
                                                      0xFF80FF, 0xFF8030, 0x808080, 0xA0FFA0};
constexpr std::int32_t kMapFlagSet = 11;
constexpr std::int32_t kMapFlagWidth = 6;
constexpr std::int32_t kMapFlagHeight = 8;
constexpr std::uint32_t kMapFlagColour = 0xF0A0F0;
constexpr std::int32_t kHintMarkerSet = 12;
constexpr std::int32_t kHintArrowSet = 13;
constexpr std::int32_t kHintMarkerSide = 6;
constexpr std::uint32_t kHintMarkerColour = 0xFF30FF;
// The map elements' sprite (set kMapElementSprite): a kMapElementSide square of kMapElementColour.
constexpr std::int32_t kMapElementSprite = 14;
constexpr std::int32_t kMapElementSide = 8;
constexpr std::uint32_t kMapElementColour = 0x9040FF;

// Archive 8, the sprite sets: group 0 holds the frame sprite, group 1 the click cross, group 2 the
// cursor picture, group 3 the pointing cursor's, group 4 the inline images, group 5 the colour
// remap table, groups 6 and 7 the health bar's fill and background, group 8 the head icons, group 9
// the NPC marker, groups 10 to 13 the minimap's marks, group 14 the map elements' sprite.
content::testing::SyntheticArchive MakeSpriteArchive();

// The hit-mark (config type 46) and health-bar (config type 72) definitions by id.
std::vector<std::vector<std::uint8_t>> MakeHitMarkDefinitions();
std::vector<std::vector<std::uint8_t>> MakeHealthBarDefinitions();

// The cursor definitions (config type 33) by id.
std::vector<std::vector<std::uint8_t>> MakeCursorDefinitions();

}  // namespace kor::testworld
