#pragma once

#include "core/SharedPtr.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/view/FullscreenQuadPass.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/state/DrawState.h"

#include <array>
#include <cstdint>

namespace kor::render {
class RenderTarget_OGL;
class RenderTargetPool;
class Texture_OGL;
}  // namespace kor::render

namespace kor::graphics {

struct AmbientOcclusionTuning;

// Turns the scene's normal-depth target into the one-channel occlusion image ("SSAO") the lighting
// programs read: a sampled estimate (mode 1) or horizon-based occlusion at one or two radii (modes
// 2 and 3), the latter followed by a depth-aware blur. Runs first in a scene view's main stage.
// Main thread.
class SSAOPass final : public FullscreenQuadPass {
public:
    static constexpr std::uint32_t kConstantsSize = 176;
    static constexpr std::uint32_t kBlurConstantsSize = 16;
    static constexpr std::int32_t kNoiseSize = 4;

    // The process-wide mode: 1 sampled, 2 horizon-based, 3 horizon-based at two radii, 4 nothing.
    static std::int32_t GetMode();
    static void SetMode(std::int32_t mode);

    // The mode the game view draws a frame in while it overrides the preference: 3 (horizon-based
    // at two radii) on a device of capability level 4 or more whose vendor is not ARM (code 5),
    // else 1.
    static std::int32_t GameViewOverrideMode(std::int32_t capabilityLevel, std::int32_t vendorCode);

    // Sets the process-wide mode for its lifetime and then puts back the mode it found.
    class ModeOverride {
    public:
        explicit ModeOverride(std::int32_t mode) : m_saved(GetMode()) { SetMode(mode); }
        ~ModeOverride() { SetMode(m_saved); }
        ModeOverride(const ModeOverride&) = delete;
        ModeOverride& operator=(const ModeOverride&) = delete;

    private:
        std::int32_t m_saved;
    };

    // The std140 "SSAOConsts" block.
    struct Constants {
        float projection[16];
        float inverseProjection[16];
        float params[4];
        float inverseNoiseSize[4];
        float zFar = 0.0f;
        float minSamples = 0.0f;
        float baseSamples = 0.0f;
        float spare = 0.0f;
    };
    static_assert(sizeof(Constants) == kConstantsSize);

    // tuning: the renderer's block (not owned; null: the defaults); pool: where the blur target
    // is leased (null: no blur).
    SSAOPass(const AmbientOcclusionTuning* tuning, render::RenderTargetPool* pool);
    ~SSAOPass() override;

    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    void ReleaseResources() override;

    // Builds the quad layout and the two noise textures; false when a texture was not made.
    bool CreateResources();

    void SetInputTarget(kor::shared_ptr<render::RenderTarget_OGL> target) { m_input = std::move(target); }
    void SetOutputTarget(kor::shared_ptr<render::RenderTarget_OGL> target) { m_output = std::move(target); }
    const kor::shared_ptr<render::RenderTarget_OGL>& GetInputTarget() const { return m_input; }
    const kor::shared_ptr<render::RenderTarget_OGL>& GetOutputTarget() const { return m_output; }
    render::Texture_OGL* GetSampleTexture() const { return m_samples.Get(); }
    render::Texture_OGL* GetRotationTexture() const { return m_rotations.Get(); }
    const FeatureMask& GetFeatureFilter() const { return m_filter; }
    // The last block filled for an occlusion draw.
    const Constants& GetLastConstants() const { return m_lastConstants; }
    // Occlusion and blur draws since construction.
    std::uint32_t GetOcclusionDraws() const { return m_occlusionDraws; }
    std::uint32_t GetBlurDraws() const { return m_blurDraws; }

    // The texel data of the two noise textures, from the generator x <- (31415821 x + 1) mod 2^30
    // seeded with 123456789: 16 rotation texels (cos a, sin a, v, 0) with a = u 2 pi / 8, then the
    // 32 sample values.
    struct NoiseData {
        std::array<float, 64> rotations;
        std::array<float, 32> samples;
    };
    static NoiseData MakeNoise();

private:
    class FrameListener final : public render::DeviceListener {
    public:
        explicit FrameListener(SSAOPass& pass) : m_pass(pass) {}
        void OnFramePresented() override;

    private:
        SSAOPass& m_pass;
    };

    // One occlusion draw into the bound output; blendMinimum keeps the darker of old and new.
    bool DrawOcclusion(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                       const RenderList& list, std::uint32_t programType, const float params[4], bool blendMinimum);
    void Blur(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list);
    void SetViewportLookup(EffectRegistry& registry, const RenderList& list, float width, float height);
    void ReleaseTextures();

    FrameListener m_listener;
    const AmbientOcclusionTuning* m_tuning;
    render::RenderTargetPool* m_pool;
    kor::shared_ptr<render::RenderTarget_OGL> m_input;
    kor::shared_ptr<render::RenderTarget_OGL> m_output;
    kor::shared_ptr<render::Texture_OGL> m_samples;
    kor::shared_ptr<render::Texture_OGL> m_rotations;
    FeatureMask m_filter;
    render::VertexInputState m_occlusionInput;
    render::VertexInputState m_blurInput;
    kor::ContentHashCache m_constants;
    kor::ContentHashCache m_blurConstants;
    Constants m_lastConstants{};
    std::uint32_t m_occlusionDraws = 0;
    std::uint32_t m_blurDraws = 0;
};

}  // namespace kor::graphics
