#pragma once

#include <cstdint>
#include <vector>

// The ground of the test world's region: rolling hills with a valley running north-south through
// squares x = 51, a lake in square (51, 51), a two-room building one level up in square (50, 50)
// over roofed ground with a bridge tile beside it, and a row of every tile shape at each turn in
// square (51, 50), and a paved yard in square (51, 51) beyond the lake. Heights are a function of
// the world corner, so neighbouring squares' borders match. Floors are colour-only but for the
// yard's paving, which names the renderer's paving material (MaterialWorld.h).
namespace kor::testworld {

inline constexpr std::int32_t kGrassUnderlay = 0;
inline constexpr std::int32_t kSandUnderlay = 1;
inline constexpr std::int32_t kWoodUnderlay = 2;
inline constexpr std::int32_t kPavingUnderlay = 3;
// The paving's texture id: the renderer's material of that id (kPavingMaterial of MaterialWorld.h).
inline constexpr std::int32_t kPavingFloorMaterial = 6;
inline constexpr std::int32_t kStoneOverlay = 0;
inline constexpr std::int32_t kBrickOverlay = 1;  // does not blend with its neighbours
inline constexpr std::int32_t kWaterOverlay = 2;
// The lake: tiles 20 to 39 of square (51, 51) in both directions, its surface at stored value 20.
inline constexpr std::int32_t kLakeSquare = 51;
inline constexpr std::int32_t kLakeFirstTile = 20;
inline constexpr std::int32_t kLakeLastTile = 39;
inline constexpr std::int32_t kLakeSurfaceValue = 20;
// The building in square (50, 50): tiles x 10 to 19 and z 10 to 13 (first room) and 16 to 19
// (second room); the bridge tile at (30, 30).
inline constexpr std::int32_t kBuildingSquare = 50;
// The yard: tiles 44 to 51 of square (51, 51) in both directions, paved.
inline constexpr std::int32_t kYardSquare = 51;
inline constexpr std::int32_t kYardFirstTile = 44;
inline constexpr std::int32_t kYardLastTile = 51;

// Floor definitions as config records: underlays (type 1) and overlays (type 4), by id.
std::vector<std::vector<std::uint8_t>> MakeFloorUnderlays();
std::vector<std::vector<std::uint8_t>> MakeFloorOverlays();
// The stored level-0 height value of the hills at a world corner (tile x, tile z of the world).
std::int32_t HillValue(std::int32_t cornerX, std::int32_t cornerZ);
// The lake's water depth value at a world corner of the lake; 0 outside it.
std::int32_t LakeDepthValue(std::int32_t cornerX, std::int32_t cornerZ);
// The terrain file of a stored square (archive 5, group z * 128 + x, file 5).
std::vector<std::uint8_t> MakeSquareTerrain(std::int32_t squareX, std::int32_t squareZ);

}  // namespace kor::testworld
