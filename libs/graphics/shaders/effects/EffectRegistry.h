#pragma once

#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/effects/Effect.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kor::graphics {

// Makes the effect of a feature slot; null leaves the slot to a placeholder. The renderer's
// factory makes the real effects; tests pass recording ones.
using EffectFactory = std::function<std::unique_ptr<Effect>(std::uint32_t feature)>;

// One effect per feature bit: switches features on and off, lets the enabled effects of a draw's
// mask set their constants, binds every effect's block into new programs and drives the effects'
// per-frame work. Main thread only.
struct EffectHost;

class EffectRegistry {
public:
    // The 60 features switched on at start-up, in order (17 is switched off again afterwards).
    static const std::array<std::uint8_t, 60> kStartupFeatures;

    // Fills the 96 slots in ascending order; a feature whose factory result is not null is
    // available. uniformBuffers: whether programs take blocks (else no block is ever bound).
    EffectRegistry(const EffectFactory& factory, bool uniformBuffers);
    // The same with the device's uniform-buffer capability.
    explicit EffectRegistry(const EffectFactory& factory);
    // Deletes the slots in ascending order.
    ~EffectRegistry();
    EffectRegistry(const EffectRegistry&) = delete;
    EffectRegistry& operator=(const EffectRegistry&) = delete;

    // On: an initialised feature is enabled at once; any other is asked CanEnable, then
    // Initialise, and enabled only when both agree (a refusal changes nothing and is asked again
    // next time). Off: clears the enabled bit. Features of 96 or more change nothing.
    void SetFeature(std::uint32_t feature, bool on);
    // Hands level to an initialised effect whose stored level differs; a refusal switches the
    // feature off and returns false. True in every other case.
    bool SetQuality(std::uint32_t feature, std::int32_t level);
    // The effect's own answer; no mask changes. False for 96 or more.
    bool CanEnable(std::uint32_t feature);
    // The start-up sequence, then feature 17 off again.
    void InitialiseAll();

    // Reduces mask to the active features (written back) and lets each set one's effect apply
    // itself, ascending. Once per draw.
    void ApplyEffects(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program,
                      FeatureMask& mask);
    // Every feature of mask (not reduced) binds its block into the program, then its second hook
    // runs; nothing without uniform buffers. Once per program.
    void BindEffectBlocks(ShaderProgram& program, const FeatureMask& mask);
    // Puts a do-nothing effect in the slot and deletes the old one; the slot has no effect of its
    // own from then on (never active). Features of 96 or more change nothing.
    void SetPlaceholder(std::uint32_t feature);
    // Puts a new global environment-mapping effect made with host (which must outlive the
    // registry) in slot 33 and deletes the old one. The new effect has not been initialised: the
    // feature is off until it is switched on again, which initialises it.
    void CreateEnvironmentMapping(const EffectHost& host);

    // The per-frame calls over the initialised features, ascending.
    void UpdateAll();
    void AgeAll();

    const FeatureMask& GetEnabled() const { return m_enabled; }
    const FeatureMask& GetAvailable() const { return m_available; }
    const FeatureMask& GetActive() const { return m_active; }
    const FeatureMask& GetInitialised() const { return m_initialised; }
    bool IsEnabled(std::uint32_t feature) const { return m_enabled.Test(feature); }
    // The effect of a slot (never null below 96), or null.
    Effect* GetEffect(std::uint32_t feature) const
    {
        return feature < kFeatureCount ? m_effects[feature].get() : nullptr;
    }
    bool HasUniformBuffers() const { return m_uniformBuffers; }

private:
    void RecomputeActive() { m_active = m_enabled & m_available; }

    FeatureMask m_enabled;
    FeatureMask m_available;
    FeatureMask m_active;
    FeatureMask m_initialised;
    std::array<std::unique_ptr<Effect>, kFeatureCount> m_effects;
    bool m_uniformBuffers;
};

// Temporary feature switches for one render: records each feature's enabled state, switches it,
// and puts every recorded state back on Restore (or destruction), ascending.
class FeatureOverrides {
public:
    FeatureOverrides(EffectRegistry& registry, const std::map<std::uint32_t, bool>& requested);
    ~FeatureOverrides() { Restore(); }
    FeatureOverrides(const FeatureOverrides&) = delete;
    FeatureOverrides& operator=(const FeatureOverrides&) = delete;

    void Restore();

private:
    EffectRegistry& m_registry;
    std::map<std::uint32_t, bool> m_recorded;
};

}  // namespace kor::graphics
