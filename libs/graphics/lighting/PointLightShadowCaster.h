#pragma once

#include "core/math/Vector.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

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

// Where one cube face of a caster lies in the shadow atlas: its tile (x, y; -1 while it has none) and
// the tile's side in pixels.
struct PointLightShadowFaceTile {
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::int32_t size = 0;
};

// A leased point-light shadow caster: its index in the shadow atlas, its atlas level (-1 before the
// first choice; 0 the largest tiles), the block its light gave it, its six face tiles and the two
// cached hashes of each of its six face passes (all ones forces a face to render again).
struct PointLightShadowCaster {
    PointLightShadowCasterPool* pool = nullptr;
    std::int32_t index = 0;
    std::int32_t level = -1;
    std::int32_t levelCount = 1;
    PointLightShadowBlock block;
    std::array<PointLightShadowFaceTile, 6> faceTiles{};
    std::array<std::array<std::uint32_t, 2>, 6> faceHashes{};

    // A new level: the faces lose their tiles until the atlas places them again.
    void SetLevel(std::int32_t newLevel)
    {
        level = newLevel;
        for (PointLightShadowFaceTile& tile : faceTiles)
            tile.x = tile.y = -1;
    }

    void ForceRedraw()
    {
        for (auto& face : faceHashes)
            face = {0xFFFFFFFFu, 0xFFFFFFFFu};
    }
};

// The casters lights lease, at most cap at once; one mutex for lease and release. The atlas and its
// face passes draw from the same casters.
class PointLightShadowCasterPool {
public:
    explicit PointLightShadowCasterPool(std::int32_t cap = 8, std::int32_t levelCount = 1) { SetCap(cap, levelCount); }

    // Every caster comes back, unplaced, with levelCount atlas levels (at least one).
    void SetCap(std::int32_t cap, std::int32_t levelCount = 1)
    {
        std::lock_guard lock(m_mutex);
        m_casters.assign(static_cast<std::size_t>(cap < 0 ? 0 : cap), PointLightShadowCaster{});
        m_leased.assign(m_casters.size(), 0);
        for (std::size_t i = 0; i < m_casters.size(); ++i) {
            m_casters[i].pool = this;
            m_casters[i].index = static_cast<std::int32_t>(i);
            m_casters[i].levelCount = levelCount < 1 ? 1 : levelCount;
        }
    }
    // A free caster, or null once cap are leased.
    PointLightShadowCaster* Lease()
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_casters.size(); ++i)
            if (!m_leased[i]) {
                m_leased[i] = 1;
                m_casters[i].SetLevel(-1);
                m_casters[i].ForceRedraw();
                return &m_casters[i];
            }
        return nullptr;
    }
    void Release(PointLightShadowCaster* caster)
    {
        std::lock_guard lock(m_mutex);
        if (caster && caster->pool == this)
            m_leased[static_cast<std::size_t>(caster->index)] = 0;
    }
    std::int32_t GetCap() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::int32_t>(m_casters.size());
    }
    std::int32_t GetLeasedCount() const
    {
        std::lock_guard lock(m_mutex);
        std::int32_t n = 0;
        for (const std::uint8_t l : m_leased)
            n += l;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<PointLightShadowCaster> m_casters;
    std::vector<std::uint8_t> m_leased;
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
