#pragma once

#include "game/forgeline5/camera/CameraPath.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/camera/testing/CameraFakes.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/entities/manager/testing/RecordingSceneSides.h"
#include "sk2client/commands/opcodes/CameraSide.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace kor::opcode::testing {

// The camera commands' world: the real scene manager over recording sides with the real pair of
// cameras and stored splines, a manual camera clock, a local player that can be taken away and a
// subject entity target; sizes and the focus flag are settable.
class CameraTestWorld final : public CameraSide {
public:
    CameraTestWorld()
    {
        player->index = game::SceneCameraPair::kLocalPlayer;
        player->position = {1000.0f, 0.0f, 2000.0f};
        subject->position = {3000.0f, 0.0f, 2500.0f};
        subject->type = 1;
        subject->index = 7;
        scene.SetViewSides(nullptr, &cameras);
    }

    ClientSceneManager* GetSceneManager() override { return &scene; }
    game::SceneCameraPair* GetCameras() override { return &cameras; }
    game::CameraSplineSlots* GetSplines() override { return &splines; }
    std::shared_ptr<game::CameraTarget> GetLocalPlayer() override
    {
        return hasPlayer ? std::shared_ptr<game::CameraTarget>(player) : nullptr;
    }
    std::shared_ptr<game::CameraTarget> GetEntityTarget(const shared_ptr<game::Entity>& entity) override
    {
        return entity ? std::shared_ptr<game::CameraTarget>(subject) : nullptr;
    }
    std::pair<std::int32_t, std::int32_t> GetViewSize() override { return viewSize; }
    float GetInterfaceScale() override { return interfaceScale; }
    std::optional<std::pair<std::int32_t, std::int32_t>> GetGameViewSize() override { return gameView; }
    bool GetDefaultFocusFlag() override { return defaultFocus; }

    // The local player appears (with its scene record) and the game camera follows it in mode 1.
    void FollowPlayer()
    {
        hasPlayer = true;
        SceneLocalPlayer record;
        record.position = player->position;
        record.hasEntity = true;
        sides.player = record;
        scene.FocusCameraOnEntity(false);
    }

    game::testing::FakeCameraClock clock;
    std::shared_ptr<game::testing::FakeCameraTarget> player = std::make_shared<game::testing::FakeCameraTarget>();
    std::shared_ptr<game::testing::FakeCameraTarget> subject = std::make_shared<game::testing::FakeCameraTarget>();
    bool hasPlayer = false;
    kor::testing::RecordingSceneSides sides;
    ClientSceneManager scene{sides, nullptr};
    game::SceneCameraPair cameras{[this](std::int32_t type, std::int32_t index) -> std::shared_ptr<game::CameraTarget> {
                                      if (type == game::SceneCameraPair::kPlayerType &&
                                          index == game::SceneCameraPair::kLocalPlayer && hasPlayer)
                                          return player;
                                      return nullptr;
                                  },
                                  clock};
    game::CameraSplineSlots splines;
    std::pair<std::int32_t, std::int32_t> viewSize{1280, 720};
    float interfaceScale = 1.0f;
    std::optional<std::pair<std::int32_t, std::int32_t>> gameView;
    bool defaultFocus = false;
};

}  // namespace kor::opcode::testing
