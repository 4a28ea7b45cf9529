/*
 * Translates option values into renderer features, levels and render targets, one function per
 * option. Most work only on the renderer reached through the block, but texturing, ground
 * blending, window mode and particle density also act on other options, the display or
 * process-wide state. Some options come in pairs: the antialiasing mode and the shadow switch
 * finish by notifying their quality option, which then applies its current value on top. Texturing
 * and ground blending set each other to keep their values compatible. The new value is already
 * stored when a reaction runs, so a paired reaction can read it from the block.
 */
#include "sk2client/prefs/src/GraphicsOptionEffects.h"

#include "sk2client/prefs/GraphicsOptions.h"
#include "graphics/forgeline7/particles/ParticleEnvironment.h"
#include "graphics/models/ModelMaterials.h"

#include <algorithm>
#include <array>

// Sections: filtering and antialiasing; post-processing; lighting and shadows; texturing and
// water; window and scales; the rest.
namespace kor::option_effects {
namespace {

using F = EffectFeature;

// The level written to the water features that value 0 of the reflections option turns off.
constexpr std::int32_t kNoLevel = -1;

// One feature with its state for each lighting quality. ApplyLightingQuality uses the value as the
// index into on, so a further quality value needs a wider array, a new column in each row and a
// higher range check.
struct LightingRow {
    EffectFeature feature;
    std::array<bool, 4> on;  // for the values 0..3
};

// Applied one row after the other; value 0 applies its two enables first.
constexpr LightingRow kLightingRows[] = {
    {F::FogDistance, {true, true, true, true}},
    {F::SpecularLighting, {false, true, true, true}},
    {F::LightScattering, {false, true, true, true}},
    {F::SkyboxLightScattering, {false, true, true, true}},
    {F::PointLighting, {true, true, true, true}},
    {F::NormalMap, {false, true, true, true}},
    {F::PointLightingSpecular, {false, false, false, true}},
    {F::Transblurency, {false, false, true, true}},
};

// bloomParameter1..5 for the values 1..3.
constexpr std::array<std::array<std::int32_t, 5>, 3> kBloomParameters = {{
    {3, 1, 0, 0, 2},
    {4, 2, 1, 0, 3},
    {5, 3, 2, -1, 3},
}};

// The shadow quality features for the values 0..4.
constexpr EffectFeature kShadowQualityFeatures[] = {
    F::ShadowsQualityLow, F::ShadowsQualityMed, F::ShadowsQualityHigh, F::ShadowsQualityUltra,
    F::ShadowsQualityUltraPlus,
};

// Indexed by the option value, each step doubling the level: value 0 gives 1, value 3 gives 8. The
// range check in ApplyAnisotropicFiltering repeats the length of this table.
constexpr float kAnisotropyLevels[] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f};


}  // namespace

// ---- filtering and antialiasing

void ApplyAnisotropicFiltering(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    // A value outside 0..4 falls back to level 1. The level must be set before the atlases are
    // rebuilt, or they would pick up the old one.
    const float level = value >= 0 && value < 5 ? kAnisotropyLevels[value] : 1.0f;
    renderer->SetAnisotropy(level);
    // Textures pick up the new samplers only when their atlases rebuild them.
    renderer->ReleaseTextureAtlases();
    renderer->RebuildTextureAtlases();
}

// Mode 0 is plain, 1 uses FXAA, 2 uses multisampling and 3 uses both. The old targets are released
// first; modes 0 and 1 create single-sample ones here, while 2 and 3 leave that to the quality
// reaction.
void ApplyAntialiasingMode(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    renderer->ReleaseRenderTargets();
    OptionPostProcess& post = renderer->GetPostProcess();
    switch (value) {
    case 0:
        renderer->CreateRenderTargets(1);
        post.SetFxaaEnabled(false);
        break;
    case 1:
        post.SetFxaaEnabled(true);
        renderer->CreateRenderTargets(1);
        break;
    case 2: post.SetFxaaEnabled(false); break;
    case 3: post.SetFxaaEnabled(true); break;
    default: break;
    }
    // The quality option makes the multisampled targets for modes 2 and 3.
    TypedPreferenceOption<std::int32_t>& quality = block.antialiasingQuality;
    // NotifyChanged is used because Set would ignore an unchanged value. The quality reaction then
    // reads the new mode, which was stored before this function ran.
    quality.NotifyChanged(quality.Get());
}

// The quality means an FXAA level, a sample count or both, depending on the mode: mode 3 passes
// through both parts, mode 1 stops after the first, and mode 0 does nothing.
void ApplyAntialiasingQuality(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    const std::int32_t mode = block.antialiasingMode.Get();
    if (mode == 1 || mode == 3)
        renderer->GetPostProcess().SetFxaaQuality(value);
    if (mode != 2 && mode != 3)
        return;
    const PreferenceLimits& limits = block.GetLimits();
    // Colour and depth targets must share a sample count, so the smaller limit counts. With limits
    // of 8 for depth and 4 for colour, quality 3 asks for min(8, 4) = 4 samples.
    const std::int32_t maximum = std::min(limits.maxDepthTextureSamples, limits.maxColourTextureSamples);
    renderer->ReleaseRenderTargets();
    std::int32_t samples = 0;
    switch (value) {
    case 0:
    case 1: samples = 2; break;
    case 2: samples = std::min(4, maximum); break;
    case 3: samples = std::min(8, maximum); break;
    default: return;
    }
    // The previous targets are already gone, so a refused sample count is replaced by
    // single-sample targets.
    if (!renderer->CreateRenderTargets(samples))
        renderer->CreateRenderTargets(1);
}

// ---- post-processing

void ApplyBloom(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    OptionPostProcess& post = renderer->GetPostProcess();
    post.SetBloomEnabled(value != 0);
    // The table starts at value 1, hence the index value - 1: value 2 uses the second row. Value 0
    // only disables bloom and leaves the last parameters in place.
    if (value >= 1 && value <= 3)
        post.SetBloomParameters(kBloomParameters[static_cast<std::size_t>(value - 1)]);
}

void ApplyDof(GraphicsOptions& block, std::int32_t value)
{
    if (OptionRenderer* renderer = block.GetRenderer())
        renderer->GetPostProcess().SetDepthOfFieldEnabled(value == 1);
}

// ---- lighting and shadows

void ApplyFlickeringEffects(GraphicsOptions& block, std::int32_t value)
{
    // The feature suppresses flicker, so its sense is the reverse of the option's: value 0 turns
    // it on.
    if (OptionRenderer* renderer = block.GetRenderer())
        renderer->GetEffects().SetFeature(F::SuppressLightFlicker, value == 0);
}

void ApplyLightingQuality(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    // The range check also protects the table lookup, since each row has entries for 0..3 only.
    if (!renderer || value < 0 || value > 3)
        return;
    OptionEffectRegistry& effects = renderer->GetEffects();
    const auto column = static_cast<std::size_t>(value);
    // For value 0, fog distance and point lighting are enabled in a first pass, and the second
    // pass disables the other six features. The remaining values go through the table once, mixing
    // enables and disables; value 2, for example, turns everything on except point lighting
    // specular.
    if (value == 0) {
        for (const LightingRow& row : kLightingRows)
            if (row.on[column])
                effects.SetFeature(row.feature, true);
        for (const LightingRow& row : kLightingRows)
            if (!row.on[column])
                effects.SetFeature(row.feature, false);
        return;
    }
    for (const LightingRow& row : kLightingRows)
        effects.SetFeature(row.feature, row.on[column]);
}

// The point light shadow pass is turned off whatever the value is. Value 0 then ends early without
// touching the quality; other values enable both kinds of shadow and have the quality option apply
// itself again, even though its value has not changed.
void ApplyShadows(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    OptionEffectRegistry& effects = renderer->GetEffects();
    effects.SetFeature(F::PointLightShadowsPass, false);
    if (value == 0) {
        effects.SetFeature(F::SunlightShadows, false);
        effects.SetFeature(F::PointLightShadows, false);
        return;
    }
    effects.SetFeature(F::SunlightShadows, true);
    effects.SetFeature(F::PointLightShadows, true);
    TypedPreferenceOption<std::int32_t>& quality = block.shadowQuality;
    quality.NotifyChanged(quality.Get());
}

// Passes the value on as the level of both shadow kinds. Value 3 gives level 3, translucent
// shadows and the ultra quality feature.
void ApplyShadowQuality(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    OptionEffectRegistry& effects = renderer->GetEffects();
    effects.SetFeatureLevel(F::PointLightShadows, value);
    effects.SetFeatureLevel(F::SunlightShadows, value);
    effects.SetFeature(F::TranslucentShadows, value >= 2);
    // All quality features are cleared before one is chosen, so no more than one stays on; a value
    // outside 0..4 leaves none.
    for (EffectFeature feature : kShadowQualityFeatures)
        effects.SetFeature(feature, false);
    if (value >= 0 && value < 5)
        effects.SetFeature(kShadowQualityFeatures[value], true);
}

// The mode is passed on for value 0 as well, so the renderer does not keep the previous mode while
// the feature is off.
void ApplyAmbientOcclusion(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    renderer->GetEffects().SetFeature(F::Ssao, value != 0);
    renderer->SetAmbientOcclusionMode(value);
}

void ApplyVolumetricLighting(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    OptionEffectRegistry& effects = renderer->GetEffects();
    effects.SetFeature(F::VolumetricScattering, value != 0);
    // Levels count from 0 while the option's active values count from 1: value 1 is level 0 and
    // value 5 is level 4. Value 0 yields -1, the same number as kNoLevel.
    if (value >= 0 && value <= 5)
        effects.SetFeatureLevel(F::VolumetricScattering, value - 1);
}

// ---- texturing and water

void ApplyGroundBlending(GraphicsOptions& block, std::int32_t value)
{
    // Texturing needs blending: blending off turns texturing off.
    if (value == 0)
        block.texturing.Set(0, false);
}

// The model setting is written before the renderer is looked up, so it takes effect without one.
// Values 0 and 1 keep compressed normals on with viewport map mode 1; value 2 turns them off and
// uses mode 2. Values 1 and 2 pass the same texturing value, 128.
void ApplyTexturing(GraphicsOptions& block, std::int32_t value)
{
    // The models' material records keep textures by it too.
    graphics::SetModelTexturing(value);
    OptionRenderer* renderer = block.GetRenderer();
    if (renderer) {
        OptionEffectRegistry& effects = renderer->GetEffects();
        switch (value) {
        case 0:
            effects.SetFeature(F::TextureAlbedoGlobal, false);
            effects.SetFeature(F::CompressedNormals, true);
            renderer->SetTextureQualityMode(0);
            effects.SetViewportMapMode(1);
            renderer->SetTexturingValue(0);
            break;
        case 1:
            effects.SetFeature(F::TextureAlbedoGlobal, true);
            effects.SetFeature(F::CompressedNormals, true);
            renderer->SetTextureQualityMode(1);
            effects.SetViewportMapMode(1);
            renderer->SetTexturingValue(128);
            break;
        case 2:
            effects.SetFeature(F::TextureAlbedoGlobal, true);
            renderer->SetTextureQualityMode(2);
            effects.SetFeature(F::CompressedNormals, false);
            effects.SetViewportMapMode(2);
            renderer->SetTexturingValue(128);
            break;
        default: break;
        }
        // Runs after every case, including values the switch does not list.
        effects.SetFeature(F::EtcChannelSwizzle, false);
    }
    // The counterpart of ApplyGroundBlending. The two do not call each other endlessly: blending
    // set to 1 asks nothing of texturing, and texturing set to 0 asks nothing of blending.
    if (value != 0)
        block.groundBlending.Set(1, false);
}

// Value 0 turns reflection, caustics and foam off but keeps the water normal maps and emissive at
// level 0. Values 1 to 3 use their own number as the level, and caustics start at 2. Value 4
// raises only refraction and caustics to level 4 and holds the rest at 3.
void ApplyReflections(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    OptionEffectRegistry& effects = renderer->GetEffects();
    const PreferenceLimits& limits = block.GetLimits();
    // Refraction needs both a depth texture and texture arrays. Without either of them it stays
    // off at each value, though its level is still written.
    const bool refraction = limits.depthTexture && limits.textureArray;
    // Asked once, before the switch changes any feature.
    const bool caustics = effects.CanEnable(F::Caustics);
    switch (value) {
    case 0:
        effects.SetFeature(F::Refraction, refraction);
        effects.SetFeatureLevel(F::Refraction, 0);
        effects.SetFeature(F::Reflection, false);
        effects.SetFeature(F::Caustics, false);
        effects.SetFeature(F::WaterExtinctionFoam, false);
        effects.SetFeatureLevel(F::Reflection, kNoLevel);
        // Replaces the level 0 written above, so kNoLevel is the last level refraction receives
        // for this value.
        effects.SetFeatureLevel(F::Refraction, kNoLevel);
        effects.SetFeatureLevel(F::Caustics, kNoLevel);
        effects.SetFeature(F::WaterNormalMaps, true);
        effects.SetFeatureLevel(F::WaterNormalMaps, 0);
        effects.SetFeature(F::WaterEmissive, true);
        effects.SetFeatureLevel(F::WaterEmissive, 0);
        break;
    case 1:
        effects.SetFeature(F::Refraction, refraction);
        effects.SetFeatureLevel(F::Refraction, 1);
        effects.SetFeature(F::Caustics, false);
        effects.SetFeature(F::WaterExtinctionFoam, true);
        effects.SetFeatureLevel(F::Caustics, kNoLevel);
        effects.SetFeature(F::WaterNormalMaps, true);
        effects.SetFeatureLevel(F::WaterNormalMaps, 1);
        effects.SetFeature(F::WaterEmissive, true);
        effects.SetFeatureLevel(F::WaterEmissive, 1);
        effects.SetFeature(F::Reflection, true);
        effects.SetFeatureLevel(F::Reflection, 1);
        break;
    case 2:
    case 3:
        effects.SetFeature(F::Reflection, true);
        effects.SetFeature(F::Refraction, refraction);
        effects.SetFeatureLevel(F::Refraction, value);
        effects.SetFeature(F::WaterExtinctionFoam, true);
        effects.SetFeature(F::WaterNormalMaps, true);
        effects.SetFeatureLevel(F::WaterNormalMaps, value);
        effects.SetFeature(F::WaterEmissive, true);
        effects.SetFeatureLevel(F::WaterEmissive, value);
        effects.SetFeature(F::Caustics, caustics);
        effects.SetFeatureLevel(F::Reflection, value);
        effects.SetFeatureLevel(F::Caustics, value);
        break;
    case 4:
        effects.SetFeature(F::Reflection, true);
        effects.SetFeature(F::Refraction, refraction);
        effects.SetFeatureLevel(F::Refraction, 4);
        effects.SetFeature(F::WaterExtinctionFoam, true);
        effects.SetFeature(F::WaterNormalMaps, true);
        effects.SetFeatureLevel(F::WaterNormalMaps, 3);
        effects.SetFeature(F::WaterEmissive, true);
        effects.SetFeatureLevel(F::WaterEmissive, 3);
        effects.SetFeatureLevel(F::Reflection, 3);
        effects.SetFeature(F::Caustics, caustics);
        effects.SetFeatureLevel(F::Caustics, 4);
        break;
    default: break;
    }
}

// ---- window and scales

void ApplyWindowMode(GraphicsOptions& block, std::int32_t value)
{
    // Full screen is entered only by EnterFullscreen, which the window-mode command calls.
    if ((value == 1 || value == 2) && block.GetDisplay())
        block.GetDisplay()->LeaveFullscreen();
}

void ApplyGameRenderScale(GraphicsOptions& block, std::int32_t value)
{
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    // The option is a percentage and the renderer takes a factor: 75 becomes 0.75. When the
    // renderer already has that factor, neither it nor the display's view is touched.
    const float scale = static_cast<float>(value) / 100.0f;
    if (scale == renderer->GetRenderScale())
        return;
    renderer->SetRenderScale(scale);
    if (OptionDisplay* display = block.GetDisplay())
        display->SetRenderViewScale(scale);
}

void ApplyInterfaceScale(GraphicsOptions& block, std::int32_t value)
{
    // Passed on as the whole option value, unlike the game render scale, which is divided by 100
    // first.
    if (OptionRenderer* renderer = block.GetRenderer())
        renderer->SetInterfaceScale(value);
}

// ---- the rest

void ApplySmoothClipFade(GraphicsOptions& block, std::int32_t value)
{
    if (OptionRenderer* renderer = block.GetRenderer())
        renderer->GetEffects().SetFeature(F::StippleClipPlaneFade, value == 1);
}

void ApplyCanopyCutout(GraphicsOptions& block, std::int32_t value)
{
    if (OptionRenderer* renderer = block.GetRenderer())
        renderer->GetEffects().SetFeature(F::StippleTransparencyCutout, value == 1);
}

// Value 0 thins particles to 0.4 and value 1 restores the full amount. Value 2 adds distortion
// particles, and value 3 adds lit particles as well.
void ApplyParticleQuality(GraphicsOptions& block, std::int32_t value)
{
    // The emitters read the process-wide scale on their update threads, renderer or not.
    graphics::SetParticleDensityScale(value < 1 ? 0.4f : 1.0f);
    OptionRenderer* renderer = block.GetRenderer();
    if (!renderer)
        return;
    renderer->SetParticleEmissionScale(value < 1 ? 0.4f : 1.0f);
    renderer->GetEffects().SetFeature(F::LitParticles, value >= 3);
    renderer->GetEffects().SetFeature(F::DistortionParticles, value >= 2);
}

void ApplyAnimationQuality(GraphicsOptions& block, std::int32_t value)
{
    // The budget for each value comes from GraphicsOptions, so the mapping is kept there and not
    // repeated here.
    if (OptionRenderer* renderer = block.GetRenderer())
        renderer->SetAnimationCacheBudget(GraphicsOptions::AnimationCacheBudget(value));
}

void ApplyEntityHighlights(GraphicsOptions& block, std::int32_t value)
{
    if (OptionRenderer* renderer = block.GetRenderer())
        renderer->SetEntityHighlights(value == 1);
}

}  // namespace kor::option_effects
