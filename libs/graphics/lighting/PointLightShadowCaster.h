#pragma once

#include "core/math/Vector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::render {
class AtlasAllocator;
}

namespace kor::graphics {

class PointLightShadowCasterPool;

// What a light hands its leased shadow caster each tick (32 bytes).
struct PointLightShadowBlock {
    std::uint8_t visible = 1;
    std::uint32_t depthFit = 1;
    float shadowValue = 0.35f;
    float strength = 1.0f;
    std::array<std::uint8_t, 16> candidate{};
};

// The place of one cube face in the atlas grid: cell column, row and the layout's third value.
struct PointLightFaceCell {
    std::uint16_t column = 0xFFFF;
    std::uint16_t row = 0xFFFF;
    std::uint16_t size = 0;
};

// A caster's six faces at one atlas level: their cells, the texel size of the first face's tile
// with its share of the atlas (size / atlas twice, 1 / atlas twice), and per face its viewport in
// pixels and its texture rectangle (u0, v0, u1, v1).
struct PointLightFaceTiles {
    std::array<PointLightFaceCell, 6> faceCells{};
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    std::array<float, 4> tileScale{};
    std::array<std::array<std::int32_t, 4>, 6> faceViewports{};
    std::array<std::array<float, 4>, 6> faceRects{};

    // From the allocator's records covering each face's cell.
    static PointLightFaceTiles Build(const render::AtlasAllocator& atlas, const std::array<PointLightFaceCell, 6>& cells);
};

// A leased point-light shadow caster: its pool, its tiles at every atlas level, the level in use
// (-1 until the view's selection gives one; it then draws into that level's tiles), its index in the
// pool and in the shaders' per-caster constants, the block its light gave it and the two cached
// content stamps of each of its six face passes (kFaceStampRedraw forces a face to render again).
struct PointLightShadowCaster {
    static constexpr std::uint64_t kFaceStampRedraw = 0xFFFFFFFFu;

    PointLightShadowCasterPool* pool = nullptr;
    std::vector<PointLightFaceTiles> faceTiles;
    std::int32_t level = -1;
    std::int32_t index = 0;
    std::int32_t levelCount = 1;
    PointLightShadowBlock block;
    // Per face: the caster hash and the receiver hash of its last drawing.
    std::array<std::array<std::uint64_t, 2>, 6> faceHashes{};

    void ForceRedraw()
    {
        for (auto& face : faceHashes)
            face = {kFaceStampRedraw, kFaceStampRedraw};
    }
    // A new level: every face draws again, into its tile of that level.
    void SetLevel(std::int32_t newLevel)
    {
        level = newLevel;
        ForceRedraw();
    }
    // The tiles of the level in use; null before a level is given or past the tiles held.
    const PointLightFaceTiles* GetLevelTiles() const
    {
        return level >= 0 && static_cast<std::size_t>(level) < faceTiles.size()
                   ? &faceTiles[static_cast<std::size_t>(level)]
                   : nullptr;
    }
};

// The volumetric block of a light (32 bytes), handed unchanged to the scattering code.
struct PointLightVolumetric {
    float attenuationBias = 0.0f;
    std::array<float, 3> offset{};
    float intensity = 0.75f;
    float ceiling = 0.5f;
    float tintBlend = 0.5f;
    std::uint8_t confineToRadius = 0;
};

// A light's parameters as the grid and the volumetric pass read them.
struct PointLightParams {
    math::Vector3 position;
    float radius = 0.0f;
    std::array<float, 4> colour{};
    float falloff = 3.5f;
    float wrap = 0.0f;
    float intensity = 0.0f;
    std::uint8_t shadowed = 0;
    PointLightShadowCaster* shadowCaster = nullptr;
    PointLightVolumetric volumetric;
    std::uint8_t volumetricVisible = 0;
};

}  // namespace kor::graphics
