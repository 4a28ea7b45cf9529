#include "sk2client/services/GameViewProgramSide.h"

#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/NpcUpdate.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "hal/input/InputHandler.h"
#include "hal/input/InterfaceScaler.h"
#include "hal/input/MillisecondClock.h"
#include "hal/input/MouseState.h"
#include "sk2client/hud/WorldSpaceHudPart.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/MiniMenuSide.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/testing/ShellFakes.h"
#include "ui/InterfaceManager.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/minimenu/GameViewWorld.h"
#include "ui/minimenu/MiniMenu.h"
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

// The program's NPC list over the program's NPCs, the local player standing still on one tile.
class ClientNpcListPart final : public NpcListPart, private game::NpcListHost {
public:
    explicit ClientNpcListPart(ShellHost& shell) : m_context(shell) {}

    game::NpcList& GetNpcList() override { return m_list; }

private:
    std::int32_t GetCycle() const override { return 1; }
    std::int32_t GetSequenceGeneration() const override { return 0; }
    std::optional<std::pair<game::NpcPosition, std::int32_t>> GetLocalPlayer() const override
    {
        return std::pair{game::NpcPosition{0, 51 * 64 * 512 + 256.0f, 0, 51 * 64 * 512 + 256.0f}, 1};
    }
    game::EntityRef GetCurrentTarget() const override { return {}; }
    bool IsHintMarked(std::int32_t) const override { return false; }
    bool IsQuickStart() const override { return false; }
    shared_ptr<game::SceneObject> FindPlayer(std::int32_t) const override { return {}; }
    shared_ptr<game::Npc> MakeNpc(std::int32_t index) override { return MakeMovingEntity<ClientNpc>(m_context, index); }
    void PlaySpotAnim(std::int32_t, game::Npc&, const game::SpotAnimPlacement&, const game::SpotAnimRequest&) override
    {
    }
    void RefreshCameraTargets() override {}

    ClientPathingContext m_context;
    game::NpcList m_list{*this};
};

// The HUD's marker hover and the game view's build add an NPC's lines to the one menu in the same
// tick (the pointer over the NPC's body and its marker): both mark the NPC with the menu's build
// stamp, so that its lines are added once.
TEST_F(GameViewProgramSideTest, TheMarkerHoverMarksItsNpcWithTheMenusBuildStamp)
{
    auto worldHolder = MakeWorldHolderPart(host);
    worldHolder->GetHolder().CreateWorld({}, 50, 50, 52, 52);
    host.AdoptPart(ClientPart::WorldHolder, std::move(worldHolder));
    host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    host.AdoptPart(ClientPart::MiniMenu, MakeMiniMenuPart(host));
    auto* menuPart = host.PartAs<MiniMenuPart>(ClientPart::MiniMenu);
    menuPart->Open(false);
    ui::MiniMenu* menu = menuPart->GetMenu();
    ASSERT_NE(menu, nullptr);
    host.AdoptPart(ClientPart::NpcMap, std::make_unique<ClientNpcListPart>(host));
    game::NpcList& npcs = host.PartAs<NpcListPart>(ClientPart::NpcMap)->GetNpcList();
    game::testing::UpdateEncoder update;
    update.Bits(8, 0);
    update.NewNpc(9, 0, 0, false, 1, 1, 1, false);
    update.Bits(16, 65535);
    update.EndBits();
    const std::vector<std::uint8_t> bytes = update.Take();
    net::Buffer buffer(bytes.size() + 1);
    buffer.Assign(bytes);
    ASSERT_EQ(game::NpcUpdate::Decode(npcs, buffer, static_cast<std::int32_t>(bytes.size())),
              game::NpcUpdate::Result::Applied);
    ASSERT_NE(side.GetNpc(0), nullptr);

    // The HUD's tick (7) is not the menu's: the hover takes the menu's.
    side.BeginOverlay({0, 0, 300, 200});
    const std::uint32_t stamp = menu->GetHost().GetTickCounter();
    ASSERT_NE(stamp, 7u);
    side.AddNpcMenuEntries(*side.GetNpc(0));
    const kor::shared_ptr<ui::GameViewEntity> npc = menu->GetGameViewWorld()->GetNpcAt(0);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->menuStamp, stamp);
    side.FinishOverlay();
    host.listeners.clear();
    host.ClearParts();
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
