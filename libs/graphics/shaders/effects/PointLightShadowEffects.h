#pragma once

#include "core/math/Vector.h"
#include "graphics/shaders/effects/Effect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kor::graphics {

class PointLightShadowCasterPool;

// The point-light shadow settings: how many lights get a caster at most, the atlas levels (each
// half the tile side of the one before), the tile side of level 0 in pixels and the atlas's depth
// bits (16, 24 or 32); then what the shadow selection reads: how far a light may be, where the
// volumetric lights fade out, the smallest radius that casts and the bias added to a light's screen
// size before it picks an atlas level.
struct PointLightShadowSettings {
    std::uint32_t casterCount = 4;
    std::uint32_t levelCount = 3;
    std::uint32_t tileSize = 512;
    std::uint32_t depthBits = 16;
    float maximumDistance = 12000.0f;
    float volumetricFadeStart = 6000.0f;
    float volumetricFadeEnd = 8000.0f;
    float minimumRadius = 256.0f;
    float levelBias = 0.0f;
};

// POINT_LIGHT_SHADOWS: the shadow settings and the pool the lights lease their casters from (held,
// not owned; null: no light casts). Main thread.
class PointLightShadowsEffect : public Effect {
public:
    PointLightShadowSettings m_settings;

    void SetCasterPool(PointLightShadowCasterPool* pool) { m_pool = pool; }
    PointLightShadowCasterPool* GetCasterPool() const { return m_pool; }

private:
    PointLightShadowCasterPool* m_pool = nullptr;
};

// One point light the volumetric scattering draws: its six rows of shader parameters and the factor
// its intensity is faded by.
struct VolumetricPointLight {
    std::array<math::Vector4, 6> parameters{};
    float factor = 0.0f;
};

// VOLUMETRIC_SCATTERING's point lights, at most kCapacity, emptied and refilled by the scene view each
// frame. Main thread.
class VolumetricScatteringEffect : public Effect {
public:
    static constexpr std::size_t kCapacity = 4;

    void ClearLights() { m_count = 0; }
    bool IsFull() const { return m_count >= kCapacity; }
    // False (nothing kept) once the list is full.
    bool AddLight(const VolumetricPointLight& light)
    {
        if (IsFull())
            return false;
        m_lights[m_count++] = light;
        return true;
    }
    std::span<const VolumetricPointLight> GetLights() const { return {m_lights.data(), m_count}; }

private:
    std::array<VolumetricPointLight, kCapacity> m_lights{};
    std::size_t m_count = 0;
};

}  // namespace kor::graphics
