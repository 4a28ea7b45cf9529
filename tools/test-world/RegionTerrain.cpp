/*
 * Generates the ground of the test world from formulas and fixed tile ranges, so a square comes
 * out the same each time it is asked for. MakeSquareTerrain gives every corner a grass hill from
 * HillValue, then overwrites fields where the yard, the lake, the building or the row of tile
 * shapes lies. Only the building's square gets a second level. The floor ids it writes are
 * positions in the lists of MakeFloorUnderlays and MakeFloorOverlays.
 */
#include "test-world/RegionTerrain.h"

#include "game/forgeline5/world/testing/TerrainFileWriter.h"
#include "test-world/MaterialWorld.h"

#include <algorithm>
#include <cmath>

namespace kor::testworld {
namespace {

using game::testing::TerrainFileWriter;
using game::testing::TerrainRecordSpec;

// The header repeats the material id as its own constant; this stops the build if the two drift
// apart.
static_assert(kPavingFloorMaterial == kPavingMaterial);

constexpr double kTau = 6.283185307179586;
constexpr std::int32_t kRoofedFlag = 4;
constexpr std::int32_t kBridgeFlag = 2;

// Packed hue, saturation and lightness.
constexpr std::uint16_t Hsl(int hue, int saturation, int lightness)
{
    // Nothing is masked, so saturation must stay below 8 and lightness below 128, or they spill
    // into the next field. Hsl(8, 1, 80) is 8192 + 128 + 80 = 8400.
    return static_cast<std::uint16_t>(hue << 10 | saturation << 7 | lightness);
}

// Tests corners, not tiles, hence the + 1: tile 39 ends at corner 40. InYard tests tiles and stops
// at its last one.
bool InLake(std::int32_t squareX, std::int32_t squareZ, std::int32_t tileX, std::int32_t tileZ)
{
    return squareX == kLakeSquare && squareZ == kLakeSquare && tileX >= kLakeFirstTile && tileX <= kLakeLastTile + 1 &&
           tileZ >= kLakeFirstTile && tileZ <= kLakeLastTile + 1;
}

bool InYard(std::int32_t squareX, std::int32_t squareZ, std::int32_t tileX, std::int32_t tileZ)
{
    return squareX == kYardSquare && squareZ == kYardSquare && tileX >= kYardFirstTile && tileX <= kYardLastTile &&
           tileZ >= kYardFirstTile && tileZ <= kYardLastTile;
}

// Does not look at the square, so callers must check that first. Tiles z 14 and 15 are the gap
// between the rooms.
bool InRoom(std::int32_t tileX, std::int32_t tileZ)
{
    const bool x = tileX >= 10 && tileX <= 19;
    return x && ((tileZ >= 10 && tileZ <= 13) || (tileZ >= 16 && tileZ <= 19));
}

}  // namespace

// A record's position is its underlay id. The material's high byte is written as 0, so its id must
// stay below 256.
std::vector<std::vector<std::uint8_t>> MakeFloorUnderlays()
{
    // The colour comes from each tile; the grass, sand and wood records only say "no texture"; the
    // paving names its material (opcode 2, a 16-bit id).
    return {{0}, {0}, {0}, {2, 0, static_cast<std::uint8_t>(kPavingFloorMaterial), 0}};
}

std::vector<std::vector<std::uint8_t>> MakeFloorOverlays()
{
    return {
        {1, 0x80, 0x80, 0x80, 0},            // stone
        {1, 0xA0, 0x30, 0x30, 10, 0},        // brick, not blended
        {1, 0x20, 0x60, 0xC0, 0},            // water
    };
}

std::int32_t HillValue(std::int32_t cornerX, std::int32_t cornerZ)
{
    const double hills = 14.0 + 6.0 * std::sin(cornerX * kTau / 96.0) + 5.0 * std::cos(cornerZ * kTau / 128.0);
    // The valley along world corner x = 51 * 64 + 32.
    const double valley = std::max(0.0, 10.0 - std::abs(cornerX - (51 * 64 + 32)) / 3.0);
    // The hills span 3 to 25 and the valley takes off up to 10, so the lower limit can apply but
    // 60 is never reached.
    return std::clamp(static_cast<std::int32_t>(std::lround(hills - valley)), 2, 60);
}

std::int32_t LakeDepthValue(std::int32_t cornerX, std::int32_t cornerZ)
{
    const std::int32_t tileX = cornerX - kLakeSquare * 64, tileZ = cornerZ - kLakeSquare * 64;
    if (!InLake(kLakeSquare, kLakeSquare, tileX, tileZ))
        return 0;
    // Distance to the nearest rim: a rim corner gets depth 1, and corners five or more steps in
    // get 6.
    const std::int32_t edge = std::min({tileX - kLakeFirstTile, kLakeLastTile + 1 - tileX, tileZ - kLakeFirstTile,
                                        kLakeLastTile + 1 - tileZ});
    return std::min(1 + edge, 6);
}

std::vector<std::uint8_t> MakeSquareTerrain(std::int32_t squareX, std::int32_t squareZ)
{
    TerrainFileWriter writer;
    writer.AddLevel(0, [&](int row, int column) {
        // Row 0 and column 0 stand for tile -1, in the neighbouring square. Heights and grass
        // shades use world corners, so both squares agree there.
        const std::int32_t tileX = row - 1, tileZ = column - 1;
        const std::int32_t cornerX = squareX * 64 + tileX, cornerZ = squareZ * 64 + tileZ;
        TerrainRecordSpec spec;
        spec.full = true;
        spec.underlay = kGrassUnderlay;
        spec.colour = Hsl(17, 4, 36 + (cornerX * 7 + cornerZ * 3) % 6);
        spec.height = static_cast<std::int16_t>(HillValue(cornerX, cornerZ));
        if (InYard(squareX, squareZ, tileX, tileZ)) {
            spec.underlay = kPavingUnderlay;
            spec.colour = Hsl(8, 1, 80);
        }
        if (InLake(squareX, squareZ, tileX, tileZ)) {
            spec.water = true;
            spec.waterHeight = kLakeSurfaceValue;
            // Under water the height field holds the depth instead of the hill's height.
            spec.height = static_cast<std::int16_t>(LakeDepthValue(cornerX, cornerZ));
            spec.underlay = kSandUnderlay;
            spec.colour = Hsl(8, 3, 70);
            spec.waterOverlay = kWaterOverlay;
        }
        if (squareX == kBuildingSquare && squareZ == kBuildingSquare && InRoom(tileX, tileZ))
            spec.flags = kRoofedFlag;
        if (squareX == 51 && squareZ == 50 && tileZ >= 8 && tileZ <= 11 && tileX >= 4 && tileX < 4 + 3 * 12 &&
            (tileX - 4) % 3 == 0) {
            // Shapes 0 to 11 stand at x 4, 7, up to 37, with z giving the turn: tile (10, 9) has
            // shape 2, stone, rotation 1.
            const std::int32_t shape = (tileX - 4) / 3;
            spec.overlay = shape % 2 == 0 ? kStoneOverlay : kBrickOverlay;
            spec.shape = static_cast<std::uint8_t>(shape);
            spec.rotation = static_cast<std::uint8_t>(tileZ - 8);
        }
        return spec;
    });
    if (squareX == kBuildingSquare && squareZ == kBuildingSquare) {
        // One storey up (0: the level below + 960): wooden floors over the rooms, and the bridge.
        writer.AddLevel(1, [](int row, int column) {
            const std::int32_t tileX = row - 1, tileZ = column - 1;
            TerrainRecordSpec spec;
            const bool bridge = tileX == 30 && tileZ == 30;
            // Other tiles keep an empty record. Sharing InRoom with level 0 keeps these floors
            // exactly over the roofed tiles.
            if (!InRoom(tileX, tileZ) && !bridge)
                return spec;
            spec.full = true;
            spec.underlay = kWoodUnderlay;
            spec.colour = Hsl(5, 5, 30);
            spec.flags = bridge ? kBridgeFlag : 0;
            return spec;
        });
    }
    return writer.bytes;
}

}  // namespace kor::testworld
