/*
 * Draws one bucket of water into a depth target supplied through SetTarget. Begin refuses to run
 * without a target or a viewport, and otherwise points the draw state at both; Render then sorts
 * the bucket, by key last, and draws it. The target is a shared handle, so the pass keeps it alive
 * until it is replaced or the pass is destroyed.
 */
#include "graphics/view/WaterDepthPass.h"

#include "graphics/view/Bucket.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/SceneStates.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"

#include <algorithm>

namespace kor::graphics {

WaterDepthPass::WaterDepthPass() : ScenePass(PassType_WaterDepth) {}

WaterDepthPass::~WaterDepthPass() { m_target = {}; }

bool WaterDepthPass::Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry&,
                           const RenderList& list, BucketTable*)
{
    if (!m_target || list.m_viewports.empty())
        return false;
    const render::Viewport& viewport = list.m_viewports[0];
    SetOutput(drawState, m_target.Get(), viewport);
    if (context != nullptr)
        context->SetScissor(false, viewport.x, viewport.y, viewport.width, viewport.height);
    return true;
}

void WaterDepthPass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                            const RenderList& list, BucketTable* tables)
{
    // The presets go on a copy of the caller's state, and the copy is released once the bucket is
    // drawn.
    render::DrawState state(drawState);
    SetScenePresets(state, 0, 0, 0);
    SortBucketByProgramDepth(renderer, tables, kWaterBucket);
    Bucket& water = tables[GetPassType()][kWaterBucket];
    std::sort(water.entries.begin(), water.entries.end(),
              [](const DrawEntry& a, const DrawEntry& b) { return a.key < b.key; });
    DrawBucketEntries(tables, renderer, state, list, kWaterBucket, GetPassType(), registry);
    state.Release();
}

}  // namespace kor::graphics
