#pragma once

#include "ui/components/Visuals.h"

#include <cstdint>
#include <string_view>

namespace kor::ui {

class InterfaceHost;

// The 2-D drawing calls components make besides sprites; coordinates in interface units, colours
// 0xRRGGBBAA, blend modes as the 2-D renderer takes them. Main thread.
class InterfaceCanvas : public SpriteCanvas {
public:
    virtual void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t colour, std::int32_t blendMode) = 0;
    virtual void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::int32_t thickness, std::uint32_t colour, std::int32_t blendMode) = 0;
    virtual void DrawLine(float x0, float y0, float x1, float y1, float width, std::uint32_t colour,
                          std::int32_t blendMode, bool flag) = 0;
    // Textured triangles: per vertex x, y and the texture coordinates s, t in 12.20 fixed point; three
    // indices per triangle, relative to the first vertex. A canvas without polygons ignores the call.
    virtual void DrawPolygon(const std::int32_t* /*vertices*/, std::int32_t /*vertexCount*/,
                             const std::int32_t* /*indices*/, std::int32_t /*indexCount*/, std::uint32_t /*colour*/,
                             const SpriteTexture& /*texture*/)
    {
    }
};

struct TextStyle;

// Text drawing as components need it, kept narrow: the text renderer and font cache stand behind it.
class InterfaceTextDrawer {
public:
    virtual ~InterfaceTextDrawer() = default;
    virtual bool IsFontReady(std::int32_t fontId) const = 0;
    // Lays text out in the box as the box-text layout does (wrapping when the box holds two lines,
    // at most as many lines as fit, the last kept line ending in "..." when lines were dropped) with
    // the style's font, alignment, line height and shadow, coloured colour (0xRRGGBBAA) times the
    // style's colour.
    virtual void DrawTextInBox(const TextStyle& style, std::string_view text, std::uint32_t colour, std::int32_t x,
                               std::int32_t y, std::int32_t width, std::int32_t height) = 0;
};

// What a component's Draw gets from the interface manager for one frame.
struct DrawContext {
    InterfaceCanvas* canvas = nullptr;
    InterfaceHost* host = nullptr;
    std::int32_t screenWidth = 0;   // in interface units
    std::int32_t screenHeight = 0;
    std::string_view loadingText;   // shown by the text whose continue message is pending
    SpriteRequester* sprites = nullptr;
    InterfaceTextDrawer* text = nullptr;
    class LabelFontSource* fonts = nullptr;     // the widgets' label fonts
    const class Component* dragSource = nullptr;  // the component being dragged, while alive
};

}  // namespace kor::ui
