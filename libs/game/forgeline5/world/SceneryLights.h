#pragma once

#include "core/SharedPtr.h"
#include "core/math/Vector.h"
#include "game/forgeline5/entities/Entity.h"
#include "graphics/lighting/PointLight.h"
#include "graphics/view/ShadowLight.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kor::game {

// A value of the process-wide generator in [low, high): one step, then low + ((state >> 15) x
// (high - low)) >> 15.
std::int32_t NextSceneryRandom(std::int32_t low, std::int32_t high);

// Where a scenery object's area sound is played: its entity's sound slots.
class ScenerySoundTarget {
public:
    virtual ~ScenerySoundTarget() = default;
    // Plays a sound (a, b, c as the object's sound settings give them) over the fine range
    // [innerFine, outerFine], starting after delay.
    virtual void PlayAreaSound(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t innerFine,
                               std::int32_t outerFine, std::int32_t record, std::int32_t value, std::int32_t delay) = 0;
};

// Plays a scenery object's area sound after a random delay in [delayLow, delayHigh) over its tiles
// and returns the wait until the next play, random in [nextLow, nextHigh). Both values step the
// shared generator, even when a range is empty.
std::int32_t PlayScenerySound(ScenerySoundTarget& target, std::int32_t a, std::int32_t b, std::int32_t c,
                              std::int32_t firstTile, std::int32_t tileCount, std::int32_t delayLow,
                              std::int32_t delayHigh, std::int32_t nextLow, std::int32_t nextHigh,
                              std::int32_t record, std::int32_t value);

// The world's light map key of a square's own light: (x << 16) | ((z & 255) << 8) | index. An index
// above 255 would give another square's key: refused (false), logged once.
bool MakeSquareLightKey(std::uint32_t& key, std::int32_t squareX, std::int32_t squareZ, std::int32_t index);
// The key of a world-wide light: the complement of its id.
inline std::uint32_t WorldLightKey(std::int32_t id) { return ~static_cast<std::uint32_t>(id); }
// The eight neighbour directions of a square's light set (dx, dz), in the order of its spill lists;
// the opposite of d is (d + 4) & 7.
inline constexpr std::array<std::array<std::int32_t, 2>, 8> kLightDirections = {
    {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}}};

// A light's parameters, shared with its definition once that is loaded.
struct PointLightParameters {
    std::int32_t pendingDefinition = -1;
    std::array<float, 4> colour{};
    std::array<float, 4> values{};
    std::int32_t value = 0;
    bool followsOwner = false;
};

// The light definitions a point light takes its parameters from; null while one is not loaded
// (or the definitions are not running yet).
class PointLightDefinitions {
public:
    virtual ~PointLightDefinitions() = default;
    virtual const PointLightParameters* Find(std::int32_t id) = 0;
};

// A point light of scenery or of a square (kind 11). It follows its owners (a scenery entity or a
// square, held weakly) when its parameters say so, and finishes once neither is alive or the owner
// left its world. The view's shadow selection reads it as a shadow light: a scored light is a shadow
// candidate, one beyond the caster cap has its shadow suppressed. Main thread.
class PointLightEntity : public SceneObject, public graphics::ShadowLight {
public:
    PointLightEntity(graphics::SceneNode* node, PointLightDefinitions* definitions);
    ~PointLightEntity() override;

    // Once per time stamp: the light's own step, then the owner check.
    void Update(std::uint64_t nowMs);
    // Takes the parameters of the pending definition once it is loaded.
    void LoadDefinition();
    void DropOwners();
    void SetOwners(weak_ptr<Entity> first, weak_ptr<Entity> second);

    // The light's own step once per client tick (20 ms): the switch fade (out over 0.35 s while the
    // lit override is 0, in over 1.125 s), colour and brightness fades, shadow fade, flicker (at nowMs)
    // and the waveform. A tick not above the last one changes nothing. dt: the frame time in seconds.
    void UpdateLight(std::uint32_t tick, double dt, std::uint64_t nowMs, bool suppressFlicker = false);
    void UpdateShadowFade(double dt);
    // The scene view's lease; the previous caster goes back to its pool.
    void SetShadowCaster(graphics::PointLightShadowCaster* caster) override;
    graphics::PointLightParams GetParams() const;
    graphics::PointLightVolumetric GetVolumetricParams() const;
    // The record the light animates (null: none, the light stays dark).
    void SetRecord(shared_ptr<graphics::PointLight> record);
    const shared_ptr<graphics::PointLight>& GetRecord() const { return m_record; }
    // Overrides of the record's flags: -1 absent, else 0 or 1.
    enum Override { kOverrideLit, kOverrideCastsShadow, kOverrideExtendsAbove, kOverrideExtendsBelow };
    void SetOverride(Override which, std::int32_t value) { m_overrides[which] = value; }
    bool GetFlag(Override which) const;
    void SetFalloffOverride(float falloff) { m_falloffOverride = falloff; m_hasFalloffOverride = true; }
    void SetVolumetricMultiplier(std::function<float(const PointLightEntity&)> multiplier)
    {
        m_volumetricMultiplier = std::move(multiplier);
    }
    void SetShadowCandidate(bool candidate, bool suppressed)
    {
        m_shadowCandidate = candidate;
        m_shadowSuppressed = suppressed;
    }
    float GetFade() const { return m_fade; }
    float GetWaveIntensity() const { return m_waveIntensity; }
    float GetShadowFade() const { return m_shadowFade; }
    float GetShadowLostTimer() const { return m_shadowLostTimer; }
    graphics::PointLightShadowCaster* GetShadowCaster() const override { return m_shadowCaster; }

    // The shadow light's side.
    math::Vector3 UpdateShadowPosition() override { return GetParams().position; }
    float GetShadowRadius() const override { return m_record ? static_cast<float>(m_record->radius) : 0.0f; }
    float GetShadowIntensity() const override { return m_waveIntensity * m_fade; }
    bool CastsShadows() const override { return GetFlag(kOverrideCastsShadow); }
    bool IsLightEnabled() const override { return GetFlag(kOverrideLit); }
    bool IsVolumetric() const override { return m_volumetricEnabled; }
    float GetScatteringAmount() const override { return GetVolumetricParams().intensity; }
    void GetShaderParameters(std::array<math::Vector4, 6>& out) const override;
    void SetScored(bool scored) override;
    void SetBeyondCap(bool beyondCap) override;
    graphics::PointLightState& GetState() { return m_state; }
    const graphics::LightFlicker& GetFlicker() const { return m_flicker; }

    bool IsFinished() const { return m_finished; }
    void SetFinished(bool finished) { m_finished = finished; }
    PointLightParameters& GetParameters() { return m_parameters; }
    bool HasOwners() const { return !m_firstOwner.Expired() || !m_secondOwner.Expired(); }

protected:
    // Fade and flicker of the light itself.
    virtual void StepLight(std::uint64_t) {}

private:
    void CopyShadowBlock();
    void ReleaseShadowCaster();

    std::uint64_t m_lastUpdate = 0;
    bool m_finished = false;
    shared_ptr<graphics::PointLight> m_record;
    graphics::PointLightState m_state;
    graphics::LightFlicker m_flicker;
    std::uint32_t m_lastTick = 0;
    float m_fade = 1.0f;
    float m_waveIntensity = 0.0f;
    graphics::PointLightShadowBlock m_shadowBlock;
    float m_shadowLostTimer = 0.0f;
    float m_shadowFade = 0.0f;
    float m_shadowTarget = 1.0f;
    bool m_shadowSuppressed = false;
    bool m_shadowCandidate = false;
    graphics::PointLightShadowCaster* m_shadowCaster = nullptr;
    std::array<std::int32_t, 4> m_overrides{-1, -1, -1, -1};
    float m_falloffOverride = 0.0f;
    bool m_hasFalloffOverride = false;
    bool m_volumetricEnabled = true;
    std::function<float(const PointLightEntity&)> m_volumetricMultiplier;
    PointLightParameters m_parameters;
    PointLightDefinitions* m_definitions;
    weak_ptr<Entity> m_firstOwner;
    weak_ptr<Entity> m_secondOwner;
};

}  // namespace kor::game
