/*
 * Owns one effect per feature slot and decides which of them take part in a draw. Four masks carry
 * the state: available (a real effect exists), initialised (its first switch-on succeeded),
 * enabled (switched on) and active (enabled and available). SetFeature moves a feature through
 * these states, ApplyEffects works from the active mask, and the per-frame calls follow the
 * initialised one. Code that changes the enabled or available mask after construction must call
 * RecomputeActive, or draws use a stale set.
 */
#include "graphics/shaders/effects/EffectRegistry.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/GlobalEnvMapping.h"

#include "hal/render/DeviceCaps.h"
#include "hal/render/device/DeviceLookup.h"

#include <bit>

namespace kor::graphics {

const std::array<std::uint8_t, 60> EffectRegistry::kStartupFeatures = {
    0,  1,  3,  4,  6,  41, 8,  46, 9,  2,  10, 13, 17, 16, 18, 31, 32, 33, 34, 35,
    38, 42, 5,  29, 30, 7,  37, 43, 45, 48, 49, 52, 53, 54, 55, 56, 58, 57, 59, 60,
    62, 63, 64, 65, 66, 72, 73, 74, 77, 78, 79, 80, 84, 36, 26, 28, 91, 85, 86, 81};

EffectRegistry::EffectRegistry(const EffectFactory& factory, bool uniformBuffers) : m_uniformBuffers(uniformBuffers)
{
    for (std::uint32_t n = 0; n < kFeatureCount; ++n) {
        std::unique_ptr<Effect> effect = factory ? factory(n) : nullptr;
        // A missing effect becomes a placeholder, so each slot can be called without a null test.
        // Its available bit stays clear, which keeps it out of the active mask even when enabled.
        if (effect)
            m_available.Set(n);
        else
            effect = std::make_unique<PlaceholderEffect>();
        m_effects[n] = std::move(effect);
    }
}

EffectRegistry::EffectRegistry(const EffectFactory& factory)
    : EffectRegistry(factory, render::Caps() && render::Caps()->m_GLUniformBufferObject)
{
}

EffectRegistry::~EffectRegistry()
{
    // The array would destroy its elements in descending order by itself, so the ascending order
    // has to be spelled out.
    for (std::unique_ptr<Effect>& effect : m_effects)
        effect.reset();
}

void EffectRegistry::SetPlaceholder(std::uint32_t feature)
{
    if (feature >= kFeatureCount)
        return;
    m_effects[feature] = std::make_unique<PlaceholderEffect>();
    m_available.Clear(feature);
    RecomputeActive();
}

void EffectRegistry::CreateEnvironmentMapping(const EffectHost& host)
{
    const auto feature = static_cast<std::uint32_t>(Feature::GLOBAL_ENVIRONMENTMAPPING);
    m_effects[feature] = std::make_unique<GlobalEnvMappingEffect>(host);
    m_available.Set(feature);
    // The old effect's state does not carry over to the new one.
    m_initialised.Clear(feature);
    // With the initialised bit left set, SetFeature would enable the new effect without ever
    // calling its Initialise.
    m_enabled.Clear(feature);
    RecomputeActive();
}

void EffectRegistry::SetFeature(std::uint32_t feature, bool on)
{
    if (feature >= kFeatureCount)
        return;
    // Switching off keeps the initialised bit, so the effect still gets its per-frame calls and
    // comes back later without a second Initialise.
    if (!on) {
        m_enabled.Clear(feature);
    } else if (m_initialised.Test(feature)) {
        m_enabled.Set(feature);
    } else {
        Effect& effect = *m_effects[feature];
        if (effect.CanEnable() && effect.Initialise()) {
            m_enabled.Set(feature);
            m_initialised.Set(feature);
        }
    }
    RecomputeActive();
}

bool EffectRegistry::SetQuality(std::uint32_t feature, std::int32_t level)
{
    // The level is not stored for an uninitialised effect, so it must be handed over again once
    // the feature has been initialised.
    if (feature >= kFeatureCount || !m_initialised.Test(feature))
        return true;
    Effect& effect = *m_effects[feature];
    if (effect.GetQualityLevel() == level)
        return true;
    // Stored before the effect is asked, so GetQualityLevel already gives the new level inside
    // OnQualityChanged.
    effect.SetQualityLevel(level);
    if (effect.OnQualityChanged(level))
        return true;
    m_enabled.Clear(feature);
    RecomputeActive();
    return false;
}

bool EffectRegistry::CanEnable(std::uint32_t feature)
{
    return feature < kFeatureCount && m_effects[feature]->CanEnable();
}

void EffectRegistry::InitialiseAll()
{
    for (std::uint8_t feature : kStartupFeatures)
        SetFeature(feature, true);
    // Feature 17 is in the list, so it has had its chance to initialise and a later switch-on can
    // take effect at once.
    SetFeature(17, false);
}

void EffectRegistry::ApplyEffects(render::DrawState& drawState, render::RenderContext& context,
                                  ShaderProgram& program, FeatureMask& mask)
{
    // Besides dropping inactive features, this keeps every index below 96, as active bits are set
    // only for valid slots.
    mask = mask & m_active;
    for (std::uint32_t w = 0; w < 2; ++w) {
        std::uint64_t bits = mask.words[w];
        while (bits != 0) {
            // Bit 6 of the second word is feature 64 + 6 = 70. The loop condition rules out zero,
            // for which the count would be 64.
            const std::uint32_t n = w * 64 + static_cast<std::uint32_t>(std::countr_zero(bits));
            // Clears the lowest set bit: 1010 becomes 1000, so the next pass finds the next higher
            // feature.
            bits &= bits - 1;
            m_effects[n]->ApplyToProgram(drawState, context, program);
        }
    }
}

void EffectRegistry::BindEffectBlocks(ShaderProgram& program, const FeatureMask& mask)
{
    if (!m_uniformBuffers)
        return;
    // The mask is not reduced to active features because this runs once per program: a feature
    // switched on later must find its block already bound.
    mask.ForEachSetBit([&](std::uint32_t n) {
        m_effects[n]->BindUniformBlock(program);
        m_effects[n]->BindProgramHook(program);
    });
}

void EffectRegistry::UpdateAll()
{
    // Tests initialised, not enabled, so a switched-off effect keeps its state up to date.
    m_initialised.ForEachSetBit([&](std::uint32_t n) { m_effects[n]->Update(); });
}

void EffectRegistry::AgeAll()
{
    m_initialised.ForEachSetBit([&](std::uint32_t n) { m_effects[n]->Age(); });
}

FeatureOverrides::FeatureOverrides(EffectRegistry& registry, const std::map<std::uint32_t, bool>& requested)
    : m_registry(registry)
{
    for (const auto& [feature, wanted] : requested) {
        if (feature >= kFeatureCount)
            continue;
        // The state must be read before the switch below changes it.
        m_recorded[feature] = registry.IsEnabled(feature);
        registry.SetFeature(feature, wanted);
    }
}

void FeatureOverrides::Restore()
{
    for (const auto& [feature, state] : m_recorded)
        m_registry.SetFeature(feature, state);
    // Emptying the record makes a second Restore, such as the destructor's after an explicit call,
    // do nothing.
    m_recorded.clear();
}

}  // namespace kor::graphics
