/*
 * Builds one option object per table row and moves whole groups of them through GraphicsPreset
 * records. The constructor lowers the maxima to what the device supports, so the limits stand
 * before Load brings in stored values. A record can be clamped to those ranges, applied outright,
 * or used as a ceiling for power saving. BuildRecommendedPreset goes the other way and turns
 * benchmark scores into a record without changing an option.
 */
#include "sk2client/prefs/GraphicsOptions.h"

#include "sk2client/prefs/src/GraphicsOptionEffects.h"
#include "sk2client/prefs/src/OptionStyles.h"

#include <algorithm>

// Sections: the option table; construction and the device's limits; loading and storing; presets;
// the recommended preset.
namespace kor {
namespace {

namespace names = option_names;
namespace fx = option_effects;
using D = GraphicsDefault;

// Preset field indices (record order).
enum PresetField : std::int32_t {
    // Each number indexes both m_presetOptions and kPresetFields, so all three must keep one
    // order: 2 has to mean bloom in each. If they drift apart, a preset writes one setting's level
    // into another option.
    kFieldAntialiasingMode = 0,
    kFieldAntialiasingQuality = 1,
    kFieldBloom = 2,
    kFieldDof = 3,
    kFieldDrawDistance = 4,
    kFieldLightingQuality = 5,
    kFieldShadows = 6,
    kFieldShadowQuality = 7,
    kFieldTexturing = 8,
    kFieldReflections = 9,
    kFieldAmbientOcclusion = 10,
    kFieldAnisotropicFiltering = 11,
    kFieldVolumetricLighting = 12,
    kFieldGroundDecor = 13,
    kFieldSmoothClipFade = 14,
    kFieldCanopyCutout = 15,
    kFieldEntityHighlights = 16,
    // A field added here also needs an entry in kApplyOrder. An entry left out of an array of that
    // size is zero-initialised, which means kFieldAntialiasingMode a second time.
    kFieldParticleQuality = 17,
    // Marks table rows that no preset record covers. It must not be used as an index, since a cast
    // to std::size_t makes -1 a huge offset.
    kNoField = -1,
};

// ---- the option table, in member order. "GroundDecor" follows no field: its recommended value is
// its current one although the recommended record always holds 1.
// clang-format off
constexpr GraphicsOptionDesc kOptions[GraphicsOptions::kOptionCount] = {
    {"AnisotropicFiltering", 0, 4,   D::Fixed, 0,   {names::kAnisotropicFiltering}, fx::ApplyAnisotropicFiltering, kFieldAnisotropicFiltering},
    {"AntialiasingMode",     0, 3,   D::Fixed, 0,   {names::kAntialiasingMode},     fx::ApplyAntialiasingMode,     kFieldAntialiasingMode},
    {"AntialiasingQuality",  0, 3,   D::Fixed, 1,   {names::kQuality},              fx::ApplyAntialiasingQuality,  kFieldAntialiasingQuality},
    {"Bloom",                0, 3,   D::Fixed, 1,   {names::kBloom},                fx::ApplyBloom,                kFieldBloom},
    {"Brightness",           0, 4,   D::Fixed, 2,   {names::kBrightness},           nullptr,                       kNoField},
    {"DOF",                  0, 1,   D::Maximum, 0, kToggle,                        fx::ApplyDof,                  kFieldDof},
    {"DrawDistance",         0, 3,   D::Fixed, 1,   {names::kQuality},              nullptr,                       kFieldDrawDistance},
    {"FlickeringEffects",    0, 1,   D::Fixed, 1,   kToggle,                        fx::ApplyFlickeringEffects,    kNoField},
    {"GroundBlending",       0, 1,   D::Maximum, 0, kToggle,                        fx::ApplyGroundBlending,       kNoField},
    {"GroundDecor",          0, 1,   D::Maximum, 0, kToggle,                        nullptr,                       kNoField},
    {"LightingQuality",      0, 3,   D::Fixed, 1,   {names::kQuality},              fx::ApplyLightingQuality,      kFieldLightingQuality},
    {"Shadows",              0, 1,   D::Maximum, 0, kToggle,                        fx::ApplyShadows,              kFieldShadows},
    {"ShadowQuality",        0, 4,   D::Fixed, 1,   {names::kQuality},              fx::ApplyShadowQuality,        kFieldShadowQuality},
    {"AmbientOcclusion",     0, 3,   D::Fixed, 0,   {names::kAmbientOcclusion},     fx::ApplyAmbientOcclusion,     kFieldAmbientOcclusion},
    {"Texturing",            0, 2,   D::Maximum, 0, {names::kTexturing},            fx::ApplyTexturing,            kFieldTexturing},
    {"Reflections",          0, 4,   D::Fixed, 1,   {names::kQuality},              fx::ApplyReflections,          kFieldReflections},
    {"VSync",               -1, 3,   D::Fixed, 0,   {names::kVerticalSync},         nullptr,                       kNoField},
    {"VolumetricLighting",   0, 5,   D::Fixed, 0,   {names::kVolumetricLighting},   fx::ApplyVolumetricLighting,   kFieldVolumetricLighting},
    {"WindowMode",           1, 3,   D::Fixed, 2,   {names::kWindowMode},           fx::ApplyWindowMode,           kNoField},
    {"MaxForegroundFps",     5, 300, D::DisplayRefresh, 0, {},                      nullptr,                       kNoField},
    {"MaxBackgroundFps",     5, 300, D::Fixed, 15,  {},                             nullptr,                       kNoField},
    {"GameRenderScale",      50, 200, D::RenderScaleForDpi, 0, {},                  fx::ApplyGameRenderScale,      kNoField},
    {"InterfaceScale",       10, 400, D::Fixed, 100, {},                            fx::ApplyInterfaceScale,       kNoField},
    {"SmoothClipFade",       0, 1,   D::Maximum, 0, kToggle,                        fx::ApplySmoothClipFade,       kFieldSmoothClipFade},
    {"CanopyCutout",         0, 1,   D::Fixed, 1,   kToggle,                        fx::ApplyCanopyCutout,         kFieldCanopyCutout},
    {"ParticleQuality",      0, 3,   D::Fixed, 1,   {names::kParticleQuality},      fx::ApplyParticleQuality,      kFieldParticleQuality},
    {"AnimationQuality",     0, 1,   D::Fixed, 1,   {names::kLowHigh, false, false, true}, fx::ApplyAnimationQuality, kNoField},
    {"EntityHighlights",     0, 1,   D::Fixed, 1,   kToggle,                        fx::ApplyEntityHighlights,     kFieldEntityHighlights},
    {"DeviceCapOverrides",   0, 255, D::Fixed, 0,   {},                             nullptr,                       kNoField},
};
// clang-format on

// The order in which a preset is applied and lowered: each mode before its quality, "DOF" after
// "DrawDistance", on which its adjustability depends.
constexpr PresetField kApplyOrder[GraphicsOptions::kPresetFieldCount] = {
    kFieldAntialiasingMode,  kFieldAntialiasingQuality, kFieldBloom,          kFieldDrawDistance,
    kFieldLightingQuality,   kFieldShadows,             kFieldShadowQuality,  kFieldTexturing,
    kFieldReflections,       kFieldAmbientOcclusion,    kFieldAnisotropicFiltering, kFieldVolumetricLighting,
    kFieldGroundDecor,       kFieldSmoothClipFade,      kFieldCanopyCutout,   kFieldEntityHighlights,
    kFieldParticleQuality,   kFieldDof,
};

// The result of the first step whose threshold the value exceeds, else otherwise.
struct Step {
    std::int64_t threshold;
    std::int32_t result;
};

// Steps must run from the highest threshold down, because the first match wins, and the bound
// itself does not match. With {{750, 3}, {200, 2}, {120, 1}} and otherwise 0, a value of 300 gives
// 2, 200 gives 1 and 120 gives 0.
template <std::size_t N>
std::int32_t Grade(std::int64_t value, const Step (&steps)[N], std::int32_t otherwise)
{
    for (const Step& step : steps)
        if (value > step.threshold)
            return step.result;
    return otherwise;
}

}  // namespace

// ---- construction and the device's limits

GraphicsOptions::GraphicsOptions(SettingsGroup* store, OptionRenderer* renderer, OptionDisplay* display,
                                 const PreferenceLimits& limits)
    : m_renderer(renderer),
      m_display(display),
      m_limits(limits),
      anisotropicFiltering(*this, store, kOptions[0]),
      antialiasingMode(*this, store, kOptions[1]),
      antialiasingQuality(*this, store, kOptions[2]),
      bloom(*this, store, kOptions[3]),
      brightness(*this, store, kOptions[4]),
      dof(*this, store, kOptions[5]),
      drawDistance(*this, store, kOptions[6]),
      flickeringEffects(*this, store, kOptions[7]),
      groundBlending(*this, store, kOptions[8]),
      groundDecor(*this, store, kOptions[9]),
      lightingQuality(*this, store, kOptions[10]),
      shadows(*this, store, kOptions[11]),
      shadowQuality(*this, store, kOptions[12]),
      ambientOcclusion(*this, store, kOptions[13]),
      texturing(*this, store, kOptions[14]),
      reflections(*this, store, kOptions[15]),
      vsync(*this, store, kOptions[16]),
      volumetricLighting(*this, store, kOptions[17]),
      windowMode(*this, store, kOptions[18]),
      maxForegroundFps(*this, store, kOptions[19]),
      maxBackgroundFps(*this, store, kOptions[20]),
      gameRenderScale(*this, store, kOptions[21]),
      interfaceScale(*this, store, kOptions[22]),
      smoothClipFade(*this, store, kOptions[23]),
      canopyCutout(*this, store, kOptions[24]),
      particleQuality(*this, store, kOptions[25]),
      animationQuality(*this, store, kOptions[26]),
      entityHighlights(*this, store, kOptions[27]),
      deviceCapOverrides(*this, store, kOptions[28]),
      m_presetOptions{&antialiasingMode, &antialiasingQuality, &bloom,          &dof,
                      &drawDistance,     &lightingQuality,     &shadows,        &shadowQuality,
                      &texturing,        &reflections,         &ambientOcclusion, &anisotropicFiltering,
                      &volumetricLighting, &groundDecor,       &smoothClipFade, &canopyCutout,
                      &entityHighlights, &particleQuality}
{
    // This has to precede any Load: LimitMax changes only the maximum, and the Set inside Load
    // then cuts the value to it. m_presetOptions points at this object's own members, so a copied
    // or moved object would still refer to the old one.
    ApplyLimits();
}

GraphicsOptions::~GraphicsOptions() = default;

// Gives 40 * 1024 * 1024 = 41943040 bytes for quality 0 and 0 for other values. The parameter
// hides the option member of the same name, so the result follows the argument, not the current
// setting.
std::uint64_t GraphicsOptions::AnimationCacheBudget(std::int32_t animationQuality)
{
    constexpr std::uint64_t kLowAnimationCacheBytes = 40ull * 1024 * 1024;
    return animationQuality == 0 ? kLowAnimationCacheBytes : 0;
}

// LimitMax keeps the smaller bound, so where several tests hit one option the strictest wins. A
// maximum of 0 on an option that starts at 0 leaves it a single value.
void GraphicsOptions::ApplyLimits()
{
    const PreferenceLimits& caps = m_limits;
    // Without a renderer this is null and canEnable answers false, so shadows and ambient
    // occlusion drop to 0, as volumetric lighting does further down.
    OptionEffectRegistry* effects = m_renderer ? &m_renderer->GetEffects() : nullptr;
    const auto canEnable = [effects](EffectFeature feature) { return effects && effects->CanEnable(feature); };

    if (!caps.textureFilterAnisotropic)
        anisotropicFiltering.LimitMax(0);
    // Colour and depth must both be multisampled, so the smaller count decides: 8 colour samples
    // with 1 depth sample still cut off the modes above 1.
    if (!caps.textureMultisample || std::min(caps.maxColourTextureSamples, caps.maxDepthTextureSamples) <= 1)
        antialiasingMode.LimitMax(1);
    const bool floatTargets = caps.renderableR11G11B10F || caps.renderableRGBA16F || caps.renderableRGBA32F;
    if (!floatTargets || caps.videoMemoryTier < 1)
        bloom.LimitMax(0);
    if (caps.videoMemoryTier < 1)
        dof.LimitMax(0);
    if (!caps.standardDerivatives)
        lightingQuality.LimitMax(0);
    if (!canEnable(EffectFeature::SunlightShadows))
        shadows.LimitMax(0);
    // A device that cannot run the effect gets 0. One that can, but has a texel offset limit below
    // 4 or an ARM GPU, keeps levels 0 and 1 of the table's 0 to 3.
    if (!canEnable(EffectFeature::Ssao))
        ambientOcclusion.LimitMax(0);
    else if (caps.maxProgramTexelOffset < 4 || caps.vendorIsArm)
        ambientOcclusion.LimitMax(1);
    // Both halves must hold: with neither compression format the maximum stays at 2, whatever the
    // memory tier.
    if ((caps.textureCompressionS3TC || caps.textureCompressionETC2) && caps.videoMemoryTier < 3)
        texturing.LimitMax(1);
    // The Intel extension is enough by itself. Otherwise storage buffers and mapped ranges are
    // needed together, plus either an Intel GPU or float textures.
    const bool readBack =
        caps.intelMapTexture || (caps.shaderStorageBufferObject && caps.mapBufferRange && (caps.vendorIsIntel || caps.textureFloat));
    if (!caps.depthTexture || !readBack)
        reflections.LimitMax(0);
    // With swap control and tearing the range is -1 to 3, with swap control alone 0 to 3. With no
    // swap control the next test lowers the maximum as well, and 0 is the one value left.
    vsync.SetMin(caps.swapControl && caps.swapControlTear ? -1 : 0);
    if (!caps.swapControl)
        vsync.LimitMax(0);
    if (!m_renderer || !m_renderer->IsVolumetricScatteringSupported())
        volumetricLighting.LimitMax(0);
    if (caps.videoMemoryTier < 1)
        smoothClipFade.LimitMax(0);
    if (!caps.canopyCutout || caps.videoMemoryTier < 1)
        canopyCutout.LimitMax(0);
}

// ---- loading and storing

void GraphicsOptions::Load(bool reset, std::int32_t version)
{
    anisotropicFiltering.Load(reset);
    antialiasingMode.Load(reset);
    antialiasingQuality.Load(reset);
    bloom.Load(reset);
    // A version test makes an option ignore a value stored by an older version. A store of version
    // 7 keeps brightness, reflections, groundDecor and groundBlending but resets interfaceScale
    // and gameRenderScale. Preferences passes 1 when no version is stored, which resets all six.
    brightness.Load(reset || version < 2);
    dof.Load(reset);
    drawDistance.Load(reset);
    flickeringEffects.Load(reset);
    groundBlending.Load(reset || version < 6);
    groundDecor.Load(reset || version < 5);
    lightingQuality.Load(reset);
    shadows.Load(reset);
    shadowQuality.Load(reset);
    texturing.Load(reset);
    windowMode.Load(reset);
    maxForegroundFps.Load(reset);
    maxBackgroundFps.Load(reset);
    gameRenderScale.Load(reset || version < 10);
    interfaceScale.Load(reset || version < 9);
    ambientOcclusion.Load(reset);
    smoothClipFade.Load(reset);
    canopyCutout.Load(reset);
    particleQuality.Load(reset);
    reflections.Load(reset || version < 2);
    volumetricLighting.Load(reset);
    vsync.Load(reset);
    animationQuality.Load(reset);
    entityHighlights.Load(reset);
    deviceCapOverrides.Load(reset);
}

void GraphicsOptions::Store()
{
    // A new option needs a line both here and in Load, or the user's choice is lost between runs.
    // The order of the lines carries no meaning in the store, as values are kept by name.
    anisotropicFiltering.Store();
    antialiasingMode.Store();
    antialiasingQuality.Store();
    bloom.Store();
    brightness.Store();
    dof.Store();
    drawDistance.Store();
    flickeringEffects.Store();
    groundBlending.Store();
    groundDecor.Store();
    lightingQuality.Store();
    shadows.Store();
    shadowQuality.Store();
    ambientOcclusion.Store();
    texturing.Store();
    reflections.Store();
    vsync.Store();
    volumetricLighting.Store();
    windowMode.Store();
    maxForegroundFps.Store();
    maxBackgroundFps.Store();
    gameRenderScale.Store();
    interfaceScale.Store();
    smoothClipFade.Store();
    canopyCutout.Store();
    particleQuality.Store();
    animationQuality.Store();
    entityHighlights.Store();
    deviceCapOverrides.Store();
}

// ---- presets

void GraphicsOptions::ClampPreset(GraphicsPreset& record) const
{
    // On a device whose bloom is limited to 0, a record asking for 3 comes out with 0. The
    // record's customPlayerModelCount has no option here and is left to Preferences.
    for (std::size_t i = 0; i < kPresetFieldCount; ++i) {
        const TypedPreferenceOption<std::int32_t>& option = *m_presetOptions[i];
        std::int32_t& field = record.*kPresetFields[i];
        // std::clamp is undefined when its low bound exceeds the high one. Should LimitMax push a
        // maximum below the minimum, std::max makes the minimum the result.
        field = std::clamp(field, option.GetMin(), std::max(option.GetMin(), option.GetMax()));
    }
}

void GraphicsOptions::ApplyPresetRecord(const GraphicsPreset& record)
{
    // Records have no field for ground blending, so a preset switches it on separately.
    groundBlending.Set(1, false);
    // The Set is not forced: an option already at the level notifies nobody, and one whose
    // CanChange refuses keeps its old value.
    for (PresetField field : kApplyOrder)
        m_presetOptions[static_cast<std::size_t>(field)]->Set(GetPresetField(record, field), false);
}

void GraphicsOptions::ApplyPowersave(const GraphicsPreset& record)
{
    // LowerTo leaves an option that is already low enough, so bloom at 0 stays 0 under a record
    // that asks for 1. For ground blending 1 is the top of the range, so this step lowers it only
    // when the stored _MaxLower bound is 0.
    groundBlending.LowerTo(1);
    for (PresetField field : kApplyOrder)
        m_presetOptions[static_cast<std::size_t>(field)]->LowerTo(GetPresetField(record, field));
}

// ---- the recommended preset

GraphicsPreset GraphicsOptions::BuildRecommendedPreset(const GpuBenchmarkScores& scores) const
{
    // Sums are wide: the scores are whatever the benchmarks measured.
    const std::int64_t fill = scores.fillRate;
    const std::int64_t driver = scores.driverPerf;
    const std::int64_t alu = scores.aluPerf;
    const std::int64_t texture = scores.textureSampling;
    // For example, fill 100, driver 50, alu 150 and texture 200 give a = 300 and f = 500. That
    // means bloom 2, draw distance 2 and lighting quality 1.
    const std::int64_t a = fill + texture;
    const std::int64_t f = a + driver + alu;

    // The levels follow the scores and not the ranges set by ApplyLimits, so a level may exceed
    // what the device allows until ClampPreset or an option's Set cuts it.
    GraphicsPreset p;
    // The bound of 250 must match the one in the quality steps. At a = 250 the mode is 1 with
    // quality 3; at 251 the other kind begins and quality restarts at 0.
    if (a > 250)
        p.antialiasingMode = m_limits.glMajor >= 4 && m_limits.glMinor >= 2 ? 2 : 1;
    else
        p.antialiasingMode = a > 100 ? 1 : 0;
    // Above 250 the quality grades the sample count, below it the post-process antialiasing.
    p.antialiasingQuality =
        Grade(a, {{2000, 3}, {800, 2}, {450, 1}, {250, 0}, {220, 3}, {190, 2}, {150, 1}}, 0);
    p.bloom = Grade(a, {{750, 3}, {200, 2}, {120, 1}}, 0);
    p.drawDistance = Grade(f, {{1000, 3}, {450, 2}, {300, 1}}, 0);
    // This reads the draw distance option as it stands at the call, not the level just put in p.
    // If p.drawDistance is 2 while the option is still at 1, the result is 0.
    p.dof = drawDistance.Get() >= 2 && a > 250 ? 1 : 0;
    p.lightingQuality = Grade(fill + alu, {{650, 3}, {350, 2}, {150, 1}}, 0);
    p.shadows = fill + texture + driver > 210 ? 1 : 0;
    // Graded apart from the switch above: with the example scores shadows are on, yet the sum of
    // 450 is not above 500 and the quality is 0.
    p.shadowQuality = Grade(fill + texture + alu, {{2000, 3}, {850, 2}, {500, 1}}, 0);
    p.texturing = texture + alu >= 100 ? 1 : 0;
    p.reflections = Grade(a, {{650, 3}, {400, 2}, {110, 1}}, 0);
    // Levels 1 and 3 are never recommended. A device limited to 1 by ApplyLimits has the 2 cut to
    // 1 later.
    p.ambientOcclusion = f > 2000 ? 2 : 0;
    p.anisotropicFiltering = Grade(a, {{1000, 3}, {650, 2}, {300, 1}}, 0);
    // f = 500 lies exactly on the lowest threshold and gives 0, while 501 gives 1. The option's
    // top level of 5 is not recommended.
    p.volumetricLighting = Grade(f, {{2000, 4}, {1500, 3}, {1000, 2}, {500, 1}}, 0);
    p.groundDecor = 1;
    // This test and the next two include their bound, unlike Grade: a sum of exactly 140 passes.
    p.smoothClipFade = fill + alu >= 140 ? 1 : 0;
    p.canopyCutout = fill + driver + alu >= 260 ? 1 : 0;
    p.entityHighlights = fill >= 50 ? 1 : 0;
    p.particleQuality = Grade(f, {{600, 3}, {400, 2}, {200, 1}}, 0);
    return p;
}

}  // namespace kor
