/*
 * Draws one view of the scene, from culling to the last overlay pass. Render builds a RenderList
 * for the call, fills m_visible from the world and runs the stages through m_stageList, adding
 * passes before a stage and dropping them after it. An optional depth pre-stage decides much of
 * what follows: which pass is enabled as occlusion source, what is cleared and whether the main
 * stage reuses filled buckets. ViewPasses supplies the passes and the hooks to the renderer's
 * targets. Feature switches and the viewport rectangle change for the frame and are restored at
 * its end, so the order of steps matters.
 */
#include "graphics/view/SceneView.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/GeometryPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SSAOPass.h"
#include "graphics/view/SkyBox.h"
#include "graphics/view/ScenePass.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <map>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kFeatureOf(Feature feature) { return static_cast<std::uint32_t>(feature); }

constexpr std::uint32_t kPointLighting = kFeatureOf(Feature::POINT_LIGHTING);
constexpr std::uint32_t kVolumetricScattering = kFeatureOf(Feature::VOLUMETRIC_SCATTERING);
constexpr std::uint32_t kVolumetricPointLights = kFeatureOf(Feature::VOLUMETRIC_SCATTERING_POINT_LIGHTS);
constexpr std::uint32_t kPointLightShadows = kFeatureOf(Feature::POINT_LIGHT_SHADOWS);
constexpr std::uint32_t kViewportMap = kFeatureOf(Feature::VIEWPORTMAP);
constexpr std::uint32_t kViewTransforms = kFeatureOf(Feature::VIEW_TRANSFORMS);
constexpr std::uint32_t kSkyboxTextureVisible = kFeatureOf(Feature::SKYBOX_TEXTURE_VISIBLE);
constexpr std::uint32_t kMsaa = kFeatureOf(Feature::MSAA);
constexpr std::uint32_t kDepthOnlyGeometry = kFeatureOf(Feature::DEPTH_ONLY_GEOMETRY_PASS);
constexpr std::uint32_t kViewportLookupScale = kFeatureOf(Feature::VIEWPORTLOOKUPSCALE);
constexpr std::uint32_t kSsao = kFeatureOf(Feature::SSAO);
constexpr std::uint32_t kHbao = kFeatureOf(Feature::HBAO);
constexpr std::uint32_t kHbaoPlus = kFeatureOf(Feature::HBAO_PLUS);

// Both are bits of the list's clear mask; the depth bit also selects what the pre-stage copies
// into the water-depth target.
constexpr std::uint32_t kClearDepth = 0x100;
constexpr std::uint32_t kClearStencil = 0x400;
constexpr std::int32_t kDepthBlitOptions = (1 << 28) | (1 << 29);

// The size of a target's first colour attachment, else of its depth attachment, as the calling
// thread sees it; false for none.
bool SceneTargetSize(const render::RenderTarget_OGL* target, std::int32_t& width, std::int32_t& height)
{
    // A false result leaves width and height as they were, which is why Render sets them to zero
    // beforehand.
    if (target == nullptr)
        return false;
    const render::Texture_OGL* texture = nullptr;
    const render::AttachmentList& colours = target->GetColourTextures();
    if (!colours.empty() && colours[0] != nullptr)
        texture = colours[0];
    else
        texture = target->GetDepthStencilTexture();
    if (texture == nullptr)
        return false;
    width = texture->GetDesc().width;
    height = texture->GetDesc().height;
    return true;
}

std::int32_t SceneTargetSamples(const render::RenderTarget_OGL* target)
{
    // Unlike the size, the sample count does not fall back to the depth attachment: a target with
    // depth alone reports 0, which Render takes as no multisampling.
    if (target == nullptr)
        return 0;
    const render::AttachmentList& colours = target->GetColourTextures();
    return !colours.empty() && colours[0] != nullptr ? colours[0]->GetDesc().samples : 0;
}

// The target is retained for the recorded frame when this thread is not the one that renders.
void RetainSceneTarget(render::RenderTarget_OGL* target)
{
    if (target != nullptr)
        target->RetainForFrame();
}

ViewportRect RectOf(const render::Viewport& viewport)
{
    // The edges come first, then the size: x 100 and width 640 give horizontal edges 100 and 740,
    // followed by the width 640.
    return {viewport.x, viewport.y, viewport.x + viewport.width, viewport.y + viewport.height, viewport.width,
            viewport.height};
}

}  // namespace

bool DefaultVisibilityTest(std::uint8_t* classification, math::Vector4*, const math::Frustum& frustum, int slot,
                           const math::AABB&, const math::OBB& worldOrientedBox)
{
    // The result is recorded even for a box that is outside, so the slot does not keep an older
    // value. A null array or a negative slot skips the recording but not the test.
    const math::IntersectionType result = math::TestBoxAgainstPlanes(frustum.planes, worldOrientedBox);
    if (classification != nullptr && slot >= 0)
        classification[slot] = static_cast<std::uint8_t>(result);
    // A box that crosses a plane counts as visible, since part of it may be on screen.
    return result != math::IntersectionType::Outside;
}

const std::vector<BucketConfigEntry> SceneView::kMainBuckets = {
    {PassType_Geometry, 1024, 0},        {PassType_WaterDepth, 1024, 0}, {PassType_Query, 256, 0},
    {PassType_ForwardLighting, 1024, 2}, {PassType_Minimap, 384, 2},    {PassType_ObjectHighlight, 256, 5},
};

const std::vector<BucketConfigEntry> SceneView::kShadowBuckets = {
    {PassType_PointLightShadowMap, 256, 0}, {PassType_ShadowMap, 768, 0},
    {PassType_Reflection, 768, 2},          {PassType_ReflectionWaterClamp, 256, 2},
    {PassType_Caustics, 16, 2},
};

// The pass pointers are copied now, while the hooks keep a raw pointer to the renderer and read
// its members at each call, so the renderer must outlive the returned object. blitDepth is not set
// here, which makes Render copy depth through the render context.
ViewPasses ViewPasses::FromRenderer(Renderer& renderer)
{
    ViewPasses passes;
    passes.geometry = renderer.geometryPass;
    passes.forward = renderer.forwardPass;
    passes.waterDepth = renderer.waterDepthPass;
    passes.ssao = renderer.ssaoPass;
    passes.highlight = renderer.highlightPass;
    passes.query = renderer.queryPass;
    Renderer* owner = &renderer;
    passes.setGeometryTarget = [owner](const kor::shared_ptr<render::RenderTarget_OGL>* target) {
        // A null argument is passed on as an empty pointer, which is how Render detaches the
        // target once the frame is done. A geometry pass of another type is left alone.
        if (auto* geometry = dynamic_cast<GeometryPass*>(owner->geometryPass))
            geometry->SetTarget(target != nullptr ? *target : kor::shared_ptr<render::RenderTarget_OGL>());
    };
    passes.setSsaoDepth = [owner](const kor::shared_ptr<render::RenderTarget_OGL>* target) {
        if (owner->m_ssaoPass)
            owner->m_ssaoPass->SetInputTarget(target != nullptr ? *target : kor::shared_ptr<render::RenderTarget_OGL>());
    };
    passes.waterDepthTarget = [owner] { return owner->m_waterDepth.Get(); };
    // The skies' maps and the refraction copy go back to the pool once the frame is drawn; the
    // next view's updates acquire them again (the pool hands back the same targets).
    passes.releaseBorrowedTargets = [owner] {
        if (owner->skyBox != nullptr)
            owner->skyBox->Shutdown();
        if (owner->m_forwardPass)
            owner->m_forwardPass->refractionTarget.Reset();
        // The refraction effect is found through the registry, so this part comes last: without a
        // registry the hook returns with the other targets already released.
        if (owner->effects == nullptr)
            return;
        if (auto* refraction = FindEffect<RefractionEffect>(*owner->effects, kFeatureOf(Feature::REFRACTION)))
            refraction->ReleaseTarget();
    };
    return passes;
}

SceneView::SceneView(Renderer& renderer, ViewPasses passes, std::size_t updaterCapacity, std::size_t objectCapacity,
                     const std::vector<BucketConfigEntry>& mainConfig,
                     const std::vector<BucketConfigEntry>& shadowConfig)
    : m_renderer(renderer), m_passes(std::move(passes)), m_mainList(renderer, mainConfig, updaterCapacity, objectCapacity),
      m_stageList(renderer, shadowConfig, updaterCapacity, objectCapacity), m_visibilityTest(&DefaultVisibilityTest)
{
    // Until the first Render both frustums hold this one plane repeated, so reading them early
    // gives defined values rather than a real view.
    for (math::Plane& plane : m_cullingFrustum.planes)
        plane = math::Plane{0.0f, 1.0f, 0.0f, 0.0f};
    m_lastFrustum = m_cullingFrustum;
}

SceneView::~SceneView() = default;

void SceneView::AddPass(RenderList& list, FullscreenPass* pass)
{
    // A null pass is skipped, so a stage may hold fewer passes than its caller tried to add.
    if (pass != nullptr)
        list.AddPass(pass);
}

void SceneView::DropPasses(RenderList& list, std::size_t count)
{
    // Stopping at zero lets callers drop a fixed count even when AddPass skipped a null: one pass
    // and a count of 2 keep none. Three passes and a count of 2 keep the first.
    const std::size_t kept = list.m_passes.size() > count ? list.m_passes.size() - count : 0;
    FullscreenPass* passes[8] = {};
    for (std::size_t i = 0; i < kept && i < 8; ++i)
        passes[i] = list.m_passes[i];
    // The list and its mask are emptied together and the kept passes go through AddPass again, so
    // the mask describes only what remains. The scratch array has room for eight kept passes.
    list.m_passes.clear();
    list.m_passMask = 0;
    for (std::size_t i = 0; i < kept && i < 8; ++i)
        list.AddPass(passes[i]);
}

// Each call hands over the whole of m_visible, so the cull of step 5 must come before the first
// stage.
void SceneView::RunStage(RenderList& list, EffectRegistry& registry, PassMask mask)
{
    m_stageList.Render(m_visible, list, registry, mask);
}

// Most inputs may be null. Without a world there is no cull, reflection or caustics, and lights
// come from candidateLights; without a normal-depth target there is no pre-stage. There is no
// early return, so the clean-up at the end is reached on every normal path.
void SceneView::Render(render::RenderTarget_OGL* colourTarget,
                       const kor::shared_ptr<render::RenderTarget_OGL>* normalDepthTarget, WorldScene* world,
                       std::uint32_t frame, std::int32_t cullingSlot, EffectRegistry& registry, ViewSkyBox* skyBox,
                       const std::vector<kor::shared_ptr<ShadowLight>>* candidateLights, bool depthPrepared,
                       const ViewRecord& view, const render::Viewport* viewport, const float* clearColour,
                       std::uint32_t clearMask, std::uint32_t flags)
{
    render::RenderTarget_OGL* normalDepth = normalDepthTarget != nullptr ? normalDepthTarget->Get() : nullptr;
    RetainSceneTarget(colourTarget);
    RetainSceneTarget(normalDepth);

    // 1. The depth pre-stage runs for screen-space effects over two targets of one size.
    std::int32_t colourWidth = 0, colourHeight = 0, depthWidth = 0, depthHeight = 0;
    const bool hasColourSize = SceneTargetSize(colourTarget, colourWidth, colourHeight);
    // A missing target or attachment counts as a mismatch, so depthWidth and depthHeight are
    // filled wherever preStage is true. Two targets of 1280 x 720 match; a depth target of 640 x
    // 360 does not.
    const bool sameSize = hasColourSize && SceneTargetSize(normalDepth, depthWidth, depthHeight) &&
                          colourWidth == depthWidth && colourHeight == depthHeight;
    // This reads the registry before the overrides of step 4 and then stays fixed for the call:
    // volumetric scattering switched off below does not cancel a pre-stage it asked for.
    const bool preStage = sameSize && (registry.IsEnabled(kSsao) || registry.IsEnabled(kHbao) ||
                                       registry.IsEnabled(kHbaoPlus) || registry.IsEnabled(kVolumetricScattering));

    // 2. The frame's render list.
    RenderList list;
    // Without a viewport the list has none, and BeginMainTarget does nothing for such a list.
    if (viewport != nullptr)
        list.m_viewports.push_back(*viewport);
    // This has to precede step 3 and the cull, which take the frustum and the view-projection from
    // the list.
    list.SetView(view);
    list.m_depthPrepared = depthPrepared;
    list.m_occlusion = (flags & kViewFlag_NoOcclusion) == 0;
    list.m_occlusionMinimumSize = 100.0f;
    list.m_occlusionEnlargementLimit = 200.0f;
    const float fade[4] = {0.0f, 50.0f, 1750.0f, 1250.0f};
    std::copy(fade, fade + 4, list.m_clipPlaneFade);
    list.m_flags = flags;

    // 3. The culling frustum and the inverse view-projection.
    m_cullingFrustum = list.m_frustum;
    // The inverse is computed in place, so a copy is inverted and the list's own matrix stays
    // usable for the stages.
    m_inverseViewProjection = list.m_view.viewProjection;
    math::Matrix4Inverse(m_inverseViewProjection);

    // 4. Feature switches for this frame only. The depth-only geometry switch is among them, so
    // that the frame leaves it as it found it for the views drawn after it.
    std::map<std::uint32_t, bool> requested;
    if (sameSize)
        requested[kDepthOnlyGeometry] = false;
    // 0 or 1 samples switch the feature off, 4 switch it on. The entry is made either way, so the
    // frame follows the target and not the registry's earlier setting.
    requested[kMsaa] = SceneTargetSamples(colourTarget) >= 2;
    requested[kSkyboxTextureVisible] =
        (flags & kViewFlag_NoSkyTexture) == 0 && skyBox != nullptr && skyBox->IsReady();
    render::RenderTarget_OGL* waterDepth = m_passes.waterDepthTarget ? m_passes.waterDepthTarget() : nullptr;
    // Volumetric scattering is only ever forced off here: it needs the pre-stage and a water-depth
    // target with a depth texture. When both are present, the registry's own setting stands.
    if (!(preStage && waterDepth != nullptr && waterDepth->GetDepthStencilTexture() != nullptr))
        requested[kVolumetricScattering] = false;
    // Feature tests below this line see the frame's values, so step 7 is skipped when volumetric
    // scattering was just forced off.
    FeatureOverrides overrides(registry, requested);

    // 5. The node cull.
    m_visible.clear();
    // m_visible is emptied even without a world, so such a view does not draw objects left from an
    // earlier frame. A cullingSlot of -1 is passed on as 1; other values go through unchanged.
    if (world != nullptr)
        world->CollectVisible(m_visible, frame, list.m_frustum, cullingSlot == -1 ? 1 : cullingSlot, m_visibilityTest);

    // 6. Point lights (the volumetric lights follow them with the point-light part).
    if (registry.IsEnabled(kPointLighting)) {
        // The world takes precedence over candidateLights; with neither, this step gathers
        // nothing.
        if (world != nullptr)
            GatherPointLights(registry, list, world);
        else if (candidateLights != nullptr)
            GatherPointLightsFrom(registry, list, *candidateLights);
    }

    // 7. The volumetric point lights fade in and out after the shadow lights.
    if (registry.IsEnabled(kPointLighting) && registry.IsEnabled(kPointLightShadows) &&
        registry.IsEnabled(kVolumetricScattering) && registry.IsEnabled(kVolumetricPointLights))
        UpdateVolumetricLights(registry, static_cast<float>(m_renderer.GetFrameSeconds()));

    // 8. Viewport constants.
    if (viewport != nullptr && hasColourSize) {
        // Both effects receive the size of the whole target beside the viewport, which may cover
        // only part of it. Either effect may be absent or of another type; the cast then gives
        // null and it is skipped.
        const auto width = static_cast<float>(colourWidth);
        const auto height = static_cast<float>(colourHeight);
        if (auto* transforms = dynamic_cast<ViewTransformsEffect*>(registry.GetEffect(kViewTransforms)))
            transforms->SetViewport(*viewport, width, height);
        if (auto* lookup = dynamic_cast<ViewportLookupScaleEffect*>(registry.GetEffect(kViewportLookupScale)))
            lookup->SetViewport(*viewport, width, height);
    }

    // 9. Extension updates.
    const bool extensions = (flags & kViewFlag_NoExtensions) == 0;
    if (extensions) {
        // Without a world the factor is 1.0, so no value from an earlier world is carried over.
        m_sunShadowFactor = world != nullptr ? world->GetSunShadowFactor() : 1.0f;
        if (m_extensions.sunShadows)
            m_extensions.sunShadows->Update(registry, list);
        if (m_extensions.pointShadows)
            m_extensions.pointShadows->Update(registry, list);
        // Caustics depend on reflection: the water height is read after reflection's update and
        // set before the caustics' own, so the two blocks cannot be swapped. Without reflection,
        // caustics are not updated at all.
        if (world != nullptr && m_extensions.reflection) {
            m_extensions.reflection->Update(registry, list);
            if (m_extensions.caustics) {
                m_causticsWaterHeight = m_extensions.reflection->GetWaterHeight();
                m_extensions.caustics->SetWaterHeight(m_causticsWaterHeight);
                m_extensions.caustics->Update(registry, list);
            }
        }
    }
    // These two updates lie outside the extensions test: kViewFlag_NoExtensions skips the sky's
    // render in step 13 but not its update here.
    if (m_extensions.refractionGuard)
        m_extensions.refractionGuard->Update(registry, list);
    if (m_extensions.skyBox)
        m_extensions.skyBox->Update(registry, list);

    // 10. Viewport-map textures not used for a while go.
    if (auto* viewportMap = dynamic_cast<ViewportMapEffect*>(registry.GetEffect(kViewportMap))) {
        if (TextureReferenceCache* cache = viewportMap->GetCache())
            cache->DropUnused(kViewportMapKeepMs);
    }

    // 11. The depth pre-stage: geometry into the normal-depth target, its depth into the water
    // pass's target, then water depth.
    if (preStage) {
        if (m_passes.setGeometryTarget)
            m_passes.setGeometryTarget(normalDepthTarget);
        AddPass(list, m_passes.geometry);
        AddPass(list, m_passes.forward);
        RunStage(list, registry, 1u << PassType_Geometry);
        DropPasses(list, 2);
        // An installed hook replaces the context's copy. The copy has to happen between the two
        // stages, so that water is drawn over the depth of the geometry.
        if (m_passes.blitDepth)
            m_passes.blitDepth(normalDepth, waterDepth);
        else if (m_renderer.context != nullptr && waterDepth != nullptr) {
            // One rectangle serves as both source and destination, so depth is copied without
            // scaling: {0, 0, 1280, 720} for a 1280 x 720 target.
            const std::int32_t whole[4] = {0, 0, depthWidth, depthHeight};
            m_renderer.context->BlitRenderTarget(normalDepth, waterDepth, kClearDepth, kDepthBlitOptions, whole, whole);
        }
        // Step 15 draws the buckets this stage leaves in m_stageList, so another RunStage placed
        // between the two would change what the main stage draws.
        AddPass(list, m_passes.waterDepth);
        AddPass(list, m_passes.forward);
        RunStage(list, registry, 1u << PassType_WaterDepth);
        DropPasses(list, 2);
    }

    // 12. The occlusion source follows the pre-stage.
    if ((flags & kViewFlag_NoOcclusion) == 0) {
        // Exactly one of the two passes is meant to be enabled, matching the choice
        // GetOcclusionSourcePass makes. Asking for the current state does nothing, so occlusion
        // resources are made or released only when the state changes. With kViewFlag_NoOcclusion
        // both keep the state they had.
        if (m_passes.geometry != nullptr)
            m_passes.geometry->SetEnabled(preStage);
        if (m_passes.forward != nullptr)
            m_passes.forward->SetEnabled(!preStage);
    }

    // 13. Extension renders.
    if (extensions) {
        // Extensions are handed the list before step 14 gives it the colour target and this view's
        // clear values.
        render::RenderContext* context = m_renderer.context;
        ViewExtension* order[] = {m_extensions.skyBox.get(), m_extensions.sunShadows.get(),
                                  m_extensions.pointShadows.get()};
        for (ViewExtension* extension : order) {
            if (extension != nullptr)
                extension->Render(context, frame, 0, registry, list, world);
        }
        // Caustics again follow reflection, in the same order as their updates.
        if (world != nullptr && m_extensions.reflection) {
            m_extensions.reflection->Render(context, frame, 0, registry, list, world);
            if (m_extensions.caustics)
                m_extensions.caustics->Render(context, frame, 0, registry, list, world);
        }
    }

    // 14. The clear.
    list.m_target = colourTarget;
    list.m_clearDepth = 1.0f;
    list.m_clearStencil = 0;
    render::ClearColourValue colour;
    // There are three cases: without a sky the caller's four floats are used, if given; a sky
    // without a texture clears to the fog colour; a sky with a texture keeps the default value. A
    // caller's clearColour is therefore ignored whenever a sky is passed.
    if (skyBox == nullptr) {
        if (clearColour != nullptr)
            std::copy(clearColour, clearColour + 4, colour.rgba);
    } else if (!skyBox->HasSkyTexture()) {
        const math::Vector4 fog = world != nullptr ? world->GetFogColour() : math::Vector4{0.0f, 0.0f, 0.0f, 1.0f};
        const float offset = skyBox->GetBrightnessOffset();
        // The offset brightens the colour but not alpha: fog (0.5, 0.6, 0.7, 1) with an offset of
        // 0.1 clears to (0.6, 0.7, 0.8, 1).
        colour.rgba[0] = fog.x + offset;
        colour.rgba[1] = fog.y + offset;
        colour.rgba[2] = fog.z + offset;
        colour.rgba[3] = fog.w;
    }
    list.m_clearColours.clear();
    list.m_clearColours.push_back(colour);
    std::uint32_t mask = clearMask;
    // After the pre-stage the list is marked as having its depth ready and no depth clear is
    // added, since that would discard the prepared depth.
    if (preStage) {
        list.m_depthPrepared = true;
    } else {
        // Without prepared depth a depth clear is forced whatever the caller asked for, and
        // stencil joins it when the format carries one: a clearMask of 0 with a D24S8 attachment
        // becomes 0x500.
        mask |= kClearDepth;
        const render::Texture_OGL* depth = colourTarget != nullptr ? colourTarget->GetDepthStencilTexture() : nullptr;
        if (depth != nullptr && depth->GetDesc().format == render::TextureFormat_D24S8)
            mask |= kClearStencil;
    }
    list.m_clearMask = static_cast<std::int32_t>(mask);

    // 15. The main stage: after the pre-stage the buckets the water-depth stage filled are drawn
    // again without a new collection.
    const bool ambientOcclusion = registry.IsEnabled(kSsao) || registry.IsEnabled(kHbao) || registry.IsEnabled(kHbaoPlus);
    // Counts the passes really added, so that the drop after the stage takes off exactly those.
    // Ambient occlusion goes in ahead of the forward pass.
    std::size_t added = 0;
    if (ambientOcclusion && m_passes.ssao != nullptr) {
        AddPass(list, m_passes.ssao);
        ++added;
    }
    if (m_passes.forward != nullptr) {
        AddPass(list, m_passes.forward);
        ++added;
    }
    // Without the pre-stage this call has drawn nothing into the normal-depth target, so the
    // ambient occlusion pass is given none.
    if (m_passes.setSsaoDepth)
        m_passes.setSsaoDepth(preStage ? normalDepthTarget : nullptr);
    // The rectangle is replaced only from here on, so the pre-stage and the extensions ran with
    // the renderer's own. It stays in place through the highlight and query stages and is put back
    // in step 19.
    const ViewportRect savedRect = m_renderer.viewportRect;
    if (viewport != nullptr)
        m_renderer.viewportRect = RectOf(*viewport);
    if (preStage) {
        m_stageList.Prepare(list, registry, 0);
        m_stageList.Execute(list, m_renderer.context, registry, 0);
    } else {
        RunStage(list, registry, 0);
    }
    // The total is taken before the highlight and query stages, which run through the same
    // m_stageList and its tables.
    m_lastBucketEntries = 0;
    for (std::uint32_t t = 0; t < kBucketTableCount; ++t)
        m_lastBucketEntries += m_stageList.GetTables()[t].CountEntries();
    DropPasses(list, added);

    // 16. Highlight, then the query pass drawn over the forward buckets.
    if (extensions) {
        if ((flags & kViewFlag_NoHighlightStage) == 0 && m_passes.highlight != nullptr) {
            AddPass(list, m_passes.highlight);
            RunStage(list, registry, 0);
            DropPasses(list, 1);
        }
        // The forward pass is added along with the query pass, while the stage mask names the
        // query type alone. The drop of 2 also holds when the forward pass is null.
        if ((flags & kViewFlag_NoQueryStage) == 0 && m_passes.query != nullptr) {
            AddPass(list, m_passes.forward);
            AddPass(list, m_passes.query);
            RunStage(list, registry, 1u << PassType_Query);
            DropPasses(list, 2);
        }
    }

    // 17. No other view sees this view's targets.
    if (m_passes.setGeometryTarget)
        m_passes.setGeometryTarget(nullptr);
    // The hooks are optional, so each is tested. Detaching comes after the last stage, because
    // earlier stages still draw with these targets.
    if (m_passes.setSsaoDepth)
        m_passes.setSsaoDepth(nullptr);
    if (m_passes.releaseBorrowedTargets)
        m_passes.releaseBorrowedTargets();

    // 18. The camera of the last frame.
    m_lastView = list.m_view;
    // The last-frame values are written at the very end, so until then they still describe the
    // previous call's camera.
    m_lastFrustum = list.m_frustum;
    m_lastInverseViewProjection = list.m_view.viewProjection;
    math::Matrix4Inverse(m_lastInverseViewProjection);

    // 19. Restore.
    m_renderer.viewportRect = savedRect;
    // Ends the overrides made in step 4. A return added anywhere between would have to put back
    // the viewport rectangle and detach the hook targets as well.
    overrides.Restore();
}

}  // namespace kor::graphics
