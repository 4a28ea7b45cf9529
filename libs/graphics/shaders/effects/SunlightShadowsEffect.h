#pragma once

#include "core/math/Matrix.h"
#include "core/math/TimedValue.h"
#include "core/math/Vector.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectHost.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

// How the sun's shadow cascades are made (120 bytes, in this order): the atlas's depth bits (16, 24 or
// 32), one cascade's side in texels (the atlas is two cascades wide) and the cascade count (1..4);
// per cascade the frames between re-renders while the shadows may be kept; the logarithmic split
// weight before and after the view's scale; where the splitting starts and the last cascade ends;
// the fraction of that range read as the low-quality depth and the fraction of the last cascade after
// which the shadows fade; how far each cascade's depth range reaches toward the sun; the per-cascade
// depth biases; two filter parameters; the per-cascade fitting modes (2 stable, 1 fitted to the
// casters, else plain); then the shadow strength (0..1) and the flag bytes, whose second allows
// cascades to be kept between frames.
struct SunShadowSettings {
    std::uint32_t depthBits = 16;
    std::uint32_t cascadeSize = 1024;
    std::uint32_t cascadeCount = 4;
    std::array<std::uint32_t, 4> updateInterval{1, 1, 1, 1};
    float baseSplitLambda = 0.65f;
    float splitLambda = 0.65f;
    float nearDistance = 0.1f;
    float farDistance = 17500.0f;
    float lowQualityDepthFraction = 0.7f;
    float fadeStartFraction = 0.8f;
    float casterDepthExtension = -10000.0f;
    std::array<float, 4> depthBias{-0.0035f, -0.0035f, -0.0035f, -0.0035f};
    float passParamA = 1.1f;
    float passParamB = 4.0f;
    std::array<std::uint32_t, 4> fitMode{0, 0, 0, 0};
    std::uint32_t reserved0 = 64;
    std::uint32_t fitParam = 0;
    float shadowStrength = 1.0f;
    std::array<std::uint8_t, 4> flags{0, 1, 0, 0};
    std::uint32_t reserved1 = 1;
    std::uint32_t reserved2 = 0;

    bool CachingAllowed() const { return flags[1] != 0; }
};
static_assert(sizeof(SunShadowSettings) == 120);

// The "SunlightShadows" block (std140, 720 bytes).
struct SunlightShadowsBlock {
    math::Matrix4 uSunlightViewMatrix;
    math::Vector4 uCascadeFrustumViewDepths;
    math::Vector4 uMappingParams;
    math::Vector4 uSunlightFadeAttenParams;
    std::array<math::Vector4, 4> uSunlightProjTexMatScale{};
    std::array<math::Vector4, 4> uSunlightProjTexMatOffset{};
    std::array<math::Matrix4, 4> uSunlightViewProjTexMatrix{};
    std::array<math::Vector4, 4> uCascadeWorldBoundingSpheres{};
    std::array<math::Vector4, 4> uCascadeMinAtlasExtents{};
    std::array<math::Vector4, 4> uCascadeMaxAtlasExtents{};
    math::Vector4 uCascadeSplitSelectionFlags;
    float uSunlightShadowsDummy[3] = {0.0f, 0.0f, 0.0f};
    float uLowShadowQualityDepth = 0.0f;
};
static_assert(sizeof(SunlightShadowsBlock) == 720);

// The sun's shadow maps as the effect drives them: configured from a settings record (false when no
// atlas could be made), the atlas handed back before a reconfiguration, the first cascade passes
// switched on, and the atlas's two textures. Made by the view library and held by whoever draws the
// world with the renderer; the effect keeps a pointer while it is attached.
class SunShadowMaps {
public:
    virtual ~SunShadowMaps() = default;
    virtual bool Configure(const SunShadowSettings& settings) = 0;
    virtual void ReleaseAtlas() = 0;
    // Switches on every cascade pass below count that is not on yet (none is switched off).
    virtual void EnableCascades(std::uint32_t count) = 0;
    // The depth bits of the two top quality levels: 24 or 32 when the device renders such depth, else 16.
    virtual std::uint32_t BestDepthBits() const = 0;
    virtual render::Texture_OGL* GetDepthTexture() const = 0;
    virtual render::Texture_OGL* GetTranslucencyTexture() const = 0;
};

// SUNLIGHT_SHADOWS: the sun's shadow maps and their settings (a quality level picks cascade count,
// distance, size and depth), the cascade constants (block binding 1), which the sun's caster list
// fills each frame, and the atlas's depth and translucency textures, bound as uSunlightShadowMap and
// uSunlightShadowTranslucencyMap. Main thread.
class SunlightShadowsEffect : public ::kor::graphics::BlockEffect {
public:
    static const render::HashedName kBlockName;
    static constexpr std::uint32_t kBinding = 1;
    static constexpr std::int32_t kShadowMapUnitKey = 5;
    static constexpr std::int32_t kTranslucencyUnitKey = 6;

    // host null: no texture unit.
    explicit SunlightShadowsEffect(const EffectHost* host = nullptr);

    bool Initialise() override;
    void ApplyToProgram(render::DrawState& drawState, render::RenderContext& context, ShaderProgram& program) override;
    bool OnQualityChanged(std::int32_t level) override;

    // The record of a quality level (0 to 4; others as 2 with one tile), from the construction
    // values; bestDepthBits is used at levels 3 and 4.
    static SunShadowSettings SettingsForLevel(std::int32_t level, std::uint32_t bestDepthBits);
    // Attaches the shadow maps (null detaches; not owned) and configures them with the current
    // level's record once a level was set.
    bool SetShadowMaps(SunShadowMaps* maps);
    SunShadowMaps* GetShadowMaps() const { return m_maps; }
    // The record of the current level (the construction values before any level).
    const SunShadowSettings& GetSettings() const;
    const std::vector<SunShadowSettings>& GetSettingsList() const { return m_settingsList; }
    // Uploads the block (skipped by the holder when the bytes did not change).
    void UploadBlock();

    // The environment's shadow strength: at once, or as a transition on the frame clock (the
    // host's milliseconds); the caster list reads it each frame and clamps it to 0..1.
    void SetShadowStrength(float strength);
    void SetShadowStrength(const math::TimedFloat& strength) { m_shadowStrength = strength; }
    float GetShadowStrength() const;

    SunlightShadowsBlock m_block{};
    std::int32_t m_shadowMapUnit = -1;
    std::int32_t m_translucencyUnit = -1;

private:
    bool ConfigureMaps();

    const EffectHost* m_host;
    std::vector<SunShadowSettings> m_settingsList;
    SunShadowMaps* m_maps = nullptr;
    bool m_levelSet = false;
    std::int32_t m_level = 2;
    math::TimedFloat m_shadowStrength{0, 1.0f, 0, 1.0f};
};

}  // namespace kor::graphics
