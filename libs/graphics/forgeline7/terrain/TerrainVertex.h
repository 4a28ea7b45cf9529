#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <map>

namespace kor::graphics {
class TerrainTileShape;
}

namespace kor::game {

// One floor layer of a terrain corner: the material a triangle corner takes from it.
struct TerrainLayer {
    std::int32_t texture = -1;
    std::uint32_t atlasSlot = 0;  // low byte atlas column, high byte atlas row
    float textureScale = 1.0f;
    std::uint32_t colour = 0;     // RGBA, red in the top byte; alpha 0 = invisible
    std::uint32_t rawColour = 0;  // before the texture tint: the vertex colour
    std::int32_t cornerValue = 0;
    float fogProportion = 0.0f;
    std::uint8_t blend = 0;
    std::int32_t priority = 0;    // the overlay's material value; 0 for underlays
    std::uint8_t materialA = 0;   // texture byte of the material record
    std::uint8_t materialB = 0;
    std::uint8_t tint = 0;
    std::uint8_t brighten = 0;
    std::uint8_t present = 0;

    bool IsVisible() const { return (colour & 0xFFu) != 0; }
};

// The record of one terrain corner: layer A the corner's ground, B the overlay part of a shaped tile
// (or its water underlay), C the underlay part of a shaped tile, D the water surface.
struct TerrainVertex {
    TerrainLayer a;
    TerrainLayer b;
    TerrainLayer c;
    TerrainLayer d;
    std::int32_t group = -1;   // draw group: 0 ordinary, 1 over a roofed tile of a lower level
    std::int32_t region = -1;  // roof region (2 upwards) once labelled
    std::int32_t height = 0;
    std::int32_t waterHeight = 0;
    std::int32_t water = 0;
    std::int32_t rotation = 0;  // shaped tiles: the overlay rotation; plain tiles: the diagonal
    std::int32_t underlay = -1;
    const graphics::TerrainTileShape* shape = nullptr;
};

// Every per-level grid of a square: 66 x 66 corners, [tile x + 1][tile z + 1]; rows and columns 0
// and 65 are the corners shared with the neighbouring squares.
constexpr int kTerrainGridSize = 66;
// A level lies this far above the one below unless its heights say otherwise.
constexpr std::int32_t kTerrainLevelStep = 960;
template <class T>
using TerrainLevelGrid = std::array<std::array<T, kTerrainGridSize>, kTerrainGridSize>;
using TerrainHeightGrid = TerrainLevelGrid<std::int32_t>;
using TerrainByteGrid = TerrainLevelGrid<std::uint8_t>;
using TerrainVertexGrid = TerrainLevelGrid<TerrainVertex>;

// What a terrain build makes of one level. The water grids exist on level 0 only.
struct TerrainLevelGridSet {
    shared_ptr<TerrainVertexGrid> vertices;
    shared_ptr<TerrainHeightGrid> heights;
    shared_ptr<TerrainHeightGrid> waterSurface;
    shared_ptr<TerrainByteGrid> flags;
    shared_ptr<TerrainByteGrid> waterFlags;
};

// A level's material lookup: texture id -> atlas cell (row * 256 + column) and material bytes.
struct TerrainMaterialEntry {
    std::uint16_t cell = 0;
    std::uint8_t byteA = 0;
    std::uint8_t byteB = 0;
    std::int32_t value = 0;
};
using TerrainMaterialMap = std::map<std::int32_t, TerrainMaterialEntry>;

// A water area of a square's content: a rectangle of width x depth around a centre, turned by the
// orientation quaternion (x, y, z, w), with its environment id and flow.
struct WaterVolume {
    float centreX = 0.0f;
    float centreZ = 0.0f;
    float width = 0.0f;
    float depth = 0.0f;
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t environmentId = -1;
    float flowX = 0.0f;
    float flowZ = 0.0f;
};

}  // namespace kor::game

namespace kor::graphics {

// Whether fine point (x, z) lies in the volume's rectangle widened by margin on every side.
bool IsPointInWaterBody(const game::WaterVolume& volume, std::uint32_t x, std::uint32_t z, float margin);

}  // namespace kor::graphics
