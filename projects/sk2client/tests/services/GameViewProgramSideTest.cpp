#include "sk2client/services/GameViewProgramSide.h"

#include "hal/input/InputHandler.h"
#include "hal/input/InterfaceScaler.h"
#include "hal/input/MillisecondClock.h"
#include "hal/input/MouseState.h"
#include "sk2client/hud/WorldSpaceHudPart.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/testing/ShellFakes.h"
#include "ui/InterfaceManager.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/testing/InterfaceFakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace kor {
namespace {

// The program's game-view side over a fake host and a real interface manager; no renderer, world
// or scene manager unless a test adds one.
class GameViewProgramSideTest : public ::testing::Test {
protected:
    GameViewProgramSideTest()
    {
        auto hud = std::make_unique<WorldSpaceHudPart>([] { return 7u; });
        m_hud = hud.get();
        host.AdoptPart(ClientPart::WorldSpaceHud, std::move(hud));
    }

    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    ui::testing::FakeInterfaceClient interfaceClient;
    ui::testing::RecordingHookRunner hooks;
    ui::testing::FakeRecordSource records;
    ui::testing::RecordingResourceSink resources;
    ui::InterfaceManager manager{interfaceClient, hooks, records, &resources, [] { return std::int64_t{0}; }};
    ProgramGameViewSide side{host, manager, [] { return nullptr; }, [] { return nullptr; }};
    WorldSpaceHudPart* m_hud = nullptr;
};

TEST_F(GameViewProgramSideTest, TheOverlayPassRunsTheHudWhileItIsVisible)
{
    ASSERT_TRUE(side.IsOverlayEnabled());
    side.BeginOverlay({10, 20, 300, 200});
    EXPECT_TRUE(m_hud->GetHud().m_enabled);
    EXPECT_EQ(m_hud->GetHud().m_view.x, 10);
    EXPECT_EQ(m_hud->GetHud().m_view.y, 20);
    EXPECT_EQ(m_hud->GetHud().m_view.width, 300);
    EXPECT_EQ(m_hud->GetHud().m_view.height, 200);
    side.FinishOverlay();
    EXPECT_TRUE(m_hud->GetHud().m_placedTexts.empty());
    // The console's toggle hides it from the game view.
    m_hud->ToggleVisible();
    EXPECT_FALSE(side.IsOverlayEnabled());
    host.AdoptPart(ClientPart::WorldSpaceHud, nullptr);
    m_hud = nullptr;
    EXPECT_FALSE(side.IsOverlayEnabled());
    side.BeginOverlay({0, 0, 1, 1});
    side.FinishOverlay();
}

TEST_F(GameViewProgramSideTest, TheManagersSwitchAndTheBenchmarkRunDecideWhatDraws)
{
    EXPECT_TRUE(side.IsWorldDrawingOn());
    manager.m_sceneEnabled = false;
    EXPECT_FALSE(side.IsWorldDrawingOn());
    EXPECT_FALSE(side.IsAutoConfigurationRunning());
    auto& autoConfig = host.AddPart<testing::RecordingAutoConfigPart>(ClientPart::AutoConfig);
    EXPECT_FALSE(side.IsAutoConfigurationRunning());
    autoConfig.running = true;
    EXPECT_TRUE(side.IsAutoConfigurationRunning());
    // Without a world, a renderer or a scene manager nothing is drawn and the sizes stay.
    EXPECT_FALSE(side.HasWorld());
    EXPECT_FALSE(side.SetRenderSize(320, 180));
    side.RecreateRenderTargets();
    side.DrawScene({0, 0, 320, 180});
    ui::testing::RecordingInterfaceCanvas canvas;
    side.CompositeScene(canvas, {0, 0, 320, 180});
    EXPECT_TRUE(canvas.calls.empty());
    // No scaler yet: interface units are window pixels.
    EXPECT_EQ(side.InterfaceToScreen(12.5f, 7.0f), (std::array<float, 2>{12.5f, 7.0f}));
    EXPECT_EQ(side.ScreenToInterface(12.5f, 7.0f), (std::array<float, 2>{12.5f, 7.0f}));
}

// The controller's mouse as the game view reads it.
class MouseController final : public ControllerPart {
public:
    class Clock final : public hal::MillisecondClock {
    public:
        std::uint64_t NowMilliseconds() const override { return 1000; }
    };
    class Scaler final : public hal::InterfaceScaler {
    public:
        void ScreenToInterface(float&, float&, bool) const override {}
    };

    void Tick(std::uint32_t, std::uint32_t, bool) override {}
    MouseState* GetMouseInput() override { return &mouse; }

    Clock clock;
    Scaler scaler;
    hal::InputHandler signals{clock};
    MouseState mouse{signals, scaler, clock};
};

// The game view refreshes its entries on any tick the pointer moved: the newest unread move of the
// controller's mouse is its sample; with every move read there is none and the view takes the
// cursor on the frame's last tick.
TEST_F(GameViewProgramSideTest, TheNewestUnreadMoveIsTheGameViewsMouseSample)
{
    EXPECT_FALSE(side.GetNewestMouseSample());
    auto made = std::make_unique<MouseController>();
    MouseController& controller = *made;
    host.AdoptPart(ClientPart::Controller, std::move(made));
    EXPECT_FALSE(side.GetNewestMouseSample());
    controller.signals.Raise<hal::InputEvent::PointerMove>(40.0f, 80.0f);
    controller.signals.Raise<hal::InputEvent::PointerMove>(100.0f, 60.0f);
    EXPECT_EQ(side.GetNewestMouseSample(), (std::array<float, 2>{100.0f, 60.0f}));
    EXPECT_EQ(side.GetMouse(), (std::array<float, 2>{100.0f, 60.0f}));
    while (controller.mouse.TakeMove()) {
    }
    EXPECT_FALSE(side.GetNewestMouseSample());
}

}  // namespace
}  // namespace kor
