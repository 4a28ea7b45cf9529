#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace kor::game::testing {

using AreaBytes = std::vector<std::uint8_t>;

// One rectangle as the details file writes it: level, source x1 y1 x2 y2, display x1 y1 x2 y2.
struct AreaRectSpec {
    std::uint8_t level = 0;
    std::uint16_t sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
    std::uint16_t dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
};

// The details file of an area (big-endian, names written as Windows-1252 bytes as given).
struct AreaDetailsSpec {
    std::string internalName = "area";
    std::string displayName = "Area";
    std::uint32_t defaultPosition = 0xFFFFFFFFu;
    std::uint32_t background = 0xFFFFFFFFu;
    std::uint8_t visible = 1;
    std::uint8_t defaultZoom = 100;
    std::vector<AreaRectSpec> rects;
    // Written as the count in place of rects.size() when set (the high byte is not read).
    std::int32_t countField = -1;
};
AreaBytes MakeAreaDetails(const AreaDetailsSpec& spec);

// A layout file with the given numbers of square and chunk mappings (filled with their index).
AreaBytes MakeAreaLayout(std::uint16_t squares = 0, std::uint16_t chunks = 0, std::uint8_t trailA = 0,
                         std::uint8_t trailB = 0);

// One entry of an element-position file.
struct ElementPositionSpec {
    std::uint32_t packed = 0;
    std::uint16_t elementId = 0;
    std::uint8_t access = 0;
};
AreaBytes MakeElementPositions(const std::vector<ElementPositionSpec>& entries);

// A smart value: one byte below 0x80, else two bytes with the top bit set.
void PutMapSmart(AreaBytes& out, std::int32_t value);

// One scenery entry of a tile record: id (-1 writes 0x7FFF; 32768 and above take four bytes).
struct MapSceneryEntrySpec {
    std::int32_t id = 0;
    std::uint8_t shape = 0;
};
// A tile record with one level (flags 0x11) holding the entries.
AreaBytes MakeSceneryTile(const std::vector<MapSceneryEntrySpec>& entries);

// A world-map data file: two skipped lists, then blocks. Tiles not given are written as the
// one-byte empty record (flags 0xF8); tiles are keyed (x, y) within the block.
class MapDataBytes {
public:
    using Tiles = std::map<std::pair<int, int>, AreaBytes>;

    explicit MapDataBytes(const std::vector<std::int32_t>& first = {}, const std::vector<std::int32_t>& second = {});
    MapDataBytes& Square(std::uint8_t squareX, std::uint8_t squareY, const std::uint8_t (&openBits)[8],
                         const Tiles& tiles = {});
    MapDataBytes& Chunk(std::uint8_t squareX, std::uint8_t squareY, std::uint8_t chunkX, std::uint8_t chunkY,
                        bool open, const Tiles& tiles = {});
    const AreaBytes& Bytes() const { return m_bytes; }

private:
    AreaBytes m_bytes;
};

// A base-image file: 4 skipped bytes, the PNG, then 14-byte overlay records.
struct OverlaySpec {
    std::uint32_t position = 0;
    std::uint32_t colourA = 0;  // 0xAARRGGBB
    std::uint32_t colourB = 0;
    std::uint8_t blend = 0;
    std::uint8_t shape = 1;
};
AreaBytes MakeBaseImageFile(const AreaBytes& png, const std::vector<OverlaySpec>& overlays);

}  // namespace kor::game::testing
