#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/forgeline5/camera/GameCamera.h"
#include "game/forgeline5/entities/manager/GameViewDraw.h"

namespace kor::game {

// The scene manager's two cameras: the game camera and the scripted camera that the server's
// camera state message drives (and that takes over in game-camera mode 6). Main thread.
class SceneCameraPair final : public SceneCameras {
public:
    // The trackable pair of the local player.
    static constexpr std::int32_t kPlayerType = 0;
    static constexpr std::int32_t kLocalPlayer = -1;

    SceneCameraPair(CameraTargetResolver resolver, const CameraClock& clock);

    GameCamera& Game() { return *m_game; }
    ScriptedCamera& Scripted() { return *m_scripted; }
    // The camera the view uses: the scripted one in game-camera mode 6.
    ScriptedCamera& Active() { return Pick(m_game->GetMode() == GameCamera::kScripted); }
    // Fresh cameras (entering the game).
    void Rebuild();
    // The current world's ground and tile queries (null without a world).
    void SetWorld(const WorldGroundQuery* ground, const WorldTileFlags* tiles);
    // The current world's draw distances, which the far planes come from (null: none, the cameras'
    // default); a change has both cameras compute their far planes again.
    void SetDrawDistances(const CameraDrawDistances* distances);
    // The camera state message on the scripted camera; when the server took control, the game
    // camera's rotation keys are dropped. False for a short or inconsistent message (no change).
    bool ApplyStateMessage(io::ByteReader& reader);

    // SceneCameras.
    std::int32_t GetGameCameraMode() override { return m_game->GetMode(); }
    bool IsActive(bool scripted) override { return Pick(scripted).IsReady(); }
    math::Vector3 GetTarget(bool scripted) override;
    math::Vector3 GetPosition(bool scripted) override;
    math::Vector3 GetLookAt(bool scripted) override;
    math::Vector3 GetViewDirection(bool scripted) override;
    float GetNearPlane(bool scripted) override { return static_cast<float>(Pick(scripted).GetNearClip()); }
    void SetNearPlane(bool scripted, float nearPlane) override { Pick(scripted).SetNearClip(nearPlane); }
    float GetFarPlane(bool scripted) override
    {
        return static_cast<float>(Pick(scripted).GetFarClip(m_hasDistances ? &m_distances : nullptr));
    }
    bool IsLookAtBusy() override;
    std::int32_t GetPositionControllerMode() override;
    bool IsFollowingEntity() override;
    void SetGameCameraViewport(std::int32_t width, std::int32_t height) override { m_game->SetViewSize(height, width); }
    void ConstrainToTerrain(bool scripted, float seconds, std::int32_t width, std::int32_t height) override;
    bool HasGameCameraMoved() override;
    void TakeEvents(bool scripted, std::vector<std::int32_t>& position, std::vector<std::int32_t>& lookAt) override;
    bool ClampsAngles(bool scripted) override { return Pick(scripted).IsPitchClamped(); }
    void SetOrientation(bool scripted, std::int32_t pitchFine, std::int32_t yawFine, std::int32_t pitch,
                        std::int32_t yaw) override;
    void SetPositionTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                           std::int32_t acceleration, std::int32_t flag) override;
    void SetLookAtTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                         std::int32_t acceleration, std::int32_t flag) override;
    bool FollowLocalPlayer() override;
    bool SetGameCameraMode(std::int32_t mode) override;
    bool AcceptsReset(bool scripted) override { return Pick(scripted).IsReady(); }
    void RefocusOnPlayer(std::uint64_t nowMs) override;
    bool StartScriptedBlend(std::uint64_t nowMs, std::uint64_t durationMs) override;

private:
    ScriptedCamera& Pick(bool scripted) { return scripted ? *m_scripted : *m_game; }

    CameraTargetResolver m_resolver;
    const CameraClock& m_clock;
    std::unique_ptr<GameCamera> m_game;
    std::unique_ptr<ScriptedCamera> m_scripted;
    const WorldGroundQuery* m_ground = nullptr;
    const WorldTileFlags* m_tiles = nullptr;
    CameraDrawDistances m_distances;
    bool m_hasDistances = false;
    math::Vector3d m_lastEye;
};

}  // namespace kor::game
