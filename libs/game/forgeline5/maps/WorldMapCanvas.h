#pragma once

#include "game/forgeline5/maps/WorldMapTypes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kor::graphics {
struct Font;
}

namespace kor::game {

// A tile image made into something the canvas draws; owned by the tile record.
class WorldMapTileSprite {
public:
    virtual ~WorldMapTileSprite() = default;
};

// A sprite as the world map places it: its id in the sprite archive, frame size and full height
// (the frame plus its top and bottom offsets).
struct WorldMapSprite {
    std::int32_t id = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t fullHeight = 0;
};

// A wrapped label's size in pixels.
struct WorldMapTextSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The 2-D calls the world map draws with: pixels, y down, colours RGBA with alpha in the low byte.
// The program's canvas goes to the 2-D renderer; tests record the calls or paint a software
// image. Main thread.
class WorldMapCanvas {
public:
    virtual ~WorldMapCanvas() = default;
    virtual void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          std::uint32_t colour) = 0;
    virtual void DrawRectOutline(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                 std::int32_t thickness, std::uint32_t colour) = 0;
    virtual void DrawLine(float x0, float y0, float x1, float y1, float thickness, std::uint32_t colour) = 0;
    // Filled triangles over the points (x, y pairs), three indices each.
    virtual void DrawPolygon(std::span<const float> points, std::span<const std::uint32_t> indices,
                             std::uint32_t colour) = 0;
    // A tile image as a sprite of its size; null when it cannot be made.
    virtual std::unique_ptr<WorldMapTileSprite> MakeTileSprite(const WorldMapImage& image) = 0;
    virtual void DrawTileSprite(const WorldMapTileSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                                std::int32_t height) = 0;
    // The overview image (its texture made by the canvas), texture rectangle u0, v0 at the top left
    // to u1, v1 at the bottom right.
    virtual void DrawOverviewImage(const WorldMapImage& image, std::int32_t x, std::int32_t y, std::int32_t width,
                                   std::int32_t height, float u0, float v0, float u1, float v1) = 0;
    virtual void DrawSprite(const WorldMapSprite& sprite, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height, std::uint32_t colour) = 0;
    virtual WorldMapTextSize MeasureText(const graphics::Font& font, std::string_view text,
                                         std::int32_t wrapWidth) = 0;
    // Text centred horizontally in the box (and vertically when centreVertically); shadowColour 0
    // for none, else a one-pixel shadow at (+1, +1).
    virtual void DrawText(const graphics::Font& font, std::string_view text, std::int32_t x, std::int32_t y,
                          std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint32_t shadowColour,
                          bool centreVertically) = 0;
    // Ends a batch; lastOfDraw flushes with the default sampler state.
    virtual void Flush(bool lastOfDraw) = 0;
};

}  // namespace kor::game
