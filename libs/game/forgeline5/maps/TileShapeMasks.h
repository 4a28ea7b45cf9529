#pragma once

#include <cstdint>
#include <vector>

namespace kor::game {

// The covered pixels of the 32 partial tile shapes (8 shapes x 4 rotations; masks 4k..4k + 3 are
// the rotations of shape k) at 8, 4, 2 and 1 pixels per tile side: 128 byte vectors, mask m at
// size index i being element m x 4 + i, n x n bytes row after row, 1 for a covered pixel.
using TileShapeMaskTable = std::vector<std::vector<std::uint8_t>>;

inline constexpr std::int32_t kTileShapeMaskCount = 32;
inline constexpr std::int32_t kTileShapeSizeCount = 4;

// Fills table (resized to 128 vectors).
void BuildTileShapeMasks(TileShapeMaskTable& table);

// Whether pixel (row r, column c) of a tile n pixels wide belongs to mask m, evaluated directly.
bool IsInTileShape(std::int32_t mask, std::int32_t n, std::int32_t r, std::int32_t c);

}  // namespace kor::game
