/*
 * Draws one frame of the game view and does the per-frame work that depends on the camera.
 * DrawGameView updates the cameras first, then the entity passes and tile stacking, and after that
 * settles the near plane, eye and fade before it builds the view and draws. While m_loading is set
 * the world is still prepared, but the target is cleared instead of drawn. It shares the focus,
 * the loading flag and the region report with Tick and OnRegionChanged, and can itself drop the
 * loaded percent to 0.
 */
#include "game/forgeline5/entities/manager/ClientSceneManager.h"

#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"

#include <algorithm>
#include <cmath>

namespace kor {
namespace {

constexpr std::int32_t kFollowCameraMode = 6;
constexpr float kCinematicNearPlane = 204.0f;
constexpr float kNormalNearPlane = 460.0f;
constexpr float kSquareDistance = 32768.0f;
constexpr std::int32_t kSquareBoundsMapSet = 3;
constexpr float kFadeNear = 1860.0f;
constexpr float kFadeFar = 7600.0f;
constexpr std::uint64_t kBobPeriodMs = 360000000;
constexpr std::int32_t kWorldDrawFollowMode = 2;
constexpr std::int32_t kWorldDrawMode = 3;

float Distance(const math::Vector3& a, const math::Vector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// 1 up to a distance of 1860, 0 from 7600 on, and linear between them on whole units: 4730 gives
// 2870 / 5740 = 0.5.
float ClientSceneManager::FadeFactor(float distance)
{
    const float clamped = std::round(std::min(std::max(distance, kFadeNear), kFadeFar));
    return std::clamp((kFadeFar - clamped) / (kFadeFar - kFadeNear), 0.0f, 1.0f);
}

// The elapsed milliseconds as four bytes, highest first: 1500 gives 0, 0, 5, 220. The count is cut
// to 32 bits, so it wraps after about 49 days.
std::vector<std::uint8_t> ClientSceneManager::RegionLoadReport(std::uint64_t nowMs, std::uint64_t changeMs)
{
    const auto elapsed = static_cast<std::uint32_t>(nowMs - changeMs);
    return {static_cast<std::uint8_t>(elapsed >> 24), static_cast<std::uint8_t>(elapsed >> 16),
            static_cast<std::uint8_t>(elapsed >> 8), static_cast<std::uint8_t>(elapsed)};
}

bool ClientSceneManager::IsScriptedCameraActive()
{
    return m_cameras && m_cameras->GetGameCameraMode() == kFollowCameraMode;
}

// In mode 6 the camera counts as cinematic while its look-at is busy or its position controller is
// in one of the listed modes; outside mode 6, modes 2 and 3 count. DrawGameView picks the near
// plane by this.
bool ClientSceneManager::IsCinematicCamera(bool)
{
    if (!m_cameras)
        return false;
    const std::int32_t mode = m_cameras->GetGameCameraMode();
    if (mode == kFollowCameraMode) {
        if (m_cameras->IsLookAtBusy())
            return true;
        const std::int32_t position = m_cameras->GetPositionControllerMode();
        return position == 2 || position == 4 || position == 5 || position == 6;
    }
    return mode == 2 || mode == 3;
}

void ClientSceneManager::UpdateTileStacking()
{
    if (!m_view)
        return;
    const std::optional<SceneLocalPlayer> player = m_sides.GetLocalPlayer();
    if (!player || !player->hasEntity)
        return;
    // The lists are members, so clearing them keeps their storage for the next frame.
    m_stackPlayers.clear();
    m_stackNpcs.clear();
    m_view->CollectStackEntities(m_stackPlayers, m_stackNpcs);
    m_stacking.Update(&player->position, player->sizeTiles, m_stackPlayers, m_stackNpcs);
}

// Needs m_view and m_cameras, which DrawGameView checks. The free camera skips the viewport and
// terrain steps, but camera events are still collected and run.
void ClientSceneManager::UpdateCameras(float seconds)
{
    const bool scripted = IsScriptedCameraActive();
    const auto [width, height] = m_view->GetViewportSize();
    if (!m_freeCamera) {
        m_cameras->SetGameCameraViewport(width, height);
        m_cameras->ConstrainToTerrain(scripted, seconds, width, height);
    }
    if (m_cameras->GetGameCameraMode() != kFollowCameraMode && m_cameras->HasGameCameraMoved())
        m_view->MarkCameraEvent();
    m_positionEvents.clear();
    m_lookAtEvents.clear();
    m_cameras->TakeEvents(scripted, m_positionEvents, m_lookAtEvents);
    // Runs the two lists interleaved, position before look-at at each index: two position events
    // and one look-at event run as position 0, look-at 0, position 1.
    for (std::size_t i = 0; i < std::max(m_positionEvents.size(), m_lookAtEvents.size()); ++i) {
        if (i < m_positionEvents.size())
            m_view->RunCameraTrigger(m_positionEvents[i]);
        if (i < m_lookAtEvents.size())
            m_view->RunCameraTrigger(m_lookAtEvents[i]);
    }
}

void ClientSceneManager::DrawGameView(std::int32_t, std::int32_t, std::int32_t, std::int32_t)
{
    if (!m_view || !m_cameras)
        return;
    const std::int32_t frameId = m_view->GetFrameId();
    const std::uint64_t now = m_sides.NowMs();
    const float seconds = m_sides.GetFrameSeconds();
    m_view->PrepareSkinning(frameId, now);
    UpdateCameras(seconds);
    // Each drawn game view cancels the zone focus, so the next Tick focuses for the player again
    // unless a new key is set.
    m_zoneKey = {-1, 0, 0};
    m_zoneData = nullptr;
    m_view->PlayerDrawPass(frameId);
    m_view->NpcUpdateFrame(frameId);
    UpdateTileStacking();
    // Swings by 25 units either way, about once every 2.26 seconds. The modulo keeps the sine's
    // argument below 1,000,000.
    m_view->SetTilePathBob(25.0f * static_cast<float>(std::sin(static_cast<double>(now % kBobPeriodMs) / 360.0)));

    // Read again here, after the camera update and its triggers, because everything below has to
    // address the camera active now.
    const bool scripted = IsScriptedCameraActive();
    if (!m_cameras->IsActive(scripted) && !m_freeCamera)
        return;
    m_view->SetListenerCamera(scripted);

    game::World* world = m_holder ? m_holder->GetCurrentWorld() : nullptr;
    // A zero vector means no override; otherwise it is the target AimCamera could not reach
    // because its square was not loaded.
    const bool overridden = m_cameraOverride.x != 0.0f || m_cameraOverride.y != 0.0f || m_cameraOverride.z != 0.0f;
    const math::Vector3 loadPoint = overridden ? m_cameraOverride : m_cameras->GetTarget(scripted);
    // 32768 units are 64 tiles. With this map set, a load point farther than that from the focus
    // reports 0 percent at once instead of waiting for the next tick.
    if (world && world->GetMapSetKind() == kSquareBoundsMapSet && Distance(m_focus.position, loadPoint) > kSquareDistance)
        SetLoadedPercent(0);

    // The planes are swapped just between the two known values, by exact comparison, so a near
    // plane set to anything else is left as it is.
    const float nearNow = m_cameras->GetNearPlane(scripted);
    const bool cinematic = IsCinematicCamera(scripted);
    if (cinematic && nearNow == kNormalNearPlane)
        m_cameras->SetNearPlane(scripted, kCinematicNearPlane);
    else if (!cinematic && nearNow == kCinematicNearPlane)
        m_cameras->SetNearPlane(scripted, kNormalNearPlane);

    const std::int32_t levelLimit = ComputeLevelLimit(frameId);
    const std::optional<SceneLocalPlayer> player = m_sides.GetLocalPlayer();
    const bool hasEntity = player && player->hasEntity;
    if (world) {
        game::World::ViewerValues& viewer = world->GetViewerValues();
        viewer.localPlayerLevel = hasEntity ? player->level : -1;
        viewer.displayOption = m_view->GetGroundDecor() == 0 ? 1 : 0;
        world->SetSquareDisplayOption(m_view->GetGroundBlending() == 1 ? 1 : 0);
    }

    const math::Vector3 eye = m_freeCamera ? m_freeCameraTransform.position : m_cameras->GetPosition(scripted);
    // Read after the possible swap above, so the view and the world draw use the plane now in
    // force.
    const float nearPlane = m_cameras->GetNearPlane(scripted);
    const float farPlane = m_cameras->GetFarPlane(scripted);
    const float fieldOfView = m_freeCamera && m_freeCameraOwnFieldOfView ? m_freeCameraTransform.fovY : 0.0f;
    m_view->BuildView(scripted, m_freeCamera ? &m_freeCameraTransform : nullptr, fieldOfView, nearPlane, farPlane,
                      seconds);
    if (world) {
        // The viewer stands at the player, or at the eye when the camera is free or there is no
        // entity. The fade uses the distance from eye to player and is 1 without an entity.
        world->GetViewerValues().position = hasEntity && !m_freeCamera ? player->position : eye;
        world->SetViewFadeFactor(hasEntity ? FadeFactor(Distance(eye, player->position)) : 1.0f);
    }

    if (m_view->HasRenderTarget()) {
        if (!m_loading) {
            m_view->DrawWorldView(frameId, nearPlane, farPlane, m_focus.position, levelLimit,
                                  m_cameras->IsFollowingEntity() ? kWorldDrawFollowMode : kWorldDrawMode);
        } else {
            // Frame preparation goes on around the focus during loading, with the previous frame's
            // objects cleared first.
            if (world) {
                world->GetFrameObjects().clear();
                world->PrepareFrame({m_focus.level, m_focus.position.x, m_focus.position.y, m_focus.position.z},
                                    farPlane);
            }
            m_view->ClearRenderTarget();
        }
        m_view->PostProcess(m_loading != 0);
        m_view->CompositeAndOverlays();
        // Sent at most once per region change, in the first frame drawn to a target outside
        // loading. The flag is cleared even when the game is not connected, so the report is then
        // dropped rather than sent late.
        if (m_regionReport && !m_loading) {
            m_view->ResetFrameStats();
            if (m_view->IsGameConnected())
                m_view->SendRegionLoadReport(RegionLoadReport(now, m_regionChangeMs));
            m_regionReport = 0;
        }
    }
    m_view->WaitForSkinning();
}

}  // namespace kor
