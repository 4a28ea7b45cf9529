/*
 * Lays out, draws and operates a scrollbar made of a background, a handle and one button sprite
 * used at both ends. ComputeGeometry derives the layout from the box, the scroll offset s and the
 * content length c; Draw and HandleInput both call it, so what is seen and what is hit agree.
 * HandleInput keeps no offset of its own: it returns the new one for the caller to pass back in.
 * The part under the pointer, its state and the hold flag live on between calls, and Draw picks
 * sprite bands from them.
 */
#include "ui/components/Scrollbar.h"

#include "core/io/ByteReader.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/DrawContext.h"
#include "ui/components/StyleKeys.h"

#include <algorithm>
#include <numbers>

namespace kor::ui {
namespace {

bool InBox(float px, float py, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h)
{
    return px >= static_cast<float>(x) && px < static_cast<float>(x) + static_cast<float>(w) &&
           py >= static_cast<float>(y) && py < static_cast<float>(y) + static_cast<float>(h);
}

}  // namespace

// Multiplies the four bytes one by one, as fractions of 255 and rounded down: 0x80 with 0x80 gives
// 16384 / 255 = 64, and 0xff leaves the other byte as it is.
std::uint32_t MultiplyColour(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= (((a >> shift) & 0xffu) * ((b >> shift) & 0xffu) / 255u) << shift;
    return out;
}

bool IsSpriteReady(DrawContext& context, SlicedSprite& sprite)
{
    if (!context.sprites || sprite.Resolve(*context.sprites, false) != SpriteLoad::Ready)
        return false;
    SpriteTexture texture;
    float rect[4] = {0, 0, 1, 1};
    return context.sprites->GetSpriteImage(sprite.sprite, texture, rect) && texture.handle;
}

// The sprite's frame is cut into equal bands from top to bottom: band 3 of 4 starts three quarters
// down. Returns false with nothing drawn while the sprite or its texture is not ready.
bool DrawSpriteBand(DrawContext& context, SlicedSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::uint32_t colour, int band, int bands, float rotation)
{
    if (!context.canvas || !context.sprites || sprite.Resolve(*context.sprites, false) != SpriteLoad::Ready)
        return false;
    SpriteTexture texture;
    float rect[4] = {0, 0, 1, 1};
    if (!context.sprites->GetSpriteImage(sprite.sprite, texture, rect) || !texture.handle)
        return false;
    const float dv = rect[3] / static_cast<float>(bands);
    sprite.Draw(*context.canvas, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                static_cast<float>(height), colour, rect[0], rect[1] + dv * static_cast<float>(band), rect[2], dv,
                texture, rotation);
    return true;
}

void Scrollbar::Decode(io::ByteReader& reader, int version)
{
    // A byte of 1 sets the flag and any other value clears it; the remaining bits of flags stay.
    flags = static_cast<std::uint8_t>(reader.ReadUInt8() == 1 ? flags | kShown : flags & ~kShown);
    flags = static_cast<std::uint8_t>(reader.ReadUInt8() == 1 ? flags | kHideWhenFits : flags & ~kHideWhenFits);
    width = reader.ReadUInt8();
    buttonLength = reader.ReadUInt8();
    background.Decode(reader, version);
    button.Decode(reader, version);
    handle.Decode(reader, version);
}

void Scrollbar::ApplyStyle(std::int32_t firstKey, const Stylesheet& sheet)
{
    // The style groups run button, background, handle, while the record holds background, button,
    // handle.
    button.ApplyStyle(firstKey, sheet);
    background.ApplyStyle(firstKey + style_key::kSpriteGroupSize, sheet);
    handle.ApplyStyle(firstKey + 2 * style_key::kSpriteGroupSize, sheet);
}

// The handle takes the same share of the track as the view has of the content. For a vertical bar
// 100 long with buttons of 16, handle edges of 2 and 2, c 400 and s 150, the track is 100 + 4 - 32
// = 72 long and starts at y + 14; the handle is 18 long and starts 27 further on. A square box
// counts as vertical.
Scrollbar::Geometry Scrollbar::ComputeGeometry(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                               std::int32_t s, std::int32_t c) const
{
    Geometry g;
    g.vertical = h >= w;
    const std::int32_t along = g.vertical ? h : w;
    g.extent = along;
    // Returns with visible still unset, which both Draw and HandleInput take as no bar.
    if (HidesWhenFits() && along >= c)
        return g;
    std::int32_t caps = 0;
    std::int32_t lead = 0;
    if (buttonLength != 0) {
        // The handle's end edges may lie over the buttons, so the track grows by both edges and
        // starts earlier by the first.
        const std::uint8_t start = g.vertical ? handle.edges[1] : handle.edges[0];
        const std::uint8_t end = g.vertical ? handle.edges[3] : handle.edges[2];
        caps = (EdgeOrNone(start) + EdgeOrNone(end)) % 256;
        lead = EdgeOrNone(start);
    }
    g.trackLength = along + caps - 2 * buttonLength;
    const std::int32_t trackStart = (g.vertical ? y : x) + buttonLength - lead;
    std::int32_t handleStart = trackStart;
    std::int32_t handleLength = g.trackLength;
    // Without content the handle keeps the whole track, and no division by zero takes place.
    if (c > 0) {
        const float track = static_cast<float>(g.trackLength);
        handleLength = TruncToInt32(std::min(static_cast<float>(along) / static_cast<float>(c), 1.0f) * track);
        // The limit keeps an offset past the end from pushing the handle off the track.
        handleStart = trackStart + std::min(TruncToInt32(static_cast<float>(s) / static_cast<float>(c) * track),
                                            g.trackLength - handleLength);
    }
    if (g.vertical) {
        g.handleX = x;
        g.handleW = width;
        g.handleY = handleStart;
        g.handleH = handleLength;
    } else {
        g.handleY = y;
        g.handleH = width;
        g.handleX = handleStart;
        g.handleW = handleLength;
    }
    if (buttonLength != 0) {
        g.buttonW = g.vertical ? width : buttonLength;
        g.buttonH = g.vertical ? buttonLength : width;
    }
    g.visible = true;
    return g;
}

void Scrollbar::Draw(DrawContext* context, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                     std::int32_t s, std::int32_t c, bool enabled, std::uint8_t alpha)
{
    if (!context || !context->canvas || !IsShown())
        return;
    const Geometry g = ComputeGeometry(x, y, w, h, s, c);
    if (!g.visible || !IsSpriteReady(*context, background) || !IsSpriteReady(*context, handle))
        return;
    const std::uint32_t colour = 0xffffff00u | alpha;
    // Bands of the button and handle sprites: 0 idle, 1 hovered, 2 pressed, 3 disabled.
    int states[4] = {0, 0, 0, 0};
    for (int& state : states)
        state = enabled ? 0 : 3;
    if (enabled && activePart >= kFirstButton && activePart <= kHandle)
        states[activePart] = partState;
    DrawSpriteBand(*context, background, x, y, w, h, colour, 0, 1);
    if (g.buttonW > 0 && g.buttonH > 0 && IsSpriteReady(*context, button)) {
        DrawSpriteBand(*context, button, x, y, g.buttonW, g.buttonH, colour, states[kFirstButton], 4);
        // The far button is the same sprite turned by half a circle.
        DrawSpriteBand(*context, button, x + w - g.buttonW, y + h - g.buttonH, g.buttonW, g.buttonH, colour,
                       states[kSecondButton], 4, std::numbers::pi_v<float>);
    }
    DrawSpriteBand(*context, handle, g.handleX, g.handleY, g.handleW, g.handleH, colour, states[kHandle], 4);
}

// Works through release, pointer outside, buttons and handle in that order, each returning early.
// The result carries whether the input was taken and the offset to use next.
Scrollbar::Result Scrollbar::HandleInput(const Pointer& pointer, const Box& bar, const Box& capture, std::int32_t s,
                                         std::int32_t c, std::int32_t step)
{
    const Result none{false, s};
    if (!IsShown())
        return none;
    const Geometry g = ComputeGeometry(bar.x, bar.y, bar.width, bar.height, s, c);
    // A bar without a track or a length has nothing to map the pointer onto.
    if (!g.visible || g.trackLength <= 0 || g.extent <= 0)
        return none;

    Box tested = bar;
    if (flags & kHeld) {
        if (!pointer.held) {
            flags = static_cast<std::uint8_t>(flags & ~kHeld);
            return {true, s};
        }
        // A pressed handle is followed through the wider capture box, so the pointer may stray
        // from the bar during a drag.
        if (activePart == kHandle && partState != 1)
            tested = capture;
    }

    // Outside the box a hold is kept but moves nothing, so a drag goes on when the pointer comes
    // back. A mere hover ends here.
    if (!InBox(pointer.x, pointer.y, tested.x, tested.y, tested.width, tested.height)) {
        if (partState == 1) {
            activePart = kNone;
            return none;
        }
        if (!(flags & kHeld) && activePart != kNone) {
            activePart = kNone;
            flags = static_cast<std::uint8_t>(flags & ~kHeld);
            return {true, s};
        }
        return none;
    }

    // Positions along the bar count from the bar's corner, also while the capture box is tested.
    const float px = pointer.x - static_cast<float>(bar.x);
    const float py = pointer.y - static_cast<float>(bar.y);
    const bool consumed = c != 0;
    // The furthest offset shows the last of the content: c 400 in a bar of 100 gives 300, and
    // content that fits gives 0.
    const std::int32_t maxOffset = std::max(c - g.extent, 0);
    const bool held = (flags & kHeld) != 0;

    const auto buttonStep = [&](std::int32_t part, std::int32_t stepped) -> Result {
        if (held && activePart != part)
            return {consumed, stepped};
        activePart = part;
        if (pointer.pressed) {
            flags = static_cast<std::uint8_t>(flags | kHeld);
            repeatCounter = 20;
            partState = 2;
            return {consumed, stepped};
        }
        if (!pointer.held) {
            partState = 1;
            return {consumed, s};
        }
        // The press steps at once and sets 20. Each held call counts down, so the 20th after the
        // press steps again, and from then on every fifth.
        const std::uint8_t previous = repeatCounter;
        repeatCounter = static_cast<std::uint8_t>(previous - 1);
        if (previous != 1)
            return {consumed, s};
        repeatCounter = 5;
        return {consumed, stepped};
    };

    if (width != 0) {
        if (px <= static_cast<float>(g.buttonW) && py <= static_cast<float>(g.buttonH))
            return buttonStep(kFirstButton, std::max(s - step, 0));
        if (px >= static_cast<float>(bar.width - g.buttonW) && py >= static_cast<float>(bar.height - g.buttonH))
            return buttonStep(kSecondButton, std::min(s + step, maxOffset));
    }

    // A held button that the pointer has left must not start moving the handle.
    if (held && activePart != kHandle)
        return none;
    const float t = g.vertical ? py - static_cast<float>(g.buttonH) : px - static_cast<float>(g.buttonW);
    const float track = static_cast<float>(g.trackLength);
    const float content = static_cast<float>(c);
    // Measured from the start of the drag, so rounding does not add up over calls: 18 pixels on a
    // track of 72 with content 400 move the offset by 100.
    if (held) {
        const std::int32_t moved = TruncToInt32((t - static_cast<float>(dragStartPos)) / track * content);
        return {consumed, std::clamp(dragStartScroll + moved, 0, maxOffset)};
    }
    const bool onHandle = pointer.x >= static_cast<float>(g.handleX) &&
                          pointer.x <= static_cast<float>(g.handleX + g.handleW) &&
                          pointer.y >= static_cast<float>(g.handleY) &&
                          pointer.y <= static_cast<float>(g.handleY + g.handleH);
    if (pointer.pressed) {
        flags = static_cast<std::uint8_t>(flags | kHeld);
        partState = 2;
        // A press beside the handle jumps there first, less about half a handle, so that the
        // handle lands around the pointer.
        if (!onHandle) {
            const float handleLength = static_cast<float>(g.vertical ? g.handleH : g.handleW);
            s = std::clamp(TruncToInt32(t / track * content) -
                               TruncToInt32(handleLength / static_cast<float>(g.extent) * content * 0.5f),
                           0, maxOffset);
        }
        activePart = kHandle;
        // Taken after the jump, so the drag goes on from the new offset.
        dragStartPos = TruncToInt32(t);
        dragStartScroll = s;
        return {consumed, s};
    }
    partState = 1;
    if (onHandle)
        activePart = kHandle;
    return {consumed, s};
}

// Lets go without waiting for HandleInput to see the pointer released.
void Scrollbar::EndDrag()
{
    flags = static_cast<std::uint8_t>(flags & ~kHeld);
    activePart = kNone;
}

}  // namespace kor::ui
