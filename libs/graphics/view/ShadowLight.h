#pragma once

#include "core/SharedPtr.h"
#include "core/math/Vector.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::graphics {

struct PointLightShadowCaster;

// A point light as the view's shadow selection reads and marks it: where it is now, its reach and
// brightness, its flags, its volumetric parameters and the caster it holds. The selection writes the
// marks below each frame. Main thread.
class ShadowLight {
public:
    virtual ~ShadowLight() = default;

    // The light's world position as of now (its node's position plus its offset).
    virtual math::Vector3 UpdateShadowPosition() = 0;
    // The definition's radius in fine units.
    virtual float GetShadowRadius() const = 0;
    // The current intensity times the brightness.
    virtual float GetShadowIntensity() const = 0;
    // The casts-shadows override when set, else the definition's flag.
    virtual bool CastsShadows() const = 0;
    virtual bool IsLightEnabled() const = 0;
    virtual bool IsVolumetric() const = 0;
    // The first component of the second scattering vector (0: no scattering).
    virtual float GetScatteringAmount() const = 0;
    // The six 4-float rows the volumetric scattering reads.
    virtual void GetShaderParameters(std::array<math::Vector4, 6>& out) const = 0;
    virtual PointLightShadowCaster* GetShadowCaster() const = 0;
    // Takes a leased caster (null gives the held one back).
    virtual void SetShadowCaster(PointLightShadowCaster* caster) = 0;

    // Scored as a candidate this frame; ranked at or after the caster cap.
    virtual void SetScored(bool scored) { m_scored = scored ? 1 : 0; }
    virtual void SetBeyondCap(bool beyondCap) { m_beyondCap = beyondCap ? 1 : 0; }
    bool IsScored() const { return m_scored != 0; }
    bool IsBeyondCap() const { return m_beyondCap != 0; }

    // What the last selection worked out: the position it read, the sort key and the distance.
    math::Vector3 m_shadowPosition;
    std::uint64_t m_shadowKey = 0;
    float m_shadowDistance = 0.0f;

private:
    std::uint8_t m_scored = 0;
    std::uint8_t m_beyondCap = 0;
};

// One light that casts shadows this frame, for the shadow caster list.
struct FrameShadowLight {
    PointLightShadowCaster* caster = nullptr;
    math::Vector3 position;
    float radius = 0.0f;
    std::uint64_t key = 0;
    float distance = 0.0f;
};

// A volumetric light of the view: the light (held weakly), its fade time in seconds, its intensity
// factor (0..1) and its state.
struct VolumetricLightEntry {
    enum State : std::uint8_t { kFadingIn = 0, kSteady = 1, kRemove = 2 };

    weak_ptr<ShadowLight> light;
    float fade = 0.0f;
    float factor = 0.0f;
    std::uint8_t state = kFadingIn;
};

}  // namespace kor::graphics
