#pragma once

#include "core/math/Vector.h"

#include <cstdint>
#include <utility>
#include <optional>
#include <vector>

namespace kor::game {
class WorldGroundQuery;
class WorldTileFlags;
}  // namespace kor::game

namespace kor::render {
class CameraTransform;
}

namespace kor {

class StackableEntity;

// The two cameras of the game view as the draw steps them: "scripted" picks the scripted camera,
// otherwise the game camera.
class SceneCameras {
public:
    virtual ~SceneCameras() = default;
    virtual std::int32_t GetGameCameraMode() = 0;
    virtual bool IsActive(bool scripted) = 0;
    virtual math::Vector3 GetTarget(bool scripted) = 0;
    virtual math::Vector3 GetPosition(bool scripted) = 0;
    virtual math::Vector3 GetLookAt(bool scripted) = 0;
    // The unit view direction.
    virtual math::Vector3 GetViewDirection(bool scripted) = 0;
    virtual float GetNearPlane(bool scripted) = 0;
    virtual void SetNearPlane(bool scripted, float nearPlane) = 0;
    // The far plane for the current world.
    virtual float GetFarPlane(bool scripted) = 0;
    // The scripted camera's look-at controller is busy; its position controller's mode (-1: none).
    virtual bool IsLookAtBusy() = 0;
    virtual std::int32_t GetPositionControllerMode() = 0;
    // The scripted camera follows an entity (the world draw's mode 2).
    virtual bool IsFollowingEntity() = 0;
    virtual void SetGameCameraViewport(std::int32_t width, std::int32_t height) = 0;
    virtual void ConstrainToTerrain(bool scripted, float seconds, std::int32_t width, std::int32_t height) = 0;
    virtual bool HasGameCameraMoved() = 0;
    // Pending camera script events of the position and the look-at controllers, taken.
    virtual void TakeEvents(bool scripted, std::vector<std::int32_t>& position, std::vector<std::int32_t>& lookAt) = 0;

    // The camera services' operations.
    virtual bool ClampsAngles(bool scripted) = 0;
    // Orientation angles in 16,384ths of a turn, then the angles in 2,048ths.
    virtual void SetOrientation(bool scripted, std::int32_t pitchFine, std::int32_t yawFine, std::int32_t pitch,
                                std::int32_t yaw) = 0;
    // Targets of the game camera from a start point.
    virtual void SetPositionTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                                   std::int32_t acceleration, std::int32_t flag) = 0;
    virtual void SetLookAtTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                                 std::int32_t acceleration, std::int32_t flag) = 0;
    // The game camera follows the local player's entity (false: none, a fresh camera is made);
    // then the mode is set and its result returned.
    virtual bool FollowLocalPlayer() = 0;
    virtual bool SetGameCameraMode(std::int32_t mode) = 0;
    // The active camera takes a reset; the game camera re-focuses on the player at now.
    virtual bool AcceptsReset(bool scripted) = 0;
    virtual void RefocusOnPlayer(std::uint64_t nowMs) = 0;
    // Both controllers of the game camera accept a hand-over: the scripted camera blends from the
    // current position and look-at over durationMs from now, and the game camera enters mode 6.
    virtual bool StartScriptedBlend(std::uint64_t nowMs, std::uint64_t durationMs) = 0;
};

// What the game-view draw reaches beyond the scene manager: the frame's values, the lists' frame
// steps, the renderer's passes, the preferences and the connection.
class GameViewSides {
public:
    virtual ~GameViewSides() = default;
    virtual std::int32_t GetFrameId() = 0;
    virtual void PrepareSkinning(std::int32_t frameId, std::uint64_t nowMs) = 0;
    virtual void WaitForSkinning() = 0;
    // The registered game-view component's size, else the screen's in interface units.
    virtual std::pair<std::int32_t, std::int32_t> GetViewportSize() = 0;
    virtual void MarkCameraEvent() = 0;
    virtual void RunCameraTrigger(std::int32_t id) = 0;
    virtual void PlayerDrawPass(std::int32_t frameId) = 0;
    virtual void NpcUpdateFrame(std::int32_t frameId) = 0;
    // The stackable players and NPCs, in list order (the vectors come empty).
    virtual void CollectStackEntities(std::vector<StackableEntity*>& players, std::vector<StackableEntity*>& npcs) = 0;
    virtual void SetTilePathBob(float bob) = 0;
    virtual void SetListenerCamera(bool scripted) = 0;
    // The roof option ("RemoveRoof": 1 the player's level, 2 roofs along the sight line, 3 from the
    // camera, else no limit) and the world's tile flags and ground (null: none yet).
    virtual std::int32_t GetRoofOption() = 0;
    virtual const game::WorldTileFlags* GetTileFlags() = 0;
    virtual const game::WorldGroundQuery* GetGroundQuery() = 0;
    // Graphics options "GroundDecor" and "GroundBlending".
    virtual std::int32_t GetGroundDecor() = 0;
    virtual std::int32_t GetGroundBlending() = 0;
    // The view transforms from the camera with the near and far planes, or (freeCamera not null)
    // from the free camera's rotation and position; the player view constants and the player
    // list's view-projection follow from them. fieldOfView above 0 replaces the camera's own (the
    // free camera's, when it is told to use it).
    virtual void BuildView(bool scripted, const render::CameraTransform* freeCamera, float fieldOfView,
                           float nearPlane, float farPlane, float seconds) = 0;
    virtual bool HasRenderTarget() = 0;
    virtual void DrawWorldView(std::int32_t frameId, float nearPlane, float farPlane, const math::Vector3& focus,
                               std::int32_t levelLimit, std::int32_t mode) = 0;
    virtual void ClearRenderTarget() = 0;
    // Post-processing into the component rectangle; effectsOff pushes the settings with their
    // effect switches cleared for this frame.
    virtual void PostProcess(bool effectsOff) = 0;
    virtual void CompositeAndOverlays() = 0;
    virtual void ResetFrameStats() = 0;
    virtual bool IsGameConnected() = 0;
    virtual void SendRegionLoadReport(const std::vector<std::uint8_t>& body) = 0;
};

}  // namespace kor
