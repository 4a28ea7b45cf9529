#pragma once

#include "graphics/ui/sprites/Sprite.h"

#include <cstdint>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

// The drawing calls that text and interface code make on the 2-D renderer, narrow enough for a
// recording stand-in in their tests. Coordinates are interface units, origin top left; colours
// 0xRRGGBBAA; blend modes 0 none, 1 alpha, 2 premultiplied. Main thread.
class GuiCanvas {
public:
    virtual ~GuiCanvas() = default;

    // The general quad: (s0, t0) at (x0, y0), (s1, t1) at (x1, y1), the region repeated tilesU x
    // tilesV times; textures may be null.
    virtual void DrawQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour,
                          float s0, float t0, float s1, float t1, render::Texture_OGL* diffuse,
                          render::Texture_OGL* mask, bool maskTransition, std::int32_t blendMode, std::uint32_t tilesU,
                          std::uint32_t tilesV) = 0;
    virtual void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t colour,
                          std::int32_t blendMode) = 0;
    virtual void DrawImage(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           std::uint32_t colour, float s0, float t0, float s1, float t1, render::Texture_OGL* texture,
                           std::int32_t blendMode) = 0;
    // A ready sprite from its atlas page.
    virtual void DrawSprite(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                            std::uint32_t colour, const SpriteRef& sprite, std::int32_t blendMode) = 0;
    // The current target's size in interface units (-1 until set).
    virtual std::int32_t GetTargetWidth() const = 0;
    virtual std::int32_t GetTargetHeight() const = 0;
};

}  // namespace kor::graphics
