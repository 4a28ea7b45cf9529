#pragma once

#include <cstdint>

namespace kor::graphics {

// Vertex formats of the 2-D renderer, little-endian, fields in this order. Quad and triangle
// colours are the 0xRRGGBBAA value as it is (bytes A, B, G, R; the interface program reads the
// components reversed); line colours are byte-reversed (bytes R, G, B, A). Texture coordinates of
// -65000 mark an untextured vertex. A positive extent wraps the coordinate inside its region, a
// negative one clamps it.

// Integer quad and triangle vertex, 32 bytes.
struct GuiVertex {
    std::int16_t x;
    std::int16_t y;
    std::uint32_t colour;
    float u, v;
    float atlasMinU, atlasMinV;
    float extentU, extentV;
};
static_assert(sizeof(GuiVertex) == 32);

// Float quad vertex, 36 bytes.
struct GuiFloatVertex {
    float x, y;
    std::uint32_t colour;
    float u, v;
    float atlasMinU, atlasMinV;
    float extentU, extentV;
};
static_assert(sizeof(GuiFloatVertex) == 36);

// Line vertex, 8 bytes.
struct GuiLineVertex {
    std::int16_t x;
    std::int16_t y;
    std::uint32_t colour;
};
static_assert(sizeof(GuiLineVertex) == 8);

// The "GUIConsts" block, 80 bytes.
struct GuiConstants {
    float projection[16];
    std::int32_t diffuseMapEnableMips;
    std::int32_t maskMapEnableMips;
    std::int32_t padding[2];
};
static_assert(sizeof(GuiConstants) == 80);

}  // namespace kor::graphics
