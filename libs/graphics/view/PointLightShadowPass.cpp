/*
 * Draws one cube face of a point light's shadow into its atlas tile, and skips the draw when the
 * inputs it compares are unchanged. Begin gathers bounds and hashes over the pass's buckets,
 * narrows the depth range to them, compares hashes and matrices with the stored ones and fills the
 * shader blocks; Render draws the buckets with depth-only state. The hashes live in the caster and
 * the last view in the pass, and both must match for a skip.
 */
#include "graphics/view/PointLightShadowPass.h"

#include "core/hash/Fnv.h"
#include "core/math/HashVector3.h"
#include "core/math/OBB.h"
#include "graphics/lighting/PointLightShadowCaster.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderObject.h"
#include "graphics/view/SceneStates.h"
#include "hal/render/RenderContext.h"
#include "hal/render/state/DrawState.h"

#include <algorithm>
#include <cfloat>

namespace kor::graphics {

namespace {

// Presets of the device's state tables: no colour writes; depth less with writes, clamped; front
// faces culled, no culling. The front faces are those the main passes keep (their preset 0 culls
// the GL front winding): the face views keep the main views' winding, so the faces that face the
// light go out with the GL back winding and a lit side never shadows itself.
constexpr std::int32_t kFaceBlendNoColour = 9;
constexpr std::int32_t kFaceDepthLessClamped = 1;
constexpr std::int32_t kFaceRasterCullFront = 7;
constexpr std::int32_t kFaceRasterCullNone = 5;
constexpr std::uint32_t kFaceClearDepth = 0x100;

// Starts inside out, so the first box merged in replaces it whole, and FaceBoxHolds can tell that
// nothing was merged.
math::AABB FaceEmptyBox()
{
    math::AABB box;
    box.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    box.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    return box;
}

bool FaceBoxHolds(const math::AABB& box)
{
    return box.max.x >= box.min.x && box.max.y >= box.min.y && box.max.z >= box.min.z;
}

void FaceGrow(math::AABB& box, const math::AABB& by)
{
    box.min = {std::min(box.min.x, by.min.x), std::min(box.min.y, by.min.y), std::min(box.min.z, by.min.z)};
    box.max = {std::max(box.max.x, by.max.x), std::max(box.max.y, by.max.y), std::max(box.max.z, by.max.z)};
}

std::uint64_t FaceHashPoint(std::uint64_t seed, const math::Vector3& p)
{
    return hash::HashCombine(seed, math::HashVector3(p.x, p.y, p.z));
}

// z / w of the inverse projection applied to (0, 0, ndcZ, 1): a plane's view depth.
float FacePlaneDepth(const math::Matrix4& inverse, float ndcZ)
{
    // Undoes the projection for a point on the view axis. For planes 0.1 and 10, ndcZ -1 gives 0.1
    // and ndcZ 1 gives 10, up to rounding.
    const float z = inverse.m[2][2] * ndcZ + inverse.m[3][2];
    const float w = inverse.m[2][3] * ndcZ + inverse.m[3][3];
    return z / w;
}

// Compares exactly, with no tolerance; a NaN is unequal even to itself, so it leads to a redraw
// and not to a skip.
bool FaceMatricesEqual(const math::Matrix4& a, const math::Matrix4& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(a.m[i][j] == b.m[i][j]))
                return false;
    return true;
}

}  // namespace

PointLightShadowPass::PointLightShadowPass(PointLightShadowCaster* caster, std::int32_t face)
    : ShadowPass(PassType_PointLightShadowMap), m_caster(caster), m_face(face)
{
}

// Walks the buckets once and answers whether an entry is moving. The boxes and hashes accumulate,
// so the caller passes empty boxes, zero hashes and the unfitted planes. Bounds are in view space,
// where z is the distance along the face's axis.
bool PointLightShadowPass::GatherCasterBounds(float& nearPlane, float& farPlane, std::uint64_t& casterHash,
                                              std::uint64_t& receiverHash, math::AABB& casterBox,
                                              math::AABB& receiverBox, const math::Matrix4& view,
                                              const BucketTable& table)
{
    bool moving = false;
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
        for (const DrawEntry& entry : table[b].entries) {
            const DrawObject* item = entry.item;
            if (item == nullptr)
                continue;
            const std::uint32_t kind = item->m_kind;
            if ((kind & (kDrawKind_Caster | kDrawKind_Receiver)) != 0) {
                math::OBB box = item->m_worldBox;
                box.Transform(view);
                math::AABB bounds;
                box.ToAABB(bounds);
                if ((kind & kDrawKind_Caster) != 0) {
                    FaceGrow(casterBox, bounds);
                    // Takes in each caster's own box, so that a caster shifting inside the joint
                    // box still shows in the hash.
                    casterHash = FaceHashPoint(casterHash, bounds.min);
                    casterHash = FaceHashPoint(casterHash, bounds.max);
                }
                if ((kind & kDrawKind_Receiver) != 0) {
                    FaceGrow(receiverBox, bounds);
                    receiverHash = FaceHashPoint(receiverHash, receiverBox.min);
                    receiverHash = FaceHashPoint(receiverHash, receiverBox.max);
                }
            }
            if ((kind & kDrawKind_Moving) != 0)
                moving = true;
        }
    }
    if (FaceBoxHolds(casterBox)) {
        // Near only moves outward: with near 0.1, casters starting at 3 give 3, while casters that
        // reach behind the light leave it at 0.1.
        nearPlane = std::max(nearPlane, casterBox.min.z);
        casterHash = hash::HashCombine(casterHash, math::HashFloatBytes(nearPlane));
    }
    if (FaceBoxHolds(receiverBox)) {
        // The margin keeps a farthest receiver within range clear of the plane: receivers up to
        // 7.5 with far 20 give 7.6.
        farPlane = std::min(farPlane, receiverBox.max.z) + 0.1f;
        receiverHash = hash::HashCombine(receiverHash, math::HashFloatBytes(farPlane));
    }
    return moving;
}

bool PointLightShadowPass::Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
                                 const RenderList& list, BucketTable* tables)
{
    m_drawn = false;
    if (m_caster == nullptr || list.m_viewports.empty() || m_face < 0 || m_face >= 6)
        return false;
    math::Matrix4 inverse = list.m_view.projection;
    math::Matrix4Inverse(inverse);
    const float n = FacePlaneDepth(inverse, -1.0f);
    const float f = FacePlaneDepth(inverse, 1.0f);
    float nearPlane = n;
    float farPlane = f;
    math::AABB casterBox = FaceEmptyBox();
    math::AABB receiverBox = FaceEmptyBox();
    std::uint64_t casterHash = 0;
    std::uint64_t receiverHash = 0;
    const bool moving =
        tables != nullptr && GatherCasterBounds(nearPlane, farPlane, casterHash, receiverHash, casterBox, receiverBox,
                                                list.m_view.view, tables[GetPassType()]);
    // Bounds are gathered even with fitting off, since the skip test needs their hashes either
    // way.
    if (m_caster->block.depthFit == 0) {
        nearPlane = n;
        farPlane = f;
    }
    const render::Viewport& viewport = list.m_viewports[0];
    const float aspect = viewport.height != 0 ? static_cast<float>(viewport.width) / static_cast<float>(viewport.height)
                                              : 1.0f;
    math::Matrix4 projection;
    projection.m[0][0] = 1.0f / aspect;
    // A scale of 1 is the cotangent of half of 90 degrees, so fitting changes depth alone and not
    // the face's width or height.
    projection.m[1][1] = 1.0f;
    projection.m[2][2] = (farPlane + nearPlane) / (farPlane - nearPlane);
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -2.0f * nearPlane * farPlane / (farPlane - nearPlane);
    projection.m[3][3] = 0.0f;

    std::array<std::uint64_t, 2>& cached = m_caster->faceHashes[static_cast<std::size_t>(m_face)];
    // Must be worked out before SetFromMatrices overwrites m_view with this frame's matrices.
    // m_hasView starts out unset, so the first Begin to get this far draws.
    const bool unchanged = !moving && casterHash == cached[0] && receiverHash == cached[1] && m_hasView &&
                           FaceMatricesEqual(list.m_view.view, m_view.uViewMatrix) &&
                           FaceMatricesEqual(projection, m_view.uProjectionMatrix);
    render::ViewTransforms::SetFromMatrices(m_view, list.m_view.view, projection);
    // View depth for a stored depth d in 0 to 1 is x / (z + d * y): planes 1 and 9 give {9, -8, 9,
    // 1}, so d 0 gives 1 and d 1 gives 9.
    m_view.uZBufferParams = {nearPlane * farPlane, nearPlane - farPlane, farPlane, nearPlane};
    m_hasView = true;
    m_block.uLightViewProjTrans = list.m_view.viewProjection;
    m_block.uLightPos = {list.m_view.position.x, list.m_view.position.y, list.m_view.position.z, 1.0f};
    // Uses the list's own planes, not the fitted ones, so the range does not shift with the scene;
    // planes 0.1 and 10 give {0.1, 100, 0.01, 0.1}.
    m_block.uLightNearFarClip = {n, f * f, 1.0f / (f * f), 1.0f / f};
    constexpr auto kShadowPassFeature = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS_PASS);
    if (auto* effect = FindEffect<PointLightShadowPassEffect>(registry, kShadowPassFeature))
        effect->SetFace(m_block);
    // The face's draws see its view and fitted projection in the frame's view transforms.
    constexpr auto kFaceViewTransforms = static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS);
    if (auto* transforms = FindEffect<ViewTransformsEffect>(registry, kFaceViewTransforms)) {
        render::ViewTransforms::SetFromMatrices(transforms->m_block, list.m_view.view, projection);
        transforms->m_block.uZBufferParams = m_view.uZBufferParams;
        if (registry.HasUniformBuffers())
            transforms->UploadBlock();
    }
    // The shader blocks above are filled for a skipped face too; a skip saves the output, the
    // clear and the draws.
    if (unchanged)
        return false;

    SetOutput(drawState, list.m_target, viewport);
    // Recorded only when the face is to be drawn, so that the hashes go with what the tile holds.
    cached = {casterHash, receiverHash};
    // The tile alone goes back to the far depth.
    if (context != nullptr) {
        // The target also holds the tiles of other faces, so the scissor confines the clear to
        // this one and is switched off after it.
        context->SetScissor(true, viewport.x, viewport.y, viewport.width, viewport.height);
        context->Clear(list.m_target, nullptr, 0, 1.0f, 0, kFaceClearDepth);
        context->SetScissor(false, viewport.x, viewport.y, viewport.width, viewport.height);
    }
    m_drawn = true;
    return true;
}

void PointLightShadowPass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                  const RenderList& list, BucketTable* tables)
{
    if (tables == nullptr)
        return;
    render::DrawState state(drawState);
    SetScenePresets(state, kFaceBlendNoColour, kFaceRasterCullFront, kFaceDepthLessClamped);
    DrawBucketEntries(tables, renderer, state, list, 0, GetPassType(), registry);
    // Buckets 1 and 2 go out with both sides, unlike bucket 0, so the presets have to change
    // between the calls.
    SetScenePresets(state, kFaceBlendNoColour, kFaceRasterCullNone, kFaceDepthLessClamped);
    DrawBucketEntries(tables, renderer, state, list, 1, GetPassType(), registry);
    DrawBucketEntries(tables, renderer, state, list, 2, GetPassType(), registry);
    state.Release();
}

}  // namespace kor::graphics
