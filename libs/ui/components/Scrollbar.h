#pragma once

#include "ui/components/Visuals.h"

#include <cstdint>

namespace kor::io {
class ByteReader;
}

namespace kor::ui {

struct DrawContext;

// The scrollbar of input fields, lists and combo boxes: a background, two end buttons and a handle,
// each a sliced sprite (buttons and handle as sheets of four state rows: normal, hovered, pressed,
// disabled). It keeps no content size or offset: the owner passes them in and stores what comes back.
class Scrollbar {
public:
    // flags bits.
    static constexpr std::uint8_t kShown = 1 << 0;
    static constexpr std::uint8_t kHideWhenFits = 1 << 1;
    static constexpr std::uint8_t kHeld = 1 << 2;

    enum Part : std::int32_t { kNone = 0, kFirstButton = 1, kSecondButton = 2, kHandle = 3 };

    struct Geometry {
        bool vertical = false;
        std::int32_t handleX = 0, handleY = 0, handleW = 0, handleH = 0;
        std::int32_t buttonW = 0, buttonH = 0;
        std::int32_t trackLength = 0;
        std::int32_t extent = 0;
        bool visible = false;
    };

    struct Pointer {
        bool pressed = false;
        bool held = false;
        float x = 0;
        float y = 0;
    };

    struct Box {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
    };

    struct Result {
        bool consumed = false;
        std::int32_t offset = 0;
    };

    // Flag byte (1 shown), flag byte (1 hides when the content fits), width, button length, then the
    // background, button and handle sprites.
    void Decode(io::ByteReader& reader, int version);
    // The sprites' style keys, three sprite groups from firstKey: button, background, handle.
    void ApplyStyle(std::int32_t firstKey, const Stylesheet& sheet);
    // The bar's parts for box (x, y, w, h), scroll offset s and content size c. The bar is vertical
    // when h >= w. The handle's start edge counts 255 as 0 in its lead as in its caps.
    Geometry ComputeGeometry(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t s,
                             std::int32_t c) const;
    // Background over the box, the buttons (the second turned half a turn) and the handle, each part
    // in its state row; nothing while hidden or while the background or handle is not ready.
    void Draw(DrawContext* context, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t s,
              std::int32_t c, bool enabled, std::uint8_t alpha);
    // One tick of the pointer over the bar (box bar) or, while the handle is dragged, over capture;
    // step: the offset change of an end button. A bar whose track or length is 0 or less takes no
    // input; the largest offset is c minus the bar's length, and never below 0.
    Result HandleInput(const Pointer& pointer, const Box& bar, const Box& capture, std::int32_t s, std::int32_t c,
                       std::int32_t step);
    // Drops a held part.
    void EndDrag();

    bool IsShown() const { return (flags & kShown) != 0; }
    bool HidesWhenFits() const { return (flags & kHideWhenFits) != 0; }

    SlicedSprite background;
    SlicedSprite button;
    SlicedSprite handle;
    std::uint8_t width = 16;
    std::uint8_t buttonLength = 10;
    std::uint8_t repeatCounter = 0;
    std::uint8_t flags = kShown | kHideWhenFits;
    std::int32_t dragStartPos = 0;
    std::int32_t dragStartScroll = 0;
    std::int32_t activePart = kNone;
    std::int32_t partState = 0;  // 1 hovered, 2 pressed
};

// Draws sprite over the box in band `band` of `bands` equal horizontal bands of its frame (bands 1:
// the whole frame), rotated by rotation about the box centre; false when it is not ready.
bool DrawSpriteBand(DrawContext& context, SlicedSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t height, std::uint32_t colour, int band, int bands, float rotation = 0);
// Channel-wise product of two 0xRRGGBBAA colours.
std::uint32_t MultiplyColour(std::uint32_t a, std::uint32_t b);
// Whether sprite resolves ready with a picture.
bool IsSpriteReady(DrawContext& context, SlicedSprite& sprite);

}  // namespace kor::ui
