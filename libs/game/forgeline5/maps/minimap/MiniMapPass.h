#pragma once

#include "graphics/view/FullscreenPass.h"
#include "hal/render/view/ViewTransforms.h"

#include <cstdint>

namespace kor::render {
class RenderTarget_OGL;
}

namespace kor::graphics {
class RenderList;
}

namespace kor::game {

// The minimap's scene pass (type 6): draws the square image's terrain and scenery from straight
// above into the list's target without clearing it (the list's clear mask is 0): bucket 0 opaque
// with the colour written and the image's alpha kept (blend state 10: state 9 writes no colour at
// all, and the ground would never show), bucket 1 as handed in, then buckets 3 and 2 with blend
// state 2. Main thread.
class MiniMapPass final : public graphics::FullscreenPass {
public:
    static constexpr std::int32_t kOpaqueBlend = 10;
    static constexpr std::int32_t kAlphaBlend = 2;

    MiniMapPass();

    void Prepare(graphics::Renderer& renderer, graphics::EffectRegistry& registry, const graphics::RenderList& list,
                 graphics::BucketTable* tables) override;
    bool Begin(render::DrawState& drawState, render::RenderContext* context, graphics::EffectRegistry& registry,
               const graphics::RenderList& list, graphics::BucketTable* tables) override;
    void Render(graphics::Renderer& renderer, render::DrawState& drawState, graphics::EffectRegistry& registry,
                const graphics::RenderList& list, graphics::BucketTable* tables) override;
    void SubmitBuckets(graphics::BucketTable* tables) override;
};

// The camera record of the top-down view over a window of squaresAcross x squaresAcross squares
// centred on the anchor (fine units; height the anchor's ground height).
render::CameraTransform MakeTopDownCamera(std::int32_t squaresAcross, float anchorX, float anchorHeight,
                                          float anchorZ);

// Sets the list's view (and frustum) from the camera; answers the view transforms it made.
render::ViewTransforms SetListCamera(graphics::RenderList& list, const render::CameraTransform& camera);

// Sets the list's view from the top-down camera, its output to target (not owned) with no clear,
// and one viewport over the side x side square image.
void SetTopDownCamera(graphics::RenderList& list, render::RenderTarget_OGL* target, std::int32_t squaresAcross,
                      std::int32_t side, float anchorX, float anchorHeight, float anchorZ);

}  // namespace kor::game
