#pragma once

#include "sk2client/services/ShellSides.h"
#include "sk2client/services/TestRegionWalk.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kor {

class ClientSceneManager;
class ShellHost;

namespace game {
class CameraTarget;
class SceneCameraPair;
}
namespace render {
class Texture_OGL;
struct ViewTransforms;
}

// Part SceneManager: the client scene manager over the program's parts (the world holder, the
// player and NPC lists, the projectiles, spot animations, hint and tile-path slots and world markers,
// the definitions' zone list, the scene tree's owners), its cameras and the game view's scene view.
// With a test region and no game session, the region's walk stands in for the local player. The
// game-view component draws the world through it. Logs each loading phase. Main thread.
class SceneManagerSide : public SceneTickPart {
public:
    virtual ClientSceneManager& GetManager() = 0;
    // The game camera and the scripted camera the scene manager steps and the server drives.
    virtual game::SceneCameraPair& GetCameras() = 0;
    // The entity of a trackable (type, index) as the cameras follow it; empty for none.
    virtual std::shared_ptr<game::CameraTarget> ResolveCameraTarget(std::int32_t type, std::int32_t index) = 0;
    // The walk's reports (none without a test region).
    virtual const std::vector<RegionStepReport>& GetRegionReports() const = 0;
    // The game view's frame: the world drawn and post-processed for the component's rectangle in
    // window pixels.
    virtual void DrawGameView(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    // The game view component's rectangle in interface units, as its input step last placed it: its
    // size is the cameras' viewport, its place where world points land on screen (all 0 before).
    struct ViewRect {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    virtual void SetGameViewRect(const ViewRect& rect) = 0;
    virtual ViewRect GetGameViewRect() const = 0;
    // The picture DrawGameView finished this frame; null when it drew none.
    virtual render::Texture_OGL* GetGameViewPicture() const = 0;
    // The view transforms of this frame's picture; null when it drew none.
    virtual const render::ViewTransforms* GetGameViewTransforms() const { return nullptr; }
    // The current world's light-probe faces can be drawn by the frame step before (or without) a
    // game-view draw; false when they cannot yet (no renderer targets or no world).
    virtual bool AttachProbeFaces() { return false; }
};

std::unique_ptr<SceneManagerSide> MakeSceneManagerPart(ShellHost& host, std::optional<TestRegion> region);

// The client defaults' camera flag (the gameplay defaults file): the camera reset blends into the
// scripted camera and the default focus is the cinematic one. Off before the definitions are loaded.
bool IsDefaultsCameraFlagOn(ShellHost& host);

// The local player's entity is in the game world (the player list holds the entity of the
// session's local player).
bool HasLocalPlayerEntity(ShellHost& host);
// Switches the scene manager's developer free camera and says so in the log; while the game camera
// is not in its scripted mode it stays off and the line says it waits.
void ToggleSceneFreeCamera(ShellHost& host);

}  // namespace kor
