#pragma once

#include "sk2client/prefs/OptionRenderer.h"

#include <functional>

namespace kor {

namespace graphics {
struct PostProcessSettings;
}

// The graphics options' renderer in the program: the post-process switches (FXAA, bloom and its
// presets, depth of field) go into the record on top of the scene renderer's settings stack at the
// time of the change; nothing while the renderer has no stack yet. The effect registry, frame
// targets, scales and texture values are not reached from here: those calls change nothing (the
// frame targets answer made, at the scene's own sample count). Main thread.
class ProgramOptionRenderer final : public OptionRenderer {
public:
    // The top record now (null: none).
    using TopRecord = std::function<graphics::PostProcessSettings*()>;
    explicit ProgramOptionRenderer(TopRecord top);

    OptionEffectRegistry& GetEffects() override { return m_effects; }
    OptionPostProcess& GetPostProcess() override { return m_post; }
    bool IsVolumetricScatteringSupported() override { return false; }
    bool HasNormalDepthTarget() override { return false; }
    void ReleaseRenderTargets() override {}
    bool CreateRenderTargets(std::int32_t) override { return true; }
    float GetRenderScale() override { return 1.0f; }
    void SetRenderScale(float) override {}
    void SetInterfaceScale(std::int32_t) override {}
    void SetEntityHighlights(bool) override {}
    void SetTexturingValue(std::int32_t) override {}
    void SetAnisotropy(float) override {}
    void ReleaseTextureAtlases() override {}
    void RebuildTextureAtlases() override {}
    void SetTextureQualityMode(std::int32_t) override {}
    void SetParticleEmissionScale(float) override {}
    void SetAnimationCacheBudget(std::uint64_t) override {}
    void SetAmbientOcclusionMode(std::int32_t) override {}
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

    private:
        TopRecord m_top;
    };
    class UnreachedEffects final : public OptionEffectRegistry {
    public:
        void SetFeature(EffectFeature, bool) override {}
        bool SetFeatureLevel(EffectFeature, std::int32_t) override { return true; }
        bool CanEnable(EffectFeature) override { return false; }
        void SetViewportMapMode(std::int32_t) override {}
    };

    TopRecordPost m_post;
    UnreachedEffects m_effects;
};

}  // namespace kor
