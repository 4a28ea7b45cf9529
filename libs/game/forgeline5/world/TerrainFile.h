#pragma once

#include "graphics/forgeline7/terrain/TerrainVertex.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kor::game {

// Tile flag bits of a terrain file record.
enum TerrainTileFlag : std::uint8_t {
    kTileBridge = 2,  // on level 1: the level above links down to the ground
    kTileRoofed = 4,  // under a roof of a higher level
    kTilePlaneZeroOnly = 8,
};

// One decoded tile record of a terrain file.
struct TerrainTile {
    std::uint8_t flags = 0;
    std::uint8_t water = 0;
    std::int16_t height = 0;
    std::int16_t waterHeight = 0;
    std::int32_t underlay = -1;
    std::uint16_t colour = 0;  // HSL16
    std::int32_t overlay = -1;
    std::uint8_t rotation = 0;
    std::int32_t waterUnderlay = -1;
    std::int32_t waterOverlay = -1;
    const graphics::TerrainTileShape* shape = nullptr;
};

using TerrainTileGrid = TerrainLevelGrid<TerrainTile>;

// The four levels of one file; a level without a block stays empty.
struct DecodedTerrainFile {
    std::array<std::unique_ptr<TerrainTileGrid>, 4> levels;
};

// The floor ids a file uses, per level, sorted and without duplicates.
struct TerrainFloorIds {
    std::array<std::vector<std::int32_t>, 4> underlays;
    std::array<std::vector<std::int32_t>, 4> overlays;
};

// Terrain file: a 5-byte header, then level blocks to the end (a level byte 0 to 3 and 66 x 66 tile
// records, big-endian). A level byte above 3 or a block cut short fails the file: false with the
// reason in error, and out holds no levels. Any thread.
bool DecodeTerrainFile(std::span<const std::uint8_t> bytes, DecodedTerrainFile& out, std::string* error = nullptr);
// The ids of every full record, inserted into ids; false (ids as far as read) for a bad file.
bool ScanTerrainFloorIds(std::span<const std::uint8_t> bytes, TerrainFloorIds& ids, std::string* error = nullptr);

}  // namespace kor::game
