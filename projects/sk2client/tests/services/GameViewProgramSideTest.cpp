#include "sk2client/services/GameViewProgramSide.h"

#include "sk2client/hud/WorldSpaceHudPart.h"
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

}  // namespace
}  // namespace kor
