/*
 * Draws buckets 0 and 1 into the pass's own target, after clearing the viewport's part of it. When
 * the occlusion test is wanted, it also removes hidden entries from buckets 3 and 2 of the forward
 * pass's table, so it has to run before that pass draws them.
 */
#include "graphics/view/GeometryPass.h"

#include "graphics/view/Bucket.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneStates.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::graphics {

GeometryPass::GeometryPass() : ScenePass(PassType_Geometry) {}

GeometryPass::~GeometryPass() { m_target = {}; }

bool GeometryPass::Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry&,
                         const RenderList& list, BucketTable*)
{
    if (!m_target || list.m_viewports.empty())
        return false;
    const render::Viewport& viewport = list.m_viewports[0];
    SetOutput(drawState, m_target.Get(), viewport);
    if (context != nullptr) {
        // A GL clear ignores the viewport but obeys the scissor, so this limits the clear to the
        // viewport's rectangle. It is switched off again below so that it does not clip later
        // draws.
        context->SetScissor(true, viewport.x, viewport.y, viewport.width, viewport.height);
        render::ClearColourValue emptyNormal;
        emptyNormal.rgba[0] = 0.0f;
        emptyNormal.rgba[1] = 0.0f;
        emptyNormal.rgba[2] = -1.0f;
        emptyNormal.rgba[3] = 0.0f;
        context->Clear(m_target.Get(), &emptyNormal, 1, 1.0f, 0, m_target->GetClearMask());
        context->SetScissor(false, viewport.x, viewport.y, viewport.width, viewport.height);
    }
    return true;
}

void GeometryPass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                          const RenderList& list, BucketTable* tables)
{
    render::DrawState state(drawState);
    SetScenePresets(state, 0, 0, 0);
    const bool test = WantsOcclusionTest(renderer, list, true);
    DrawBucketCullingForward(renderer, state, registry, list, tables, 0, test);
    DrawBucketCullingForward(renderer, state, registry, list, tables, 1, test);
    RequestOcclusionDepth(renderer, registry, list, tables, renderer.GetSceneDepthTexture());
    if (test) {
        // Bucket 3 gets no occlusion test in ForwardLightingPass::Render, so its hidden entries
        // have to go here.
        const EntryTest visible = [this, &list](RenderObject*, DrawObject* item) { return IsEntryVisible(item, list); };
        CullForwardBucket(tables, 3, visible);
        CullForwardBucket(tables, 2, visible);
    }
    state.Release();
}

// Moves the kept entries to the front in their old order and erases the rest. With A, B, C, D and
// B hidden, C and then D swap places with B, giving A, C, D, B, and the last one is erased.
void GeometryPass::CullForwardBucket(BucketTable* tables, std::uint32_t bucketIndex, const EntryTest& test)
{
    Bucket& bucket = tables[PassType_ForwardLighting][bucketIndex];
    auto write = bucket.entries.begin();
    for (auto read = bucket.entries.begin(); read != bucket.entries.end(); ++read) {
        if (!test(read->source, read->item))
            continue;
        if (write != read)
            std::swap(*write, *read);
        ++write;
    }
    bucket.Erase(write, bucket.entries.end());
}

}  // namespace kor::graphics
