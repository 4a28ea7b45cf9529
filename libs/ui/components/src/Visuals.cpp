/*
 * Decodes, styles and draws the sprites, text styles and buttons of the interface. A sprite's look
 * comes from Decode or ApplyStyle, ResolveRecord turns it into a cached request, and Draw cuts the
 * box into up to nine pieces for the canvas. Buttons build on this: Update handles the pointer,
 * Animate advances the timers, and Draw layers rows of one texture according to both. Packed
 * colours carry alpha in the low byte, and a cacheKey of -1 means the sprite must be requested
 * again.
 */
#include "ui/components/Visuals.h"

#include "core/io/ByteReader.h"
#include "core/math/Colour.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"

#include <algorithm>
#include <cmath>

namespace kor::ui {
namespace {

void SetFlagBit(std::uint8_t& flags, std::uint8_t bit, bool on)
{
    flags = static_cast<std::uint8_t>(on ? (flags | bit) : (flags & ~bit));
}

// Changes just the low alpha byte: alpha 200 with factor 0.5 becomes 100. The clamp keeps the
// result from spilling into the colour bits.
std::uint32_t ScaleAlpha(std::uint32_t colour, float factor)
{
    const float alpha = static_cast<float>(colour & 0xffu) * factor;
    return (colour & 0xffffff00u) | static_cast<std::uint32_t>(std::clamp(alpha, 0.0f, 255.0f));
}

// The lines and texture coordinates along one axis: 2 entries unsliced, 4 sliced.
struct AxisCuts {
    // Only the first pieces + 1 entries are filled, the rest stay uninitialised.
    float at[4];
    float tex[4];
    int pieces = 1;
};

// Borders keep their pixel size and the middle takes up the rest. With start 0, size 100 and edges
// 10 and 20 the lines fall at 0, 10, 80 and 100. On a 64 texel texture spanning 0 to 1 the
// matching coordinates are 0, 10/64, 44/64 and 1.
AxisCuts CutAxis(float start, float size, float t, float dt, int textureSize, std::uint8_t first, std::uint8_t second)
{
    AxisCuts cuts;
    const int a = EdgeOrNone(first);
    const int b = EdgeOrNone(second);
    const int sum = (a + b) % 256;
    // Without edges, or when they do not fit the box, the axis stays in one piece.
    if (sum != 0 && static_cast<float>(sum) <= size) {
        // At least 1, so that an empty texture does not divide by zero.
        const float texels = static_cast<float>(std::max(textureSize, 1));
        cuts.pieces = 3;
        cuts.at[0] = start;
        cuts.at[1] = start + static_cast<float>(a);
        cuts.at[2] = start + size - static_cast<float>(b);
        cuts.at[3] = start + size;
        cuts.tex[0] = t;
        cuts.tex[1] = t + static_cast<float>(a) / texels;
        cuts.tex[2] = t + dt - static_cast<float>(b) / texels;
        cuts.tex[3] = t + dt;
    } else {
        cuts.at[0] = start;
        cuts.at[1] = start + size;
        cuts.tex[0] = t;
        cuts.tex[1] = t + dt;
    }
    return cuts;
}

// One switch shared by all sprites, read at the end of SlicedSprite::Draw.
bool g_sliceOutlines = false;

}  // namespace

void SetSliceOutlines(bool on)
{
    g_sliceOutlines = on;
}

bool GetSliceOutlines()
{
    return g_sliceOutlines;
}

void SlicedSprite::Draw(SpriteCanvas& canvas, float x, float y, float width, float height, std::uint32_t colour,
                        float u, float v, float du, float dv, const SpriteTexture& texture, float rotation) const
{
    // Written as negated comparisons so that a not-a-number size is rejected as well.
    if (!(width > 0) || !(height > 0) || (colour & 0xffu) == 0)
        return;
    const std::uint32_t c = DrawColour(colour);
    const SliceLayout layout = LayoutSlices(*this, x, y, width, height, u, v, du, dv, texture.width, texture.height);
    // Stretched pieces turn around the centre of the whole box, not their own, so a rotated
    // picture stays together.
    const float centreX = x + width / 2;
    const float centreY = y + height / 2;
    const bool sliced = layout.count > 1;
    const bool mirror = (flags & kMirror) != 0;
    const bool flip = (flags & kFlipVertical) != 0;
    for (int i = 0; i < layout.count; ++i) {
        SlicePiece p = layout.pieces[i];
        // Mirrored or flipped, the whole picture turns over inside its box: each piece moves to the
        // other side and shows its texture reversed (a tiled piece keeps its tiles' way round).
        if (mirror) {
            // For a box at 10 of width 100, a piece at 10 of width 20 moves to 90.
            p.x = x + (x + width) - (p.x + p.width);
            if (!p.tiled)
                std::swap(p.u0, p.u1);
        }
        if (flip) {
            p.y = y + (y + height) - (p.y + p.height);
            if (!p.tiled)
                std::swap(p.v0, p.v1);
        }
        // Pieces can be empty: a zero edge gives an empty border, and edges that fill the box
        // leave no middle.
        if (!(p.width > 0) || !(p.height > 0))
            continue;
        if (p.tiled) {
            // One tile has the pixel size of its texture part: half of a 64 pixel texture repeats
            // every 32 pixels.
            const float tileWidth = (p.u1 - p.u0) * static_cast<float>(texture.width);
            const float tileHeight = (p.v1 - p.v0) * static_cast<float>(texture.height);
            // The last tiles may overrun the middle piece, so the clip keeps them off the borders.
            if (sliced)
                canvas.PushClip(p.x, p.y, p.width, p.height);
            canvas.DrawTiled(p.x, p.y, p.width, p.height, c, p.u0, p.v0, p.u1, p.v1, texture, tileWidth, tileHeight);
            if (sliced)
                canvas.PopClip();
        } else {
            canvas.DrawStretched(p.x, p.y, p.width, p.height, c, p.u0, p.v0, p.u1, p.v1, texture, rotation, centreX,
                                 centreY);
        }
    }
    if (g_sliceOutlines)
        DrawSliceOutlines(canvas, x, y, width, height, texture);
}

void SlicedSprite::DrawSliceOutlines(SpriteCanvas& canvas, float x, float y, float width, float height,
                                     const SpriteTexture& texture) const
{
    // Only the positions are used here, so the texture span is simply 0 to 1.
    const SliceLayout layout = LayoutSlices(*this, x, y, width, height, 0, 0, 1, 1, texture.width, texture.height);
    for (int i = 0; i < layout.count; ++i) {
        const SlicePiece& p = layout.pieces[i];
        canvas.DrawOutline(p.x, p.y, p.width, p.height, 0xff0000ffu);
    }
}

// The reads follow the record's byte order and must not be rearranged. Fields absent from a lower
// version keep the values they had.
void SlicedSprite::Decode(io::ByteReader& reader, int version)
{
    spriteId = reader.ReadInt32();
    angle = reader.ReadUInt16();
    const std::uint8_t bits = reader.ReadUInt8();
    SetFlagBit(flags, kTile, (bits & 1) != 0);
    SetFlagBit(flags, kVariant, (bits & 2) != 0);
    // Stored inverted: 0 in the record is fully opaque.
    alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    outline = reader.ReadUInt8();
    shadowColour = reader.ReadUInt32();
    SetFlagBit(flags, kFlipVertical, reader.ReadUInt8() == 1);
    SetFlagBit(flags, kMirror, reader.ReadUInt8() == 1);
    tint = reader.ReadUInt32();
    if (version >= 3)
        SetFlagBit(flags, kDefinitionFlag, reader.ReadUInt8() == 1);
    if (version >= 6) {
        for (std::uint8_t& edge : edges)
            edge = reader.ReadUInt8();
    }
    // Drops the old key, so the next ResolveRecord requests a sprite for the new fields.
    cacheKey = -1;
}

// Reads a block of ten consecutive keys: sprite, six for the edges, tiling, tint and alpha. Keys
// the sheet lacks leave their fields alone.
void SlicedSprite::ApplyStyle(std::int32_t keyNumber, const Stylesheet& sheet)
{
    // Edges and tiling are taken only along with a sprite, so a sheet that sets them alone changes
    // nothing.
    if (const StyleLookup sprite = FindStyleKey(sheet, keyNumber)) {
        spriteId = sprite.AsInt();
        cacheKey = -1;
        GetStylePropertyByIndex(edges, keyNumber + 1, sheet);
        if (const StyleLookup tiling = FindStyleKey(sheet, keyNumber + 7))
            SetFlagBit(flags, kTile, tiling.FirstByte() != 0);
    }
    if (const StyleLookup rgb = FindStyleKey(sheet, keyNumber + 8))
        tint = *rgb.value;
    if (const StyleLookup a = FindStyleKey(sheet, keyNumber + 9))
        alpha = a.FirstByte();
}

void SpriteCanvas::DrawUpright(float x, float y, float width, float height, std::uint32_t colour, float u0, float v0,
                               float u1, float v1, SpriteTexture texture)
{
    // With a rotation of 0 the centre does not matter, so zeros will do.
    DrawStretched(x, y, width, height, colour, u0, v0, u1, v1, texture, 0.0f, 0.0f, 0.0f);
}

SpriteLoad SpriteRequester::GetSpriteForDraw(const kor::shared_ptr<graphics::Sprite>& sprite, SpriteImage& image) const
{
    if (!IsSpriteReady(sprite))
        return SpriteLoad::Pending;
    // A ready sprite without an image still counts as Ready, with an empty texture, so the caller
    // is not left waiting.
    if (!GetSpriteImage(sprite, image.texture, image.rect))
        image.texture = {};
    return SpriteLoad::Ready;
}

// Width and height are written only when the result is Ready.
SpriteLoad SpriteRequester::GetSpriteSize(const kor::shared_ptr<graphics::Sprite>& sprite, std::int32_t& width,
                                          std::int32_t& height) const
{
    if (!sprite)
        return SpriteLoad::Failed;
    if (!IsSpriteReady(sprite))
        return SpriteLoad::Pending;
    SpriteTexture texture;
    float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!GetSpriteImage(sprite, texture, rect))
        rect[2] = rect[3] = 0.0f;
    // The rectangle is in fractions of the texture: 0.25 of a 256 pixel texture gives 64. Rounding
    // absorbs float error, and a missing image gives 0.
    width = static_cast<std::int32_t>(std::lround(rect[2] * static_cast<float>(texture.width)));
    height = static_cast<std::int32_t>(std::lround(rect[3] * static_cast<float>(texture.height)));
    return SpriteLoad::Ready;
}

// Can be called repeatedly: it requests only while no sprite is held, and reports Pending until
// the sprite is ready.
SpriteLoad SlicedSprite::ResolveRecord(SpriteRequester& requester, bool placeholder)
{
    if (spriteId == -1)
        return SpriteLoad::Failed;
    // Must come before UpdateCacheKey, which overwrites the -1 that marks the held sprite as
    // outdated.
    if (cacheKey == -1)
        sprite = {};
    UpdateCacheKey(placeholder);
    if (!sprite)
        sprite = requester.RequestSprite(static_cast<std::uint64_t>(cacheKey), 2);
    return sprite && requester.IsSpriteReady(sprite) ? SpriteLoad::Ready : SpriteLoad::Pending;
}

bool SlicedSprite::UpdateCacheKey(bool placeholder)
{
    if (spriteId == -1)
        return false;
    // An existing key is reused, so code that changes a field used below must reset cacheKey to
    // -1.
    if (cacheKey == -1) {
        const std::uint64_t look = static_cast<std::uint64_t>(outline) | static_cast<std::uint64_t>(shadowColour) << 2;
        // Places the variant flag at bit 18, the placeholder flag at bit 17 and the id from bit 0.
        // Id 5 as a placeholder with outline 1 and no shadow gives 524288 + 131072 + 5 = 655365.
        const std::uint64_t key = look << 19 | static_cast<std::uint64_t>((flags & kVariant) != 0) << 18 |
                                  static_cast<std::uint64_t>(placeholder) << 17 |
                                  static_cast<std::uint32_t>(spriteId);
        cacheKey = static_cast<std::int64_t>(key);
    }
    return true;
}

std::uint32_t SlicedSprite::DrawColour(std::uint32_t colour) const
{
    // The shift discards the tint's top byte and makes room for alpha below the colour.
    return math::MultiplyArgb(colour, tint << 8 | alpha);
}

// Lists pieces row by row, left to right. Cuts on both axes give nine pieces, on one axis three,
// and on none a single piece.
SliceLayout LayoutSlices(const SlicedSprite& sprite, float x, float y, float width, float height, float u, float v,
                         float du, float dv, int textureWidth, int textureHeight)
{
    SliceLayout layout;
    if (!(width > 0) || !(height > 0))
        return layout;
    const AxisCuts across = CutAxis(x, width, u, du, textureWidth, sprite.edges[0], sprite.edges[2]);
    const AxisCuts down = CutAxis(y, height, v, dv, textureHeight, sprite.edges[1], sprite.edges[3]);
    layout.columns = across.pieces;
    layout.rows = down.pieces;
    const bool tiles = (sprite.flags & SlicedSprite::kTile) != 0;
    for (int row = 0; row < down.pieces; ++row) {
        for (int column = 0; column < across.pieces; ++column) {
            SlicePiece& piece = layout.pieces[layout.count++];
            piece.x = across.at[column];
            piece.width = across.at[column + 1] - across.at[column];
            piece.y = down.at[row];
            piece.height = down.at[row + 1] - down.at[row];
            piece.u0 = across.tex[column];
            piece.u1 = across.tex[column + 1];
            piece.v0 = down.tex[row];
            piece.v1 = down.tex[row + 1];
            // An uncut axis counts as middle, so an unsliced sprite can tile as a whole while
            // borders and corners always stretch.
            const bool middleColumn = across.pieces == 1 || column == 1;
            const bool middleRow = down.pieces == 1 || row == 1;
            piece.tiled = tiles && middleColumn && middleRow;
        }
    }
    return layout;
}

// Follows the record's byte order. The shadow's own colour is not part of the record and is left
// as it was.
void TextStyle::Decode(io::ByteReader& reader, int version)
{
    fontId = reader.ReadBigSmartOrNone();
    if (version > 1)
        SetFlagBit(flags, kDefinitionFlag, reader.ReadUInt8() == 1);
    reader.ReadString(text);
    lineHeight = reader.ReadUInt8();
    alignHorizontal = reader.ReadUInt8();
    alignVertical = reader.ReadUInt8();
    SetFlagBit(flags, kShadow, reader.ReadUInt8() == 1);
    colour = reader.ReadUInt32();
    alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    if (version >= 0)
        maxLines = reader.ReadUInt8();
}

void TextStyle::ApplyStyle(std::int32_t keyNumber, const Stylesheet& sheet)
{
    if (const StyleLookup font = FindStyleKey(sheet, keyNumber))
        fontId = font.AsInt();
    if (const StyleLookup rgb = FindStyleKey(sheet, keyNumber + 1))
        colour = *rgb.value;
    if (const StyleLookup a = FindStyleKey(sheet, keyNumber + 2))
        alpha = a.FirstByte();
    if (const StyleLookup h = FindStyleKey(sheet, keyNumber + 4))
        alignHorizontal = h.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, keyNumber + 5))
        alignVertical = v.FirstByte();
    // Without this key the shadow settings stay as they are, even if the sheet has a shadow colour
    // or alpha.
    if (const StyleLookup shadow = FindStyleKey(sheet, keyNumber + 3)) {
        if (*shadow.value != 1) {
            SetFlagBit(flags, kShadow, false);
        } else {
            SetFlagBit(flags, kShadow, true);
            const StyleLookup rgb = FindStyleKey(sheet, keyNumber + 6);
            const StyleLookup a = FindStyleKey(sheet, keyNumber + 7);
            // A missing colour means black and a missing alpha means opaque.
            const std::uint32_t shadowRgb = rgb ? *rgb.value : 0u;
            const std::uint32_t shadowAlpha = a ? a.FirstByte() : 255u;
            // Colour 0x102030 with alpha 0x80 packs to 0x10203080.
            shadowColour = shadowAlpha | shadowRgb << 8;
            hasShadowColour = true;
        }
    }
}

TextStyle::LayoutLook TextStyle::GetLayoutLook(std::uint32_t drawColour, std::uint8_t shadowAlpha) const
{
    LayoutLook look;
    look.lineHeight = lineHeight;
    look.colour = math::MultiplyArgb(drawColour, colour << 8 | alpha);
    if ((flags & kShadow) != 0 && shadowAlpha != 0) {
        look.shadow = true;
        if (hasShadowColour) {
            // Scales the shadow's own alpha by the caller's: 128 with 128 gives 64.
            const std::uint32_t a = (shadowColour & 0xffu) * shadowAlpha / 255u;
            look.shadowColour = (shadowColour & 0xffffff00u) | a;
        } else {
            // With only the alpha byte set, this is black at the caller's alpha.
            look.shadowColour = shadowAlpha;
        }
    }
    return look;
}

// Tells how many equal rows the button texture is divided into. Eight leaves room for four
// unchecked and four checked looks, five for one extra selected look.
int ButtonState::RowCount() const
{
    switch (visualStyle) {
    case 1:
    case 3:
    case 4:
        return 8;
    case 2:
        return 5;
    default:
        return 4;
    }
}

// Runs one step of the press logic and reports what happened. Kind 0 activates after release once
// the press animation ends, kind 2 on release over the button, kind 3 at once and then repeatedly
// while held, and the others at once. Kind 0 needs Animate to run between calls, since that is
// what advances pressTimer.
int ButtonState::Update(float px, float py, float x, float y, float width, float height, bool allowed,
                        bool pressedNow, bool held)
{
    const auto toggle = [this] {
        if (visualStyle == 4)
            checked = !checked;
    };
    const float dx = px - x;
    const float dy = py - y;
    // The far edges are excluded, so adjoining buttons do not both claim the shared border.
    const bool inside = allowed && dx >= 0 && dx < width && dy >= 0 && dy < height;
    if (inside) {
        hovered = true;
        // Kinds 1 and 4 take a press at any time. The others wait until the previous press and its
        // animation are over.
        const bool takesPress = behaviourKind == 1 || behaviourKind == 4 ||
                                (!pressed && !releasePending && pressTimer >= kPressTime);
        if (pressedNow && takesPress) {
            pressTimer = 0;
            animStarted = false;
            switch (behaviourKind) {
            case 0:
            case 2:
                pressed = true;
                return kPressed;
            case 3:
                toggle();
                repeatCountdown = 20;
                pressed = true;
                return kActivated;
            case 4:
                return kActivated;
            default:
                toggle();
                return kActivated;
            }
        }
    } else {
        hovered = false;
    }
    // Runs outside the button too, so a press that began inside is still finished after the
    // pointer leaves.
    switch (behaviourKind) {
    case 0:
        if (pressed && !held && !pressedNow) {
            pressed = false;
            releasePending = true;
            return kPressed;
        }
        // The pointer's position no longer counts here: once released, the button activates even
        // if the pointer has moved away.
        if (releasePending && pressTimer >= kPressTime) {
            toggle();
            releasePending = false;
            return kActivated;
        }
        return kIdle;
    case 2:
        if (pressed && !held && !pressedNow) {
            pressed = false;
            if (hovered) {
                toggle();
                return kActivated;
            }
            return kCancelled;
        }
        return kIdle;
    case 3:
        pressed = pressed && held;
        if (!pressed)
            return kIdle;
        // Counts calls, not time: the first repeat comes on the 20th call after the press, later
        // ones every 10 calls.
        if (--repeatCountdown > 0)
            return kPressed;
        toggle();
        repeatCountdown = 10;
        return kActivated;
    default:
        return kIdle;
    }
}

float ButtonState::Animate(float dt)
{
    if (pressTimer < kPressTime) {
        // While kinds 0 and 2 are held the timer stops at 0.1, keeping the pressed look until
        // release.
        const float limit = pressed && (behaviourKind == 0 || behaviourKind == 2) ? 0.1f : kPressTime;
        pressTimer = std::min(limit, pressTimer + dt);
        // A long first step could jump over the whole animation, so it is set back to 0.1 and the
        // press gets shown.
        if (!animStarted && pressTimer == kPressTime)
            pressTimer = 0.1f;
        animStarted = true;
    }
    // A full fade takes 0.1 of time: a step of 0.025 moves it by a quarter.
    hoverFade = std::clamp(hoverFade + (hovered ? 1.0f : -1.0f) * dt / 0.1f, 0.0f, 1.0f);
    return hoverFade;
}

// Lists the rows to layer, bottom first: the base, then hover, then press. Checked looks sit four
// rows below the unchecked ones. A disabled button gets its base row alone.
int ButtonState::PlanRows(std::uint32_t c, bool enabled, bool selected, RowDraw (&out)[3])
{
    int row = selected && visualStyle == 2 ? 4 : (enabled ? 0 : 3);
    if (shownChecked)
        row += 4;
    out[0] = {row, c};
    if (!enabled)
        return 1;
    int count = 1;
    const float q = pressTimer / kPressTime;
    // Rises from 0 to 1 at half time and falls back: q = 0.25 gives 0.5. A finished timer means no
    // press.
    const float press = pressTimer == kPressTime ? 0.0f : (0.5f - std::fabs(q - 0.5f)) * 2.0f;
    // Hover fades out as the press comes in, so the two do not add up.
    if (hoverFade > 0 && press < 1)
        out[count++] = {shownChecked ? 5 : 1, ScaleAlpha(c, std::min(1 - press, hoverFade))};
    if (press > 0) {
        // The base look switches only in the second half of the press, hidden under its strongest
        // point. This makes planning change state, so it belongs to drawing.
        if (q > 0.5f)
            shownChecked = checked;
        out[count++] = {checked ? 6 : 2, ScaleAlpha(c, press)};
    }
    return count;
}

void ButtonState::Draw(SpriteCanvas& canvas, std::int32_t x, std::int32_t y, std::uint16_t width,
                       std::uint16_t height, std::uint32_t colour, bool enabled, const SpriteTexture& texture, float u,
                       float v, float du, float dv, const SlicedSprite& sprite, bool selected)
{
    RowDraw rows[3];
    const int count = PlanRows(sprite.DrawColour(colour), enabled, selected, rows);
    for (int i = 0; i < count; ++i) {
        // Rebuilt for each row, because RowRectangle narrows it in place.
        float rect[4] = {u, v, du, dv};
        RowRectangle(rows[i].row, rect);
        sprite.Draw(canvas, static_cast<float>(x), static_cast<float>(y), width, height, rows[i].colour, rect[0],
                    rect[1], rect[2], rect[3], texture, 0);
    }
}

// Narrows v and its span to one row: with 4 rows and a span of 1, row 3 starts 0.75 further down
// and is 0.25 high.
void ButtonState::RowRectangle(int row, float (&rect)[4]) const
{
    const float rows = static_cast<float>(RowCount());
    const float height = rect[3] / rows;
    rect[1] += static_cast<float>(row) * height;
    rect[3] = height;
}

}  // namespace kor::ui
