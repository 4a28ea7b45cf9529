#pragma once

#include "graphics/lighting/PointLightGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace kor::graphics::testing {

// The forward programs' point-light term on the CPU, for one light of falloff 1 and no wrap standing
// height above an up-facing surface point (x, z) of the square whose corner is (originX, originZ):
// (1 - d / reach) x the cosine to the light inside the light's footprint (tiles first..last on both
// axes), 0 outside it. False, with nothing set, for points within margin of a tile edge, where a
// picture may take either tile's lights.
inline bool PointLightTermOnSurface(float x, float z, float originX, float originZ, float lightX, float lightZ,
                                    float height, float reach, int firstTile, int lastTile, float margin,
                                    float& amount)
{
    const float fx = std::fmod(x - originX, 512.0f);
    const float fz = std::fmod(z - originZ, 512.0f);
    if (std::min(fx, 512.0f - fx) < margin || std::min(fz, 512.0f - fz) < margin)
        return false;
    const int tx = static_cast<int>((x - originX) / 512.0f);
    const int tz = static_cast<int>((z - originZ) / 512.0f);
    const bool inside = tx >= firstTile && tx <= lastTile && tz >= firstTile && tz <= lastTile;
    const float dx = x - lightX;
    const float dz = z - lightZ;
    const float d = std::sqrt(dx * dx + dz * dz + height * height);
    amount = inside ? std::max(1.0f - d / reach, 0.0f) * (height / d) : 0.0f;
    return true;
}

// Square (50, 50), whose grid the pixel tests build: its corner and its middle in world units, and
// the tiles of the middle light's 5 x 5 footprint.
inline constexpr float kReferenceSquareOrigin = 50.0f * 32768.0f;
inline constexpr float kReferenceSquareMiddle = kReferenceSquareOrigin + 16384.0f;
inline constexpr int kReferenceFirstTile = 30;
inline constexpr int kReferenceLastTile = 34;

// Rebuilds grid (its texture made first) as square (50, 50)'s with one light of falloff 1 at
// lightY over the square's middle, of the given reach and colour, footprint 5 x 5 tiles. False when
// the grid has no texture or the rebuild uploads nothing.
inline bool RebuildWithOneMiddleLight(PointLightGrid& grid, float lightY, float reach, const float (&colour)[3])
{
    grid.CreateTexture(nullptr, 50, 50);
    if (!grid.texture)
        return false;
    static const std::vector<std::uint32_t> rows(5, 5);
    PointLightGridInput light;
    light.footprint = rows;
    light.x = 16384.0f;
    light.z = 16384.0f;
    light.position[0] = kReferenceSquareMiddle;
    light.position[1] = lightY;
    light.position[2] = kReferenceSquareMiddle;
    light.radius = reach;
    for (int c = 0; c < 3; ++c)
        light.colour[c] = colour[c];
    light.colour[3] = 1.0f;
    light.falloff = 1.0f;
    return grid.Rebuild(50, 50, std::span<const PointLightGridInput>(&light, 1), 1);
}

}  // namespace kor::graphics::testing
