#pragma once

#include <algorithm>
#include <cmath>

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

}  // namespace kor::graphics::testing
