/*
 * Builds in memory the sprite archive and the cursor, hit-mark and health-bar definitions that the
 * test world serves. Pictures are drawn as arrays of palette indexes, encoded into sprite sets,
 * and each set becomes a one-file group of archive 8. The definitions are hand-written opcode
 * bytes that refer to those groups by number, so both sides take their ids from the constants in
 * the header. Nothing here takes input or keeps state, so the functions can be called in any
 * order; TestWorld.cpp caches the archive and places the definitions in config types 33, 46 and
 * 72.
 */
#include "test-world/SpriteWorld.h"

#include "graphics/ui/sprites/testing/SpriteSetWriter.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::testworld {

// Works in two stages: every set is first encoded into a local vector, then one table pairs the
// vectors with their group ids. A new set needs both its bytes and a row in that table.
content::testing::SyntheticArchive MakeSpriteArchive()
{
    constexpr std::uint16_t kSide = 16;
    graphics::testing::PaletteSprite frame;
    frame.width = kSide;
    frame.height = kSide;
    // Pixels are appended row by row, so y must stay the outer loop. Index 1 selects the first
    // palette colour and index 2 the second; index 0 is left for clear pixels, which this picture
    // has none of.
    for (std::uint16_t y = 0; y < kSide; ++y)
        for (std::uint16_t x = 0; x < kSide; ++x)
            frame.indexes.push_back(x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1 ? 1 : 2);
    const std::vector<std::uint8_t> set =
        graphics::testing::WritePaletteSet(kSide, kSide, {kFrameBorderColour, kFrameFillColour}, {frame});
    constexpr std::uint16_t kCrossSide = 9;
    std::vector<graphics::testing::PaletteSprite> frames;
    // The values are palette indexes, one per frame: frames 0 and 1 take the walk colour, frames 2
    // and 3 the action colour.
    for (std::uint8_t colour : {1, 1, 2, 2}) {
        graphics::testing::PaletteSprite cross;
        cross.width = kCrossSide;
        cross.height = kCrossSide;
        // The odd side makes both diagonals meet in a single pixel: with side 9 they are x == y
        // and x + y == 8, crossing at (4, 4).
        for (std::uint16_t y = 0; y < kCrossSide; ++y)
            for (std::uint16_t x = 0; x < kCrossSide; ++x)
                cross.indexes.push_back(x == y || x + y == kCrossSide - 1 ? colour : 0);
        frames.push_back(std::move(cross));
    }
    const std::vector<std::uint8_t> crossSet =
        graphics::testing::WritePaletteSet(kCrossSide, kCrossSide, {kCrossWalkColour, kCrossActionColour}, frames);
    graphics::testing::PaletteSprite cursor;
    cursor.width = kCursorSide;
    cursor.height = kCursorSide;
    // Row y gets y + 1 coloured pixels, from one in row 0 to twelve in row 11. The hot spot (2, 3)
    // lies on a coloured pixel, since 2 <= 3.
    for (std::int32_t y = 0; y < kCursorSide; ++y)
        for (std::int32_t x = 0; x < kCursorSide; ++x)
            cursor.indexes.push_back(x <= y ? 1 : 0);
    const std::vector<std::uint8_t> cursorSet =
        graphics::testing::WritePaletteSet(kCursorSide, kCursorSide, {kCursorColour}, {cursor});
    graphics::testing::PaletteSprite pointer;
    pointer.width = kPointerCursorSide;
    pointer.height = kPointerCursorSide;
    // Side 13 with the lines at 6 leaves six pixels on either side, so the side and the hot spot
    // have to change together.
    for (std::int32_t y = 0; y < kPointerCursorSide; ++y)
        for (std::int32_t x = 0; x < kPointerCursorSide; ++x)
            pointer.indexes.push_back(x == kPointerCursorHot || y == kPointerCursorHot ? 1 : 0);
    const std::vector<std::uint8_t> pointerSet =
        graphics::testing::WritePaletteSet(kPointerCursorSide, kPointerCursorSide, {kPointerCursorColour}, {pointer});
    graphics::testing::PaletteSprite inlineImage;
    inlineImage.width = kInlineImageSide;
    inlineImage.height = kInlineImageSide;
    inlineImage.indexes.assign(static_cast<std::size_t>(kInlineImageSide * kInlineImageSide), 1);
    const std::vector<std::uint8_t> inlineSet = graphics::testing::WritePaletteSet(
        kInlineImageSide, kInlineImageSide, {kInlineImageColour},
        std::vector<graphics::testing::PaletteSprite>(kInlineImageCount, inlineImage));
    graphics::testing::TrueColourSprite table;
    // The nesting order sets the texel layout: r runs fastest, then b, then g, which gives 16 rows
    // of 256 texels. For example r = 3, b = 2, g = 1 lands at x = 35, y = 1.
    for (std::int32_t g = 0; g < 16; ++g)
        for (std::int32_t b = 0; b < 16; ++b)
            for (std::int32_t r = 0; r < 16; ++r) {
                // Multiplying by 17 spreads 0 to 15 over 0 to 255. The lift passes 255 from r = 13
                // on (221 + 40 = 261), and without the clamp the cast would wrap that to 5.
                table.rgb.push_back(static_cast<std::uint8_t>(std::min(255, r * 17 + kColourRemapRedLift)));
                table.rgb.push_back(static_cast<std::uint8_t>(g * 17));
                // Multiplying before dividing keeps the 0.6 scale in whole numbers: b = 15 gives
                // 255 * 6 / 10 = 153.
                table.rgb.push_back(static_cast<std::uint8_t>(b * 17 * 6 / 10));
            }
    const std::vector<std::uint8_t> remapSet = graphics::testing::WriteTrueColourSet(0, 0, 256, 16, {table});
    graphics::testing::PaletteSprite barPicture;
    barPicture.width = kHealthBarWidth;
    barPicture.height = kHealthBarHeight;
    barPicture.indexes.assign(static_cast<std::size_t>(kHealthBarWidth * kHealthBarHeight), 1);
    // The fill and background sets share one picture of index 1; only the palette passed with it
    // makes them differ.
    const std::vector<std::uint8_t> barFillSet =
        graphics::testing::WritePaletteSet(kHealthBarWidth, kHealthBarHeight, {kHealthBarFillColour}, {barPicture});
    const std::vector<std::uint8_t> barBackSet =
        graphics::testing::WritePaletteSet(kHealthBarWidth, kHealthBarHeight, {kHealthBarBackColour}, {barPicture});
    graphics::testing::PaletteSprite otherIcon;
    otherIcon.width = kHeadIconSide / 2;
    otherIcon.height = kHeadIconSide / 2;
    otherIcon.indexes.assign(static_cast<std::size_t>(otherIcon.width * otherIcon.height), 2);
    graphics::testing::PaletteSprite headIcon;
    headIcon.width = kHeadIconSide;
    headIcon.height = kHeadIconSide;
    headIcon.indexes.assign(static_cast<std::size_t>(kHeadIconSide * kHeadIconSide), 1);
    // The order of the list decides the picture numbers: the full-size icon must come second to be
    // picture kHeadIconFrame. The other is half the side and uses index 2, so the two differ in
    // size and colour.
    const std::vector<std::uint8_t> headIconSet = graphics::testing::WritePaletteSet(
        kHeadIconSide, kHeadIconSide, {kHeadIconColour, kHeadIconOtherColour}, {otherIcon, headIcon});
    constexpr auto kMarkerSide = static_cast<std::uint16_t>(kNpcMarkerSide);
    graphics::testing::PaletteSprite marker;
    marker.width = kMarkerSide;
    marker.height = kMarkerSide;
    marker.indexes.assign(std::size_t{kMarkerSide} * kMarkerSide, 1);
    const std::vector<std::uint8_t> markerSet =
        graphics::testing::WritePaletteSet(kMarkerSide, kMarkerSide, {kNpcMarkerColour}, {marker});
    // Here colour is a palette index starting at 1, not an RGB value.
    const auto solid = [](std::int32_t width, std::int32_t height, std::uint8_t colour) {
        graphics::testing::PaletteSprite picture;
        picture.width = static_cast<std::uint16_t>(width);
        picture.height = static_cast<std::uint16_t>(height);
        picture.indexes.assign(static_cast<std::size_t>(width * height), colour);
        return picture;
    };
    std::vector<graphics::testing::PaletteSprite> dots;
    // Dot i uses index i + 1 because index 0 is clear, so dot 0 shows kMapDotColours[0] and dot 8
    // uses index 9.
    for (std::size_t i = 0; i < kMapDotColours.size(); ++i)
        dots.push_back(solid(kMapDotSide, kMapDotSide, static_cast<std::uint8_t>(i + 1)));
    const std::vector<std::uint8_t> dotSet = graphics::testing::WritePaletteSet(
        kMapDotSide, kMapDotSide, std::vector<std::uint32_t>(kMapDotColours.begin(), kMapDotColours.end()), dots);
    const std::vector<std::uint8_t> flagSet =
        graphics::testing::WritePaletteSet(kMapFlagWidth, kMapFlagHeight, {kMapFlagColour},
                                           {solid(kMapFlagWidth, kMapFlagHeight, 1), solid(kMapFlagWidth, kMapFlagHeight, 1)});
    const std::vector<std::uint8_t> hintSet = graphics::testing::WritePaletteSet(
        kHintMarkerSide, kHintMarkerSide, {kHintMarkerColour}, {solid(kHintMarkerSide, kHintMarkerSide, 1)});
    const std::vector<std::uint8_t> elementSet = graphics::testing::WritePaletteSet(
        kMapElementSide, kMapElementSide, {kMapElementColour}, {solid(kMapElementSide, kMapElementSide, 1)});
    content::testing::ArchiveBuilder archive(8);
    archive.Revision(1);
    // The rows point at the local vectors above, which therefore have to live until the loop ends.
    // Two rows share hintSet, so the marker and the arrow get identical bytes.
    const std::pair<std::int32_t, const std::vector<std::uint8_t>*> groups[] = {
        {0, &set}, {kClickCrossSet, &crossSet}, {kCursorSet, &cursorSet}, {kPointerCursorSet, &pointerSet},
        {kInlineImageSet, &inlineSet}, {kColourRemapSet, &remapSet}, {kHealthBarFillSet, &barFillSet},
        {kHealthBarBackSet, &barBackSet}, {kHeadIconSet, &headIconSet}, {kNpcMarkerSet, &markerSet},
        {kMapDotSet, &dotSet}, {kMapFlagSet, &flagSet}, {kHintMarkerSet, &hintSet}, {kHintArrowSet, &hintSet},
        {kMapElementSprite, &elementSet}};
    for (const auto& [id, bytes] : groups) {
        content::testing::GroupSpec group;
        group.id = static_cast<std::uint32_t>(id);
        group.version = 1;
        // Copies the bytes instead of moving them, which lets the same set fill more than one
        // group.
        group.files.push_back(content::testing::Bytes(bytes->begin(), bytes->end()));
        archive.AddGroup(std::move(group));
    }
    return archive.Build();
}

// The position in the result is the cursor id, so the order must match kCursorId and
// kPointerCursorId. The first record comes out as 1, 0, 2, 2, 2, 3, 0. Only the low byte of a set
// id is written, so these ids must stay below 256.
std::vector<std::vector<std::uint8_t>> MakeCursorDefinitions()
{
    // Opcode 1: the sprite set (two bytes below 0x8000), opcode 2: the hot spot, then the end.
    return {{1, 0, static_cast<std::uint8_t>(kCursorSet), 2, static_cast<std::uint8_t>(kCursorHotX),
             static_cast<std::uint8_t>(kCursorHotY), 0},
            {1, 0, static_cast<std::uint8_t>(kPointerCursorSet), 2, static_cast<std::uint8_t>(kPointerCursorHot),
             static_cast<std::uint8_t>(kPointerCursorHot), 0}};
}

std::vector<std::vector<std::uint8_t>> MakeHitMarkDefinitions()
{
    // Opcode 2: the colour (three bytes); 8: the text (versioned: a 0 first); 9: the ticks shown;
    // 14: the fade start; then the end.
    std::vector<std::uint8_t> mark{2, static_cast<std::uint8_t>(kWorldHitMarkColour >> 16),
                                   static_cast<std::uint8_t>(kWorldHitMarkColour >> 8),
                                   static_cast<std::uint8_t>(kWorldHitMarkColour), 8, 0};
    for (const char c : std::string_view("-%1"))
        mark.push_back(static_cast<std::uint8_t>(c));
    // The leading 0 ends the text and the last one ends the definition. With 60 ticks this writes
    // 9, 0, 60 and 14, 0, 30; the high bytes are fixed at 0, so the tick count must stay below
    // 256.
    mark.insert(mark.end(), {0, 9, 0, static_cast<std::uint8_t>(kWorldHitMarkTicks), 14, 0,
                             static_cast<std::uint8_t>(kWorldHitMarkTicks / 2), 0});
    // Sized so that the type id is a valid index; any lower ids would be left as empty
    // definitions.
    std::vector<std::vector<std::uint8_t>> marks(static_cast<std::size_t>(kWorldHitMarkType) + 1);
    marks[static_cast<std::size_t>(kWorldHitMarkType)] = std::move(mark);
    return marks;
}

std::vector<std::vector<std::uint8_t>> MakeHealthBarDefinitions()
{
    // Opcodes 7 and 8: style 0's fill and background sets (two-byte ids); 5: the ticks shown;
    // 16: stretched; then the end.
    std::vector<std::vector<std::uint8_t>> bars(static_cast<std::size_t>(kWorldHealthBarType) + 1);
    // Comes out as 7, 0, 6, 8, 0, 7, 5, 0, 100, 16, 0. Opcode 16 carries no operand, so the 0
    // after it is the end mark. As above, set ids and ticks have to fit in one byte.
    bars[static_cast<std::size_t>(kWorldHealthBarType)] = {
        7, 0, static_cast<std::uint8_t>(kHealthBarFillSet), 8, 0, static_cast<std::uint8_t>(kHealthBarBackSet),
        5, 0, static_cast<std::uint8_t>(kWorldHealthBarShowTicks), 16, 0};
    return bars;
}

}  // namespace kor::testworld
