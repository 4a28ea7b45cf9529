/*
 * Prepares the extra views and targets that water and sky need beside the main scene: a mirrored
 * scene, caustics seen from above, a copy target for refraction and the sky maps. Update derives
 * cameras and frustums from the main list and leaves them in members, on effects or on the sky
 * object; Render reads them back, so Update has to come first. Features live in the shared
 * EffectRegistry, so draws here change them for their own span and restore them, while a failed
 * refraction target leaves its features off until the next Update.
 */
#include "graphics/view/WaterViewLists.h"

#include "core/log/Logger.h"
#include "core/math/Matrix.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/CausticsEffect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/PassType.h"
#include "graphics/view/ReflectionPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBox.h"
#include "graphics/view/SunShadowPass.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"

#include <array>
#include <cmath>
#include <utility>

namespace kor::graphics {

namespace {

constexpr auto kWaterListReflection = static_cast<std::uint32_t>(Feature::REFLECTION);
constexpr auto kWaterListRefraction = static_cast<std::uint32_t>(Feature::REFRACTION);
constexpr auto kWaterListTransblurency = static_cast<std::uint32_t>(Feature::TRANSBLURENCY);
constexpr auto kWaterListCaustics = static_cast<std::uint32_t>(Feature::CAUSTICS);
constexpr auto kWaterListCausticsStencil = static_cast<std::uint32_t>(Feature::CAUSTICS_STENCIL);
constexpr auto kWaterListSunShadows = static_cast<std::uint32_t>(Feature::SUNLIGHT_SHADOWS);
constexpr auto kWaterListPointShadows = static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS);
constexpr auto kWaterListSsao = static_cast<std::uint32_t>(Feature::SSAO);
constexpr auto kWaterListHdr = static_cast<std::uint32_t>(Feature::HDR_SCALE);
constexpr auto kWaterListClipPlane = static_cast<std::uint32_t>(Feature::CLIP_PLANE);
constexpr std::uint32_t kWaterListClearColour = 0x4000;
// The sky key of the view's own sky (the one the forward pass lays behind the scene).
constexpr std::int32_t kWaterListMainSky = -1;
constexpr int kWaterListLogLevel = 10;
constexpr std::uint32_t kWaterListClearDepth = 0x100;

// Features switched for one render and put back as they were.
class WaterListOverrides {
public:
    // The state of a feature is saved before it is changed. m_saved has room for eight changes and
    // the loop doesn't check, so a longer list would write past the array; the longest list here
    // has seven.
    WaterListOverrides(EffectRegistry& registry, std::initializer_list<std::pair<std::uint32_t, bool>> changes)
        : m_registry(registry)
    {
        for (const auto& [feature, on] : changes) {
            m_saved[m_count++] = {feature, registry.IsEnabled(feature)};
            registry.SetFeature(feature, on);
        }
    }
    ~WaterListOverrides()
    {
        // Undone last to first, so a feature listed twice ends as it began: if it was on and is
        // switched off twice, the second save (off) is put back first and the first save (on)
        // last.
        for (std::size_t i = m_count; i-- > 0;)
            m_registry.SetFeature(m_saved[i].first, m_saved[i].second);
    }
    WaterListOverrides(const WaterListOverrides&) = delete;
    WaterListOverrides& operator=(const WaterListOverrides&) = delete;

private:
    EffectRegistry& m_registry;
    std::array<std::pair<std::uint32_t, bool>, 8> m_saved{};
    std::size_t m_count = 0;
};

// The third column of the view matrix is the camera's z axis in world space, used here as the
// forward direction.
math::Vector3 WaterListForward(const math::Matrix4& view) { return {view.m[0][2], view.m[1][2], view.m[2][2]}; }

ViewRecord WaterListRecord(const render::ViewTransforms& view)
{
    ViewRecord record;
    record.position = view.uCameraPosition;
    record.view = view.uViewMatrix;
    record.inverseView = view.uInvViewMatrix;
    record.projection = view.uProjectionMatrix;
    record.viewProjection = view.uViewProjMatrix;
    record.inverseViewProjection = view.uInvViewProjMatrix;
    return record;
}

}  // namespace

// ---- planar reflection

PlanarReflectionList::PlanarReflectionList(Renderer& renderer)
    : m_renderer(renderer), m_drawList(std::make_unique<DrawList>(renderer, SceneView::kMainBuckets, 16, 0))
{
    m_items.reserve(2048);
}

PlanarReflectionList::~PlanarReflectionList() = default;

void PlanarReflectionList::SetWorld(WorldScene*, const math::Vector4& fogColour) { m_clearColour = fogColour; }

math::Matrix4 PlanarReflectionList::MirroredView(const ViewRecord& camera, float planeY)
{
    // Reflects a point in the plane: with planeY 125, a point at y 500 goes to 250 - 500 = -250,
    // and a point on the plane stays put.
    const auto mirror = [planeY](math::Vector3 p) {
        p.y = 2.0f * planeY - p.y;
        return p;
    };
    const math::Vector3 eye = mirror(camera.position);
    // The direction is mirrored by mirroring a second point, so a camera looking down at the water
    // becomes one looking up at it.
    const math::Vector3 ahead = mirror(camera.position + WaterListForward(camera.view) * 1000.0f);
    math::Matrix4 inverse = camera.view;
    math::Matrix4Inverse(inverse);
    // Row 1 of the inverted view is the camera's up axis in world space. It is a direction, so its
    // y changes sign and the plane's height doesn't enter.
    const math::Vector3 up{inverse.m[1][0], -inverse.m[1][1], inverse.m[1][2]};
    math::Matrix4 view;
    // The point-taking look-at: a mirrored point one unit from the origin is still a point.
    math::LookAtFromPoints(view, eye, ahead, up);
    return view;
}

void PlanarReflectionList::Update(EffectRegistry& registry, const RenderList& list)
{
    if (!m_enabled || !registry.IsEnabled(kWaterListReflection))
        return;
    auto* effect = FindEffect<PlanarReflectionEffect>(registry, kWaterListReflection);
    if (effect == nullptr)
        return;
    effect->m_block.uWaterReflectionMapContribution = 1.0f;
    // A water height of 100 puts the mirror plane at y 125. The m_view and m_frustum set below are
    // what Render draws and culls with; when Update returns early they keep their earlier values.
    const math::Matrix4 mirrored = MirroredView(list.m_view, static_cast<float>(m_waterHeight) + kMirrorLift);
    render::ViewTransforms::SetFromMatrices(m_view, mirrored, list.m_view.projection);
    effect->m_view = m_view;
    // The inverse goes in where m_view took the view matrix itself, so m_cameraView is built from
    // the mirrored camera's placement in the world.
    math::Matrix4 asCamera = mirrored;
    math::Matrix4Inverse(asCamera);
    render::ViewTransforms::SetFromMatrices(effect->m_cameraView, asCamera, list.m_view.projection);
    effect->m_frustum.SetFromMatrix(mirrored, list.m_view.projection);
    m_frustum = effect->m_frustum;
}

void PlanarReflectionList::Render(render::RenderContext*, std::uint32_t frame, std::int32_t,
                                  EffectRegistry& registry, const RenderList& list, WorldScene* world)
{
    if (!m_enabled || !registry.IsEnabled(kWaterListReflection))
        return;
    auto* effect = FindEffect<PlanarReflectionEffect>(registry, kWaterListReflection);
    if (effect == nullptr || !effect->GetMap())
        return;
    m_list = RenderList();
    m_list.SetView(WaterListRecord(m_view));
    m_list.m_target = effect->GetMap().Get();
    m_list.m_viewports.push_back(render::Viewport{0, 0, effect->m_mapWidth, effect->m_mapHeight, 0.0f, 1.0f});
    m_list.m_clearMask = static_cast<std::int32_t>(kWaterListClearColour | kWaterListClearDepth);
    // A new list holds the opaque black clear of a main view: the map's clear is the fog colour.
    m_list.m_clearColours.clear();
    m_list.m_clearColours.push_back(render::ClearColourValue{{m_clearColour.x, m_clearColour.y, m_clearColour.z, 0.0f}});
    m_list.m_flags = list.m_flags;
    // REFLECTION has to be off while its own map is the target, or surfaces drawn here could
    // sample the map being written. The overrides last to the end of the function, so they cover
    // the draw below.
    WaterListOverrides off(registry, {{kWaterListReflection, false},
                                      {kWaterListRefraction, false},
                                      {kWaterListCaustics, false},
                                      {kWaterListSunShadows, false},
                                      {kWaterListPointShadows, false},
                                      {kWaterListSsao, false},
                                      {kWaterListHdr, false}});
    if (auto* clip = dynamic_cast<ClipPlaneEffect*>(registry.GetEffect(kWaterListClipPlane)))
        clip->SetPlane(m_clipPlane);
    if (m_renderer.m_reflectionPass)
        m_list.AddPass(m_renderer.m_reflectionPass.get());
    m_items.clear();
    if (world != nullptr)
        world->CollectVisible(m_items, frame, m_frustum, kCollectSlot, DefaultVisibilityTest);
    // The view's sky behind the mirrored scene: the main sky draws into the reflection pass's sky
    // bucket with the mirrored camera, over the far plane only.
    SkyBoxInstance* sky = m_renderer.skyBox != nullptr ? m_renderer.skyBox->FindInstance(kWaterListMainSky) : nullptr;
    const bool withSky = sky != nullptr && sky->HasContent();
    // The sky is added after the visibility query, so that query doesn't test it against
    // m_frustum.
    if (withSky)
        m_items.push_back({sky, nullptr});
    // Logged on a change only. m_skyShown begins false, so a first render without a sky writes
    // nothing.
    if (withSky != m_skyShown)
        core::Logger::Get().Write(withSky ? "planar reflection: the view's sky drawn behind the mirrored scene"
                                          : "planar reflection: no sky behind the mirrored scene",
                                  kWaterListLogLevel);
    m_skyShown = withSky;
    m_drawList->Render(m_items, m_list, registry, 1u << PassType_Reflection);
    ++m_renders;
}

// ---- caustics

CausticsList::CausticsList(Renderer& renderer)
    : m_renderer(renderer), m_drawList(std::make_unique<DrawList>(renderer, SceneView::kMainBuckets, 16, 0))
{
    m_items.reserve(2048);
}

CausticsList::~CausticsList() = default;

void CausticsList::Update(EffectRegistry& registry, const RenderList& list)
{
    if (!registry.IsEnabled(kWaterListCaustics))
        return;
    // Just x and z of this point are used. For a view at the origin looking along +z with the
    // plane at 0, the camera lands at (0, 10000, 7500); a view looking straight down gets it
    // directly overhead.
    const math::Vector3 ahead = list.m_view.position + WaterListForward(list.m_view.view) * kAhead;
    const float plane = static_cast<float>(m_planeHeight);
    m_position = {ahead.x, plane + kHeight, ahead.z};
    // The up vector is the x axis because the camera looks along -y: a world up of y would be
    // parallel to that and leave the look-at without a sideways axis.
    math::LookAtFromPoints(m_camera, m_position, {ahead.x, plane, ahead.z}, {1.0f, 0.0f, 0.0f});
    render::ViewTransforms::SetFromMatrices(m_view, m_camera, list.m_view.projection);
    m_frustum.SetFromMatrix(m_camera, list.m_view.projection);
    if (auto* effect = dynamic_cast<CausticsEffect*>(registry.GetEffect(kWaterListCaustics))) {
        effect->m_camera = m_view;
        effect->m_planeHeight = plane;
    }
}

void CausticsList::Render(render::RenderContext* context, std::uint32_t frame, std::int32_t,
                          EffectRegistry& registry, const RenderList&, WorldScene* world)
{
    if (!registry.IsEnabled(kWaterListCaustics))
        return;
    auto* effect = dynamic_cast<CausticsEffect*>(registry.GetEffect(kWaterListCaustics));
    if (effect == nullptr || effect->m_targets.GetCompute() == nullptr || effect->m_targets.GetFloat() == nullptr)
        return;
    if (context != nullptr && effect->m_targets.GetInteger() != nullptr) {
        const render::ClearColourValue none{};
        context->Clear(effect->m_targets.GetInteger(), &none, 1, 1.0f, 0, kWaterListClearColour);
    }
    FullscreenPass* pass = m_renderer.m_causticsPass.get();
    m_list = RenderList();
    m_list.SetView(WaterListRecord(m_view));
    m_list.m_target = effect->m_targets.GetCompute();
    const std::int32_t compute = effect->m_targets.GetComputeSize();
    m_list.m_viewports.push_back(render::Viewport{0, 0, compute, compute, 0.0f, 1.0f});
    m_items.clear();
    {
        // This scope ends before the second draw's overrides are made, so those save the caller's
        // own feature states.
        WaterListOverrides off(registry, {{kWaterListReflection, false},
                                          {kWaterListSunShadows, false},
                                          {kWaterListPointShadows, false}});
        if (pass != nullptr)
            m_list.AddPass(pass);
        if (world != nullptr)
            world->CollectVisible(m_items, frame, m_frustum, 0, DefaultVisibilityTest);
        m_drawList->Render(m_items, m_list, registry, 1u << PassType_Caustics);
        // The list is reused for the second draw, so its passes and mask are emptied first;
        // otherwise AddPass below would add the same pass again.
        m_list.m_passes.clear();
        m_list.m_passMask = 0;
        ++m_renders;
    }
    // The second draw keeps the view and the items collected above and changes the target,
    // viewport, clear and features. A Render that gets this far adds 2 to m_renders.
    const std::int32_t size = effect->m_targets.GetMapSize();
    m_list.m_target = effect->m_targets.GetFloat();
    m_list.m_viewports.clear();
    m_list.m_viewports.push_back(render::Viewport{0, 0, size, size, 0.0f, 1.0f});
    m_list.m_clearMask = static_cast<std::int32_t>(kWaterListClearColour);
    m_list.m_clearColours.clear();
    m_list.m_clearColours.push_back(render::ClearColourValue{});
    WaterListOverrides stencil(registry, {{kWaterListCausticsStencil, true},
                                          {kWaterListReflection, false},
                                          {kWaterListSunShadows, false},
                                          {kWaterListPointShadows, false}});
    if (pass != nullptr)
        m_list.AddPass(pass);
    m_drawList->Render(m_items, m_list, registry, 1u << PassType_Caustics);
    ++m_renders;
}

// ---- refraction target

void RefractionTargetList::Update(EffectRegistry& registry, const RenderList& list)
{
    // The features this list switched off last frame are tried again.
    if (m_switchedOff) {
        // REFRACTION goes straight back on because it is switched off below just when it was on;
        // TRANSBLURENCY may have been off already, so its saved state is used.
        registry.SetFeature(kWaterListRefraction, true);
        registry.SetFeature(kWaterListTransblurency, m_transblurencyWasOn);
        m_switchedOff = false;
    }
    // The forward pass copies the scene into the effect's target before water draws: it has the
    // target only while the effect has one this frame.
    ForwardLightingPass* forward = m_renderer.m_forwardPass.get();
    // Reset before the early returns, so a frame that ends in one of them doesn't leave the
    // forward pass with an earlier frame's target.
    if (forward != nullptr)
        forward->refractionTarget.Reset();
    if (!registry.IsEnabled(kWaterListRefraction) || !m_renderer.m_waterDepth || list.m_viewports.empty())
        return;
    auto* effect = FindEffect<RefractionEffect>(registry, kWaterListRefraction);
    if (effect == nullptr)
        return;
    const render::Viewport& viewport = list.m_viewports[0];
    const bool transblurency = registry.IsEnabled(kWaterListTransblurency);
    // The size is taken without its sign, so a viewport height of -720 still asks for a target 720
    // high.
    if (effect->CreateTarget(std::abs(viewport.width), std::abs(viewport.height), m_renderer.m_forwardLighting.Get(),
                             transblurency)) {
        if (forward != nullptr)
            forward->refractionTarget = effect->GetTarget();
        return;
    }
    // Saved before the switch-off, as the next Update needs it. Both features stay off after this
    // call returns, so code that checks them later in the frame sees them disabled.
    m_transblurencyWasOn = transblurency;
    registry.SetFeature(kWaterListRefraction, false);
    registry.SetFeature(kWaterListTransblurency, false);
    m_switchedOff = true;
}

// ---- sky maps

void SkyMapList::Update(EffectRegistry&, const RenderList& list)
{
    if (m_renderer.skyBox == nullptr)
        return;
    SkyBox& skies = *m_renderer.skyBox;
    // RenderToMap is given a size but no camera, so the camera and frustum are left on the shared
    // sky object here.
    skies.m_view = list.m_view;
    skies.m_frustum.SetFromMatrix(list.m_view.view, list.m_view.projection);
}

void SkyMapList::Render(render::RenderContext*, std::uint32_t, std::int32_t, EffectRegistry& registry,
                        const RenderList& list, WorldScene*)
{
    if (m_renderer.skyBox == nullptr || list.m_viewports.empty())
        return;
    const render::Viewport& viewport = list.m_viewports[0];
    m_renderer.skyBox->RenderToMap(registry, viewport.width, viewport.height);
}

}  // namespace kor::graphics
