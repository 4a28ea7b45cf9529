/*
 * Turns camera requests into orientation, position and look-at targets on m_cameras, and reloads
 * the current world. Without m_cameras the camera requests change nothing, and those with a result
 * return false. Moving and turning share AimCamera, which needs the ground height at the target
 * first; when that is not available yet, the target goes into m_cameraOverride, which DrawGameView
 * reads as the point to load around. The free camera is a flag and a controller pointer that
 * SetFreeCamera changes together. LoadWorld feeds the loading percent and flag that Tick also
 * maintains.
 */
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"

#include <algorithm>

namespace kor {
namespace {

constexpr std::int32_t kScriptedMode = 6;
constexpr std::int32_t kMaxPlayerIndex = 2047;
constexpr std::int32_t kHandOverAcceleration = 100;
constexpr std::uint64_t kResetBlendMs = 2000;

}  // namespace

// Type 0 means a player and any other type an NPC. The range check covers players alone, so an NPC
// index goes to the handle lookup as it came.
shared_ptr<game::Entity> ClientSceneManager::GetTrackableEntity(std::int32_t type, std::int32_t index)
{
    if (type != 0)
        return m_sides.GetNpcHandle(index);
    // Indexes come from messages and scripts: only real player slots resolve.
    if (index < 1 || index > kMaxPlayerIndex)
        return {};
    return m_sides.GetPlayerHandle(index);
}

// Angles count 2048 to a full turn. Where the camera clamps, pitch stays within 128 to 384 and yaw
// is wrapped: -100 becomes 1948, which is passed on as 1024 - 1948 = -924 and, in the eightfold
// units, as -7392.
void ClientSceneManager::SetCameraAngle(std::int32_t pitch, std::int32_t yaw)
{
    if (!m_cameras)
        return;
    const bool scripted = IsScriptedCameraActive();
    if (m_cameras->ClampsAngles(scripted)) {
        pitch = std::clamp(pitch, 128, 384);
        // The second modulo is needed because % keeps the sign of a negative yaw.
        yaw = ((yaw % 2048) + 2048) % 2048;
    }
    m_cameras->SetOrientation(scripted, pitch * 8, (1024 - yaw) * 8, pitch, 1024 - yaw);
    m_cameraChanged = 1;
}

// Ground height at a world position, taken on the local player's level, or on level 0 without an
// entity. A bridge flag on the tile's level 1 raises the query by one level, so a player on level
// 0 gets the height of level 1. Without a world or ground query the result is 0; AimCamera reads
// -1 as a square that is not loaded.
std::int32_t ClientSceneManager::GetGroundHeightAtFocusLevel(std::int32_t x, std::int32_t z)
{
    const game::WorldGroundQuery* ground = m_view ? m_view->GetGroundQuery() : nullptr;
    if (!m_holder || !m_holder->GetCurrentWorld() || !ground)
        return 0;
    const std::optional<SceneLocalPlayer> player = m_sides.GetLocalPlayer();
    std::int32_t level = player && player->hasEntity ? player->level : 0;
    if (const game::WorldTileFlags* flags = m_view->GetTileFlags()) {
        const std::int32_t value = flags->GetTileFlags(1, x / 512, z / 512);
        if (value != -1 && (value & game::WorldTileFlags::kBridge))
            ++level;
    }
    std::int32_t height = 0;
    ground->GetGroundHeight(height, level, x, z, 0, 0);
    return height;
}

// Sets one target, the look-at point when turn is set and the position otherwise, starting from
// the values of the camera active on entry. The target's y is height above ground: height 300 over
// ground 1200 gives 1500. False means that no target was set, so a caller can ask again once the
// square is there.
bool ClientSceneManager::AimCamera(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                                   std::int32_t acceleration, std::int32_t flag, bool turn)
{
    if (!m_cameras)
        return false;
    const std::int32_t ground = GetGroundHeightAtFocusLevel(x, z);
    if (ground == -1) {
        // The target's square is not loaded: loading turns toward it.
        m_cameraOverride = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
        return false;
    }
    m_cameraOverride = {};
    const bool wasScripted = IsScriptedCameraActive();
    const math::Vector3 target{static_cast<float>(x), static_cast<float>(height + ground), static_cast<float>(z)};
    if (turn) {
        m_cameras->SetLookAtTarget(target, m_cameras->GetLookAt(wasScripted), speed, acceleration, 1);
        // The scripted camera's position holds while the game camera takes over.
        if (wasScripted)
            m_cameras->SetPositionTarget(m_cameras->GetPosition(true), m_cameras->GetPosition(true), speed,
                                         kHandOverAcceleration, 1);
    } else {
        m_cameras->SetPositionTarget(target, m_cameras->GetPosition(wasScripted), speed, acceleration, flag);
        // The mirror of the turning case: the look-at point is pinned to its present value, start
        // and target alike, while the position moves.
        if (wasScripted)
            m_cameras->SetLookAtTarget(m_cameras->GetLookAt(true), m_cameras->GetLookAt(true), speed,
                                       kHandOverAcceleration, 1);
    }
    return true;
}

bool ClientSceneManager::MoveCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                                      std::int32_t acceleration, std::int32_t flag)
{
    return AimCamera(x, z, height, speed, acceleration, flag, false);
}

bool ClientSceneManager::TurnCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                                      std::int32_t acceleration)
{
    return AimCamera(x, z, height, speed, acceleration, 1, true);
}

bool ClientSceneManager::FocusCameraOnEntity(bool cinematic)
{
    if (!m_cameras)
        return false;
    // Following is set up before the mode changes, so the mode starts with the local player as its
    // subject.
    m_cameras->FollowLocalPlayer();
    return m_cameras->SetGameCameraMode(cinematic ? kScriptedMode : 1);
}

// With the camera option off this refocuses on the player at once; with it on, it starts a 2000 ms
// blend, unless mode 6 is already running. True with the option off means that the reset was
// accepted, even if the player has no entity yet and nothing was refocused.
bool ClientSceneManager::ResetCamera()
{
    if (!m_cameras)
        return false;
    const std::uint64_t now = m_sides.NowMs();
    if (!m_sides.IsCameraOptionOn()) {
        const std::optional<SceneLocalPlayer> player = m_sides.GetLocalPlayer();
        if (!player || !m_cameras->AcceptsReset(IsScriptedCameraActive()))
            return false;
        if (player->hasEntity)
            m_cameras->RefocusOnPlayer(now);
        return true;
    }
    if (m_cameras->GetGameCameraMode() == kScriptedMode)
        return false;
    return m_cameras->StartScriptedBlend(now, kResetBlendMs);
}

void ClientSceneManager::ToggleFreeCamera()
{
    // The mode test guards both directions: outside mode 6 a toggle does not switch the free
    // camera off either. OnMainStateChanged does that through SetFreeCamera.
    if (!m_cameras || m_cameras->GetGameCameraMode() != kScriptedMode)
        return;
    SetFreeCamera(!m_freeCamera);
    if (!m_freeCamera)
        return;
    // Unturned at the origin, then moved to where the active camera stands.
    m_freeCameraTransform.orientation = {};
    m_freeCameraTransform.position = {};
    m_freeCameraTransform.yaw = m_freeCameraTransform.pitch = m_freeCameraTransform.roll = 0.0f;
    const math::Vector3 at = m_cameras->GetPosition(true);
    m_freeCameraTransform.Translate(at.x, at.y, at.z);
}

void ClientSceneManager::LoadWorld()
{
    m_sides.ResetDefinitionLoaders();
    if (game::World* world = m_holder ? m_holder->GetCurrentWorld() : nullptr) {
        // This reference keeps the chunk map alive while CreateWorld replaces the world it was
        // taken from.
        shared_ptr<game::RegionChunkMap> substitutions = world->GetSubstitutions();
        if (substitutions) {
            // The old world goes with the new one made: its bounds are read first.
            const std::int32_t minX = world->GetMinX();
            const std::int32_t minZ = world->GetMinZ();
            const std::int32_t maxX = world->GetMaxX();
            const std::int32_t maxZ = world->GetMaxZ();
            m_holder->CreateWorld(std::move(substitutions), minX, minZ, maxX, maxZ);
            SetLoadedPercent(0);
        } else {
            world->SetMapData(world->GetChunkGrid(), kReloadMapSetKind, kReloadRebuildMode);
            m_loadedPercent = 0;
            m_lowestPercent = std::min(m_lowestPercent, 0);
            // No new loading phase here: a running one ends only under a leave threshold of 0.
            UpdateLoadingFlag(0, false);
        }
    }
    // Depends on the main state alone, so the stream is dropped in game even when there was no
    // world to reload.
    if (m_sides.GetMainState() == kSceneStateInGame)
        m_sides.DropGameStream();
}

// The controller points at the transform inside this object while the camera is on and at nothing
// while it is off, so the flag must not be changed without the pointer.
void ClientSceneManager::SetFreeCamera(bool on)
{
    m_freeCamera = on ? 1 : 0;
    m_freeCameraController.camera = on ? &m_freeCameraTransform : nullptr;
}

}  // namespace kor
