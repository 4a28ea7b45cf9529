/*
 * Draws a world through a renderer each frame, and draws single square faces for light probes and
 * for the equirectangular capture through a second view that shares the scene adapter, light
 * source and sky. Draw rebuilds what hangs on the renderer or the world when either changes,
 * brings shadow atlases and probe light up to date, renders, then counts the frame for the log.
 * Faces can be drawn only after Draw or AttachProbeFaces has set the renderer, world and scene,
 * and only for that same world. The shadow caster pool and the sun pass are program-wide statics,
 * so they are attached to one renderer's target pool and detached when it changes.
 */
#include "sk2client/services/WorldViewDraw.h"

#include "core/log/Logger.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/world/CubeFaces.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/WorldLightGather.h"
#include "game/forgeline5/world/WorldReflectionList.h"
#include "game/forgeline5/world/WorldView.h"
#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/forgeline7/terrain/WaterPatch.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/LightProbeCaptures.h"
#include "graphics/view/PassType.h"
#include "graphics/view/PointLightShadowCasterList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SunShadowCasterList.h"
#include "graphics/view/SunShadowPass.h"
#include "graphics/view/WaterViewLists.h"
#include "graphics/view/postprocess/EquirectangularCapture.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "sk2client/services/LightProbeCaptureSide.h"

#include <cstdio>
#include <string>

namespace kor {

namespace {

constexpr std::uint32_t kClearColour = 0x4000;
constexpr std::uint32_t kCaptureTexture2D = 0x0DE1;
constexpr float kCaptureFieldOfView = 1.5707964f;  // a quarter turn: six faces close the sphere
// A period ends on the first frame at or after this many milliseconds, so the "last second" of the
// log can cover somewhat more.
constexpr std::uint64_t kCountsPeriodMs = 1000;
constexpr std::uint32_t kCaptureCubeMap = 0x8513;

// Tells DrawProbeFace whether a face goes straight into the target or through DrawCubeFace. Only
// the first colour attachment is looked at; a target with no colours, or a null first one, counts
// as not a cube.
bool IsCubeTarget(const render::RenderTarget_OGL& target)
{
    const render::AttachmentList& colours = target.GetColourTextures();
    return !colours.empty() && colours[0] != nullptr && colours[0]->GetTarget() == kCaptureCubeMap;
}

// The casters the world's lights lease; it outlives every world and light (a light gives its caster
// back when it goes). Its atlas targets are the renderer's, handed back when the renderer goes.
graphics::PointLightShadowCasterPool& ProgramShadowCasterPool()
{
    static graphics::PointLightShadowCasterPool pool;
    return pool;
}

// The sun's cascades and atlas; like the caster pool it outlives every renderer, whose target pool
// it takes its atlas from while attached.
graphics::SunShadowPass& ProgramSunShadowPass()
{
    // Made without a target pool or caps; UpdateSunShadows supplies both once a renderer has the
    // sun shadow effect.
    static graphics::SunShadowPass pass(nullptr, nullptr);
    return pass;
}

// These four settings alone decide in UpdateShadowAtlas whether the atlas is remade. A setting
// that is not compared here can change without a new atlas.
bool SameShadowAtlas(const graphics::PointLightShadowSettings& a, const graphics::PointLightShadowSettings& b)
{
    return a.casterCount == b.casterCount && a.levelCount == b.levelCount && a.tileSize == b.tileSize &&
           a.depthBits == b.depthBits;
}

}  // namespace

WorldViewDraw::WorldViewDraw() = default;

WorldViewDraw::~WorldViewDraw()
{
    // The face drawer holds this object's pointer, so it must be taken away before the object
    // goes, or the next probe face would call into freed memory.
    GetProgramLightProbes().SetFaceDrawer({});
    GetProgramLightProbes().DropCaptures();
    // The renderer (its effects and target pool) may be gone already: the targets are only dropped.
    if (m_shadowAtlasReady) {
        graphics::PointLightShadowCasterPool& pool = ProgramShadowCasterPool();
        // Detached before the release, the reverse of ReleaseShadowAtlas: with no target pool set,
        // the release cannot hand targets to a renderer that is gone.
        pool.SetTargetPool(nullptr);
        pool.ReleaseResources();
    }
    // A non-null m_sunEffect marks the sun pass as attached by this object. The effect itself is
    // not touched here, as it belongs to the renderer.
    if (m_sunEffect != nullptr)
        ProgramSunShadowPass().SetTargets(nullptr, nullptr);
}

// Undoes UpdateSunShadows and does nothing when no effect is attached. The atlas is released while
// the pass still has its target pool, and only then are the targets cleared; the other way round
// the atlas would have no pool to return to. The effect is written to, so it must still exist when
// this runs.
void WorldViewDraw::ReleaseSunShadows()
{
    if (m_sunEffect == nullptr)
        return;
    graphics::SunShadowPass& pass = ProgramSunShadowPass();
    pass.ReleaseAtlas();
    pass.SetTargets(nullptr, nullptr);
    m_sunEffect->SetShadowMaps(nullptr);
    m_sunEffect = nullptr;
}

// Runs every frame but works only when the renderer's sun shadow effect is a different object from
// the attached one. The old effect is let go first, because the one sun pass can serve a single
// effect and target pool at a time.
void WorldViewDraw::UpdateSunShadows(graphics::Renderer& renderer)
{
    constexpr auto kSunShadowsFeature = static_cast<std::uint32_t>(graphics::Feature::SUNLIGHT_SHADOWS);
    auto* effect = graphics::FindEffect<graphics::SunlightShadowsEffect>(*renderer.effects, kSunShadowsFeature);
    if (effect == nullptr || effect == m_sunEffect)
        return;
    ReleaseSunShadows();
    graphics::SunShadowPass& pass = ProgramSunShadowPass();
    pass.SetTargets(renderer.m_targetPool.get(), &render::CapsOrNone());
    m_sunEffect = effect;
    // Zero matches neither -1 (no atlas) nor a real side length, so LogSunShadowAtlas reports the
    // new attachment whichever way it turns out.
    m_sunAtlasLogged = 0;
    effect->SetShadowMaps(&pass);
}

void WorldViewDraw::LogSunShadowAtlas()
{
    // Once per atlas made (the shadow quality option remakes it).
    const graphics::SunShadowPass& pass = ProgramSunShadowPass();
    // A missing atlas is -1 rather than 0, so that a failure is also logged once. Starting from 0,
    // a side of -1 writes the warning, a later side of 2048 writes the info line, and 2048 again
    // on the next frame writes nothing.
    const std::int32_t side = pass.GetAtlas() ? pass.GetAtlasSize() : -1;
    if (m_sunEffect == nullptr || side == m_sunAtlasLogged)
        return;
    m_sunAtlasLogged = side;
    if (side > 0)
        core::Logger::Get().Write("sun shadow atlas " + std::to_string(side) + " x " + std::to_string(side) + ", " +
                                      std::to_string(pass.GetSettings().cascadeCount) + " cascades",
                                  kLogInfo);
    else
        core::Logger::Get().Write("sun shadow atlas not made (shadow quality " +
                                      std::to_string(m_sunEffect->GetQualityLevel()) + ")",
                                  kLogWarning);
}

// Called each frame with the size of the colour target, so the reflection map follows a resize or
// a change of water quality. When the effect cannot take the size, the reflection feature is
// switched off in the renderer's effects.
void WorldViewDraw::SizeReflectionMap(graphics::Renderer& renderer, std::int32_t width, std::int32_t height)
{
    constexpr auto kReflection = static_cast<std::uint32_t>(graphics::Feature::REFLECTION);
    auto* effect = graphics::FindEffect<graphics::PlanarReflectionEffect>(*renderer.effects, kReflection);
    if (effect == nullptr)
        return;
    if (!effect->SetBackBuffer(width, height, render::CapsOrNone().m_GLTextureNonPowerOfTwo))
        renderer.effects->SetFeature(kReflection, false);
    // Width and height are packed into one number so that a single comparison finds a change: 1024
    // x 512 becomes 1024 * 2^32 + 512. The width is widened to 64 bits before the shift, since
    // shifting a 32-bit value by 32 is undefined. Zero stands for no map; it is remembered without
    // a log line, so a map made again later is reported again.
    const std::int64_t size = effect->GetMap() ? (std::int64_t{effect->m_mapWidth} << 32) | effect->m_mapHeight : 0;
    if (size == m_reflectionMapLogged)
        return;
    m_reflectionMapLogged = size;
    if (size != 0)
        core::Logger::Get().Write("planar reflection map " + std::to_string(effect->m_mapWidth) + " x " +
                                      std::to_string(effect->m_mapHeight) + " (water quality level " +
                                      std::to_string(effect->GetQualityLevel()) + ")",
                                  kLogInfo);
}

// The pool releases its targets while it still knows the target pool they came from, and is
// detached after that. The effect then loses its pointer to the caster pool, so it does not go on
// using a pool without an atlas. Does nothing when no atlas is ready.
void WorldViewDraw::ReleaseShadowAtlas()
{
    if (!m_shadowAtlasReady)
        return;
    graphics::PointLightShadowCasterPool& pool = ProgramShadowCasterPool();
    pool.ReleaseResources();
    pool.SetTargetPool(nullptr);
    if (m_shadowsEffect != nullptr)
        m_shadowsEffect->SetCasterPool(nullptr);
    m_shadowsEffect = nullptr;
    m_shadowAtlasReady = false;
}

// Remakes the point-light atlas when the effect object or one of the compared settings differs
// from what the pool was made with; otherwise it returns at once. While no atlas is ready, each
// call tries again.
void WorldViewDraw::UpdateShadowAtlas(graphics::Renderer& renderer, game::World& world)
{
    constexpr auto kShadowsFeature = static_cast<std::uint32_t>(graphics::Feature::POINT_LIGHT_SHADOWS);
    auto* shadows = graphics::FindEffect<graphics::PointLightShadowsEffect>(*renderer.effects, kShadowsFeature);
    graphics::PointLightShadowCasterPool& pool = ProgramShadowCasterPool();
    if (shadows == nullptr || (m_shadowAtlasReady && shadows == m_shadowsEffect &&
                               SameShadowAtlas(shadows->m_settings, pool.GetSettings())))
        return;
    // A new atlas: every light gives its caster back first, so that no light keeps a caster (and
    // tiles) of the set being replaced.
    world.ForEachLoadedSquare([](game::SquareSlot& slot) {
        for (std::int32_t list = 0; list < 3; ++list)
            game::ReleaseSquareShadowCasters(slot, list);
    });
    // Comes after the lights have given their casters back and before the pool takes the new
    // target pool, so the old targets return to the pool they were taken from. On the first call
    // there is nothing to release.
    ReleaseShadowAtlas();
    pool.SetTargetPool(renderer.m_targetPool.get());
    m_shadowsEffect = shadows;
    m_shadowAtlasReady = pool.Init(shadows->m_settings);
    // The effect gets the pool only when Init succeeded; a null pool keeps it from reading an
    // atlas that was not made.
    shadows->SetCasterPool(m_shadowAtlasReady ? &pool : nullptr);
    const graphics::PointLightShadowCasterPool::AtlasSize& size = pool.GetAtlasSize();
    core::Logger::Get().Write(m_shadowAtlasReady ? "point-light shadow atlas " + std::to_string(size.atlasSide) + " x " +
                                                       std::to_string(size.atlasSide) + ", " +
                                                       std::to_string(pool.GetCap()) + " casters"
                                                 : std::string("point-light shadow atlas could not be made"),
                              m_shadowAtlasReady ? kLogInfo : kLogWarning);
}

// Brings the object back to its unattached state. The probes lose their face drawer before the
// scene and light source it draws with are destroyed, and both views go before the light source
// they hold a raw pointer to. With m_renderer null, DrawProbeFace refuses until Draw or
// AttachProbeFaces runs again.
void WorldViewDraw::Reset()
{
    ReleaseShadowAtlas();
    GetProgramLightProbes().SetFaceDrawer({});
    GetProgramLightProbes().DropCaptures();
    m_probeView.reset();
    ReleaseSunShadows();
    m_view.reset();
    m_sky.Reset();
    m_scene.reset();
    m_lightSource.reset();
    m_renderer = nullptr;
    m_world = nullptr;
}

// Sets up just enough for probe faces to be drawn without a frame of the game view: renderer,
// world, scene, light source and face drawer. It makes no m_view, so a first Draw after it goes
// through Reset and sets everything up again. Returns false, changing nothing, when the renderer
// lacks its lighting target, G-buffer or effects.
bool WorldViewDraw::AttachProbeFaces(graphics::Renderer& renderer, game::World& world)
{
    if (renderer.m_forwardLighting.Get() == nullptr || !renderer.m_gbuffer || renderer.effects == nullptr)
        return false;
    if (m_renderer != &renderer) {
        Reset();
        m_renderer = &renderer;
    }
    // The adapter and the light source are bound to one world, so both are replaced together when
    // the world changes.
    if (m_world != &world || !m_scene) {
        m_world = &world;
        m_scene = std::make_unique<game::WorldSceneAdapter>(world);
        m_lightSource = std::make_unique<game::WorldLightGatherSource>(world);
    }
    // Set on every call because Reset removes it. The lambda captures this, which is why Reset and
    // the destructor both clear it.
    GetProgramLightProbes().SetFaceDrawer([this](game::World& drawn, const game::WorldViewRequest& request,
                                                 render::RenderTarget_OGL& target) {
        return DrawProbeFace(drawn, request, target, true);
    });
    return true;
}

// Returns false when the renderer has no lighting target, G-buffer, effects or first colour
// texture; those checks come before any state is changed, so a renderer that is not ready leaves
// the present attachments alone. Otherwise it returns true after one rendered and counted frame.
bool WorldViewDraw::Draw(graphics::Renderer& renderer, game::World& world, const render::ViewTransforms& view,
                         const math::Vector3& focus, std::uint32_t frame, std::uint64_t nowMs, bool occlusionCulling)
{
    render::RenderTarget_OGL* colour = renderer.m_forwardLighting.Get();
    if (colour == nullptr || !renderer.m_gbuffer || renderer.effects == nullptr)
        return false;
    const render::AttachmentList& colours = colour->GetColourTextures();
    if (colours.empty() || colours[0] == nullptr)
        return false;
    // A missing m_view also counts as a change: it covers the first frame, the frame after a
    // Reset, and a renderer so far attached only for probe faces.
    if (m_renderer != &renderer || !m_view) {
        Reset();
        m_renderer = &renderer;
        m_view = std::make_unique<game::WorldView>(renderer, graphics::ViewPasses::FromRenderer(renderer));
        // The extensions are made for this renderer, two of them for this view as well, so they
        // are rebuilt whenever the view is.
        m_view->GetExtensions().pointShadows = std::make_unique<graphics::PointLightShadowCasterList>(*m_view, renderer);
        m_view->GetExtensions().sunShadows = std::make_unique<graphics::SunShadowCasterList>(*m_view, renderer);
        m_view->GetExtensions().reflection = std::make_unique<game::WorldReflectionList>(renderer);
        m_view->GetExtensions().caustics = std::make_unique<graphics::CausticsList>(renderer);
        m_view->GetExtensions().refractionGuard = std::make_unique<graphics::RefractionTargetList>(renderer);
        m_view->GetExtensions().skyBox = std::make_unique<graphics::SkyMapList>(renderer);
    }
    // Passes made again with the renderer's targets are taken up.
    if (m_view->GetPasses().geometry != renderer.geometryPass || m_view->GetPasses().forward != renderer.forwardPass)
        m_view->GetPasses() = graphics::ViewPasses::FromRenderer(renderer);
    if (m_world != &world || !m_scene) {
        m_world = &world;
        m_scene = std::make_unique<game::WorldSceneAdapter>(world);
        m_lightSource = std::make_unique<game::WorldLightGatherSource>(world);
    }
    m_lightSource->Refresh();
    // Given again each frame because a change of world replaces the light source, and the view
    // would otherwise keep a pointer to the destroyed one.
    m_view->SetLightSource(m_lightSource.get());
    UpdateShadowAtlas(renderer, world);
    StepLightProbes(renderer, world, focus, nowMs);
    UpdateSunShadows(renderer);
    LogSunShadowAtlas();

    m_transforms = view;
    const render::ViewTransforms& block = m_transforms;
    graphics::ViewRecord record;
    record.view = block.uViewMatrix;
    record.projection = block.uProjectionMatrix;
    record.position = block.uCameraPosition;
    record.inverseView = block.uInvViewMatrix;
    record.viewProjection = block.uViewProjMatrix;
    record.inverseViewProjection = block.uInvViewProjMatrix;

    // The first colour texture sets the size of the frame: the reflection map and the viewport
    // both follow it, whatever the window measures.
    const render::TextureDesc& desc = colours[0]->GetDesc();
    SizeReflectionMap(renderer, desc.width, desc.height);
    const render::Viewport viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f};
    const math::Vector4 fog = world.GetFogColour();
    const float clear[4] = {fog.x, fog.y, fog.z, 1.0f};
    const kor::shared_ptr<render::RenderTarget_OGL> normalDepth = renderer.m_gbuffer;
    renderer.frameNumber = frame;
    // The lighting programs read this frame's occlusion result.
    if (auto* ssao = dynamic_cast<graphics::SSAOEffect*>(
            renderer.effects->GetEffect(static_cast<std::uint32_t>(graphics::Feature::SSAO))))
        ssao->SetTarget(renderer.m_ssao);
    m_view->SetShadowFocus(focus);
    if (auto* reflection = dynamic_cast<game::WorldReflectionList*>(m_view->GetExtensions().reflection.get()))
        reflection->SetFocus(&world, focus);
    // The light-probe display (a developer setting) draws in the game view only.
    GetProgramLightProbes().PrepareDisplay(renderer, world, nowMs, m_scene->m_extraDrawables);
    // When no sky can be prepared the view gets a null sky, and the fog-coloured clear is what
    // remains behind the scene.
    const bool sky = m_sky.Prepare(renderer, fog);
    m_view->Render(colour, &normalDepth, m_scene.get(), frame, -1, *renderer.effects, sky ? &m_sky : nullptr, nullptr,
                   false, record,
                   &viewport, clear, kClearColour, occlusionCulling ? kGameViewFlags : kGameViewFlagsNoOcclusion);
    // PrepareDisplay fills this list anew for each frame. Left in place, the entries would pile up
    // and would also show in probe and capture faces, which are drawn from the same scene adapter.
    m_scene->m_extraDrawables.clear();
    if (auto* faces = dynamic_cast<graphics::PointLightShadowCasterList*>(m_view->GetExtensions().pointShadows.get())) {
        if (faces->GetFacesDrawn() + faces->GetFacesSkipped() > 0)
            core::Logger::Get().Write("point-light shadow faces: " + std::to_string(faces->GetFacesDrawn()) +
                                          " drawn, " + std::to_string(faces->GetFacesSkipped()) + " skipped",
                                      kCountsLogLevel);
    }
    if (auto* sun = dynamic_cast<graphics::SunShadowCasterList*>(m_view->GetExtensions().sunShadows.get()))
    {
        // The list's figures are for one frame, so they are summed here until CountFrame logs and
        // clears them.
        m_sunCascades += static_cast<std::uint64_t>(sun->GetCascadesDrawn());
        m_sunCascadesTested += static_cast<std::uint64_t>(sun->GetCascadesTested());
    }
    CountFrame(nowMs);
    return true;
}

// Attaches the face drawer on every frame, even with the probe feature off. The focus position is
// divided by 32768 to find its square: x = 100000 gives 3.05, so square 3. When the feature is
// off, the square is not loaded or the effect is missing, the coefficients and the logged light of
// the last frame stay as they were.
void WorldViewDraw::StepLightProbes(graphics::Renderer& renderer, game::World& world, const math::Vector3& focus,
                                    std::uint64_t nowMs)
{
    ProgramLightProbes& probes = GetProgramLightProbes();
    AttachProbeFaces(renderer, world);
    if (!probes.IsLightProbeFeatureOn())
        return;
    // The irradiance block is one for the frame: it takes the lighting of the square in focus (the
    // default lighting until its probe is captured, then the capture faded in).
    const game::SquareSlot& slot = world.GetSquareSlot(static_cast<std::int32_t>(focus.x / 32768.0f),
                                                       static_cast<std::int32_t>(focus.z / 32768.0f));
    auto* irradiance = graphics::FindEffect<graphics::IrradianceSHEffect>(
        *renderer.effects, static_cast<std::uint32_t>(graphics::Feature::IRRADIANCE_LIGHTING));
    if (!slot.square || !irradiance)
        return;
    // Sampled by time, since the lighting fades; this has to run every frame for the fade to move
    // on.
    const game::SquareIrradiance lighting = slot.square->GetLighting().Sample(nowMs);
    graphics::IrradianceSH block;
    for (std::size_t row = 0; row < graphics::IrradianceSH::kTerms; ++row)
        block.coefficients[row] = {lighting.rows[row][0], lighting.rows[row][1], lighting.rows[row][2],
                                   lighting.rows[row][3]};
    irradiance->SetCoefficients(block);
    // Straight up the quadratic products vanish: the linear y and w terms less the x^2 - y^2 row.
    const auto fromAbove = [&lighting](std::size_t channel) {
        // For the direction (0, 1, 0) the term x^2 - y^2 is -1, so the channel's entry in row 6 is
        // subtracted. With y = 0.3, w = 0.5 and a row 6 entry of 0.1 the result is 0.3 + 0.5 - 0.1
        // = 0.7.
        return lighting.rows[channel][1] + lighting.rows[channel][3] - lighting.rows[6][channel];
    };
    m_focusLightFromAbove = {fromAbove(0), fromAbove(1), fromAbove(2)};
}

// Draws the wanted faces of the renderer's capture cube and returns how many succeeded, 0 when the
// capture is off or lacks its targets. DrawProbeFace works with the attached renderer and world,
// so Draw or AttachProbeFaces must have run with these same two; with nothing attached every face
// fails.
std::int32_t WorldViewDraw::DrawCaptureFaces(graphics::Renderer& renderer, game::World& world,
                                             const math::Vector3& eye, float nearPlane, float farPlane,
                                             std::uint32_t frame)
{
    graphics::EquirectangularCapture* capture = renderer.m_capture.get();
    render::RenderTarget_OGL* cube = capture != nullptr && capture->IsEnabled() ? capture->GetCubeTarget() : nullptr;
    if (cube == nullptr || cube->GetColourTextures().empty() || !renderer.m_targetPool || renderer.context == nullptr) {
        // Forgets the logged size, so that a capture switched on again is reported again even at
        // the same size.
        m_captureFacesLogged = 0;
        return 0;
    }
    const std::int32_t size = capture->GetFaceSize();
    // The view matrix is not filled in: for a cube target DrawCubeFace replaces it with the camera
    // of each face.
    game::WorldViewRequest request;
    request.eye = eye;
    request.fieldOfView = kCaptureFieldOfView;
    request.aspect = 1.0f;
    request.nearPlane = nearPlane;
    request.farPlane = farPlane;
    request.viewport[2] = request.viewport[3] = size;
    request.frameId = static_cast<std::int32_t>(frame);
    request.drawFlags = kGameViewFlagsNoOcclusion;
    std::int32_t drawn = 0;
    for (std::int32_t index = 0; index < 6; ++index) {
        if (!capture->m_faces[static_cast<std::size_t>(index)])
            continue;
        // Face codes run on from the positive X face in the order of m_faces, so index 3 becomes
        // kCubeFacePositiveX + 3. The two orders must stay in step, or a face would be drawn for
        // another one's flag.
        request.faceCode = game::kCubeFacePositiveX + static_cast<std::uint32_t>(index);
        if (DrawProbeFace(world, request, *cube, false))
            ++drawn;
    }
    // Logged once per face size, not on every captured frame, and not when every face failed.
    if (drawn > 0 && m_captureFacesLogged != size) {
        m_captureFacesLogged = size;
        core::Logger::Get().Write("equirectangular capture: " + std::to_string(drawn) + " faces of " +
                                      std::to_string(size) + "x" + std::to_string(size) + " drawn",
                                  kLogInfo);
    }
    return drawn;
}

// Draws one face, for the light probes and for DrawCaptureFaces alike. A cube target takes a
// detour: DrawCubeFace calls back here with a 2-D target, which fails the cube test and is drawn
// directly, so the recursion is one level deep.
bool WorldViewDraw::DrawProbeFace(game::World& world, const game::WorldViewRequest& request,
                                  render::RenderTarget_OGL& target, bool withSky)
{
    // m_scene and m_lightSource belong to m_world, so a request for another world is refused
    // rather than drawn with the wrong scene.
    if (m_renderer == nullptr || &world != m_world || !m_scene || m_renderer->effects == nullptr ||
        !m_renderer->m_gbuffer)
        return false;
    graphics::Renderer& renderer = *m_renderer;
    if (IsCubeTarget(target))
        return DrawCubeFace(world, request, target, withSky);
    // Faces have a view of their own, so they leave alone the visible items and bucket entries of
    // m_view that CountFrame reads. It is made on the first face and remade whenever the
    // renderer's passes are replaced.
    if (!m_probeView || m_probeView->GetPasses().geometry != renderer.geometryPass ||
        m_probeView->GetPasses().forward != renderer.forwardPass) {
        m_probeView = std::make_unique<game::WorldView>(renderer, graphics::ViewPasses::FromRenderer(renderer));
        // Faces drawn with the view's extensions (those captured while the world loads) render the
        // sky into its map through the face's own camera.
        m_probeView->GetExtensions().skyBox = std::make_unique<graphics::SkyMapList>(renderer);
    }
    // Set for each face, since the source may have been replaced with the world after this view
    // was made.
    m_probeView->SetLightSource(m_lightSource.get());
    graphics::ViewRecord record;
    record.view = request.view;
    math::PerspectiveMatrix(record.projection, request.fieldOfView, request.aspect, request.nearPlane,
                            request.farPlane, true);
    // Used only to derive the inverse and combined matrices. The camera position is taken from the
    // request instead, so the eye and the view matrix of a request must agree.
    render::ViewTransforms block;
    render::ViewTransforms::SetFromMatrices(block, record.view, record.projection);
    record.position = request.eye;
    record.inverseView = block.uInvViewMatrix;
    record.viewProjection = block.uViewProjMatrix;
    record.inverseViewProjection = block.uInvViewProjMatrix;
    const render::Viewport viewport{request.viewport[0], request.viewport[1], request.viewport[2],
                                    request.viewport[3], 0.0f, 1.0f};
    const math::Vector4 fog = world.GetFogColour();
    const float clear[4] = {fog.x, fog.y, fog.z, 1.0f};
    const kor::shared_ptr<render::RenderTarget_OGL> normalDepth = renderer.m_gbuffer;
    // The world's sky behind the face: the clear takes the fog colour brightened by the sky's
    // brightness (a probe capture's), and its map is laid behind the scene where the face renders it.
    const bool sky = withSky && m_sky.Prepare(renderer, fog);
    m_probeView->Render(&target, &normalDepth, m_scene.get(), static_cast<std::uint32_t>(request.frameId), -1,
                        *renderer.effects, sky ? &m_sky : nullptr, nullptr, false, record, &viewport, clear,
                        kClearColour, request.drawFlags);
    return true;
}

// Relies on checks made by DrawProbeFace: m_renderer is set and the cube has a first colour
// texture. The view matrix of the request is ignored, as each face gets its own.
bool WorldViewDraw::DrawCubeFace(game::World& world, const game::WorldViewRequest& request,
                                 render::RenderTarget_OGL& cube, bool withSky)
{
    graphics::Renderer& renderer = *m_renderer;
    if (!renderer.m_targetPool || renderer.context == nullptr)
        return false;
    // GL's cube-face cameras mirror the picture, and the scene passes' culling would then drop
    // every front face: the face is drawn upright into a 2-D target and turned over into the cube.
    render::TextureDesc colour = cube.GetColourTextures()[0]->GetDesc();
    // The description is copied from the cube to keep its size and format, then cut down to a
    // single layer, mip level and sample for a plain 2-D target.
    colour.depth = 1;
    colour.mipLevels = 1;
    colour.samples = 1;
    // Copied after the reductions above, so that depth and colour agree in size and sample count;
    // only the format differs.
    render::TextureDesc depth = colour;
    depth.format = render::TextureFormat_D32F;
    kor::shared_ptr<render::RenderTarget_OGL> face =
        renderer.m_targetPool->Acquire("CubeCaptureFaceRT", kCaptureTexture2D, &colour, 1, depth, 0, false);
    bool drawn = false;
    if (face && !face->GetColourTextures().empty()) {
        // The request is const, so the face's view goes into a copy; eye, planes, viewport and
        // flags carry over unchanged.
        game::WorldViewRequest upright = request;
        drawn = graphics::DrawCubeTargetFace(
            *renderer.context, cube, *face, request.eye, request.faceCode,
            [&](const math::Matrix4& view, render::RenderTarget_OGL& target) {
                upright.view = view;
                return DrawProbeFace(world, upright, target, withSky);
            });
    }
    // The target is borrowed for one face and given back whether or not the drawing succeeded.
    renderer.m_targetPool->Release(face);
    return drawn;
}

// Must follow Render, because it reads the visible items and shadow lights the view has just
// produced. Sums build up over the frames and are logged about once a second. With a period begun
// at 5000 ms and frames at 5400, 5900 and 6100, the log is written at 6100 and reports 4 frames,
// the one at 5000 included.
void WorldViewDraw::CountFrame(std::uint64_t nowMs)
{
    ++m_frames;
    m_visible += m_view->GetVisibleItems().size();
    m_entries += m_view->GetLastBucketEntries();
    const std::vector<graphics::FrameShadowLight>& shadows = m_view->GetFrameShadowLights();
    m_shadowLights += shadows.size();
    // Rebuilt from nothing each frame, unlike the sums: the log shows the levels of its own frame
    // only. Each light in the list must have a caster, as it is read without a check.
    m_shadowLevels.clear();
    for (const graphics::FrameShadowLight& light : shadows)
        m_shadowLevels += (m_shadowLevels.empty() ? "" : ", ") + std::to_string(light.caster->level);
    // Zero means no period has begun; the first frame starts one and is counted in it.
    if (m_periodStartMs == 0)
        m_periodStartMs = nowMs;
    // The subtraction is unsigned, so a clock that stepped back would wrap to a huge value and end
    // the period at once.
    if (nowMs - m_periodStartMs < kCountsPeriodMs)
        return;
    core::Logger::Get().Write("scene view: " + std::to_string(m_frames) + " frames, " + std::to_string(m_visible) +
                                  " visible items, " + std::to_string(m_entries) + " bucket entries in the last second",
                              kCountsLogLevel);
    core::Logger::Get().Write("sun shadow cascades: " + std::to_string(m_sunCascades) + " drawn in the last second, " +
                                  std::to_string(m_sunCascadesTested) + " against the view's occlusion grid",
                              kCountsLogLevel);
    m_sunCascades = 0;
    m_sunCascadesTested = 0;
    core::Logger::Get().Write("shadow lights: " + std::to_string(m_shadowLights) + " chosen in the last second, " +
                                  std::to_string(shadows.size()) + " this frame at atlas levels [" + m_shadowLevels +
                                  "]",
                              kCountsLogLevel);
    if (m_renderer != nullptr && m_renderer->terrainProgram != nullptr) {
        const graphics::TerrainDrawCounts counts = m_renderer->terrainProgram->TakeCounts();
        std::string passes;
        // The array index doubles as the pass type number that gives the name. Passes without
        // draws are left out, and an empty result is logged as "none".
        for (std::size_t pass = 0; pass < counts.drawsPerPass.size(); ++pass)
            if (counts.drawsPerPass[pass] != 0)
                passes += " " + std::string(graphics::GetPassTypeName(static_cast<std::uint32_t>(pass))) + " " +
                          std::to_string(counts.drawsPerPass[pass]);
        std::string water;
        // Stays 0, with the water text empty, when the renderer has no water program; the terrain
        // line is written all the same.
        std::uint32_t normalMapped = 0;
        if (m_renderer->waterProgram != nullptr) {
            normalMapped = m_renderer->waterProgram->TakeNormalMapDraws();
            const std::array<std::uint32_t, 11> waterCounts = m_renderer->waterProgram->TakeCounts();
            for (std::size_t pass = 0; pass < waterCounts.size(); ++pass)
                if (waterCounts[pass] != 0)
                    water += " " + std::string(graphics::GetPassTypeName(static_cast<std::uint32_t>(pass))) + " " +
                             std::to_string(waterCounts[pass]);
        }
        core::Logger::Get().Write("terrain: draw calls per pass:" + (passes.empty() ? std::string(" none") : passes) +
                                      "; constant blocks " + std::to_string(counts.blocksUploaded) + " uploaded, " +
                                      std::to_string(counts.blocksReused) + " reused; " +
                                      std::to_string(counts.atlasDraws) +
                                      " drawn with their floors' material atlas; water draw calls per pass:" +
                                      (water.empty() ? std::string(" none") : water) + "; " +
                                      std::to_string(normalMapped) + " water draws with normal maps",
                                  kCountsLogLevel);
        auto* irradiance = m_renderer->effects == nullptr
                               ? nullptr
                               : graphics::FindEffect<graphics::IrradianceSHEffect>(
                                     *m_renderer->effects,
                                     static_cast<std::uint32_t>(graphics::Feature::IRRADIANCE_LIGHTING));
        if (irradiance != nullptr) {
            // snprintf stops at the end of the buffer, so very large light values shorten the text
            // instead of overrunning it.
            char light[64];
            std::snprintf(light, sizeof(light), "%.3f %.3f %.3f", static_cast<double>(m_focusLightFromAbove.x),
                          static_cast<double>(m_focusLightFromAbove.y), static_cast<double>(m_focusLightFromAbove.z));
            core::Logger::Get().Write("irradiance: " + std::to_string(irradiance->TakeOwnLightingDraws()) +
                                          " draws lit by their square's light in the last second, " +
                                          std::to_string(counts.squareLit) +
                                          " of them terrain; the focus square's light from above " + light,
                                      kCountsLogLevel);
        }
    }
    // The next period starts at this frame, not at the old start plus 1000 ms, so a long pause
    // gives one long period rather than a run of short ones.
    m_periodStartMs = nowMs;
    m_frames = m_visible = m_entries = m_shadowLights = 0;
}

}  // namespace kor
