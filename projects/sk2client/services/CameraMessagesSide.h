#pragma once

#include "game/forgeline5/net/handlers/CameraMessages.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/WorldMessagesSide.h"

namespace kor {

class ShellHost;
class SceneManagerSide;

// The camera messages applied to part SceneManager's scene manager and cameras: the camera state
// on the scripted camera (the server taking control with a ready scripted camera hands it the
// view, giving control back returns the view to the game camera's follow), aims, angles, focus,
// reset and shakes through the scene manager and its game camera; change marker 9 on part
// ChangeRings' log and the acknowledgement on part PendingUpdateQueue's queue. Without the scene
// manager part the messages are read and change nothing (an aim is not held back for it), and the
// server-fixed view tile is counted in the log. Main thread; host outlives it.
class CameraMessagesSide final : public net::CameraMessageSink {
public:
    explicit CameraMessagesSide(ShellHost& host) : m_host(host) {}

    bool DecodeCameraState(io::ByteReader& body) override;
    void ResetGameCameraUnlessScripted() override;
    void MarkCameraStateChanged() override;
    std::pair<std::int32_t, std::int32_t> GetRegionBase() override;
    bool MoveCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                      std::int32_t acceleration) override;
    bool TurnCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                      std::int32_t acceleration) override;
    void SetCameraAngle(std::int32_t pitch, std::int32_t yaw) override;
    void FocusOnLocalPlayer(bool cinematic) override;
    // The definitions' camera option is not read in the program (the scene manager's side answers
    // off as well).
    bool IsCameraSettingOn() override { return IsDefaultsCameraFlagOn(m_host); }
    bool ResetCamera() override;
    void AddCameraShake(std::int32_t effect, std::int32_t amplitude, std::int32_t speed, std::int32_t phase,
                        std::int32_t jitter) override;
    // The scene manager's roof-hiding tile (level -1: none), in place of the sight line's.
    void SetViewTile(const game::TilePosition& tile) override;
    void CountUpdate() override;

private:
    SceneManagerSide* Side();

    ShellHost& m_host;
    UnownedCallLog m_unowned{"camera"};
};

// Attaches the camera message handlers over a side of their own.
void AttachCameraHandlers(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
