#pragma once

#include "core/math/Matrix.h"

#include <climits>
#include <cstdint>
#include <span>

namespace kor::graphics {

// Ground heights a placed model is bent to: columns x rows at 512-unit spacing, column-major,
// starting one tile before the object's footprint; no columns: an empty grid.
struct GroundGrid {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::span<const std::int32_t> heights;

    bool IsEmpty() const
    {
        return columns <= 0 || rows <= 0 ||
               heights.size() < static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    }
    std::int32_t At(std::int32_t column, std::int32_t row) const
    {
        return heights[static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(row)];
    }
};

// What ConformHeight needs of the placed object: its footprint in fine units, quarter turns, base
// height, and the model's bounds top and height (as integers).
struct GroundConformBlock {
    std::int32_t sizeX = 0;
    std::int32_t sizeZ = 0;
    std::uint8_t rotation = 0;
    std::int32_t baseHeight = 0;
    std::int32_t maxY = 0;
    std::int32_t height = 0;
};

inline constexpr std::int32_t kNoGroundHeight = INT_MIN;

// (x, z) turned by quarter turns about the vertical axis: 1 gives (z, -x).
void TurnQuarterTurnsXZ(std::int32_t& x, std::int32_t& z, std::uint8_t turns);

// The ground height under offset (dx, dz) of the footprint, bilinear between the grid's corners,
// less base; kNoGroundHeight for an empty grid. Positions outside clamp to the edge cells; a grid
// of one column or row repeats its last one.
std::int32_t SampleGroundHeight(std::int32_t dx, std::int32_t dz, std::int32_t sizeX, std::int32_t sizeZ,
                                std::uint8_t rotation, const GroundGrid& grid, std::int32_t baseHeight);

// The new height of point (x, y, z) under a conform mode: 1 follows the ground, 2 fades the ground
// pull out up to the height fraction threshold / 65535, 4 hangs from the upper grid, 5 stretches
// between the ground and the upper grid lowered by threshold; any other mode keeps y.
std::int32_t ConformHeight(std::int32_t mode, std::int32_t threshold, const GroundConformBlock& block,
                           const GroundGrid& ground, const GroundGrid& upper, std::int32_t x, std::int32_t y,
                           std::int32_t z);

// The tilt of an object standing on the ground: pitched about x and rolled about z towards the
// corner heights (each angle limited when its limit is not 0), lifted by the mean corner height.
bool BuildGroundTiltMatrix(math::Matrix4& out, std::int32_t sizeX, std::int32_t sizeZ, float pitchLimit,
                           float rollLimit, std::uint8_t rotation, const GroundGrid& grid, std::int32_t baseHeight);

// Lightness scaled by n / 128 and capped at 127; bits 7 to 15 kept.
inline std::uint16_t ScaleColourLightness(std::uint16_t colour, std::uint16_t n)
{
    std::uint32_t lightness = (static_cast<std::uint32_t>(colour & 0x7F) * n) >> 7;
    if (lightness > 127)
        lightness = 127;
    return static_cast<std::uint16_t>((colour & 0xFF80) | lightness);
}

}  // namespace kor::graphics
