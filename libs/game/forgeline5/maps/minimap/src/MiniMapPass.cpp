/*
 * Draws the minimap's draw buckets in a pass of their own and builds the overhead camera for it.
 * SetTopDownCamera fills a render list with camera, target, clear values and one viewport; Begin
 * copies the target and viewports of the list it is given into the output state, and Render then
 * draws the pass's buckets in a fixed order. SubmitBuckets is a separate walk over the same table
 * that hands entries back to their sources.
 */
#include "game/forgeline5/maps/minimap/MiniMapPass.h"

#include "graphics/view/Bucket.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/SceneStates.h"
#include "graphics/view/ScenePass.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"

#include <algorithm>
#include <cmath>

namespace kor::game {

namespace {

// Buckets in drawing order with the blend state each takes (-1: the incoming state unchanged).
struct MiniMapBucketDraw {
    std::uint32_t bucket;
    std::int32_t blend;
};
constexpr MiniMapBucketDraw kMiniMapBucketOrder[] = {
    {0, MiniMapPass::kOpaqueBlend}, {1, -1}, {3, MiniMapPass::kAlphaBlend}, {2, MiniMapPass::kAlphaBlend}};

}  // namespace

MiniMapPass::MiniMapPass() : FullscreenPass(graphics::PassType_Minimap) {}

void MiniMapPass::Prepare(graphics::Renderer&, graphics::EffectRegistry&, const graphics::RenderList&,
                          graphics::BucketTable*)
{
}

bool MiniMapPass::Begin(render::DrawState& drawState, render::RenderContext* context, graphics::EffectRegistry&,
                        const graphics::RenderList& list, graphics::BucketTable*)
{
    render::OutputState* output = drawState.GetOutputState();
    if (output != nullptr) {
        output->m_viewports.clear();
        for (const render::Viewport& viewport : list.m_viewports)
            output->m_viewports.push_back(viewport);
        output->SetRenderTarget(list.m_target);
    }
    // Clear mask 0 leaves the square image as it is; ClearTarget scissors to a partial viewport.
    if (context != nullptr && list.m_clearMask != 0 && !list.m_viewports.empty())
        graphics::ScenePass::ClearTarget(*context, list);
    return true;
}

void MiniMapPass::Render(graphics::Renderer& renderer, render::DrawState& drawState,
                         graphics::EffectRegistry& registry, const graphics::RenderList& list,
                         graphics::BucketTable* tables)
{
    graphics::BucketTable& table = tables[graphics::PassType_Minimap];
    for (const MiniMapBucketDraw& draw : kMiniMapBucketOrder) {
        auto& entries = table[draw.bucket].entries;
        // Sorts the table's own entries in place; being stable, it keeps entries with equal keys
        // in their existing order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const graphics::DrawEntry& a, const graphics::DrawEntry& b) { return a.key < b.key; });
        if (draw.blend < 0) {
            graphics::ScenePass::DrawBucketEntries(tables, renderer, drawState, list, draw.bucket,
                                                   graphics::PassType_Minimap, registry);
            continue;
        }
        // The presets go on a copy made for this bucket, so the -1 bucket above is drawn with
        // drawState itself and not with the preset chosen for bucket 0.
        render::DrawState state(drawState);
        graphics::SetScenePresets(state, draw.blend, 0, 0);
        graphics::ScenePass::DrawBucketEntries(tables, renderer, state, list, draw.bucket, graphics::PassType_Minimap,
                                               registry);
        state.Release();
    }
}

void MiniMapPass::SubmitBuckets(graphics::BucketTable* tables)
{
    graphics::BucketTable& table = tables[graphics::PassType_Minimap];
    // Goes through every bucket by index, not in the drawing order Render uses.
    for (std::uint32_t b = 0; b < graphics::kBucketsPerTable; ++b) {
        for (graphics::DrawEntry& entry : table[b].entries) {
            if (entry.source != nullptr)
                entry.source->SubmitDrawItem(graphics::PassType_Minimap, entry.item);
        }
    }
}

render::CameraTransform MakeTopDownCamera(std::int32_t squaresAcross, float anchorX, float anchorHeight,
                                          float anchorZ)
{
    // Half the covered width in world units, at 32768 per square: 3 squares give 49152. The
    // product is a 32-bit integer, so squaresAcross must stay below 65536.
    const float h = static_cast<float>(squaresAcross * 32768 / 2);
    render::CameraTransform camera;
    camera.projectionMode = 1;
    camera.fovY = 1.0471976f;
    camera.aspect = 1.3333334f;
    camera.orthoLeft = -h;
    camera.orthoRight = h;
    // Bottom is positive and top negative, which flips the image vertically compared with the
    // usual orthographic setup.
    camera.orthoBottom = h;
    camera.orthoTop = -h;
    camera.nearPlane = -512.0f;
    // Covers the drop from the camera, 16384 above the anchor, to about height 0, and never less
    // than 32768. An anchor height of 0 takes that minimum, while 20000 gives 36384; the result is
    // negated like the near plane.
    camera.farPlane = -static_cast<float>(std::max(static_cast<std::int32_t>(anchorHeight) + 16384, 32768));
    // A quarter turn down about +x: the half-angle quaternion of -pi/4.
    const float half = -0.78539819f;
    camera.orientation = {std::sin(half), 0.0f, 0.0f, std::cos(half)};
    camera.position = {anchorX, anchorHeight + 16384.0f, anchorZ};
    return camera;
}

// Derives the matrices once, copies them into the list's view and returns the same set for callers
// that need them as well.
render::ViewTransforms SetListCamera(graphics::RenderList& list, const render::CameraTransform& camera)
{
    render::ViewTransforms transforms;
    render::ViewTransforms::SetFromCamera(transforms, camera);
    graphics::ViewRecord view;
    view.position = transforms.uCameraPosition;
    view.view = transforms.uViewMatrix;
    view.inverseView = transforms.uInvViewMatrix;
    view.projection = transforms.uProjectionMatrix;
    view.viewProjection = transforms.uViewProjMatrix;
    view.inverseViewProjection = transforms.uInvViewProjMatrix;
    list.SetView(view);
    return transforms;
}

// Fits the squares onto an image of side by side pixels: 3 squares on 768 pixels is 98304 / 768 =
// 128 units per pixel. Both vectors are cleared before filling, so a reused list ends up with one
// clear colour and one viewport.
void SetTopDownCamera(graphics::RenderList& list, render::RenderTarget_OGL* target, std::int32_t squaresAcross,
                      std::int32_t side, float anchorX, float anchorHeight, float anchorZ)
{
    SetListCamera(list, MakeTopDownCamera(squaresAcross, anchorX, anchorHeight, anchorZ));
    list.m_target = target;
    list.m_clearColours.clear();
    list.m_clearColours.push_back(render::ClearColourValue{{0.0f, 0.0f, 0.0f, 1.0f}});
    // With mask 0 Begin skips the clear, so the clear values set here matter to it only if the
    // mask is changed after this call.
    list.m_clearMask = 0;
    list.m_clearDepth = 1.0f;
    list.m_clearStencil = 0;
    list.m_viewports.clear();
    render::Viewport viewport;
    viewport.x = 0;
    viewport.y = 0;
    viewport.width = side;
    viewport.height = side;
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    list.m_viewports.push_back(viewport);
}

}  // namespace kor::game
