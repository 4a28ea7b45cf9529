/*
 * Stands in for a shadow-casting light in tests: its answers come straight from public fields, so
 * a test can change position, radius or switches between calls. It holds one caster at a time, and
 * replacing the caster or destroying the light hands the old one back to its pool.
 */
#pragma once

#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "graphics/view/ShadowLight.h"

namespace kor::graphics::testing {

// A light with settable fields that holds its caster like a real one.
class FakeShadowLight final : public ShadowLight {
public:
    FakeShadowLight(math::Vector3 position, float radius, float intensity = 1.0f)
        : m_position(position), m_radius(radius), m_intensity(intensity)
    {
    }
    // The pool must still be alive here, because a held caster is released through it.
    ~FakeShadowLight() override { SetShadowCaster(nullptr); }

    math::Vector3 UpdateShadowPosition() override { return m_position; }
    float GetShadowRadius() const override { return m_radius; }
    float GetShadowIntensity() const override { return m_intensity; }
    bool CastsShadows() const override { return m_casts; }
    bool IsLightEnabled() const override { return m_enabled; }
    bool IsVolumetric() const override { return m_volumetric; }
    float GetScatteringAmount() const override { return m_scattering; }
    void GetShaderParameters(std::array<math::Vector4, 6>& out) const override
    {
        out = {};
        out[0] = {m_position.x, m_position.y, m_position.z, m_radius};
    }
    PointLightShadowCaster* GetShadowCaster() const override { return m_caster; }
    void SetShadowCaster(PointLightShadowCaster* caster) override
    {
        // Comes before the overwrite, since m_caster is the light's link to the old caster. One
        // with a null pool is just forgotten.
        if (m_caster != nullptr && m_caster->pool != nullptr)
            m_caster->pool->Release(m_caster);
        m_caster = caster;
    }

    math::Vector3 m_position;
    float m_radius;
    float m_intensity;
    bool m_casts = true;
    bool m_enabled = true;
    bool m_volumetric = true;
    float m_scattering = 1.0f;
    PointLightShadowCaster* m_caster = nullptr;
};

}  // namespace kor::graphics::testing
