/*
 * Applies the server's camera messages to the scene manager and its two cameras, and records that
 * they happened in the shared change log and the pending update queue. Each method finds its part
 * through the host when called and does nothing when it is missing; the methods that report
 * success then answer true. DecodeCameraState changes the state, and ResetGameCameraUnlessScripted
 * picks the view from the state as it then stands, so the decoding has to come first.
 */
#include "sk2client/services/CameraMessagesSide.h"

#include "core/log/Logger.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include <memory>
#include <string>

namespace kor {
namespace {

// The last argument of MoveCameraTo; TurnCameraTo has no counterpart.
constexpr std::int32_t kCameraAimFlag = 1;

}  // namespace

// Looked up on each call and possibly null, so every caller here checks it.
SceneManagerSide* CameraMessagesSide::Side() { return m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager); }

bool CameraMessagesSide::DecodeCameraState(io::ByteReader& body)
{
    SceneManagerSide* side = Side();
    // Without the part the body is left unread and the answer is true; otherwise the result is
    // that of the scripted state's decoding.
    return !side || side->GetCameras().ApplyStateMessage(body);
}

void CameraMessagesSide::ResetGameCameraUnlessScripted()
{
    SceneManagerSide* side = Side();
    if (!side)
        return;
    game::SceneCameraPair& cameras = side->GetCameras();
    ClientSceneManager& manager = side->GetManager();
    // Server control with a ready scripted camera gives it the view. Client control while the mode
    // is still scripted puts the view back on the entity, without the cinematic focus. The
    // remaining cases, such as server control before the scripted camera is ready, reset the
    // camera, but only if the scripted one is not active. The order matters: the second case must
    // be caught before the last, which would leave an active scripted camera in place.
    const bool serverControl = !cameras.Scripted().HasClientControl();
    if (serverControl && cameras.Scripted().IsReady())
        cameras.SetGameCameraMode(game::GameCamera::kScripted);
    else if (!serverControl && cameras.GetGameCameraMode() == game::GameCamera::kScripted)
        manager.FocusCameraOnEntity(false);
    else if (!manager.IsScriptedCameraActive())
        manager.ResetCamera();
    // Written after the switch, so the line names the camera that has the view as a result.
    core::Logger::Get().Write(std::string("scene: camera state applied, client control ") +
                                  (serverControl ? "off" : "on") + ", the view on the " +
                                  (manager.IsScriptedCameraActive() ? "scripted" : "game") + " camera",
                              kLogInfo);
}

void CameraMessagesSide::MarkCameraStateChanged()
{
    auto* rings = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    // The part can exist without a log, so both are checked; with either missing no mark is made.
    if (game::ChangeTracker* log = rings ? rings->GetSharedChangeLog() : nullptr)
        log->Mark(game::ChangeTracker::kCameraMarker);
}

std::pair<std::int32_t, std::int32_t> CameraMessagesSide::GetRegionBase()
{
    SceneManagerSide* side = Side();
    // Base (0, 0) without a scene manager, so callers always get a pair to work with.
    if (!side)
        return {0, 0};
    return {side->GetManager().GetRegionBaseX(), side->GetManager().GetRegionBaseZ()};
}

bool CameraMessagesSide::MoveCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                                      std::int32_t acceleration)
{
    SceneManagerSide* side = Side();
    // True without the part, so an aim is not reported as failed for want of a scene; with it, the
    // scene manager's own answer is passed on.
    return !side || side->GetManager().MoveCameraTo(x, z, height, speed, acceleration, kCameraAimFlag);
}

bool CameraMessagesSide::TurnCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                                      std::int32_t acceleration)
{
    SceneManagerSide* side = Side();
    return !side || side->GetManager().TurnCameraTo(x, z, height, speed, acceleration);
}

void CameraMessagesSide::SetCameraAngle(std::int32_t pitch, std::int32_t yaw)
{
    if (SceneManagerSide* side = Side())
        side->GetManager().SetCameraAngle(pitch, yaw);
}

void CameraMessagesSide::SetViewTile(const game::TilePosition& tile)
{
    // The one call here that leaves a count in the log when the part is missing; the others pass
    // silently.
    if (SceneManagerSide* side = Side())
        side->GetManager().SetRoofHidingOverride(false, tile);
    else
        m_unowned.Count("view tile");
}

void CameraMessagesSide::FocusOnLocalPlayer(bool cinematic)
{
    if (SceneManagerSide* side = Side())
        side->GetManager().FocusCameraOnEntity(cinematic);
}

bool CameraMessagesSide::ResetCamera()
{
    SceneManagerSide* side = Side();
    return !side || side->GetManager().ResetCamera();
}

void CameraMessagesSide::AddCameraShake(std::int32_t effect, std::int32_t amplitude, std::int32_t speed,
                                        std::int32_t phase, std::int32_t jitter)
{
    // Shakes go to the game camera, not to the scripted one.
    if (SceneManagerSide* side = Side())
        side->GetCameras().Game().AddShake(effect, amplitude, speed, phase, jitter);
}

void CameraMessagesSide::CountUpdate()
{
    auto* part = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
    if (game::PendingUpdateQueue* queue = part ? part->GetQueue() : nullptr)
        queue->AddAcknowledgement();
}

void AttachCameraHandlers(net::ServerConnection& server, ShellHost& host)
{
    // The net function of the same name takes a sink, this one a host. The side is shared with the
    // handlers and refers to host, so host must outlive them.
    net::AttachCameraHandlers(server, std::make_shared<CameraMessagesSide>(host));
}

}  // namespace kor
