#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace kor {
class ClientSceneManager;
}  // namespace kor

namespace kor::game {
class CameraSplineSlots;
class CameraTarget;
class Entity;
class SceneCameraPair;
}  // namespace kor::game

namespace kor::opcode {

// What the camera commands reach of the client: the scene manager with its game camera and
// scripted camera, the two stored camera splines, the entities the cameras can follow and the
// sizes the fields of view come from. Any answer may be "none" while the game is not running.
// Main thread.
class CameraSide {
public:
    virtual ~CameraSide() = default;
    // None while the client has no scene manager.
    virtual ClientSceneManager* GetSceneManager() = 0;
    virtual game::SceneCameraPair* GetCameras() = 0;
    virtual game::CameraSplineSlots* GetSplines() = 0;
    // The local player's entity as the cameras follow it; empty while there is none.
    virtual std::shared_ptr<game::CameraTarget> GetLocalPlayer() = 0;
    // A script's subject entity as the cameras follow it; empty for none.
    virtual std::shared_ptr<game::CameraTarget> GetEntityTarget(const shared_ptr<game::Entity>& entity) = 0;
    // The view size (width, height) in pixels and the interface scale factor.
    virtual std::pair<std::int32_t, std::int32_t> GetViewSize() = 0;
    virtual float GetInterfaceScale() = 0;
    // The game-view component's size (width, height); none without a game view.
    virtual std::optional<std::pair<std::int32_t, std::int32_t>> GetGameViewSize() = 0;
    // The client defaults' camera focus flag.
    virtual bool GetDefaultFocusFlag() = 0;
};

}  // namespace kor::opcode
