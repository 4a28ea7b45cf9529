/*
 * Checks what a changed client option does to the rest of the client once SubscribeOptionChanges
 * has connected the two. The tests set options on a real Preferences object and read the effect
 * from recording parts, the event log or the process-wide OptionSwitches. Wiring is a separate
 * step, so that a test can change options ahead of it. WriteValueDirect puts an option at a known
 * starting value before the Set under test. The last test covers two helpers instead, the audio
 * report and the player id comparison.
 */
#include "graphics/animation/PreparedFrame.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/client/OptionWiring.h"
#include "sk2client/tests/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace kor::shelltest {
namespace {

using namespace kor::testing;

class OptionWiringTest : public ::testing::Test {
protected:
    // The host gets its parts and preferences before the controller is built on it.
    OptionWiringTest()
    {
        host.AddAllParts();
        host.preferences = prefs.preferences.get();
        controller = std::make_unique<ClientController>(host);
    }

    void Wire() { SubscribeOptionChanges(*prefs.preferences, host, controller.get()); }

    template <class T>
    T& Part(ClientPart part)
    {
        return host.Part<T>(part);
    }

    Preferences& P() { return *prefs.preferences; }

    // Declared first and so destroyed last, since the host holds a pointer to these preferences.
    PreferencesScope prefs;
    ServiceEventLog log;
    FakeShellHost host{log};
    std::unique_ptr<ClientController> controller;
};

// One row per subscribed option: what the change does once wired.
TEST_F(OptionWiringTest, EveryRowReachesItsSubsystem)
{
    Wire();
    auto& world = Part<RecordingWorldHolder>(ClientPart::WorldHolder);
    auto& renderer = Part<RecordingRenderer>(ClientPart::Renderer);
    auto& interfaces = Part<RecordingInterfaceManager>(ClientPart::InterfaceManager);
    struct Row {
        const char* option;
        std::function<void()> change;
        std::function<void()> check;
    };
    // The rows run in order on one wired host, so a row starts from what earlier ones left. Rows
    // that flip a value read the current one first, so that Set really changes it; CustomCursors
    // and RichPresence go to 1 and back to 0 for the same reason.
    const Row rows[] = {
        {"DrawDistance", [&] { P().graphics.drawDistance.Set(1, true); },
         [&] { EXPECT_EQ(renderer.farPlane, 9800.0f); }},
        {"Texturing", [&] { P().graphics.texturing.Set(P().graphics.texturing.Get() == 2 ? 1 : 2); },
         [&] { EXPECT_EQ(log.Count("Renderer", "RebuildAtlases"), 1u); }},
        {"CustomCursors", [&] { P().customCursors.Set(1, true), P().customCursors.Set(0); },
         [&] { EXPECT_EQ(interfaces.cursor, -1); }},
        {"CursorScale", [&] { interfaces.cursor = 5, P().cursorScale.Set(P().cursorScale.Get() == 1 ? 2 : 1); },
         [&] {
             // The order matters: the cursor is taken off, the scale set to the option plus one,
             // and cursor 5 put back.
             EXPECT_EQ(log.Calls("InterfaceManager"),
                       (std::vector<std::string>{"SetCursor(-1)",
                                                 "SetCursorScale(" + std::to_string(P().cursorScale.Get() + 1) + ")",
                                                 "SetCursor(5)"}));
         }},
        {"VSync", [&] { interfaces.gameViewDrawn = true, P().graphics.vsync.Set(P().graphics.vsync.Get() == 1 ? 2 : 1); },
         [&] { EXPECT_EQ(host.swapInterval, P().graphics.vsync.Get()); }},
        {"Brightness", [&] { P().graphics.brightness.Set(4); }, [&] { EXPECT_EQ(world.brightness, 0.5f); }},
        {"EntityHighlights", [&] { P().graphics.entityHighlights.Set(1, true); },
         [&] { EXPECT_EQ(world.highlights, true); }},
        {"RichPresence",
         [&] { host.storePlatformEnabled = true, P().richPresence.Set(1, true), P().richPresence.Set(0); },
         [&] { EXPECT_EQ(log.Calls("host").back(), "SetRichPresence(id=-)"); }},
        {"Language", [&] { P().language.Set(2); }, [&] { EXPECT_TRUE(controller->IsResetRequested()); }},
        {"ShadowQuality", [&] { world.loadedSquares = 2, P().graphics.shadowQuality.Set(P().graphics.shadowQuality.Get() == 1 ? 2 : 1); },
         [&] { EXPECT_EQ(world.releasedCasters.size(), 6u); }},
        {"Shadows", [&] { world.loadedSquares = 1, P().graphics.shadows.Set(P().graphics.shadows.Get() == 1 ? 0 : 1); },
         [&] { EXPECT_GE(world.releasedCasters.size(), 3u); }},
        {"DeviceCapOverrides", [&] { P().graphics.deviceCapOverrides.Set(3); },
         [&] {
             // Starts at a value the row does not write, so a failed read cannot pass for the
             // stored 3.
             std::int64_t stored = -1;
             P().graphics.deviceCapOverrides.GetStore()->GetInt(stored, "DeviceCapOverrides");
             EXPECT_EQ(stored, 3);
         }},
        {"CutsceneSubtitles", [&] { P().cutsceneSubtitles.Set(1, true); },
         [&] { EXPECT_EQ(Part<RecordingCutscenePlayer>(ClientPart::CutscenePlayer).subtitles, true); }},
        {"CustomPlayerModelCount", [&] { P().customPlayerModelCount.Set(1, true); },
         [&] {
             EXPECT_EQ(OptionSwitches::Get().customPlayerModelLimit.load(), 50);
             EXPECT_TRUE(OptionSwitches::Get().customModelsAllowed.load());
         }},
        {"AnimationQuality", [&] { P().graphics.animationQuality.Set(0, true); },
         [&] { EXPECT_EQ(game::PreparedFrame::GetBudget(), 40u << 20); }},
        {"AnimationQuality without a budget", [&] { P().graphics.animationQuality.Set(1, true); },
         [&] { EXPECT_EQ(game::PreparedFrame::GetBudget(), 0u); }},
        {"GroundBlending readiness",
         [&] {
             world.wantedSquaresComplete = false;
             P().graphics.groundBlending.Set(P().graphics.groundBlending.Get() == 1 ? 0 : 1);
         },
         [&] { EXPECT_FALSE(P().graphics.groundBlending.CanChange()); }},
    };
    // Counts rows, not options: AnimationQuality has two. Adding or dropping a row means changing
    // this number too.
    static_assert(std::size(rows) == 17);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        // Both records grow from row to row; clearing them makes exact counts, such as 6 casters
        // for 2 squares, belong to this row.
        world.releasedCasters.clear();
        log.Clear();
        row.change();
        row.check();
    }
}

TEST_F(OptionWiringTest, TextureQualityChangeReloadsGraphicsOnlyFromOrToZero)
{
    Wire();
    struct Case {
        std::int32_t from, to;
        bool reload;
    };
    // A zero on either side brings the reload. The atlas rebuild and the two progress resets below
    // happen in all four cases.
    const Case cases[] = {{1, 2, false}, {2, 1, false}, {0, 1, true}, {2, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        P().graphics.texturing.WriteValueDirect(c.from);
        // Cleared after the starting value is written, so that just the Set is counted.
        log.Clear();
        P().graphics.texturing.Set(c.to);
        ASSERT_EQ(P().graphics.texturing.Get(), c.to);
        EXPECT_EQ(log.Count("host", "ReloadGraphicsResources"), c.reload ? 1u : 0u);
        EXPECT_EQ(log.Count("WorldHolder", "ClearCachedNodes"), c.reload ? 1u : 0u);
        EXPECT_EQ(log.Count("WorldHolder", "RequeueLightProbes"), c.reload ? 1u : 0u);
        EXPECT_EQ(log.Count("Renderer", "RebuildAtlases"), 1u);
        EXPECT_EQ(log.Count("PreloadProgress", "Reset"), 1u);
        EXPECT_EQ(log.Count("SceneManager", "ResetWorldLoadProgress"), 1u);
        // Level 2 turns on one switch and level 1 the other. At 0 both must be off, so one left on
        // by the case before would show.
        EXPECT_EQ(OptionSwitches::Get().textureHigh.load(), c.to == 2);
        EXPECT_EQ(OptionSwitches::Get().textureMediumA.load(), c.to == 1);
    }
}

TEST_F(OptionWiringTest, ShadowChangeReturnsThreeCastersPerLoadedSquare)
{
    Wire();
    auto& world = Part<RecordingWorldHolder>(ClientPart::WorldHolder);
    world.loadedSquares = 4;
    // The switches are process-wide, so an earlier test may have left this one on.
    OptionSwitches::Get().shadowSettingsChanged.store(false);
    P().graphics.shadowQuality.Set(P().graphics.shadowQuality.Get() == 1 ? 2 : 1);
    EXPECT_TRUE(OptionSwitches::Get().shadowSettingsChanged.load());
    ASSERT_EQ(world.releasedCasters.size(), 12u);
    // Casters come back square by square, three for each: index 5 is square 5 / 3 = 1, caster 5 %
    // 3 = 2.
    EXPECT_EQ(world.releasedCasters[5], std::make_pair(1, 2));
    world.releasedCasters.clear();
    // Without a world the 4 loaded squares must not be used.
    world.hasWorld = false;
    P().graphics.shadowQuality.Set(P().graphics.shadowQuality.Get() == 1 ? 2 : 1);
    EXPECT_TRUE(world.releasedCasters.empty());
}

TEST_F(OptionWiringTest, DrawDistanceAndDepthOfField)
{
    Wire();
    P().graphics.dof.WriteValueDirect(1);
    P().graphics.drawDistance.Set(9);
    // 9 is above the range and is held at 3; the distance class is one higher, 4.
    EXPECT_EQ(P().graphics.drawDistance.Get(), 3);
    EXPECT_EQ(ClientController::GetDistanceClass(), 4);
    // Depth of field stays on at draw distance 1 and goes off at 0, so going through 1 first shows
    // that lowering the distance alone does not do it.
    P().graphics.drawDistance.Set(1);
    EXPECT_EQ(P().graphics.dof.Get(), 1);
    P().graphics.drawDistance.Set(0);
    EXPECT_EQ(P().graphics.dof.Get(), 0);
}

TEST_F(OptionWiringTest, GroundBlendingWaitsForTheWantedSquares)
{
    Wire();
    auto& world = Part<RecordingWorldHolder>(ClientPart::WorldHolder);
    P().graphics.groundBlending.WriteValueDirect(0);
    world.wantedSquaresComplete = false;
    // Refused while wanted squares are missing: the option keeps 0.
    P().graphics.groundBlending.Set(1);
    EXPECT_EQ(P().graphics.groundBlending.Get(), 0);
    world.hasWorld = false;  // no world: nothing to wait for
    P().graphics.groundBlending.Set(1);
    EXPECT_EQ(P().graphics.groundBlending.Get(), 1);
    world.hasWorld = true;
    world.wantedSquaresComplete = true;
    P().graphics.groundBlending.Set(0);
    EXPECT_EQ(P().graphics.groundBlending.Get(), 0);
}

TEST_F(OptionWiringTest, ChangesBeforeTheWiringAreReplayedOnce)
{
    auto& world = Part<RecordingWorldHolder>(ClientPart::WorldHolder);
    P().graphics.brightness.WriteValueDirect(2);
    P().graphics.brightness.Set(3);
    P().graphics.brightness.Set(4);
    EXPECT_FALSE(world.brightness);
    Wire();
    // Of the two early changes the last value counts: 4 gives 0.5.
    EXPECT_EQ(world.brightness, 0.5f);
    // Emptied so that a second replay would show as a value.
    world.brightness.reset();
    Wire();  // the pending change was heard already
    EXPECT_FALSE(world.brightness);
}

TEST_F(OptionWiringTest, LanguageAsksForAResetOnlyWhenTheEntryChanges)
{
    Wire();
    // The host already uses entry 2. Going from 0 to 2 changes the option but not the language in
    // use, so no reset is asked for.
    host.languageIndex = 2;
    P().language.WriteValueDirect(0);
    P().language.Set(2);
    EXPECT_FALSE(controller->IsResetRequested());
    P().language.Set(1);
    EXPECT_TRUE(controller->IsResetRequested());
}

TEST_F(OptionWiringTest, AudioReportConnectionAndLocalPlayerIds)
{
    auto& connection = Part<RecordingServerConnection>(ClientPart::ServerConnection);
    struct Case {
        std::int32_t state;
        bool lobby, game;
        ConnectionKind expected;
    };
    // State 20 uses Lobby, and 23 moves to Game when Lobby is down. State 30 passes over Lobby
    // and, without Game, sends on Fallback although that one is not marked connected here.
    const Case cases[] = {{20, true, true, ConnectionKind::Lobby},
                          {23, false, true, ConnectionKind::Game},
                          {30, true, true, ConnectionKind::Game},
                          {30, true, false, ConnectionKind::Fallback}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        connection.sent.clear();
        connection.connected.clear();
        if (c.lobby)
            connection.connected[ConnectionKind::Lobby] = true;
        if (c.game)
            connection.connected[ConnectionKind::Game] = true;
        host.mainState = c.state;
        SendAudioReport(host, 0x01020304);
        const auto bodies = connection.Bodies(c.expected, 67);
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(Hex(bodies[0]), "01 02 03 04");
    }
    EXPECT_TRUE(IsLocalPlayerId(0x123456, 0x123456));
    EXPECT_TRUE(IsLocalPlayerId(0x7F123456, 0x123456));  // bits above 23 do not count
    EXPECT_FALSE(IsLocalPlayerId(0x123456, 0x133456));
    EXPECT_FALSE(IsLocalPlayerId(0x123456, 0x123457));
}

}  // namespace
}  // namespace kor::shelltest
