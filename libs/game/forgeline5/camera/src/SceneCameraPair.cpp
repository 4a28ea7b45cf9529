/*
 * Holds two cameras, one for normal play and one driven by state messages, and forwards each query
 * or command to the one the caller's flag selects through Pick. The drawing distances, the
 * resolver and the clock are shared, so a change of distances makes both cameras recompute their
 * far clip. Ground and tile queries are kept as raw pointers and reach a camera in
 * ConstrainToTerrain, which runs its per-tick update. Control passes from play to script in
 * StartScriptedBlend, which needs a ready game camera to start from.
 */
#include "game/forgeline5/camera/SceneCameraPair.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/src/CameraSupport.h"

namespace kor::game {

using camera_detail::ToDouble;
using camera_detail::ToFloat;
using math::Vector3d;

SceneCameraPair::SceneCameraPair(CameraTargetResolver resolver, const CameraClock& clock)
    : m_resolver(std::move(resolver)), m_clock(clock)
{
    Rebuild();
}

void SceneCameraPair::Rebuild()
{
    // Both cameras are built from the stored resolver and clock, so the constructor can call this
    // only once those members are set. Unique ownership means earlier references to either camera
    // end here.
    m_game = std::make_unique<GameCamera>(m_resolver, m_clock);
    m_scripted = std::make_unique<ScriptedCamera>(m_resolver, m_clock);
    m_lastEye = {};
}

void SceneCameraPair::SetWorld(const WorldGroundQuery* ground, const WorldTileFlags* tiles)
{
    m_ground = ground;
    m_tiles = tiles;
}

void SceneCameraPair::SetDrawDistances(const CameraDrawDistances* distances)
{
    // Unchanged distances must return early, because invalidating makes the next far clip query
    // recompute. Null counts as unchanged only if no distances were held before; m_hasDistances is
    // tested first so that leftover values are not compared after a null.
    const bool same = distances ? m_hasDistances && distances->selector == m_distances.selector &&
                                      std::equal(std::begin(m_distances.distances), std::end(m_distances.distances),
                                                 std::begin(distances->distances))
                                : !m_hasDistances;
    if (same)
        return;
    m_hasDistances = distances != nullptr;
    if (distances)
        m_distances = *distances;
    m_game->InvalidateFarClip();
    m_scripted->InvalidateFarClip();
}

bool SceneCameraPair::ApplyStateMessage(io::ByteReader& reader)
{
    if (!m_scripted->DecodeState(reader))
        return false;
    // Runs only after a successful decode, since the message itself may change who has control.
    if (!m_scripted->HasClientControl())
        m_game->ResetRotationImpulses();
    return true;
}

math::Vector3 SceneCameraPair::GetTarget(bool scripted)
{
    Vector3d anchor;
    Pick(scripted).GetLookAtAnchor(anchor);
    return ToFloat(anchor);
}

math::Vector3 SceneCameraPair::GetPosition(bool scripted)
{
    math::Vector3 eye;
    Pick(scripted).GetEyePoint(eye);
    return eye;
}

math::Vector3 SceneCameraPair::GetLookAt(bool scripted)
{
    math::Vector3 point;
    Pick(scripted).GetLookAtPoint(point);
    return point;
}

math::Vector3 SceneCameraPair::GetViewDirection(bool scripted)
{
    // Stays as the result when the camera has no direction to give, so callers get a unit vector
    // along z.
    Vector3d direction{0.0, 0.0, 1.0};
    Pick(scripted).GetViewDirection(direction);
    return ToFloat(direction);
}

bool SceneCameraPair::IsLookAtBusy()
{
    const auto& lookAt = m_scripted->GetLookAtControllerHandle();
    return lookAt && lookAt->IsPath();
}

std::int32_t SceneCameraPair::GetPositionControllerMode()
{
    const auto& position = m_scripted->GetPositionControllerHandle();
    return position ? position->GetMode() : -1;
}

bool SceneCameraPair::IsFollowingEntity()
{
    const auto& position = m_scripted->GetPositionControllerHandle();
    return m_scripted->GetPositionMode() == 1 && position && position->GetMode() == 1;
}

void SceneCameraPair::ConstrainToTerrain(bool scripted, float seconds, std::int32_t width, std::int32_t height)
{
    Pick(scripted).Update(seconds, m_ground, m_tiles, height, width);
}

bool SceneCameraPair::HasGameCameraMoved()
{
    Vector3d eye;
    if (!m_game->GetEyePoint(eye))
        return false;
    // The comparison is exact and the stored eye is replaced each time, so a call reports movement
    // since the previous successful call, and a second call with no motion between them returns
    // false. A failed eye query leaves the stored eye alone.
    const bool moved = eye.x != m_lastEye.x || eye.y != m_lastEye.y || eye.z != m_lastEye.z;
    m_lastEye = eye;
    return moved;
}

void SceneCameraPair::TakeEvents(bool scripted, std::vector<std::int32_t>& position, std::vector<std::int32_t>& lookAt)
{
    ScriptedCamera& camera = Pick(scripted);
    // Look-at events take priority: if that controller hands some over, the position controller is
    // not asked and its list is left untouched in this call.
    if (camera.GetLookAtControllerHandle() && camera.GetLookAtControllerHandle()->TakeEvents(lookAt))
        return;
    if (camera.GetPositionControllerHandle())
        camera.GetPositionControllerHandle()->TakeEvents(position);
}

void SceneCameraPair::SetOrientation(bool scripted, std::int32_t pitchFine, std::int32_t yawFine, std::int32_t pitch,
                                     std::int32_t yaw)
{
    Pick(scripted).SetOrbitOrientation(math::QuaternionFromPitchYaw(pitchFine, yawFine), pitch, yaw);
}

void SceneCameraPair::SetPositionTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                                        std::int32_t acceleration, std::int32_t flag)
{
    // The height, y, is passed after the two horizontal coordinates, so the order here is x, z, y.
    m_game->MoveTo(target.x, target.z, target.y, speed, acceleration, flag != 0, ToDouble(from));
}

void SceneCameraPair::SetLookAtTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                                      std::int32_t acceleration, std::int32_t flag)
{
    m_game->TurnTo(target.x, target.z, target.y, speed, acceleration, flag != 0, ToDouble(from));
}

bool SceneCameraPair::FollowLocalPlayer()
{
    const std::shared_ptr<CameraTarget> player = ResolveTarget(m_resolver, kPlayerType, kLocalPlayer);
    if (!player) {
        // With no player to follow, a fresh camera replaces the old one, dropping its mode, focus
        // and motion.
        m_game = std::make_unique<GameCamera>(m_resolver, m_clock);
        return false;
    }
    m_game->SetFocusEntity(player, false);
    return true;
}

bool SceneCameraPair::SetGameCameraMode(std::int32_t mode)
{
    m_game->SetMode(mode);
    return true;
}

void SceneCameraPair::RefocusOnPlayer(std::uint64_t nowMs)
{
    if (const std::shared_ptr<CameraTarget> player = ResolveTarget(m_resolver, kPlayerType, kLocalPlayer))
        m_game->RefocusWithBlend(player, nowMs);
}

bool SceneCameraPair::StartScriptedBlend(std::uint64_t nowMs, std::uint64_t)
{
    Vector3d eye;
    Vector3d lookAt;
    // Everything that can fail is checked before either camera is changed, so a false return
    // leaves both as they were. The game camera's current view is captured here as the starting
    // point of the blend.
    if (!m_game->IsReady() || !m_game->GetEyePoint(eye) || !m_game->GetLookAtPoint(lookAt))
        return false;
    m_scripted->BeginBlend(eye, lookAt, nowMs);
    m_game->SetMode(GameCamera::kScripted);
    return true;
}

}  // namespace kor::game
