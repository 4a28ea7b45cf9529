/*
 * Checks the overlay side that the interface drawing asks about the menu, the cursor, the swap
 * interval, hidden interfaces and the cutscene step. Every test starts from a fake host that lacks
 * the source in question, or is outside a load, and pins the neutral answer. The source is then
 * added or the state changed, and the same overlay object must answer differently, so it has to
 * look its sources up at each call and not keep what it found when it was made. The first test
 * reaches the object through the interface manager; the others make it directly.
 */
#include "sk2client/services/ProgramOverlaySide.h"

#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/tests/shell/ShellTestSupport.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/InterfaceManager.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// A menu part whose share of the overlays answers with fixed values and counts the draws.
class ScriptedMenuPart final : public MiniMenuPart, public ui::InterfaceOverlaySide {
public:
    void OnMainStateChange(std::int32_t, std::int32_t) override {}
    bool IsOpenAndCurrent() const override { return open; }
    void Open(bool) override {}
    void Update() override {}
    // Null until attached, so the part can sit in the host while it has no overlays to offer.
    ui::InterfaceOverlaySide* GetMenuOverlays() override { return attached ? this : nullptr; }

    // This answer, like the text overlay, console, custom cursor and interval of 9 below, is the
    // opposite of or differs from what the test expects, so a call wrongly passed on to the menu
    // shows up as a failure.
    bool HidesInterfaces() const override { return true; }
    bool IsTextOverlayEnabled() const override { return true; }
    void StepCutscene(float) override {}
    void DrawTextOverlay() override {}
    void DrawClickCross() override { ++crosses; }
    bool IsMenuOpen() const override { return open; }
    bool IsMenuScripted() const override { return scripted; }
    void DrawMenu() override { ++menus; }
    std::int32_t GetMenuCursor() const override { return cursor; }
    bool IsConsoleOpen() const override { return true; }
    void DrawConsole() override {}
    bool IsCustomCursorOn() const override { return true; }
    std::int32_t GetVsyncInterval() const override { return 9; }

    bool attached = false;
    bool open = true;
    bool scripted = true;
    // Differs from the -1 that stands for no menu cursor.
    std::int32_t cursor = 7;
    int crosses = 0;
    int menus = 0;
};

// The interface part draws with the program's overlays: the menu's share once it is attached, and
// nothing but the menu's from it.
TEST(ProgramOverlaySideTest, TheMenusShareComesFromTheMenuPartOnceAttached)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    // Fetched before the menu part exists; the same pointer must notice the part later.
    ui::InterfaceOverlaySide* overlays =
        host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).GetManager()->GetDrawing().overlays;
    ASSERT_NE(overlays, nullptr);

    auto owned = std::make_unique<ScriptedMenuPart>();
    // The host takes ownership below; this reference stays usable until the part is erased.
    ScriptedMenuPart& menu = *owned;
    host.AdoptPart(ClientPart::MiniMenu, std::move(owned));
    // The order matters because the counters are not reset: the detached pass must leave them at 0
    // and the attached pass brings them to 1. Reversed, the detached pass would find 1.
    for (const bool attached : {false, true}) {
        SCOPED_TRACE(attached);
        menu.attached = attached;
        overlays->DrawClickCross();
        overlays->DrawMenu();
        EXPECT_EQ(overlays->IsMenuOpen(), attached);
        EXPECT_EQ(overlays->IsMenuScripted(), attached);
        EXPECT_EQ(overlays->GetMenuCursor(), attached ? 7 : -1);
        EXPECT_EQ(menu.crosses, attached ? 1 : 0);
        EXPECT_EQ(menu.menus, attached ? 1 : 0);
        EXPECT_FALSE(overlays->HidesInterfaces());
        EXPECT_FALSE(overlays->IsTextOverlayEnabled());
        EXPECT_FALSE(overlays->IsConsoleOpen());
        EXPECT_FALSE(overlays->IsCustomCursorOn());
        EXPECT_EQ(overlays->GetVsyncInterval(), 1);
    }
    // From here on menu must not be touched; the overlays have to find the part gone and fall back
    // to -1.
    host.parts.erase(ClientPart::MiniMenu);
    EXPECT_EQ(overlays->GetMenuCursor(), -1);
}

// The custom-cursor and vertical-sync options come from the preferences once they exist.
TEST(ProgramOverlaySideTest, CursorAndSwapIntervalFollowThePreferences)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    const std::unique_ptr<ui::InterfaceOverlaySide> overlays = MakeProgramOverlaySide(host);
    EXPECT_FALSE(overlays->IsCustomCursorOn());
    EXPECT_EQ(overlays->GetVsyncInterval(), 1);

    shelltest::PreferencesScope scope;
    host.preferences = scope.preferences.get();
    EXPECT_TRUE(overlays->IsCustomCursorOn());  // on by default
    scope.preferences->customCursors.Set(0);
    EXPECT_FALSE(overlays->IsCustomCursorOn());
    for (const std::int32_t interval : {0, 2, -1}) {
        scope.preferences->graphics.vsync.Set(interval);
        // Compared with the stored value, not with interval, so the loop alone would accept a
        // preference that adjusts what it is given. The check after it shows that -1 is kept as it
        // is.
        EXPECT_EQ(overlays->GetVsyncInterval(), scope.preferences->graphics.vsync.Get());
    }
    EXPECT_EQ(scope.preferences->graphics.vsync.Get(), -1);
    // The scope is destroyed before the host, being declared later, so the host's raw pointer is
    // cleared first.
    host.preferences = nullptr;
}

// While a world is entered the interface trees are hidden (only the overlays and the loading text
// show); the end of loading or a return to the lobby shows them again.
TEST(ProgramOverlaySideTest, InterfacesAreHiddenWhileAWorldLoads)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    const std::unique_ptr<ui::InterfaceOverlaySide> overlays = MakeProgramOverlaySide(host);
    EXPECT_FALSE(overlays->HidesInterfaces());
    // The arguments are the old state, then the new one: 20 to 30 here, and later 10 to 37 and 37
    // back to 20.
    host.status.OnMainStateChanged(20, 30, 0);
    EXPECT_TRUE(overlays->HidesInterfaces());
    host.status.SetWorldReady();
    host.status.EndLoading();
    EXPECT_FALSE(overlays->HidesInterfaces());
    host.status.OnMainStateChanged(10, 37, 0);
    EXPECT_TRUE(overlays->HidesInterfaces());
    // No end of loading is reported this time; the state change alone must show the interfaces
    // again.
    host.status.OnMainStateChanged(37, 20, 0);
    EXPECT_FALSE(overlays->HidesInterfaces());
}

// The cutscene step of the frame advances the player of the cutscene part.
TEST(ProgramOverlaySideTest, TheFramesCutsceneStepAdvancesThePlayer)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    const std::unique_ptr<ui::InterfaceOverlaySide> overlays = MakeProgramOverlaySide(host);
    overlays->StepCutscene(0.5f);  // no player: nothing

    host.AdoptPart(ClientPart::CutscenePlayer, MakeCutscenePlayerPart(host));
    ui::Cutscene2DPlayer& player = host.Part<ClientCutscenePlayerPart>(ClientPart::CutscenePlayer).GetPlayer();
    ui::Cutscene2DDefinition definition;
    definition.scenes.emplace_back().end = 10.0f;
    // The definition must be stored under id 5 before Play can find it.
    ASSERT_TRUE(ui::testing::DecodeWrittenCutscene2D(player.GetDefinitions(), 5, definition));
    ASSERT_TRUE(player.Play(5, false));
    player.MarkDrawn();
    overlays->StepCutscene(0.25f);
    // 0.25 and not 0.75: the half second stepped before the part existed is not made up later.
    EXPECT_FLOAT_EQ(player.GetTime(), 0.25f);
}

}  // namespace
}  // namespace kor
