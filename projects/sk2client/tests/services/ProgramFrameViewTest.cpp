// The program's frame update over its parts: the free camera the "debugcamera" command switches on,
// the players' frame step and the draw states the frame takes and gives back.
#include "sk2client/services/InterfaceManagerSide.h"

#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"
#include "hal/render/state/StatePool.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor {
namespace {

// A player list whose frame steps are recorded with their milliseconds.
class FramePlayersPart final : public PlayerListPart {
public:
    game::PlayerList& GetPlayerList() override { return m_list; }
    void UpdatePlayersFrame(std::uint64_t nowMs) override { frames.push_back(nowMs); }

    std::vector<std::uint64_t> frames;

private:
    game::testing::RecordingPlayerHost m_host;
    // Members are built in declaration order, so m_host has to stand before the list that is
    // constructed from it.
    game::PlayerList m_list{m_host};
};

class ProgramFrameViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::unique_ptr<SceneManagerSide> scene = MakeSceneManagerPart(host, std::nullopt);
        // The manager's address is read before the move below empties the local pointer; players
        // is taken the same way. Both are borrowed pointers and must not be used once TearDown has
        // cleared the host's parts.
        manager = &scene->GetManager();
        host.AdoptPart(ClientPart::SceneManager, std::move(scene));
        auto playerPart = std::make_unique<FramePlayersPart>();
        players = playerPart.get();
        host.AdoptPart(ClientPart::PlayerSlots, std::move(playerPart));
        view = dynamic_cast<FrameViewPart*>(frameView.get());
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        // The frame view goes first, while the parts it was stepping are still held by the host.
        frameView.reset();
        host.ClearParts();
    }

    kor::testing::ServiceEventLog log;
    kor::testing::FakeShellHost host{log};
    // Built by its initialiser from host, which itself takes log, so these three members must keep
    // this order.
    SubsystemHandle frameView = MakeFrameViewPart(host);
    FrameViewPart* view = nullptr;
    ClientSceneManager* manager = nullptr;
    FramePlayersPart* players = nullptr;
};

TEST_F(ProgramFrameViewTest, TheFreeCameraTurnsByItsRatesOnlyWhileItIsOn)
{
    render::FreeCameraController& controller = manager->GetFreeCameraController();
    render::EulerCamera& camera = manager->GetFreeCameraTransform();
    controller.yaw = 90.0f;
    // With the camera off the rate is neither applied nor cleared, so the 90 set here is still
    // there to be used by the first frame after switching on.
    view->UpdateFrame(0.5, 2);
    EXPECT_EQ(camera.yaw, 0.0f) << "off: the motion waits";
    EXPECT_EQ(controller.yaw, 90.0f);

    // On (without input devices the controller adds nothing): turned, moved and the rates cleared.
    manager->SetFreeCamera(true);
    controller.moveForward = 10.0f;
    view->UpdateFrame(0.5, 3);
    // 90 degrees a second for 0.5 seconds is 45 degrees, or 0.785398 radians.
    EXPECT_NEAR(camera.yaw, 0.785398f, 1e-6f);
    // 10 a second for 0.5 seconds gives 5, wholly along z: the move follows the heading from
    // before this frame's turn, as a heading of 45 degrees would leave about 3.54.
    EXPECT_FLOAT_EQ(camera.position.z, 5.0f);
    EXPECT_EQ(controller.yaw, 0.0f);
    EXPECT_EQ(controller.moveForward, 0.0f);
    view->UpdateFrame(0.5, 4);
    EXPECT_NEAR(camera.yaw, 0.785398f, 1e-6f);
}

TEST_F(ProgramFrameViewTest, EveryFrameStepsThePlayersAndGivesBackItsOutputState)
{
    host.nowMs = 4321;
    // Counted before the first frame, so a state that either frame took and kept would show as a
    // higher count at the end.
    const std::size_t live = render::GetOutputStatePool().CountLive();
    view->UpdateFrame(0.016, 1);
    host.nowMs = 4337;
    view->UpdateFrame(0.016, 2);
    EXPECT_EQ(players->frames, (std::vector<std::uint64_t>{4321, 4337}));
    EXPECT_EQ(render::GetOutputStatePool().CountLive(), live);
}

}  // namespace
}  // namespace kor
