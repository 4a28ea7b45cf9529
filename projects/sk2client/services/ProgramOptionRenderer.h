#pragma once

#include "sk2client/prefs/OptionRenderer.h"

#include <functional>
#include <optional>

namespace kor {

namespace graphics {
class EffectRegistry;
struct PostProcessSettings;
class Renderer;
class TextureManager;
}  // namespace graphics

// The graphics options' renderer in the program: the post-process switches (FXAA, bloom and its
// presets, depth of field) go into the record on top of the scene renderer's settings stack at the
// time of the change; they are kept, so that ReapplyToRenderer writes them again into a stack the
// renderer has set up (or reset) since. The render scale goes to the scene renderer (kept as well),
// and the anti-aliasing options release and remake its frame targets at their sample count.
// The ambient-occlusion option sets the occlusion pass's mode; the options' features reach the scene
// renderer's effect registry (but the point-light and sun shadows and the water's surface features,
// which the scene switches), the water quality levels its refraction, planar reflection and
// caustics, the volumetric lighting the haze's level, the shadow qualities set the shadow levels,
// and the texturing option's viewport-map mode goes to the viewport-map effect's texture cache.
// The anisotropy goes to the render device's state library (samplers made from then on), the atlas
// release and rebuild and the texture quality to the program's texture manager (its atlases pick
// their formats and layouts by it); the view distance's far blur start goes into the top record
// and is kept like the post-process switches. Main thread.
class ProgramOptionRenderer final : public OptionRenderer {
public:
    // The top record now (null: none).
    using TopRecord = std::function<graphics::PostProcessSettings*()>;
    // The scene renderer's effect registry now (null: none yet).
    using SceneEffects = std::function<graphics::EffectRegistry*()>;
    // The scene renderer now (null: none yet).
    using SceneRenderer = std::function<graphics::Renderer*()>;
    // The program's texture manager now (null: none yet).
    using Textures = std::function<graphics::TextureManager*()>;
    explicit ProgramOptionRenderer(TopRecord top, SceneEffects effects = {}, SceneRenderer scene = {},
                                   Textures textures = {});

    // Writes the kept post-process switches into the top record and the render scale to the scene
    // renderer: after its pass set-up, which resets the settings stack.
    void ReapplyToRenderer();
    // The view-distance option's far blur start of depth of field (kept as the switches are).
    void SetFarBlurStart(float start) { m_post.SetFarBlurStart(start); }

    OptionEffectRegistry& GetEffects() override { return m_effects; }
    OptionPostProcess& GetPostProcess() override { return m_post; }
    // The render device's support test of the scattering effect.
    bool IsVolumetricScatteringSupported() override;
    // The scene renderer, once there is one, always has its normal-depth target.
    bool HasNormalDepthTarget() override;
    void ReleaseRenderTargets() override;
    // True without a scene renderer (nothing to make).
    bool CreateRenderTargets(std::int32_t samples) override;
    float GetRenderScale() override { return m_renderScale; }
    void SetRenderScale(float scale) override;
    void SetInterfaceScale(std::int32_t) override {}
    void SetEntityHighlights(bool) override {}
    void SetTexturingValue(std::int32_t) override {}
    // Nothing without a render device.
    void SetAnisotropy(float level) override;
    // Nothing without a texture manager.
    void ReleaseTextureAtlases() override;
    void RebuildTextureAtlases() override;
    void SetTextureQualityMode(std::int32_t mode) override;
    void SetParticleEmissionScale(float) override {}
    void SetAnimationCacheBudget(std::uint64_t) override {}
    void SetAmbientOcclusionMode(std::int32_t mode) override;
    void ExpireProgramUseTimes() override {}

private:
    class TopRecordPost final : public OptionPostProcess {
    public:
        explicit TopRecordPost(TopRecord top) : m_top(std::move(top)) {}
        void SetFxaaEnabled(bool enabled) override;
        void SetFxaaQuality(std::int32_t quality) override;
        void SetBloomEnabled(bool enabled) override;
        void SetBloomParameters(const std::array<std::int32_t, 5>& parameters) override;
        void SetDepthOfFieldEnabled(bool enabled) override;
        void SetFarBlurStart(float start);
        // The switches given so far into the top record (nothing without one).
        void WriteKept();

    private:
        TopRecord m_top;
        std::optional<bool> m_fxaa;
        std::optional<std::int32_t> m_fxaaPreset;
        std::optional<bool> m_bloom;
        std::optional<std::array<std::int32_t, 5>> m_bloomParameters;
        std::optional<bool> m_depthOfField;
        std::optional<float> m_farBlurStart;
    };
    // The options' features but those the scene switches, and the levels of the shadows, refraction,
    // reflection and caustics, reach the registry.
    class SceneFeatureSwitches final : public OptionEffectRegistry {
    public:
        explicit SceneFeatureSwitches(SceneEffects effects) : m_effects(std::move(effects)) {}
        void SetFeature(EffectFeature feature, bool on) override;
        bool SetFeatureLevel(EffectFeature feature, std::int32_t level) override;
        bool CanEnable(EffectFeature feature) override;
        void SetViewportMapMode(std::int32_t mode) override;
        bool Reachable() const { return m_effects && m_effects() != nullptr; }

    private:
        SceneEffects m_effects;
    };

    TopRecordPost m_post;
    SceneFeatureSwitches m_effects;
    graphics::Renderer* Scene() const { return m_scene ? m_scene() : nullptr; }
    graphics::TextureManager* TextureSet() const { return m_textures ? m_textures() : nullptr; }

    SceneRenderer m_scene;
    Textures m_textures;
    float m_renderScale = 1.0f;
    // Given before there was a texture manager.
    std::optional<std::int32_t> m_textureQuality;
};

}  // namespace kor
