#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::game {

// RGBA pixels, 4 bytes a pixel.
struct WorldMapImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool IsEmpty() const { return pixels.empty(); }
};

// An element icon of the world map, display tiles relative to the origin.
struct WorldMapIcon {
    std::int32_t screenX = 0;  // screen bounds, written when drawn
    std::int32_t screenY = 0;
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    bool highlighted = false;
    bool hidden = true;
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t elementId = -1;
};

// A tile overlay of the base image, within its map square; colours in byte order R, G, B, A.
struct WorldMapOverlay {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint32_t colourA = 0;
    std::uint32_t colourB = 0;
    bool blend = false;
    std::uint8_t shape = 0;  // bits 0-5 shape 1..8, bits 6-7 rotation
};

// Scenery standing on a tile, as the map data lists it (tile relative to the origin).
struct WorldMapSceneryEntry {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t sceneryId = -1;
    std::uint8_t shape = 0;  // bits 0-5 shape type, bits 6-7 rotation
};

// A wall line within a chunk, in chunk units (a tile is 0.125); colour RGBA.
struct WorldMapWallLine {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::uint32_t colour = 0;
};

// A scenery's map icon within a chunk.
struct WorldMapSceneryIcon {
    std::int32_t tileX = 0;
    std::int32_t tileY = 0;
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t mapIconId = -1;
    std::int32_t sceneryId = -1;
    std::int32_t rotation = 0;
    bool flag = false;
};

// What the world map reads of a scenery definition (after its transforms).
struct WorldMapSceneryInfo {
    std::int32_t mapElementId = -1;
    std::int32_t mapIconId = -1;
    bool rotateMapIcon = false;
    std::int32_t mapIconRotationOffset = 0;
    std::uint8_t wallColour = 0;
    bool mapIconFlag = false;
};

// A cached map-square tile: built at a size from the base image, dropped 200 ms after its square
// was last wanted. The drawing turns a newly built image into its sprite.
class WorldMapTileSprite;

struct WorldMapTile {
    std::int32_t column = 0;
    std::int32_t row = 0;  // row 0 at the bottom
    std::uint64_t lastUsedMs = 0;
    std::int32_t builtSize = -1;
    WorldMapImage image;     // the last build, until the drawing has made its sprite
    bool spriteWanted = false;
    std::shared_ptr<WorldMapTileSprite> sprite;
};

// A covered chunk as the draw places it: screen x of its left edge, screen y of its bottom edge.
struct WorldMapVisibleChunk {
    std::int32_t screenX = 0;
    std::int32_t screenY = 0;
    std::int32_t column = 0;
    std::int32_t row = 0;
    std::int32_t index = 0;
    bool open = false;
};


}  // namespace kor::game
