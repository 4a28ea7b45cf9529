#pragma once

#include "core/SharedPtr.h"
#include "graphics/view/ScenePass.h"
#include "hal/render/primitives/QuadGeometry.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kor::render {
class RenderTarget_OGL;
class Texture_OGL;
}  // namespace kor::render

namespace kor::graphics {

class PostProcessController;

// The lit scene into the render list's own target: opaque buckets, then refraction, transparent
// and premultiplied buckets, each with its own blend and depth presets. After the geometry pass
// (the list's depth-prepared flag) opaque objects test depth without writing it. Main thread.
class ForwardLightingPass final : public ScenePass {
public:
    // The blur that makes each transblurency layer from the one before: (context, destination,
    // source texture, sigma, source slice).
    using LayerBlur = std::function<void(render::RenderContext* context, render::RenderTarget_OGL* destination,
                                         render::Texture_OGL* source, float sigma, std::int32_t slice)>;
    // Copies colour and depth between two targets; rect is the source's (x0, y0, x1, y1), null: whole.
    using SceneCopy = std::function<void(render::RenderTarget_OGL* from, render::RenderTarget_OGL* to,
                                         const std::int32_t* rect)>;

    // The buckets in drawing order.
    static constexpr std::uint32_t kDrawOrder[] = {0, 1, 3, 7, 8, 4, 2, 5, 6};

    ForwardLightingPass();

    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    // Buckets 0, 1, 3, 7, 8, 4, 2, 5 and 6 in that order.
    void SubmitBuckets(BucketTable* tables) override;
    const char* GetName() const override { return "ForwardOcclusion"; }

    PostProcessController* postProcess = nullptr;  // not owned
    // Whether buckets 2 and 3 write depth.
    bool transparentDepthWrite = true;
    // The refraction effect's target (none: no refraction work).
    kor::shared_ptr<render::RenderTarget_OGL> refractionTarget;
    // The blur of the transblurency layers (the post-process controller's); empty: the layers keep
    // what they hold.
    LayerBlur layerBlur;
    // The scene copies into the refraction target; empty: the render context's blit.
    SceneCopy sceneCopy;

private:
    void DrawWithPresets(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                         const RenderList& list, BucketTable* tables, std::uint32_t bucket, std::int32_t blend,
                         std::int32_t depthStencil, bool occlusionTest);
    void CopySceneForRefraction(render::RenderContext* context, EffectRegistry& registry, const RenderList& list,
                                render::RenderTarget_OGL* passTarget);
    // The main sky's map over the far plane of the pass target (made by the renderer's sky).
    void DrawSkyMap(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                    const RenderList& list, render::RenderTarget_OGL* target);
    void DrawRefraction(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                        const RenderList& list, BucketTable* tables, bool occlusionTest);
    // The haze of the volumetric scattering effect composited onto the pass target (with the
    // renderer's water-depth target as the scene's depth) when the effect runs for this view; true
    // when it drew.
    bool DrawVolumetricScattering(Renderer& renderer, EffectRegistry& registry, const RenderList& list,
                                  render::RenderTarget_OGL* target);
    void CopyScene(render::RenderContext* context, render::RenderTarget_OGL* from, render::RenderTarget_OGL* to,
                   const std::int32_t* rect);
    // Logs, the first time each happens, that a non-empty distortion list is drawn over the
    // refraction copy (with its size and the pass target's) or left out (views without REFRACTION
    // or without a copy, such as the mirrored views).
    void NoteDistortionList(bool bends, const render::RenderTarget_OGL* target);

    // The quad the sky map and the scattering passes are drawn with, made on first use (a context
    // is current then).
    std::unique_ptr<render::QuadGeometry> m_skyQuad;
    // Whether the distortion list was logged as drawn, and as left out (each logged once).
    bool m_distortionDrawnNoted = false;
    bool m_distortionSkippedNoted = false;
};

// The caustics pass: bucket 3 of the caustics table drawn whole without depth test.
class CausticsPass final : public ScenePass {
public:
    CausticsPass();

    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    void SubmitBuckets(BucketTable*) override {}
    const char* GetName() const override { return ""; }
};

}  // namespace kor::graphics
