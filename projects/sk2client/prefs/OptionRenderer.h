#pragma once

#include <array>
#include <cstdint>

// The renderer as the graphics options see it: its effect registry, the top record of its
// post-process settings, its own settings and the process-wide graphics values the options write.
// The options reach all of it through one OptionRenderer pointer. Main thread only.
namespace kor {

// Feature numbers of the effect registry that the options switch.
enum class EffectFeature : std::int32_t {
    SpecularLighting = 5,
    PointLighting = 7,
    TextureAlbedoGlobal = 8,
    SunlightShadows = 10,
    ShadowsQualityLow = 11,
    ShadowsQualityMed = 12,
    ShadowsQualityHigh = 13,
    ShadowsQualityUltra = 14,
    ShadowsQualityUltraPlus = 15,
    PointLightShadows = 16,
    PointLightShadowsPass = 17,
    TranslucentShadows = 18,
    SuppressLightFlicker = 22,
    Caustics = 25,
    LightScattering = 29,
    SkyboxLightScattering = 30,
    VolumetricScattering = 31,
    ViewportMap = 36,
    PointLightingSpecular = 37,
    FogDistance = 38,
    NormalMap = 43,
    CompressedNormals = 49,
    EtcChannelSwizzle = 50,
    WaterNormalMaps = 78,
    WaterExtinctionFoam = 79,
    WaterEmissive = 80,
    DistortionParticles = 82,
    LitParticles = 83,
    Reflection = 85,
    Refraction = 86,
    Transblurency = 87,
    Ssao = 88,
    StippleClipPlaneFade = 93,
    StippleTransparencyCutout = 94,
};

class OptionEffectRegistry {
public:
    virtual ~OptionEffectRegistry() = default;

    // On: sets the feature's enabled bit when its effect is initialised, else asks the effect
    // whether it can be enabled, initialises it and sets the bits only when both succeed. Off:
    // clears the enabled bit. The effective mask follows.
    virtual void SetFeature(EffectFeature feature, bool on) = 0;
    // Hands the level to an initialised effect whose level differs; a refused level disables the
    // feature and returns false.
    virtual bool SetFeatureLevel(EffectFeature feature, std::int32_t level) = 0;
    // The effect's can-enable answer; nothing changes.
    virtual bool CanEnable(EffectFeature feature) = 0;
    // The VIEWPORTMAP effect's texture set takes the mode (nothing when unchanged; else it picks its
    // upload format from the device and drops its cached textures).
    virtual void SetViewportMapMode(std::int32_t mode) = 0;
};

// The record on top of the renderer's post-process settings stack at the time of the call.
class OptionPostProcess {
public:
    virtual ~OptionPostProcess() = default;

    virtual void SetFxaaEnabled(bool enabled) = 0;
    virtual void SetFxaaQuality(std::int32_t quality) = 0;
    virtual void SetBloomEnabled(bool enabled) = 0;
    // bloomParameter1 to bloomParameter5, in the record's order.
    virtual void SetBloomParameters(const std::array<std::int32_t, 5>& parameters) = 0;
    virtual void SetDepthOfFieldEnabled(bool enabled) = 0;
};

// The program manager's side of an option change. Main thread.
class OptionPrograms {
public:
    virtual ~OptionPrograms() = default;
    // Marks every program of the shader manager as not used within the last 12 hours (through
    // render commands on the render context), so that the next preload list leaves it out.
    virtual void ExpireProgramUseTimes() = 0;
};

class OptionRenderer : public OptionPrograms {
public:
    virtual OptionEffectRegistry& GetEffects() = 0;
    virtual OptionPostProcess& GetPostProcess() = 0;

    // The effect library's own support test for volumetric scattering.
    virtual bool IsVolumetricScatteringSupported() = 0;
    // The "GBufferNormalDepth" render target exists (the frame targets are built).
    virtual bool HasNormalDepthTarget() = 0;

    // Drop and rebuild the frame targets; CreateRenderTargets is false when the targets with that
    // sample count cannot be made.
    virtual void ReleaseRenderTargets() = 0;
    virtual bool CreateRenderTargets(std::int32_t samples) = 0;

    virtual float GetRenderScale() = 0;
    // Sets the render scale and raises the renderer's render-scale-changed flag.
    virtual void SetRenderScale(float scale) = 0;
    // Percent; the renderer clamps it to 10..400 in its update.
    virtual void SetInterfaceScale(std::int32_t percent) = 0;
    virtual void SetEntityHighlights(bool enabled) = 0;
    virtual void SetTexturingValue(std::int32_t value) = 0;

    // The global render-state library's anisotropy level for samplers made from now on.
    virtual void SetAnisotropy(float level) = 0;
    // The texture manager releases its material atlases; then every atlas rebuilds its textures.
    virtual void ReleaseTextureAtlases() = 0;
    virtual void RebuildTextureAtlases() = 0;

    // Process-wide values read by other subsystems.
    virtual void SetTextureQualityMode(std::int32_t mode) = 0;           // 0..2, texture loading
    virtual void SetParticleEmissionScale(float scale) = 0;              // particle emitters
    virtual void SetAnimationCacheBudget(std::uint64_t bytes) = 0;       // 0 = no budget
    virtual void SetAmbientOcclusionMode(std::int32_t mode) = 0;         // the ambient-occlusion pass
};

}  // namespace kor
