#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/ScenePass.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/state/DrawState.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kor::render {
class RenderTarget_OGL;
class ShaderProgram_OGL;
class Texture_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

// Draws the outlines (bucket 10, blurred) and silhouettes (buckets 11 and 12) of highlighted objects
// into two screen-sized targets of its own after the scene's main stage, and lays them over the
// game view afterwards (Composite). A multisampled scene draws the silhouettes into a multisampled
// target of the scene's sample count. Main thread.
class ObjectHighlightPass final : public ScenePass {
public:
    static constexpr std::uint32_t kOutlineBucket = 10;
    static constexpr std::uint32_t kSilhouetteBucket = 11;
    static constexpr std::uint32_t kSilhouetteDepthBucket = 12;
    static constexpr std::uint32_t kBlurBlockSize = 32;
    static constexpr float kDepthFalloff = 40.0f;

    ObjectHighlightPass();
    ~ObjectHighlightPass() override;

    void Prepare(Renderer& renderer, EffectRegistry& registry, const RenderList& list, BucketTable* tables) override;
    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    void SubmitBuckets(BucketTable* tables) override { SubmitAllBuckets(tables); }
    const char* GetName() const override { return "ObjectHighlightOcclusion"; }
    void RecreateIfEnabled() override;
    void ReleaseResources() override;

    // Builds the plain and the region-clamped blur programs; false when either failed.
    bool InitBlur();
    // Lays the silhouette, then the outline, over viewport of destination with alpha blending.
    void Composite(render::RenderContext& context, render::RenderTarget_OGL* destination,
                   const render::Viewport& viewport);
    // The renderer's main scene target ("ForwardLighting"); its depth is the scene depth.
    void SetMainTarget(kor::shared_ptr<render::RenderTarget_OGL> target) { m_mainTarget = std::move(target); }
    // Makes (or keeps) the targets for a scene depth; false when one could not be made.
    bool EnsureTargets(render::Texture_OGL* sceneDepth);
    // The depth-aware blur of the outline over a region (pixels), through the silhouette target.
    void BilateralBlur(render::RenderContext& context, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height);

    bool IsActive() const { return m_active; }
    bool IsBlurEnabled() const { return m_blurEnabled; }
    void SetSilhouetteDepthTest(bool on) { m_silhouetteDepthTest = on; }
    render::RenderTarget_OGL* GetOutlineTarget() const { return m_outline.Get(); }
    render::RenderTarget_OGL* GetSilhouetteTarget() const { return m_silhouette.Get(); }
    render::RenderTarget_OGL* GetMultisampledSilhouetteTarget() const { return m_msaaSilhouette.Get(); }
    render::RenderTarget_OGL* GetDepthSource() const { return m_depthSource.Get(); }
    // Counters of what the pass did: target clears, blurs (and how many used the clamped program),
    // bucket draws and composites.
    struct Counts {
        std::uint32_t outlineClears = 0;
        std::uint32_t silhouetteClears = 0;
        std::uint32_t blurs = 0;
        std::uint32_t clampedBlurs = 0;
        std::uint32_t silhouetteDraws = 0;
        std::uint32_t composites = 0;
    };
    const Counts& GetCounts() const { return m_counts; }
    // The region constants of the last blur (texture units, all 0 for the whole texture).
    const float* GetLastBlurRegion() const { return m_lastRegion; }
    // "single-sample" or "<n>-sample", for the log line of the made targets.
    std::string DescribeTargets() const;

private:
    class FrameListener final : public render::DeviceListener {
    public:
        explicit FrameListener(ObjectHighlightPass& pass) : m_pass(pass) {}
        void OnFramePresented() override { m_pass.m_blurConstants.Age(); }

    private:
        ObjectHighlightPass& m_pass;
    };

    void AttachDepth(render::Texture_OGL* sceneDepth);
    bool CreateBlurTargets();
    void ReleaseBlurTargets();
    void ReleaseTargets();
    bool RemakeMultisampledSilhouette(std::int32_t width, std::int32_t height, std::int32_t samples);
    void DrawOutlines(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                      const RenderList& list, BucketTable* tables, bool occlusion, OcclusionBuffer* buffer);
    void DrawSilhouettes(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                         const RenderList& list, BucketTable* tables, bool occlusion, OcclusionBuffer* buffer);

    FrameListener m_listener;
    bool m_active = true;
    bool m_blurEnabled = true;
    bool m_outlineHasContent = true;
    bool m_silhouetteHasContent = true;
    bool m_silhouetteDepthTest = false;
    bool m_loggedTargets = false;
    kor::shared_ptr<render::RenderTarget_OGL> m_mainTarget;
    kor::shared_ptr<render::RenderTarget_OGL> m_depthSource;
    kor::shared_ptr<render::RenderTarget_OGL> m_outline;
    kor::shared_ptr<render::RenderTarget_OGL> m_silhouette;
    kor::shared_ptr<render::RenderTarget_OGL> m_msaaSilhouette;
    render::QuadGeometry m_quad;
    kor::shared_ptr<render::RenderTarget_OGL> m_blurA;
    kor::shared_ptr<render::RenderTarget_OGL> m_blurB;
    kor::shared_ptr<render::ShaderProgram_OGL> m_blurProgram;
    kor::shared_ptr<render::ShaderProgram_OGL> m_clampedBlurProgram;
    kor::shared_ptr<render::VertexLayout> m_blurLayout;
    render::VertexInputState m_blurInput;
    kor::ContentHashCache m_blurConstants;
    std::uint32_t m_blurBlockSize = kBlurBlockSize;
    Counts m_counts;
    float m_lastRegion[4] = {};
};

}  // namespace kor::graphics
