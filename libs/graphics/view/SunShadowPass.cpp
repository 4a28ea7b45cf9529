/*
 * Splits the camera's depth range into up to four cascades, fits a light-space box to each and
 * draws their depths into a 2 x 2 atlas. Configure has to create the atlas before there is
 * anything to draw into. Per frame, UpdateCascades computes the splits and calls FitToSplit on the
 * due cascades, which gives the culling frustum. Begin then tightens the box with FitToCasters and
 * sets the final projection, Render draws the buckets, and FillConstants turns the results into
 * shader constants. The cascades read their settings through the owning pass, so viewport, tile
 * matrix and texel snapping share one cascade size.
 */
#include "graphics/view/SunShadowPass.h"

#include "core/math/BoundingVolume.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderObject.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneStates.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace kor::math {

// Treats v as a row vector, so translation sits in row 3 and in a product the left matrix applies
// first. There is no divide by w; callers that need it do it themselves.
Vector4 ApplyMatrix(const Matrix4& m, const Vector4& v)
{
    Vector4 out;
    out.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    out.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    out.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    out.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return out;
}

// Unprojects clip-space points and returns the right, left, top and bottom slopes, then the depths
// at clip z = 1 and z = 0. A symmetric 90 degree projection gives slopes 1, -1, 1, -1. The slopes
// need no divide by w, since it cancels in x / z and y / z.
std::array<float, 6> GetFrustumSlopes(const Matrix4& projection)
{
    Matrix4 q = projection;
    Matrix4Inverse(q);
    const Vector4 r = ApplyMatrix(q, {1, 0, 1, 1});
    const Vector4 l = ApplyMatrix(q, {-1, 0, 1, 1});
    const Vector4 t = ApplyMatrix(q, {0, 1, 1, 1});
    const Vector4 b = ApplyMatrix(q, {0, -1, 1, 1});
    const Vector4 e = ApplyMatrix(q, {0, 0, 1, 1});
    const Vector4 m = ApplyMatrix(q, {0, 0, 0, 1});
    return {r.x / r.z, l.x / l.z, t.y / t.z, b.y / b.z, e.z / e.w, m.z / m.w};
}

// Goes over the points twice: the first pass has to be complete before Finish, and the second
// hands them over again for the sphere radii. The smallest of the three candidate spheres wins,
// and on a tie the earlier one stays.
void GetTightestBoundingSphere(Vector3& centre, float& radius, const Vector3 points[8])
{
    BoundingVolume volume;
    for (int i = 0; i < 8; ++i)
        volume.AddPoint(points[i]);
    volume.Finish();
    for (int i = 0; i < 8; ++i)
        volume.AddPointToSphere(points[i]);
    centre = volume.boxCentre;
    radius = volume.boxRadius;
    if (volume.centroidRadius < radius) {
        centre = volume.centroid;
        radius = volume.centroidRadius;
    }
    if (volume.ritterRadius < radius) {
        centre = volume.ritterCentre;
        radius = volume.ritterRadius;
    }
}

void LookAtFromPoints(Matrix4& out, const Vector3& eye, const Vector3& target, const Vector3& up)
{
    // The float look-at reads a unit-length target as a direction: hand it the unit direction, so a
    // target at distance 1 from the origin cannot turn the view.
    const Vector3 towards = target - eye;
    // When eye and target coincide there is no direction to normalise, so the view looks along +z
    // with distance 1.
    const float length = towards.Length();
    const Vector3 direction = length > 0.0f ? towards * (1.0f / length) : Vector3{0.0f, 0.0f, 1.0f};
    LookAtMatrix(out, eye, direction, up, length > 0.0f ? length : 1.0f);
}

}  // namespace kor::math

namespace kor::graphics {

namespace {

// The float epsilon: a direction whose y comes this close to 1 or -1 counts as parallel to the y
// axis, and the up vector then switches to x.
constexpr float kCascadeParallel = 1.1920929e-7f;
constexpr std::uint32_t kAtlasTexture2D = 0x0DE1;
constexpr std::int32_t kCascadeBlendNoColour = 9;
constexpr std::int32_t kCascadeDepthLessClamped = 1;
constexpr std::int32_t kCascadeRasterCullFront = 6;
constexpr std::int32_t kCascadeRasterCullNone = 5;
constexpr std::uint16_t kCascadeLessEqual = 0x0203;
constexpr std::uint16_t kCascadeNever = 0x0200;
constexpr std::uint32_t kCascadeCompareFilter = 16;
constexpr std::uint32_t kCascadePlainFilter = 7;
// GL face-culling values in the order none, front, back, front and back; SetRasterStates gives
// raster state i the entry i.
constexpr std::uint16_t kCullModes[4] = {0, 0x0404, 0x0405, 0x0408};

// Recognises the start value of CascadeEmptyBox, meaning that nothing has been added to the box.
bool CascadeMinUnset(const math::Vector3& v) { return v.x == FLT_MAX && v.y == FLT_MAX && v.z == FLT_MAX; }
bool CascadeMaxUnset(const math::Vector3& v) { return v.x == -FLT_MAX && v.y == -FLT_MAX && v.z == -FLT_MAX; }

void CascadeGrow(math::AABB& box, const math::AABB& by)
{
    box.min = {std::min(box.min.x, by.min.x), std::min(box.min.y, by.min.y), std::min(box.min.z, by.min.z)};
    box.max = {std::max(box.max.x, by.max.x), std::max(box.max.y, by.max.y), std::max(box.max.z, by.max.z)};
}

// The box starts inverted, so the first CascadeGrow replaces both corners without a special case.
math::AABB CascadeEmptyBox()
{
    math::AABB box;
    box.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    box.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    return box;
}

// A depth size other than 16, 24 or 32 gives no format.
std::int32_t CascadeDepthFormat(std::uint32_t depthBits)
{
    switch (depthBits) {
    case 16: return render::TextureFormat_D16;
    case 24: return render::TextureFormat_D24;
    case 32: return render::TextureFormat_D32F;
    default: return render::TextureFormat_None;
    }
}

// Works on a copy because Matrix4Inverse overwrites its argument.
math::Matrix4 CascadeInverse(const math::Matrix4& m)
{
    math::Matrix4 out = m;
    math::Matrix4Inverse(out);
    return out;
}

}  // namespace

// --- cascade pass ---

SunShadowCascadePass::SunShadowCascadePass(SunShadowPass* owner, std::int32_t cascade)
    : ShadowPass(PassType_ShadowMap), m_boxMin{0, 0, 0, 1}, m_boxMax{0, 0, 0, 1}, m_owner(owner), m_cascade(cascade),
      m_name("Cascade" + std::to_string(cascade) + "Occlusion")
{
    m_worldBox.halfExtents = {0.0f, 0.0f, 0.0f};
}

// Corners in camera space, near four first. Slopes of 1 and -1 at depth 10 give x and y of 10 or
// -10; depth 0 puts four corners on the camera, which is how the first cascade begins.
void SunShadowCascadePass::GetSliceCorners(math::Vector4 out[8], const math::Matrix4& cameraProjection, float n,
                                           float f)
{
    const std::array<float, 6> s = math::GetFrustumSlopes(cameraProjection);
    const float r = s[0], l = s[1], t = s[2], b = s[3];
    const float depths[2] = {n, f};
    for (int d = 0; d < 2; ++d) {
        const float z = depths[d];
        out[d * 4 + 0] = {r * z, t * z, z, 1.0f};
        out[d * 4 + 1] = {l * z, t * z, z, 1.0f};
        out[d * 4 + 2] = {l * z, b * z, z, 1.0f};
        out[d * 4 + 3] = {r * z, b * z, z, 1.0f};
    }
}

void SunShadowCascadePass::GetLightSpaceBounds(math::Vector4& min, math::Vector4& max, const math::Vector4 points[8],
                                               const math::Matrix4& cameraView, const math::Matrix4& lightView)
{
    math::Matrix4 m;
    // Camera space to world to light space, in that order; the points must therefore be in camera
    // space.
    render::MultiplyMatrices(m, CascadeInverse(cameraView), lightView);
    min = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    max = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; i < 8; ++i) {
        const math::Vector4 p = math::ApplyMatrix(m, points[i]);
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z), std::min(min.w, p.w)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z), std::max(max.w, p.w)};
    }
}

// Places the cascade for one depth slice and sets its culling frustum. The projection stored here
// is provisional: FitToCasters replaces it when the cascade is drawn.
void SunShadowCascadePass::FitToSplit(const math::Matrix4& cameraView, const math::Matrix4& cameraProjection,
                                      float splitNear, float splitFar, const math::Matrix4& lightView)
{
    m_splitNear = splitNear;
    m_splitFar = splitFar;
    const math::Matrix4 inverseCamera = CascadeInverse(cameraView);
    math::Vector4 corners[8];
    GetSliceCorners(corners, cameraProjection, splitNear, splitFar);
    math::Vector3 points[8];
    for (int i = 0; i < 8; ++i)
        points[i] = corners[i].Xyz();
    math::GetTightestBoundingSphere(m_sphereCentre, m_sphereRadius, points);
    // The sphere is found in camera space and just its centre is moved to world space; a camera
    // view is rigid, so the radius holds.
    m_sphereCentre = math::ApplyMatrix(inverseCamera, {m_sphereCentre.x, m_sphereCentre.y, m_sphereCentre.z, 1.0f}).Xyz();

    math::Vector4 lmin, lmax;
    GetLightSpaceBounds(lmin, lmax, corners, cameraView, lightView);
    const SunShadowSettings& settings = m_owner->GetSettings();
    const std::uint32_t mode = settings.fitMode[static_cast<std::size_t>(m_cascade & 3)];
    math::Matrix4 view = lightView;
    // Mode 2 centres the light view on the slice's sphere. The box size then depends on the slopes
    // and split depths alone and stays the same while the camera turns. Other modes use the
    // slice's bounds in the shared light view.
    if (mode == 2) {
        const math::Vector3 forward{lightView.m[0][2], lightView.m[1][2], lightView.m[2][2]};
        math::Vector3 up{0.0f, 1.0f, 0.0f};
        if (std::fabs(static_cast<double>(forward.y)) + static_cast<double>(kCascadeParallel) > 1.0)
            up = {1.0f, 0.0f, 0.0f};
        math::LookAtFromPoints(view, m_sphereCentre, m_sphereCentre + forward, up);
        const float r = m_sphereRadius;
        m_boxMin = {-r, -r, -r, 1.0f};
        m_boxMax = {r, r, r, 1.0f};
    } else {
        m_boxMin = {lmin.x, lmin.y, lmin.z, 1.0f};
        m_boxMax = {lmax.x, lmax.y, lmax.z, 1.0f};
    }
    math::Matrix4 culling;
    // Light-space z grows along the sun's direction, so a negative casterDepthExtension moves the
    // near plane towards the sun and lets in casters in front of the slice. m_boxMin keeps the
    // unextended value for FitToCasters.
    math::Matrix4::Orthographic(culling, m_boxMin.x, m_boxMax.x, m_boxMin.y, m_boxMax.y,
                                m_boxMin.z + settings.casterDepthExtension, m_boxMax.z,
                                m_owner->GetDepthRangeFlag());
    m_frustum.SetFromMatrix(view, culling);
    render::ViewTransforms::SetFromMatrices(m_view, view, culling);

    m_worldBox.centre = {(lmin.x + lmax.x) * 0.5f, (lmin.y + lmax.y) * 0.5f, (lmin.z + lmax.z) * 0.5f};
    m_worldBox.halfExtents = {(lmax.x - lmin.x) * 0.5f, (lmax.y - lmin.y) * 0.5f, (lmax.z - lmin.z) * 0.5f};
    m_worldBox.axes = math::Matrix3{};
    // The bounds were measured in lightView, so its inverse is used here and not that of the view
    // mode 2 may have built.
    m_worldBox.Transform(CascadeInverse(lightView));
}

// Grows both boxes in the cascade's light space. An item that casts and receives counts in both,
// and a box stays in its empty state when no item of that kind is found.
void SunShadowCascadePass::GatherCasterBoxes(math::AABB& casters, math::AABB& receivers,
                                             const BucketTable& table) const
{
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
        for (const DrawEntry& entry : table[b].entries) {
            const DrawObject* item = entry.item;
            if (item == nullptr || (item->m_kind & (kDrawKind_Caster | kDrawKind_Receiver)) == 0)
                continue;
            // A copy, so enlarging and transforming leave the item's own world box alone.
            math::OBB box = item->m_worldBox;
            if ((item->m_kind & kDrawKind_Moving) != 0)
                box.halfExtents = box.halfExtents * kMovingEnlargement;
            box.Transform(m_view.uViewMatrix);
            math::AABB bounds;
            box.ToAABB(bounds);
            if ((item->m_kind & kDrawKind_Caster) != 0)
                CascadeGrow(casters, bounds);
            if ((item->m_kind & kDrawKind_Receiver) != 0)
                CascadeGrow(receivers, bounds);
        }
    }
}

// Starts from the box FitToSplit left and overwrites it, so FitToSplit has to run again before a
// later fit can widen it. Modes other than 1 and 2 keep the slice bounds.
void SunShadowCascadePass::FitToCasters(const BucketTable* table)
{
    math::Vector3 lo = m_boxMin.Xyz();
    math::Vector3 hi = m_boxMax.Xyz();
    const SunShadowSettings& settings = m_owner->GetSettings();
    const std::uint32_t mode = settings.fitMode[static_cast<std::size_t>(m_cascade & 3)];
    if (mode == 1) {
        math::AABB a = CascadeEmptyBox();
        math::AABB b = CascadeEmptyBox();
        if (table != nullptr)
            GatherCasterBoxes(a, b, *table);
        // A box nothing was added to takes the slice's bounds and so has no effect on the
        // intersection below.
        if (CascadeMinUnset(a.min))
            a.min = lo;
        if (CascadeMaxUnset(a.max))
            a.max = hi;
        if (CascadeMinUnset(b.min))
            b.min = lo;
        if (CascadeMaxUnset(b.max))
            b.max = hi;
        // Intersects slice, casters and receivers sideways: a slice of -50 to 50, casters of -20
        // to 30 and receivers of -60 to 10 leave -20 to 10.
        lo.x = std::max({lo.x, a.min.x, b.min.x});
        lo.y = std::max({lo.y, a.min.y, b.min.y});
        hi.x = std::min({hi.x, a.max.x, b.max.x});
        hi.y = std::min({hi.y, a.max.y, b.max.y});
        // Just the receivers limit the far side, since a caster behind the last receiver cannot
        // shadow it. The near side stays at the slice.
        hi.z = std::min(hi.z, b.max.z);
    } else if (mode == 2) {
        const float r = m_sphereRadius;
        lo = {-r, -r, -r};
        hi = {r, r, r};
    }
    math::Matrix4 projection;
    math::Matrix4::Orthographic(projection, lo.x, hi.x, lo.y, hi.y, lo.z, hi.z, false);
    const math::Matrix4 view = m_view.uViewMatrix;
    // Whole texels: the world origin lands on the same texel grid whatever the camera does.
    const float s = static_cast<float>(settings.cascadeSize) - 2.0f;
    // The scale matches the viewport side, two texels less than the tile. With a side of 1024 and
    // the origin at x = 0.1, it lies 51.2 texels from the centre; rounding to 51 shifts the
    // projection by -0.2 x 2 / 1024. The shift stays within half a texel, and without it shadow
    // edges would crawl as the camera moves.
    if (s > 0.0f) {
        math::Matrix4 viewProjection;
        render::MultiplyMatrices(viewProjection, view, projection);
        const math::Vector4 o = math::ApplyMatrix(viewProjection, {0.0f, 0.0f, 0.0f, 1.0f});
        const float a = o.x * s / 2.0f;
        const float b = o.y * s / 2.0f;
        projection.m[3][0] += 2.0f / s * (std::round(a) - a);
        projection.m[3][1] += 2.0f / s * (std::round(b) - b);
    }
    m_boxMin = {lo.x, lo.y, lo.z, 1.0f};
    m_boxMax = {hi.x, hi.y, hi.z, 1.0f};
    m_view.uProjectionMatrix = projection;
    render::MultiplyMatrices(m_view.uViewProjMatrix, view, projection);
    // The view is unchanged since FitToSplit, but the combined matrices have to follow the new
    // projection, because FillConstants uses them.
    m_view.uInvViewProjMatrix = CascadeInverse(m_view.uViewProjMatrix);
}

// Prepares the tile and the matrices before the buckets are drawn.
bool SunShadowCascadePass::Begin(render::DrawState& drawState, render::RenderContext* context,
                                 EffectRegistry& registry, const RenderList& list, BucketTable* tables)
{
    SetOutput(drawState, list.m_target, m_viewport);
    const render::Viewport& v = m_viewport;
    if (context != nullptr) {
        // The scissor limits the clear to this cascade's viewport; without it the depths kept in
        // the other tiles would be lost. It is switched off again before drawing.
        if (m_clearFlag && list.m_target != nullptr) {
            context->SetScissor(true, v.x, v.y, v.width, v.height);
            const render::ClearColourValue red{{1.0f, 0.0f, 0.0f, 0.0f}};
            context->Clear(list.m_target, &red, 1, 1.0f, 0, list.m_target->GetClearMask());
        }
        context->SetScissor(false, v.x, v.y, v.width, v.height);
    }
    // Needs the filled bucket table of this pass type. Without tables the fit falls back to the
    // slice bounds. The depth parameters below come from the fitted box and so have to follow.
    FitToCasters(tables != nullptr ? &tables[GetPassType()] : nullptr);
    const float nearPlane = m_boxMin.z;
    const float farPlane = m_boxMax.z;
    m_view.uZBufferParams = {nearPlane * farPlane, nearPlane - farPlane, farPlane, nearPlane};
    constexpr auto kViewFeature = static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS);
    // The shaders read the view through this shared effect, so its block is switched to the
    // light's matrices. Without uniform buffers the block is filled but not uploaded here.
    if (auto* effect = dynamic_cast<ViewTransformsEffect*>(registry.GetEffect(kViewFeature))) {
        render::ViewTransforms::SetFromMatrices(effect->m_block, m_view.uViewMatrix, m_view.uProjectionMatrix);
        effect->m_block.uZBufferParams = m_view.uZBufferParams;
        if (registry.HasUniformBuffers())
            effect->UploadBlock();
    }
    return true;
}

void SunShadowCascadePass::Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry,
                                  const RenderList& list, BucketTable* tables)
{
    if (tables == nullptr)
        return;
    // Casters the reprojected grid hides are left out while the grid can be trusted.
    const bool occlusionTest = WantsOcclusionTest(renderer, list, false);
    // Records whether the grid really could hide casters this frame: asking for the test is not
    // enough, it also needs a size and fresh data. The caster list counts this afterwards.
    m_occlusionTested = occlusionTest && m_occlusion.GetWidth() != 0 && m_occlusion.GetHeight() != 0 &&
                        m_occlusion.IsFresh(renderer.frameNumber);
    // Works on a copy, so the presets below do not reach the caller's state.
    render::DrawState state(drawState);
    // Bucket 0 is drawn with front faces culled, so the stored depth is that of the far side,
    // which helps keep lit faces from shadowing themselves. The other buckets are drawn without
    // culling, so single-layer surfaces cast from both sides.
    SetScenePresets(state, kCascadeBlendNoColour, kCascadeRasterCullFront, kCascadeDepthLessClamped);
    DrawBucket(renderer, state, registry, list, tables, 0, occlusionTest);
    SetScenePresets(state, kCascadeBlendNoColour, kCascadeRasterCullNone, kCascadeDepthLessClamped);
    for (std::uint32_t bucket : {1u, 8u, 4u, 2u, 5u})
        DrawBucket(renderer, state, registry, list, tables, bucket, occlusionTest);
    state.Release();
}

void SunShadowCascadePass::SubmitBuckets(BucketTable*)
{
    // No bucket entry is handed on; only the grid's debug picture follows.
    if (m_occlusion.GetWidth() != 0 && m_occlusion.GetHeight() != 0 && m_occlusion.HasGrid() &&
        m_occlusion.m_showDepth)
        m_occlusion.RefreshDebugTexture();
}

void SunShadowCascadePass::CreateOcclusionBuffer()
{
    CreateOcclusionTargets(false, kOcclusionSide, kOcclusionSide);
    SetReprojector(std::make_unique<OcclusionReprojector>(kOcclusionFilter, true));
}

// --- sun shadow object ---

SunShadowPass::SunShadowPass(render::RenderTargetPool* targets, const render::DeviceCaps* caps)
    : m_targets(targets), m_caps(caps)
{
    for (render::RasterState& raster : m_rasterStates) {
        raster.cullFace = kCullModes[1];
        raster.multisample = 0;
    }
    // A cascade keeps a pointer to this object and reads the settings through it, so it must not
    // outlive it.
    for (std::size_t i = 0; i < m_cascades.size(); ++i)
        m_cascades[i] = std::make_unique<SunShadowCascadePass>(this, static_cast<std::int32_t>(i));
    UpdateTileMatrices();
}

SunShadowPass::~SunShadowPass() { Destroy(); }

// Releases the atlas, then the cascades from last to first, telling the observer the index after
// each is gone. A second call finds null entries and reports nothing. UpdateCascades and
// FillConstants use the cascades without a null check and must not follow.
void SunShadowPass::Destroy()
{
    ReleaseAtlas();
    for (std::size_t i = m_cascades.size(); i-- > 0;) {
        if (!m_cascades[i])
            continue;
        m_cascades[i].reset();
        if (m_deletionObserver)
            m_deletionObserver(static_cast<std::int32_t>(i));
    }
}

void SunShadowPass::SetRasterStates()
{
    for (std::size_t i = 0; i < m_rasterStates.size(); ++i) {
        render::RasterState& raster = m_rasterStates[i];
        raster = render::RasterState{};
        raster.cullFace = kCullModes[i];
        raster.multisample = 0;
    }
}

void SunShadowPass::SetViewports()
{
    const auto s = static_cast<std::int32_t>(m_settings.cascadeSize);
    for (std::size_t i = 0; i < m_cascades.size(); ++i) {
        if (!m_cascades[i])
            continue;
        const auto c = static_cast<std::int32_t>(i);
        // Bit 0 of the index picks the column, bit 1 the row, with a border of one texel. For a
        // size of 1024, cascade 3 starts at (1025, 1025) with a side of 1022.
        m_cascades[i]->m_viewport = {(c & 1) * s + 1, (c >> 1) * s + 1, s - 2, s - 2, 0.0f, 1.0f};
    }
}

// Maps clip x and y from -1 to 1 onto the cascade's part of the atlas. In an atlas of 2048 texels,
// tile 0 covers 1/2048 to 0.5 - 1/2048, exactly the viewport inside its border. The depth bias is
// added to z, so this has to be repeated when bias or texel size changes.
void SunShadowPass::UpdateTileMatrices()
{
    const float b = 0.25f - m_texelSize;
    for (std::size_t i = 0; i < 4; ++i) {
        math::Matrix4& t = m_tileMatrices[i];
        t = math::Matrix4{};
        t.m[0][0] = b;
        t.m[1][1] = b;
        t.m[3][0] = (i & 1) != 0 ? 0.75f : 0.25f;
        t.m[3][1] = i >= 2 ? 0.75f : 0.25f;
        t.m[3][2] = m_settings.depthBias[i];
    }
}

// Prefers 24 bits even where 32-bit float depth is available, and falls back to 16 without device
// data.
std::uint32_t SunShadowPass::BestDepthBits() const
{
    if (m_caps == nullptr)
        return 16;
    if (m_caps->m_renderableDepth24 || m_caps->m_renderableDepth24Stencil8)
        return 24;
    return m_caps->m_renderableDepth32F ? 32 : 16;
}

// Needs m_atlasSize and both samplers set beforehand. Without a pool the atlas becomes null and
// the result is false.
bool SunShadowPass::CreateAtlas(std::uint32_t depthBits)
{
    kor::shared_ptr<render::RenderTarget_OGL> atlas;
    if (m_targets != nullptr) {
        render::TextureDesc colour;
        colour.width = colour.height = m_atlasSize;
        colour.depth = 1;
        colour.samples = 1;
        colour.mipLevels = 1;
        colour.renderTargetAttachment = 1;
        colour.format = m_caps != nullptr && m_caps->m_renderableR8 ? render::TextureFormat_R8
                                                                     : render::TextureFormat_RGB565;
        render::TextureDesc depth = colour;
        depth.format = CascadeDepthFormat(depthBits);
        atlas = m_targets->Acquire("DirLightShadowMapAtlas", kAtlasTexture2D, &colour, 1, depth, 1, false);
    }
    m_atlas = std::move(atlas);
    if (m_atlas) {
        if (render::Texture_OGL* texture = m_atlas->GetDepthStencilTexture())
            texture->SetSamplerState(m_depthSampler, true);
        const render::AttachmentList& colours = m_atlas->GetColourTextures();
        if (!colours.empty() && colours[0] != nullptr)
            colours[0]->SetSamplerState(m_colourSampler, true);
        SetViewports();
    }
    // Stored on failure too; Configure still tries again, because it also asks for an existing
    // atlas before keeping one.
    m_settings.depthBits = depthBits;
    return static_cast<bool>(m_atlas);
}

// Samplers and sizes come first because CreateAtlas uses them. Returns false when there is no
// atlas; the new size then stays in place, but the remaining settings are not taken over.
bool SunShadowPass::Configure(const SunShadowSettings& settings)
{
    SetRasterStates();
    m_depthSampler = render::SamplerState{};
    m_depthSampler.filter = kCascadeCompareFilter;
    m_depthSampler.compareFunc = kCascadeLessEqual;
    m_depthSampler.minLod = m_depthSampler.maxLod = 0.0f;
    m_colourSampler = render::SamplerState{};
    m_colourSampler.filter = kCascadePlainFilter;
    m_colourSampler.compareFunc = kCascadeNever;
    m_colourSampler.minLod = m_colourSampler.maxLod = 0.0f;

    const std::uint32_t previousSize = m_settings.cascadeSize;
    // A request of 100 becomes 256, giving an atlas side of 512 and a texel size of 1/512.
    const std::uint32_t size = std::clamp(settings.cascadeSize, 256u, 8192u);
    m_settings.cascadeSize = size;
    m_atlasSize = static_cast<std::int32_t>(2 * size);
    m_texelSize = 1.0f / static_cast<float>(m_atlasSize);
    // Compares with the clamped size, so asking again for an out-of-range size does not rebuild
    // the atlas.
    const bool keep = m_atlas && previousSize == size && m_settings.depthBits == settings.depthBits;
    if (!keep)
        CreateAtlas(settings.depthBits);
    const bool ok = static_cast<bool>(m_atlas);
    SetViewports();
    if (!ok) {
        ReleaseAtlas();
        return false;
    }
    ApplySettings(settings);
    SetRasterStates();
    // ApplySettings copies just part of the fields. The full copy brings in the rest, such as the
    // update intervals, and the clamped size, count and strength are then put back over the raw
    // values.
    const SunShadowSettings applied = m_settings;
    m_settings = settings;
    m_settings.cascadeSize = size;
    m_settings.cascadeCount = applied.cascadeCount;
    m_settings.shadowStrength = applied.shadowStrength;
    return true;
}

// Takes over what can change without a new atlas; cascade size, depth bits and update intervals
// are left alone. The tile matrices follow the bias because they contain it.
void SunShadowPass::ApplySettings(const SunShadowSettings& settings)
{
    m_settings.cascadeCount = std::clamp(settings.cascadeCount, 1u, 4u);
    m_settings.splitLambda = settings.splitLambda;
    m_settings.nearDistance = settings.nearDistance;
    m_settings.farDistance = settings.farDistance;
    m_settings.fadeStartFraction = settings.fadeStartFraction;
    m_settings.casterDepthExtension = settings.casterDepthExtension;
    m_settings.depthBias = settings.depthBias;
    UpdateTileMatrices();
    m_settings.fitMode = settings.fitMode;
    const float strength = settings.shadowStrength;
    m_settings.shadowStrength = strength > 0.0f ? std::min(strength, 1.0f) : 0.0f;
}

void SunShadowPass::SetTargets(render::RenderTargetPool* targets, const render::DeviceCaps* caps)
{
    // Dropped before the pool changes, so ReleaseAtlas cannot hand it to a pool it did not come
    // from. A new atlas then needs Configure.
    if (targets != m_targets)
        m_atlas.Reset();
    m_targets = targets;
    m_caps = caps;
}

void SunShadowPass::ReleaseAtlas()
{
    if (m_atlas && m_targets != nullptr)
        m_targets->Release(m_atlas);
    m_atlas.Reset();
}

// Switches on the first count cascades; it does not switch off those beyond.
void SunShadowPass::EnableCascades(std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count && i < m_cascades.size(); ++i) {
        SunShadowCascadePass* pass = m_cascades[i].get();
        if (pass != nullptr && !pass->IsEnabled())
            pass->SetEnabled(true);
    }
}

render::Texture_OGL* SunShadowPass::GetDepthTexture() const
{
    return m_atlas ? m_atlas->GetDepthStencilTexture() : nullptr;
}

render::Texture_OGL* SunShadowPass::GetTranslucencyTexture() const
{
    if (!m_atlas)
        return nullptr;
    const render::AttachmentList& colours = m_atlas->GetColourTextures();
    return colours.empty() ? nullptr : colours[0];
}

// Splits the view and refits the due cascades. The counters belong to the caller and carry the
// frames since the last fit from call to call; while the pass is disabled they stand still.
void SunShadowPass::UpdateCascades(const ViewRecord& camera, const math::Vector3& sunDirection,
                                   std::array<std::uint32_t, 4>& counters, bool allowReuse)
{
    if (m_disabled)
        return;
    math::Vector3 up{0.0f, 1.0f, 0.0f};
    if (std::fabs(math::Dot(up, sunDirection)) + kCascadeParallel > 1.0f)
        up = {1.0f, 0.0f, 0.0f};
    const float length = sunDirection.Length();
    const math::Vector3 direction = length > 0.0f ? sunDirection * (1.0f / length) : math::Vector3{0.0f, -1.0f, 0.0f};
    math::LookAtMatrix(m_sunView, camera.position, direction, up, 500.0f);
    UpdateTileMatrices();
    m_cameraView = camera.view;

    const std::uint32_t n = std::clamp(m_settings.cascadeCount, 1u, 4u);
    const double lambda = m_settings.splitLambda;
    const double nearDistance = m_settings.nearDistance;
    const double farDistance = m_settings.farDistance;
    // Blends logarithmic and even spacing by lambda. With near 1, far 100, two cascades and lambda
    // 0.5, the first split is 0.5 x 10 + 0.5 x 50.5 = 30.25 and the last is 100. The near distance
    // must be above 0 for the ratio.
    for (std::uint32_t i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double logarithmic = nearDistance * std::pow(farDistance / nearDistance, t);
        const double uniform = nearDistance + (farDistance - nearDistance) * t;
        m_splits[i - 1] = static_cast<float>(lambda * logarithmic + (1.0 - lambda) * uniform);
    }
    // Unused entries repeat the last split, since FillConstants writes out all four.
    for (std::uint32_t i = n; i < 4; ++i)
        m_splits[i] = m_splits[n - 1];

    const bool reuse = allowReuse && m_settings.CachingAllowed();
    for (std::uint32_t i = 0; i < n; ++i) {
        SunShadowCascadePass& pass = *m_cascades[i];
        ++counters[i];
        // With an interval of 3 the counter reads 1 and 2 on skipped frames and 3 on the drawn
        // one. Intervals of 0 and 1 draw each time. A skipped cascade keeps its matrices, which
        // still match the depths in its tile.
        if (counters[i] < m_settings.updateInterval[i] && reuse) {
            pass.m_renderFlag = false;
            continue;
        }
        // The first slice starts at the camera rather than at nearDistance, so nothing close by is
        // left without a cascade.
        pass.FitToSplit(camera.view, camera.projection, i == 0 ? 0.0f : m_splits[i - 1], m_splits[i], m_sunView);
        pass.m_renderFlag = true;
        counters[i] = 0;
    }
}

// Reads the projections as fitted during drawing, so it belongs after the cascades have been
// rendered. Per-cascade entries past the count keep their old contents.
void SunShadowPass::FillConstants(SunlightShadowsBlock& block) const
{
    const float s = static_cast<float>(m_settings.cascadeSize);
    const float t = m_texelSize;
    const std::uint32_t n = std::clamp(m_settings.cascadeCount, 1u, 4u);
    block.uCascadeFrustumViewDepths = {m_splits[0], m_splits[1], m_splits[2], m_splits[3]};
    block.uMappingParams = {t, 1.0f / (s - 2.0f * t), m_settings.shadowStrength, static_cast<float>(n)};
    // The fade lies in the last cascade: splits of 30.25 and 100 with a fraction of 0.8 start it
    // at 86.05. The fraction must stay below 1, or the divisor below reaches 0 where the last
    // split equals the far distance.
    const float fadeStart = n <= 1 ? m_settings.fadeStartFraction * m_splits[0]
                                   : m_splits[n - 2] + (m_splits[n - 1] - m_splits[n - 2]) * m_settings.fadeStartFraction;
    const float farDistance = m_settings.farDistance;
    block.uSunlightFadeAttenParams = {fadeStart, farDistance, 1.0f / (farDistance - fadeStart), t};
    block.uLowShadowQualityDepth =
        m_settings.nearDistance + (farDistance - m_settings.nearDistance) * m_settings.lowQualityDepthFraction;
    for (std::uint32_t i = 0; i < n; ++i) {
        const SunShadowCascadePass& pass = *m_cascades[i];
        const math::Matrix4& tile = m_tileMatrices[i];
        math::Matrix4 m;
        render::MultiplyMatrices(m, pass.m_view.uProjectionMatrix, tile);
        // An orthographic projection times a tile matrix has just a diagonal and a translation, so
        // two vectors replace the full matrix.
        block.uSunlightProjTexMatScale[i] = {m.m[0][0], m.m[1][1], m.m[2][2], m.m[3][3]};
        block.uSunlightProjTexMatOffset[i] = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
        render::MultiplyMatrices(block.uSunlightViewProjTexMatrix[i], pass.m_view.uViewProjMatrix, tile);
        const math::Vector3& c = pass.m_sphereCentre;
        // The fourth component is the squared radius, to be compared with a squared distance.
        block.uCascadeWorldBoundingSpheres[i] = {c.x, c.y, c.z, pass.m_sphereRadius * pass.m_sphereRadius};
        const float x0 = static_cast<float>(i & 1) * 0.5f;
        const float y0 = static_cast<float>(i >> 1) * 0.5f;
        // The first rectangle is pulled in by one texel and matches the viewport; the second is
        // the full tile. Cascade 1 spans x from 0.5 to 1 in the full one.
        block.uCascadeMinAtlasExtents[i] = {x0 + t, y0 + t, x0 + 0.5f - t, y0 + 0.5f - t};
        block.uCascadeMaxAtlasExtents[i] = {x0, y0, x0 + 0.5f, y0 + 0.5f};
    }
    block.uCascadeSplitSelectionFlags = {n >= 1 ? 1.0f : 0.0f, n >= 2 ? 1.0f : 0.0f, n >= 3 ? 1.0f : 0.0f,
                                         n >= 4 ? 1.0f : 0.0f};
}

}  // namespace kor::graphics
