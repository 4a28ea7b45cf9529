/*
 * Decides per frame whether the sun's cascades can be kept, then draws the due ones into a shared
 * atlas and publishes the shader constants. Update must run before Render: it sets m_reuse and the
 * sun direction and has the shadow pass place its cascades and flag the due ones. Render walks the
 * cascades from fine to coarse, collecting casters through SunShadowVisibility and drawing them
 * with the cascade's own pass. The constants come last, because drawing still changes the cascade
 * projections they are built from.
 */
#include "graphics/view/SunShadowCasterList.h"

#include "core/math/OBB.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/SunShadowPass.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"

#include <algorithm>
#include <cmath>

namespace kor::graphics {

namespace {

constexpr auto kSunListShadows = static_cast<std::uint32_t>(Feature::SUNLIGHT_SHADOWS);
constexpr auto kSunListSunlight = static_cast<std::uint32_t>(Feature::SUNLIGHT_DIRECT_LIGHTING);
constexpr auto kSunListTranslucent = static_cast<std::uint32_t>(Feature::TRANSLUCENT_SHADOWS);
constexpr std::uint32_t kSunListClearDepth = 0x100;
constexpr std::uint32_t kSunListClearColour = 0x4000;
constexpr float kSunListHorizon = 1e-6f;

// Writes effectOut even when the result is null. A non-null pass implies a non-null effect, which
// Render relies on when it uses the effect without a further check.
SunShadowPass* SunListPass(EffectRegistry& registry, SunlightShadowsEffect** effectOut)
{
    auto* effect = FindEffect<SunlightShadowsEffect>(registry, kSunListShadows);
    if (effectOut != nullptr)
        *effectOut = effect;
    return effect != nullptr ? dynamic_cast<SunShadowPass*>(effect->GetShadowMaps()) : nullptr;
}

// With row vectors the third column of a view matrix is the camera's depth axis in world space.
math::Vector3 SunListThirdColumn(const math::Matrix4& view) { return {view.m[0][2], view.m[1][2], view.m[2][2]}; }

}  // namespace

bool SunShadowVisibility::operator()(std::uint8_t* classification, math::Vector4*, const math::Frustum& frustum,
                                     int slot, const math::AABB&, const math::OBB& box) const
{
    const math::IntersectionType r = math::TestBoxAgainstPlanes(frustum.planes, box);
    if (classification != nullptr && slot >= 0)
        classification[slot] = static_cast<std::uint8_t>(r);
    if (r == math::IntersectionType::Outside)
        return false;
    constexpr auto kInside = static_cast<std::uint8_t>(math::IntersectionType::Inside);
    if (cascade >= 3 && r == math::IntersectionType::Inside && classification != nullptr) {
        // Slot numbers are the cascade index plus kFirstSlot, so cascade 3 (slot 5) looks at slots
        // 2 and 3, cascades 0 and 1, and skips its direct neighbour 2. This reads bytes stored by
        // earlier collections, so the cascades have to be collected in rising order.
        for (int finer = SunShadowCasterList::kFirstSlot; finer <= slot - 2; ++finer)
            if (classification[finer] == kInside)
                return false;
    }
    if (camera == nullptr)
        return true;
    // A sun at the horizon throws no shadow onto the ground plane: keep the node.
    if (std::fabs(sunDirection.y) < kSunListHorizon)
        return true;
    const math::Vector3& c = box.centre;
    // Scales the distance along the sun ray down to y = 0. A centre at height 8 with the sun at
    // (0.6, -0.8, 0) gives 10 x 1.175 = 11.75, so the segment ends at height 8 - 9.4 = -1.4.
    const float k = std::fabs(c.y / -sunDirection.y) * kGroundReach;
    const math::Vector3 ground = c + sunDirection * k;
    const float radius = box.halfExtents.Length() * kRadiusScale;
    const float radiusSquared = radius * radius;
    for (const math::Plane& plane : camera->planes) {
        const math::Vector3 n = plane.Normal();
        const float f = math::Dot(n, ground) + plane.d;
        const float q = math::Dot(n, c) + plane.d;
        // Negative distances lie outside a plane. The product passes just when both ends are on
        // the same side and far enough off, and the nearer end then decides. With radius 3, ends
        // at -20 and -5 reject the node, while -20 and -1 or -20 and 5 keep it.
        if (f * q > radiusSquared) {
            const float nearer = std::fabs(f) < std::fabs(q) ? f : q;
            if (nearer < -radius)
                return false;
        }
    }
    return true;
}

SunShadowCasterList::SunShadowCasterList(SceneView& view, Renderer& renderer)
    : m_view(view), m_previous(&view.GetLastView()), m_drawList(std::make_unique<DrawList>(renderer, SceneView::kShadowBuckets, 16, 0))
{
    m_items.reserve(2048);
}

SunShadowCasterList::~SunShadowCasterList() = default;

float SunShadowCasterList::ScaledSplitLambda(float scale, float baseLambda)
{
    // Snaps the scale to steps of 0.2: 0.75 / 0.2 = 3.75 rounds to 4 and gives 0.8 x base. A scale
    // of 0.05 gives 0, which makes the splits evenly spaced.
    const float q = std::round(scale / 0.2f);
    return q * 0.2f * baseLambda;
}

void SunShadowCasterList::Update(EffectRegistry& registry, const RenderList& list)
{
    if (!registry.IsEnabled(kSunListShadows))
        return;
    SunShadowPass* pass = SunListPass(registry, nullptr);
    if (pass == nullptr)
        return;
    auto* sunlight = dynamic_cast<SunlightEffect*>(registry.GetEffect(kSunListSunlight));
    if (sunlight != nullptr) {
        const math::Vector3 d = sunlight->GetSunDirection();
        // A zero vector is ignored and the last usable direction stays.
        if (d.LengthSquared() > 0.0f)
            m_sunDirection = d;
    }
    m_splitLambdaScale = m_view.GetSunShadowFactor();
    m_reuse = m_hasPrevious && m_previous != nullptr;
    if (m_reuse) {
        const ViewRecord& previous = *m_previous;
        const math::Vector3 moved = previous.position - list.m_view.position;
        if (moved.Length() >= kMoveLimit)
            m_reuse = false;
        // One minus the cosine between the two view axes. The limit of 1e-6 is about 0.08 degrees,
        // so a turn of 0.1 degrees (1.5e-6) already forbids reuse.
        const float turn =
            1.0f - std::fabs(math::Dot(SunListThirdColumn(previous.view), SunListThirdColumn(list.m_view.view)));
        if (turn >= 1e-6f)
            m_reuse = false;
    }
    if (sunlight != nullptr && sunlight->IsDirectionMoving())
        m_reuse = false;
    // Set after the test, so the first Update to get this far does not reuse.
    m_hasPrevious = true;
    SunShadowSettings& settings = pass->GetSettings();
    // Scales from baseSplitLambda, not from the last result, so repeated frames do not compound
    // the factor. UpdateCascades reads splitLambda, hence the order.
    settings.splitLambda = ScaledSplitLambda(m_splitLambdaScale, settings.baseSplitLambda);
    pass->UpdateCascades(list.m_view, m_sunDirection, m_counters, m_reuse);
}

void SunShadowCasterList::Render(render::RenderContext* context, std::uint32_t frame, std::int32_t,
                                 EffectRegistry& registry, const RenderList& list, WorldScene* world)
{
    m_cascadesDrawn = 0;
    m_cascadesTested = 0;
    m_clearedAtlas = false;
    if (!registry.IsEnabled(kSunListShadows))
        return;
    SunlightShadowsEffect* effect = nullptr;
    SunShadowPass* pass = SunListPass(registry, &effect);
    if (pass == nullptr || pass->IsDisabled())
        return;
    render::RenderTarget_OGL* atlas = pass->GetAtlas().Get();
    // Without an atlas nothing is drawn (the cascades would land in whatever target is bound).
    if (atlas == nullptr)
        return;
    const std::int32_t size = pass->GetAtlasSize();
    m_list = RenderList();
    m_list.m_target = atlas;
    m_list.m_clearMask = static_cast<std::int32_t>(kSunListClearDepth);
    m_list.m_clearDepth = 1.0f;
    m_list.m_clearColours.push_back(render::ClearColourValue{{1.0f, 0.0f, 0.0f, 0.0f}});
    m_list.m_viewports.push_back(render::Viewport{0, 0, size, size, 0.0f, 1.0f});
    // The cascades test their casters against the view's grid, reprojected, when the view does.
    m_list.m_occlusion = list.m_occlusion;
    m_list.m_occlusionMinimumSize = list.m_occlusionMinimumSize;
    m_list.m_occlusionEnlargementLimit = list.m_occlusionEnlargementLimit;

    // Without reuse one clear covers the whole atlas. With reuse the tiles that are not due must
    // keep their depths, so m_clearFlag below makes a due cascade clear just its own tile in
    // Begin.
    if (!m_reuse) {
        if (context != nullptr && atlas != nullptr) {
            const render::ClearColourValue red{{1.0f, 0.0f, 0.0f, 0.0f}};
            const std::uint32_t mask =
                kSunListClearDepth | (registry.IsEnabled(kSunListTranslucent) ? kSunListClearColour : 0u);
            context->SetScissor(false, 0, 0, size, size);
            context->Clear(atlas, &red, 1, 1.0f, 0, mask);
        }
        m_clearedAtlas = true;
    }

    SunShadowSettings& settings = pass->GetSettings();
    // This is the strength stored by the previous Render or by the settings; the effect's current
    // value is taken over after the loop.
    if (settings.shadowStrength > 0.0f) {
        SunShadowVisibility visibility;
        visibility.camera = &list.m_frustum;
        visibility.sunDirection = m_sunDirection;
        const std::uint32_t count = std::clamp(settings.cascadeCount, 1u, 4u);
        for (std::uint32_t i = 0; i < count; ++i) {
            SunShadowCascadePass& cascade = pass->GetCascade(i);
            if (!cascade.m_renderFlag)
                continue;
            cascade.m_clearFlag = m_reuse;
            ViewRecord record;
            record.position = cascade.m_view.uCameraPosition;
            record.view = cascade.m_view.uViewMatrix;
            record.inverseView = cascade.m_view.uInvViewMatrix;
            record.projection = cascade.m_view.uProjectionMatrix;
            record.viewProjection = cascade.m_view.uViewProjMatrix;
            record.inverseViewProjection = cascade.m_view.uInvViewProjMatrix;
            m_list.SetView(record);
            m_list.m_flags = list.m_flags;
            m_list.AddPass(&cascade);
            visibility.cascade = static_cast<std::int32_t>(i);
            m_items.clear();
            // Without a world the draw list still runs, with no items.
            if (world != nullptr)
                world->CollectVisible(m_items, frame, cascade.m_frustum, kFirstSlot + static_cast<std::int32_t>(i),
                                      visibility);
            m_drawList->Render(m_items, m_list, registry, 1u << PassType_ShadowMap);
            // The list is shared by the cascades, so the finished pass is taken out before the
            // next one is added.
            m_list.m_passes.clear();
            m_list.m_passMask = 0;
            ++m_cascadesDrawn;
            m_cascadesTested += cascade.WasOcclusionTested() ? 1 : 0;
        }
    }

    const float strength = effect->GetShadowStrength();
    // Clamps to 0 to 1, and NaN becomes 0 because the comparison fails. FillConstants reads this
    // setting, so it has to be stored first.
    settings.shadowStrength = strength > 0.0f ? std::min(strength, 1.0f) : 0.0f;
    effect->m_block.uSunlightViewMatrix = pass->GetSunView();
    pass->FillConstants(effect->m_block);
    effect->UploadBlock();
    if (context != nullptr)
        context->InsertMarker();
}

}  // namespace kor::graphics
