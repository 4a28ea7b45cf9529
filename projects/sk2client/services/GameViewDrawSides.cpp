/*
 * Draws the game view one step at a time, with the state of a frame held in a few members.
 * BeginFrame stamps the frame and clears the flags, BuildView fills m_frameView, DrawWorldView
 * renders the world with it, PostProcess turns the scene colour into the renderer's view output,
 * and CompositeAndOverlays draws over that before GetPicture hands it out. The steps must run in
 * that order, because later ones test m_viewBuilt or m_drawnThisFrame and quietly do nothing when
 * the earlier step did not succeed. Renderer, world, entity lists and connection are looked up
 * through the host at each use, so an absent one skips its work.
 */
#include "sk2client/services/GameViewDrawSides.h"

#include "sk2client/services/GroundItemSide.h"

#include "core/log/Logger.h"
#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"
#include "game/forgeline5/camera/GameCamera.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/models/ModelAttachments.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/ObjectHighlightPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneParticles.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/EquirectangularCapture.h"
#include "graphics/view/postprocess/PostProcessPictures.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "sk2client/prefs/Preferences.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/LightProbeCaptureSide.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"

#include <algorithm>
#include <cmath>

namespace kor {

namespace {

constexpr std::uint32_t kGameViewTexture2D = 0x0DE1;  // GL_TEXTURE_2D
// The OpenGL colour and depth buffer bits, 0x4100 together; the stencil bit is not among them.
constexpr std::uint32_t kGameViewClearColourDepth = 0x4000 | 0x100;
// The world's draw keeps the frame as prepared (by the walk or the loading step) when it has settings.
constexpr std::uint32_t kKeepPreparedFrame = 0x10;

// Null stands for a missing target, an empty attachment list or an empty first slot alike, so
// callers also use it to test whether a target can be drawn to or read.
render::Texture_OGL* FirstColour(render::RenderTarget_OGL* target)
{
    if (!target)
        return nullptr;
    const render::AttachmentList& colours = target->GetColourTextures();
    return colours.empty() ? nullptr : colours[0];
}

}  // namespace

// Both references are kept and not owned: the host and the cameras must outlive this object.
ProgramGameViewDraw::ProgramGameViewDraw(ShellHost& host, game::SceneCameraPair& cameras)
    : m_host(host), m_cameras(cameras)
{
}

ProgramGameViewDraw::~ProgramGameViewDraw() = default;

void ProgramGameViewDraw::BeginFrame(std::uint32_t frame, float seconds)
{
    m_frame = frame;
    m_seconds = seconds;
    // Lowering the two flags is enough to retire the last frame's picture and view; m_picture and
    // m_frameView keep their old contents, which are not to be read until the flags rise again.
    m_drawnThisFrame = false;
    m_viewBuilt = false;
    graphics::Renderer* renderer = Renderer();
    // A change to or from null counts too, so the world view is dropped when the renderer goes
    // away as well as when another takes its place. The reset comes before the new pointer is
    // stored.
    if (renderer != m_renderer)
        ResetRenderer();
    m_renderer = renderer;
}

void ProgramGameViewDraw::SetViewSize(std::int32_t width, std::int32_t height)
{
    m_viewWidth = width;
    m_viewHeight = height;
}

render::Texture_OGL* ProgramGameViewDraw::GetPicture() const
{
    graphics::Renderer* renderer = Renderer();
    // The picture must come from this frame, from the renderer BeginFrame saw, and still be that
    // renderer's current view output. m_picture is a raw pointer that does not keep its target
    // alive, so it is compared here before FirstColour reads through it.
    if (!m_drawnThisFrame || m_pictureFrame != m_frame || !renderer || renderer != m_renderer ||
        renderer->m_viewOutput.Get() != m_picture)
        return nullptr;
    return FirstColour(m_picture);
}

// The view output belongs to the renderer, so the raw pointer to it is cleared together with the
// world view. m_renderer is left alone; BeginFrame stores the new one.
void ProgramGameViewDraw::ResetRenderer()
{
    m_worldView.Reset();
    m_picture = nullptr;
    m_drawnThisFrame = false;
}

// Looked up afresh on each call. m_renderer serves only to notice a change and is not used for
// drawing.
graphics::Renderer* ProgramGameViewDraw::Renderer() const
{
    auto* part = m_host.PartAs<RendererPart>(ClientPart::Renderer);
    return part ? part->GetSceneRenderer() : nullptr;
}

game::World* ProgramGameViewDraw::CurrentWorld() const
{
    auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return holder ? holder->GetHolder().GetCurrentWorld() : nullptr;
}

render::RenderTarget_OGL* ProgramGameViewDraw::SceneTarget() const
{
    graphics::Renderer* renderer = Renderer();
    if (!renderer || !m_host.IsRenderContextUsable() || !renderer->context)
        return nullptr;
    render::RenderTarget_OGL* target = renderer->m_forwardLighting.Get();
    // A non-null result promises a renderer, its context and a first colour texture.
    // ClearRenderTarget and PostProcess rely on this and do not test those again.
    return FirstColour(target) ? target : nullptr;
}

void ProgramGameViewDraw::PlayerDrawPass(std::int32_t frameId)
{
    // The frame steps move the animators the pose jobs read: the jobs finish first.
    WaitForSkinning();
    if (auto* players = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots))
        players->GetPlayerList().DrawPass(frameId);
}

// The models the scene's last tick animated (entities, what they carry, spot animations on tiles).
template <class F>
void ProgramGameViewDraw::ForEachAnimatedModel(F&& step)
{
    TickAnimatedModels().ForEachLive(step);
}

void ProgramGameViewDraw::PrepareSkinning(std::int32_t frameId, std::uint64_t nowMs)
{
    graphics::Renderer* renderer = Renderer();
    // The pool is null without a renderer or while the renderer has none, and the models are still
    // called with it, so EntityAnimatedModel::PrepareSkinning has to cope with a null pool.
    ThreadPool* pool = renderer ? renderer->m_immediateTP.get() : nullptr;
    ForEachAnimatedModel([&](EntityAnimatedModel& model) { model.PrepareSkinning(pool, frameId, nowMs); });
    // The ground items' models the scene tick listed take their square's light.
    if (ClientGroundItems* items = m_host.GetGroundItems())
        items->environment.PrepareListedModels();
}

// Waits on the models that are live in the tick's list at the moment of the call, not on a
// remembered set of jobs. The player step, the NPC step and the world draw each call it, so it
// runs several times in a frame.
void ProgramGameViewDraw::WaitForSkinning()
{
    ForEachAnimatedModel([](EntityAnimatedModel& model) { model.WaitForSkinning(); });
}

void ProgramGameViewDraw::NpcUpdateFrame(std::int32_t frameId)
{
    // As in PlayerDrawPass, the wait has to come before the list step, since that step moves
    // animators the jobs may still be reading.
    WaitForSkinning();
    if (auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap))
        npcs->GetNpcList().UpdateFrame(frameId);
}

const game::WorldTileFlags* ProgramGameViewDraw::GetTileFlags()
{
    const game::World* world = CurrentWorld();
    return world ? world->GetTileFlagsQuery() : nullptr;
}

const game::WorldGroundQuery* ProgramGameViewDraw::GetGroundQuery()
{
    const game::World* world = CurrentWorld();
    return world ? world->GetGroundQuery() : nullptr;
}

bool ProgramGameViewDraw::HasRenderTarget() { return SceneTarget() != nullptr; }

// Gets the world's particle and culling state ready, then lets the holder drive the draw and
// supplies the main view through a callback. Without a renderer or a holder nothing happens, not
// even the wait for the pose jobs.
void ProgramGameViewDraw::DrawWorldView(std::int32_t frameId, float nearPlane, float farPlane,
                                        const math::Vector3& focus, std::int32_t levelLimit, std::int32_t drawFlags)
{
    graphics::Renderer* renderer = Renderer();
    auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    if (!renderer || !holder)
        return;
    // The pose jobs started for the frame write the pose buffers the draw reads.
    WaitForSkinning();
    // The world's objects make their particle systems through the renderer's manager, while there is one.
    game::World* world = CurrentWorld();
    if (world != nullptr) {
        // The callback finds the manager each time it is called, so it follows a renderer that is
        // replaced later. It captures the host and not this object, because the world keeps it
        // beyond this call.
        if (!world->GetParticles().HasManager())
            world->GetParticles().SetManager([host = &m_host]() -> graphics::ParticleSystemManager* {
                auto* part = host->PartAs<RendererPart>(ClientPart::Renderer);
                graphics::Renderer* scene = part ? part->GetSceneRenderer() : nullptr;
                return scene ? scene->m_particleManager.get() : nullptr;
            });
        // The scenery groups' merged models feed their attachments' systems through the same manager.
        if (!world->GetParticles().GetAttachmentSide())
            world->GetParticles().SetAttachmentSide(
                [host = &m_host, side = std::shared_ptr<graphics::AttachmentParticleSide>(),
                 made = static_cast<graphics::ParticleSystemManager*>(nullptr)]() mutable
                -> graphics::AttachmentParticleSide* {
                    graphics::ParticleSystemManager* manager = ParticleManagerOf(*host);
                    // The side is made once per manager and reused while the pointer stays the
                    // same. A new manager gets a new side, and a null manager drops the old one
                    // and yields null. The lambda is mutable because side and made must survive
                    // between calls.
                    if (manager != made) {
                        made = manager;
                        side = manager ? std::shared_ptr<graphics::AttachmentParticleSide>(
                                             MakeParticleAttachmentSide(*manager, "scenery group"))
                                       : nullptr;
                    }
                    return side.get();
                });
        // The scene tick runs only in game; the lobby's view keeps the world's systems current itself.
        world->GetParticles().Tick();
        // Terrain builds put the squares in this camera first.
        if (m_viewBuilt) {
            // Taken from the transforms BuildView made for this frame, so terrain is ordered for
            // the same camera the draw uses. Without a built view no frustum is passed on.
            math::Frustum frustum;
            frustum.SetFromMatrix(m_frameView.uViewMatrix, m_frameView.uProjectionMatrix);
            world->SetViewFrustum(frustum);
        }
    }
    // The holder draws the world (its probe faces first) and hands the view back for the game
    // view's camera. The frame keeps the settings it was prepared with when it has any.
    ProgramLightProbes& probes = GetProgramLightProbes();
    // The drawer ignores the request it is given and uses m_frameView, which already holds the
    // game view's camera. It reports false when no view was built, so the world view is not asked
    // to draw with old transforms.
    probes.SetMainDrawer([this, renderer, &focus, frameId](game::World& world, const game::WorldViewRequest&) {
        return m_viewBuilt && m_worldView.Draw(*renderer, world, m_frameView, focus,
                                               static_cast<std::uint32_t>(frameId), m_host.NowMs());
    });
    game::WorldViewRequest request;
    request.eye = focus;
    request.nearPlane = nearPlane;
    request.farPlane = farPlane;
    request.frameId = frameId;
    request.levelLimit = levelLimit;
    // The flag is added to the caller's bits without disturbing them: drawFlags 0x3 becomes 0x13.
    request.drawFlags = static_cast<std::uint32_t>(drawFlags) | kKeepPreparedFrame;
    holder->GetHolder().DrawWorldView(request);
    // The drawer captured focus by reference and the renderer as a raw pointer, both good only for
    // this call, so it must be taken out before any return below.
    probes.SetMainDrawer({});
    // The holder gets the request even with no current world; only the capture and the particle
    // counts need one.
    if (world == nullptr)
        return;
    // The 360-degree capture sees the world from the frame view's eye.
    if (m_viewBuilt && renderer->m_capture && renderer->m_capture->IsEnabled())
        m_worldView.DrawCaptureFaces(*renderer, *world, m_frameView.uCameraPosition, nearPlane, farPlane,
                                     static_cast<std::uint32_t>(frameId));
    const game::WorldParticleSystems& particles = world->GetParticles();
    const std::array<std::size_t, 3> counts{particles.GetSystemCount(), particles.GetWaitingCount(),
                                            particles.GetLastVisibleCount()};
    // Writes a line only when one of the three counts moves. The stored counts start at zero, so a
    // world without systems logs nothing, while going from 12, 3, 5 to 12, 0, 8 logs once.
    if (counts != m_loggedParticles) {
        m_loggedParticles = counts;
        core::Logger::Get().Write("world particle systems: " + std::to_string(counts[0]) + " placed, " +
                                      std::to_string(counts[1]) + " waiting for their definitions, " +
                                      std::to_string(counts[2]) + " in view",
                                  kLogInfo);
    }
}

void ProgramGameViewDraw::ClearRenderTarget()
{
    render::RenderTarget_OGL* target = SceneTarget();
    // A target here also proves that the renderer and its context exist, which is why both are
    // used unchecked below.
    if (!target)
        return;
    const render::ClearColourValue clear{};
    Renderer()->context->Clear(target, &clear, 1, 1.0f, 0, kGameViewClearColourDepth);
}

render::RenderTarget_OGL* ProgramGameViewDraw::PrepareViewOutput(graphics::Renderer& renderer,
                                                                 const render::TextureDesc& scene)
{
    // A reference to the renderer's own pointer, so the assignment below replaces the output for
    // everyone who reads it from the renderer.
    kor::shared_ptr<render::RenderTarget_OGL>& output = renderer.m_viewOutput;
    if (render::Texture_OGL* colour = FirstColour(output.Get())) {
        const render::TextureDesc& desc = colour->GetDesc();
        // Width, height and format must all match for reuse. Going from 1280x720 to 1920x1080
        // rebuilds the target, and so does a format change at the same size.
        if (desc.width == scene.width && desc.height == scene.height && desc.format == scene.format)
            return output.Get();
    }
    // The GL objects are freed at once, without waiting for the last shared pointer to the old
    // target to go.
    if (output)
        output->ReleaseGLObjects();
    output = kor::MakeShared<render::RenderTarget_OGL>();
    render::TextureDesc desc;
    desc.width = scene.width;
    desc.height = scene.height;
    desc.depth = 1;
    desc.format = scene.format;
    desc.samples = 1;
    desc.renderTargetAttachment = 1;
    render::TextureDesc noDepth;
    noDepth.format = render::TextureFormat_None;
    // The first colour is tested even after a successful Initialise, because the picture is read
    // through it. On null, PostProcess leaves the frame without a picture.
    if (!output->Initialise("GameViewOutput", kGameViewTexture2D, &desc, 1, noDepth, 0) || !FirstColour(output.Get()))
        return nullptr;
    return output.Get();
}

void ProgramGameViewDraw::PostProcess(bool effectsOff)
{
    render::RenderTarget_OGL* scene = SceneTarget();
    graphics::Renderer* renderer = Renderer();
    // The renderer needs no null test of its own: SceneTarget returns null without one, and the
    // scene is tested first.
    if (!scene || !renderer->m_postProcess)
        return;
    render::Texture_OGL* source = FirstColour(scene);
    const render::TextureDesc& size = source->GetDesc();
    render::RenderTarget_OGL* output = PrepareViewOutput(*renderer, size);
    if (!output)
        return;
    // A copy of the record on top, or with its effects switched off while loading.
    graphics::PostProcessSettingsStack& stack = renderer->m_postSettings;
    // An empty stack comes first: it gives the default record whether or not the effects are off,
    // since the bypass record is built from the top one.
    const graphics::PostProcessSettings record = !stack.GetTop()  ? graphics::PostProcessSettings{}
                                                 : effectsOff ? graphics::MakeGameViewBypassRecord(*stack.GetTop())
                                                              : *stack.GetTop();
    const render::Viewport viewport{0, 0, size.width, size.height, 0.0f, 1.0f};
    // The scene's depth goes along for the effects that ask for it (depth of field).
    graphics::ProcessPicture(stack, *renderer->m_postProcess, record, *renderer->context, output, source,
                             scene->GetDepthStencilTexture(), viewport, m_worldView.GetViewTransforms(), m_seconds);
    // Set only after the picture has been processed. These three members together open GetPicture
    // and CompositeAndOverlays for this frame; an early return above leaves them closed.
    m_picture = output;
    m_pictureFrame = m_frame;
    m_drawnThisFrame = true;
}

void ProgramGameViewDraw::CompositeAndOverlays()
{
    graphics::Renderer* renderer = Renderer();
    // Draws into the target PostProcess filled, so it does nothing unless that step finished in
    // this same frame.
    if (!m_drawnThisFrame || m_pictureFrame != m_frame || !renderer || !renderer->context || !m_picture)
        return;
    render::Texture_OGL* picture = FirstColour(m_picture);
    if (!picture)
        return;
    // Covers the whole picture at render size, not the component's size in interface units.
    const render::Viewport viewport{0, 0, picture->GetDesc().width, picture->GetDesc().height, 0.0f, 1.0f};
    // The particle overdraw view's layer counts (its target goes back once the view is off).
    if (renderer->m_particles)
        renderer->m_particles->CompositeOverdraw(*renderer->context, m_picture, viewport);
    // Composited last so that the highlights lie over the overdraw layer. Either pass may be
    // absent without affecting the other.
    if (renderer->m_highlightPass)
        renderer->m_highlightPass->Composite(*renderer->context, m_picture, viewport);
}

void StepPlayerViewConstants(graphics::StippleCutoutBlock& block, float& visibility, const math::AABB* entityBox,
                             bool wanted, float seconds, const render::ViewTransforms& view)
{
    if (entityBox == nullptr) {
        // Losing the box resets the visibility at once, with no fade, so the cutout eases in from
        // 0 when an entity returns.
        visibility = 0.0f;
        block.uStippleCutoutPosDepthVisibility = {0.0f, 0.0f, -1.0f, 0.0f};
        return;
    }
    // Negative seconds count as 0, which keeps the fade from running backwards.
    const float step = kPlayerCutoutFadePerSecond * std::max(seconds, 0.0f);
    // At 2 per second a full fade takes half a second. A frame of 0.1 s moves it by 0.2, so 0.5
    // becomes 0.7 while wanted, and 0.9 stops at 1.0. The cutout is still computed while fading
    // out, so it keeps following the entity until it is gone.
    visibility = std::clamp(wanted ? visibility + step : visibility - step, 0.0f, 1.0f);
    graphics::StippleCutoutEffect::ComputeCutout(block, *entityBox, visibility, view.uCameraPosition, view.uViewMatrix,
                                                 view.uProjectionMatrix);
}

void ProgramGameViewDraw::UpdatePlayerViewConstants(float seconds)
{
    graphics::Renderer* renderer = Renderer();
    constexpr auto kCutout = static_cast<std::uint32_t>(graphics::Feature::STIPPLE_TRANSPARENCY_CUTOUT);
    // With the effect off or no view built, the eased visibility stays where it was and the fade
    // resumes from there.
    if (!m_viewBuilt || !renderer || !renderer->effects || !renderer->effects->IsEnabled(kCutout))
        return;
    auto* cutout = graphics::FindEffect<graphics::StippleCutoutEffect>(*renderer->effects, kCutout);
    if (!cutout)
        return;
    const game::PlayerList* players = PlayerListOf(m_host);
    const std::int32_t local = LocalPlayerIndexOf(m_host);
    // A negative index means there is no local player to look up; the empty pointer then leads to
    // a null box below.
    const shared_ptr<game::Player> entity = players && local >= 0 ? players->Find(local) : shared_ptr<game::Player>();
    graphics::SceneNode* node = entity ? entity->GetNode() : nullptr;
    const std::int32_t mode = m_cameras.GetGameCameraMode();
    // Mode 6 counts as following only while the cameras say they follow an entity; kFollow counts
    // by itself.
    const bool following = mode == game::GameCamera::kFollow || (mode == 6 && m_cameras.IsFollowingEntity());
    const Preferences* preferences = m_host.GetPreferences();
    // Without preferences the cutout is not wanted, so it fades out. m_freeView must already
    // describe this frame, which is why BuildView updates it before calling here.
    const bool wanted = following && !m_freeView && preferences && preferences->graphics.canopyCutout.Get() == 1;
    // Works on a copy so that the fields not computed here keep their values, then hands the whole
    // block back through SetBlock.
    graphics::StippleCutoutBlock block = cutout->m_block;
    StepPlayerViewConstants(block, m_playerCutoutVisibility, node ? &node->GetWorldBounds() : nullptr, wanted, seconds,
                            m_frameView);
    cutout->SetBlock(block);
    // Logged once in this object's life, on the first frame with both the wish and a node to
    // follow.
    if (wanted && node && !m_playerCutoutLogged) {
        m_playerCutoutLogged = true;
        core::Logger::Get().Write("game view: the stipple cutout follows the local player", kLogInfo);
    }
}

void ProgramGameViewDraw::UpdatePlayerVisibility(float seconds)
{
    const game::PlayerList* players = PlayerListOf(m_host);
    const std::int32_t local = LocalPlayerIndexOf(m_host);
    const shared_ptr<game::Player> entity = players && local >= 0 ? players->Find(local) : shared_ptr<game::Player>();
    // Gives null both for a missing player and for one that is not a ClientPlayer.
    auto* player = dynamic_cast<ClientPlayer*>(entity.Get());
    // The component's size is only the fallback; with a scene target its pixel size is used, which
    // may differ from the interface units.
    std::int32_t width = m_viewWidth;
    std::int32_t height = m_viewHeight;
    if (render::Texture_OGL* scene = FirstColour(SceneTarget())) {
        width = scene->GetDesc().width;
        height = scene->GetDesc().height;
    }
    // Measured while the game view draws the player.
    const bool enabled = player && player->IsDrawable() && CurrentWorld() != nullptr;
    // Called with a null player or with enabled false too, so the estimator also learns of frames
    // in which there is nothing to measure.
    m_playerVisibility.Update(Renderer(), player, enabled, seconds, m_viewBuilt ? &m_frameView : nullptr, width,
                              height);
}

void ProgramGameViewDraw::BuildView(bool scripted, const render::CameraTransform* freeCamera, float fieldOfView,
                                    float nearPlane, float farPlane, float seconds)
{
    // Lowered first, so returning early for a camera that is not ready leaves no view for the
    // later steps, whatever an earlier call had built.
    m_viewBuilt = false;
    // Chosen even when the free camera is in use, because the aspect ratio, and the field of view
    // when none is given, still come from this camera.
    game::ScriptedCamera& camera = scripted ? m_cameras.Scripted() : m_cameras.Game();
    math::Matrix4 view;
    math::Vector3 eye;
    if (freeCamera) {
        // The free camera's rotation with its position is the camera's world matrix.
        math::Matrix3 rotation;
        math::QuaternionToMatrix(rotation, freeCamera->orientation);
        math::Matrix4::FromMatrix3AndTranslation(view, rotation, freeCamera->position);
        // Inverted in place: the camera's world matrix takes camera space to world space, and the
        // view matrix needs the opposite direction.
        math::Matrix4Inverse(view);
        eye = freeCamera->position;
    } else if (!camera.IsReady() || !camera.GetViewMatrix(view) || !camera.GetEyePoint(eye)) {
        return;
    }
    math::Matrix4 projection;
    // A field of view of 0 or below means that the camera's own is taken.
    math::PerspectiveMatrix(projection, fieldOfView > 0.0f ? fieldOfView : camera.GetFieldOfView(),
                            camera.GetAspectRatio(), nearPlane, farPlane, true);
    render::ViewTransforms::SetFromMatrices(m_frameView, view, projection);
    // The eye is stored separately, since SetFromMatrices is given only the two matrices. The
    // cutout and the 360-degree capture read it from here.
    m_frameView.uCameraPosition = eye;
    // Has to be raised before the player updates below: the cutout update returns without it, and
    // the visibility update would pass a null view.
    m_viewBuilt = true;
    // Starts from 0, so the first far plane above that is logged, then each change. The cast drops
    // the fraction: 3000.7 is written as 3000.
    if (farPlane != m_loggedFarPlane) {
        m_loggedFarPlane = farPlane;
        core::Logger::Get().Write("game view: far plane " + std::to_string(static_cast<std::int32_t>(farPlane)),
                                  kLogInfo);
    }
    if ((freeCamera != nullptr) != m_freeView) {
        m_freeView = freeCamera != nullptr;
        core::Logger::Get().Write(m_freeView ? "game view: drawn through the free camera"
                                             : "game view: drawn through the scene's cameras again",
                                  kLogInfo);
    }
    // Runs after m_frameView, m_viewBuilt and m_freeView have their values for this frame, all of
    // which it reads.
    UpdatePlayerViewConstants(seconds);
    UpdatePlayerVisibility(seconds);
    // The player list weighs its players by where they fall in this frame's view.
    if (auto* players = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots))
        players->GetPlayerList().SetViewProjection(m_frameView.uViewProjMatrix.m);
}

void ProgramGameViewDraw::MarkCameraEvent()
{
    auto* rings = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    if (game::ChangeTracker* log = rings ? rings->GetSharedChangeLog() : nullptr)
        log->Mark(game::ChangeTracker::kCameraMarker);
}

void ProgramGameViewDraw::ResetFrameStats() { m_host.ResetFrameStats(); }

void ProgramGameViewDraw::RunCameraTrigger(std::int32_t id)
{
    auto* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
    if (ScriptRunner* runner = scripts ? scripts->GetRunner() : nullptr)
        runner->RunTriggerNoArgs(game::GetScriptTrigger(kCameraTriggerType), static_cast<std::uint32_t>(id), -1);
}

void ProgramGameViewDraw::SetListenerCamera(bool scripted)
{
    auto* audio = m_host.PartAs<ProgramAudioManagerPart>(ClientPart::AudioManager);
    if (!audio)
        return;
    const math::Vector3 direction = m_cameras.GetViewDirection(scripted);
    // A direction with no horizontal part has no yaw. atan2 of two zeros would give 0 and turn the
    // listener to a fixed heading, so the last yaw stays in force.
    if (direction.x == 0.0f && direction.z == 0.0f)
        return;
    // With x as the first argument, yaw is 0 along +z and grows toward +x: the direction (1, 0, 0)
    // gives half of pi, in radians.
    audio->GetManager().SetCameraYaw(std::atan2(static_cast<double>(direction.x), static_cast<double>(direction.z)));
}

// The value passed in is ignored; the bob is worked out from the host's clock.
void ProgramGameViewDraw::SetTilePathBob(float)
{
    if (auto* paths = m_host.PartAs<TilePathSlotsPart>(ClientPart::FixedHolderB))
        paths->GetSlots().UpdateBob(m_host.NowMs());
}

// Appends to both vectors without clearing them. The pointers lead to slots reached through the
// entities and carry no ownership, so they are good only while the lists keep those entities.
void ProgramGameViewDraw::CollectStackEntities(std::vector<StackableEntity*>& players,
                                               std::vector<StackableEntity*>& npcs)
{
    if (auto* list = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots)) {
        game::PlayerList& playerList = list->GetPlayerList();
        for (const std::int32_t index : playerList.GetActive()) {
            // An index whose player is missing or is not a ClientPlayer is skipped, so fewer slots
            // than active indexes may come out.
            auto* player = dynamic_cast<ClientPlayer*>(playerList.Find(index).Get());
            if (!player)
                continue;
            EntityStackSlot& slot = player->GetStackSlot();
            // Worked out again on each collection, so a player whose appearance has arrived since
            // is weighed with it in the next draw.
            slot.SetStackPriority(PlayerStackPriority(*player, player->HasAppearance()));
            players.push_back(&slot);
        }
    }
    if (auto* list = m_host.PartAs<NpcListPart>(ClientPart::NpcMap)) {
        game::NpcList& npcList = list->GetNpcList();
        for (const std::int32_t index : npcList.GetLocalIndexes()) {
            auto* npc = dynamic_cast<ClientNpc*>(npcList.Find(index).Get());
            if (!npc)
                continue;
            EntityStackSlot& slot = npc->GetStackSlot();
            slot.SetStackPriority(
                NpcStackPriority(npc->GetBoundDefinition(), npc->stackPriority, npc->GetSize(), m_npcOptionMode,
                                 npc->GetStackWeights()));
            // Copied from the NPC on every collection, so a change to its flag takes effect at the
            // next one. Player slots get no such value here.
            slot.SetStackingExempt(npc->stackingExempt);
            npcs.push_back(&slot);
        }
    }
}

std::int32_t ProgramGameViewDraw::GetRoofOption()
{
    const Preferences* preferences = m_host.GetPreferences();
    return preferences ? preferences->removeRoofOverride.Get() : 0;
}

std::int32_t ProgramGameViewDraw::GetGroundDecor()
{
    const Preferences* preferences = m_host.GetPreferences();
    return preferences ? preferences->graphics.groundDecor.Get() : 1;
}

std::int32_t ProgramGameViewDraw::GetGroundBlending()
{
    const Preferences* preferences = m_host.GetPreferences();
    return preferences ? preferences->graphics.groundBlending.Get() : 1;
}

bool ProgramGameViewDraw::IsGameConnected()
{
    // No connection part counts as not connected.
    auto* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    return connection && connection->IsConnected(ConnectionKind::Game);
}

void ProgramGameViewDraw::SendRegionLoadReport(const std::vector<std::uint8_t>& body)
{
    // Without a connection part the report is dropped, and the caller is not told.
    if (auto* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection))
        connection->Send(ConnectionKind::Game, kRegionLoadReportMessage, body);
}

}  // namespace kor
