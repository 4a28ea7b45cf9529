/*
 * Takes a client past its boot and checks in which order its parts and services are called by
 * ticks, frames, a graphics reload and shutdown. Several tests share one path: Init with launcher
 * words, SetRunning(true), then TickUntilStarted, whose loop ends at once for a client that is not
 * running. Where the whole event log is compared, it is cleared just before the step under test.
 * Time comes from a manual clock, except in the launcher test, which waits for another thread.
 * Parts that must be missing or special are arranged in the fakes before Init.
 */
#include "core/GraphicsReloadHooks.h"
#include "hal/window/WindowPlacement.h"
#include "sk2client/testing/FakeLauncher.h"
#include "sk2client/tests/client/ClientStartSupport.h"
#include "sk2client/tests/launcher/LauncherTestSupport.h"

#include <gtest/gtest.h>

namespace kor::clienttest {
namespace {

class OrderListener final : public GameSubsystem {
public:
    OrderListener(std::vector<std::string>& heard, std::string name, Client& client)
        : m_heard(heard), m_name(std::move(name)), m_client(client)
    {
    }
    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_heard.push_back(m_name + " " + std::to_string(oldState) + ">" + std::to_string(newState) + " sees " +
                          std::to_string(m_client.GetMainState()));
    }

private:
    std::vector<std::string>& m_heard;
    std::string m_name;
    Client& m_client;
};

TEST(ClientTickTest, MainStateListenersHearTheChangeLastRegisteredFirst)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    // The first call only fixes the starting point. Setting 20 again must record nothing, as the
    // state does not change; the move to 30 is then heard by Console first and by EndpointSet
    // last.
    f.client->SetMainState(20);
    f.fakes.log.Clear();
    f.client->SetMainState(20);
    EXPECT_TRUE(f.fakes.log.Events().empty());
    f.client->SetMainState(30);
    const std::vector<std::string> calls = f.fakes.log.Calls("console");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(f.fakes.log.Calls().front(), "OnMainStateChange(Console 20 30)");
    EXPECT_EQ(f.fakes.log.Calls().back(), "OnMainStateChange(EndpointSet 20 30)");
    EXPECT_EQ(f.client->GetMainState(), 30);
}

// The game's ticks go to the controller with the base's counters; boot ticks never reach it.
TEST(ClientTickTest, AfterTheGameStartTicksGoToTheControllerOnly)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    // The log has not been cleared since the boot, so this covers each boot tick as well.
    EXPECT_EQ(f.fakes.log.Count("engine", "Tick"), 0u);

    // A frame 60 ms on runs the due ticks through the base, which counts them.
    f.fakes.log.Clear();
    const std::uint32_t firstTick = f.client->GetTotalTicks();
    const std::uint32_t frame = f.client->GetFrameCount();
    // A tick is 20 ms long, so 60 ms holds three. The test reads the number really run from the
    // counter and insists on two, so that at least one tick is not the last of its frame.
    f.clock.Advance(60 * apptest::kMs);
    f.client->Frame(0.06f);
    const std::uint32_t ticks = f.client->GetTotalTicks() - firstTick;
    ASSERT_GE(ticks, 2u);
    std::vector<std::string> expected;
    for (std::uint32_t i = 0; i < ticks; ++i) {
        // With a first tick of 5, frame 2 and three ticks this expects Tick(5 2 0), Tick(6 2 0)
        // and Tick(7 2 1): the frame number stays the same, and only the frame's last tick carries
        // 1.
        expected.push_back("Tick(" + std::to_string(firstTick + i) + " " + std::to_string(frame) + " " +
                           (i + 1 == ticks ? "1" : "0") + ")");
    }
    // Nothing of the boot (page steps, creation, settings) runs any more.
    EXPECT_EQ(f.fakes.log.Calls(), expected);
}

// The console steps once per tick after the game start, by one tick's length, after the controller.
TEST(ClientTickTest, ConsoleStepsOncePerTickAfterTheGameStart)
{
    // Notes only Update, with the step's length in the text; std::to_string prints six decimals,
    // so 20 ms reads 0.020000. The other overrides leave no trace in the list.
    class CountingConsole final : public ConsolePart {
    public:
        explicit CountingConsole(std::vector<std::string>& steps) : m_steps(steps) {}
        void Update(float seconds) override { m_steps.push_back("Update " + std::to_string(seconds)); }
        void Toggle() override {}
        void StepWindows(std::uint64_t) override {}
        void StepNotices() override {}

    private:
        std::vector<std::string>& m_steps;
    };
    ClientFixture f;
    std::vector<std::string> steps;
    // Has to be in place before Init, as parts are made during the start. The other parts asked of
    // this service become plain GameSubsystem objects, which is enough for the start to finish.
    f.fakes.console.makePart = [&](ClientPart part) -> SubsystemHandle {
        if (part == ClientPart::Console)
            return std::make_unique<CountingConsole>(steps);
        return std::make_unique<GameSubsystem>();
    };
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    EXPECT_TRUE(steps.empty());  // boot ticks never step it
    // The clock does not move between these two calls: the console is stepped by the fixed tick
    // length, not by measured time. It is stepped whichever value the flag has.
    f.client->Tick(false);
    f.client->Tick(true);
    EXPECT_EQ(steps, (std::vector<std::string>{"Update 0.020000", "Update 0.020000"}));
}

TEST(ClientTickTest, DrawSetsTheBenchmarkValueAndStepsTheFrameView)
{
    enum class AutoConfig { Absent, Idle, Running };
    struct Case {
        AutoConfig autoConfig;
        bool frameView;
        std::int32_t benchmark;
    };
    // Only a running AutoConfig gives 1; a missing or idle one gives 0. The pairs that differ only
    // in the frame view show that it has no say in the value.
    const Case cases[] = {
        {AutoConfig::Absent, false, 0},
        {AutoConfig::Absent, true, 0},
        {AutoConfig::Idle, true, 0},
        {AutoConfig::Running, true, 1},
        {AutoConfig::Running, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.autoConfig)) + " view " + std::to_string(c.frameView));
        ClientFixture f;
        // A part listed in failParts is not created, and the game must still start without it.
        if (c.autoConfig == AutoConfig::Absent)
            f.fakes.engine.failParts.push_back(ClientPart::AutoConfig);
        if (!c.frameView)
            f.fakes.engine.failParts.push_back(ClientPart::FrameView);
        ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
        f.client->SetRunning(true);
        ASSERT_TRUE(f.TickUntilStarted());
        if (c.autoConfig != AutoConfig::Absent) {
            auto* autoConfig = dynamic_cast<testing::RecordingAutoConfig*>(f.client->GetPart(ClientPart::AutoConfig));
            ASSERT_NE(autoConfig, nullptr);
            autoConfig->running = c.autoConfig == AutoConfig::Running;
        }
        // 7 is neither of the expected values, so Draw has to write the value in each case, 0
        // included.
        f.client->SetBenchmarkActive(7);
        f.fakes.log.Clear();
        f.client->Draw(0.25f);
        EXPECT_EQ(f.client->GetBenchmarkActive(), c.benchmark);
        // The frame view runs the renderer's frame upkeep itself; without one the client does.
        const std::vector<std::string> expected{c.frameView ? "UpdateFrame(0.250000)" : "BeginFrame(0.250000)"};
        EXPECT_EQ(f.fakes.log.Calls(), expected);
    }
}

TEST(ClientTickTest, GraphicsReloadOrder)
{
    // The hooks are process-wide: a registry of this test's own, gone before the fakes.
    struct HooksScope {
        HooksScope() { GraphicsReloadHooks::Replace(std::make_unique<GraphicsReloadHooks>()); }
        ~HooksScope() { GraphicsReloadHooks::Replace(nullptr); }
    };
    ClientFixture f;
    // Must stay below f: locals are destroyed in reverse order, and the hooks added next hold a
    // reference to f.
    HooksScope scope;
    GraphicsReloadHooks::Get().AddBefore([&f] { f.fakes.log.Record("hooks", "Before"); });
    GraphicsReloadHooks::Get().AddAfter([&f] { f.fakes.log.Record("hooks", "After"); });
    using Entity = testing::FakeEntityServices::Entity;
    Entity player;
    player.first = {{0, testing::FakeEntityServices::SpotAnim(1)}};
    Entity npc;
    npc.first = {{0, testing::FakeEntityServices::SpotAnim(2)}};
    f.fakes.entities.activePlayers = {3};
    f.fakes.entities.players[3] = player;
    f.fakes.entities.npcIndices = {4};
    f.fakes.entities.npcs[4] = npc;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    // Gives the parts a known state to report. The reload tells them "10 10", a change to the same
    // state, which SetMainState would not pass on.
    f.client->SetMainState(10);
    f.fakes.log.Clear();
    f.client->ReloadGraphicsResources();
    // Marking comes first, and the world is loaded only after the releases, just before the After
    // hook. The player's spot animation goes after Projectiles and the NPC's after MarkedEntities.
    // The parts keep the relative order in which Shutdown releases them.
    EXPECT_EQ(f.fakes.log.Calls(), (std::vector<std::string>{
                                       "MarkForRebuild()",
                                       "Before()",
                                       "OnMainStateChange(SpotAnims 10 10)",
                                       "OnMainStateChange(Projectiles 10 10)",
                                       "ReleaseSpotAnim(1)",
                                       "OnMainStateChange(MarkedEntities 10 10)",
                                       "ReleaseSpotAnim(2)",
                                       "OnMainStateChange(FixedHolderB 10 10)",
                                       "OnMainStateChange(FixedHolderA 10 10)",
                                       "OnMainStateChange(FadingObjects 10 10)",
                                       "LoadWorld()",
                                       "After()",
                                   }));
    EXPECT_EQ(f.fakes.log.Calls("entities").front(), "MarkForRebuild()");
}

TEST(ClientTickTest, AStopDuringACacheMoveIsRetriedEveryTick)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    f.fakes.content.movingCacheFolder = true;
    // The stop is only noted and the client runs on. Two ticks during the move change nothing; the
    // first tick after it carries out the stop. Start-up does not count as cancelled, because the
    // client was already running.
    f.client->SetRunning(false);
    EXPECT_TRUE(f.client->IsRunning());
    EXPECT_TRUE(f.client->IsStopPending());
    f.client->Tick(true);
    f.client->Tick(true);
    EXPECT_TRUE(f.client->IsRunning());
    f.fakes.content.movingCacheFolder = false;
    f.client->Tick(true);
    EXPECT_FALSE(f.client->IsRunning());
    EXPECT_FALSE(f.client->IsStopPending());
    EXPECT_FALSE(f.client->IsStartupCancelled());
}

TEST(ClientTickTest, RequestCloseWithoutALauncherStops)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    // False means that no launcher took the request, so the client stops itself. With a launcher,
    // as in the next test, the answer is true and it keeps running.
    EXPECT_FALSE(f.client->RequestClose());
    EXPECT_FALSE(f.client->IsRunning());
}

TEST(ClientTickTest, LauncherCloseRequestPlacementAndShutdownStages)
{
    ClientFixture f(true);
    const std::uint64_t id = testing::NextPipeId();
    testing::FakeLauncher launcher(id);
    launcher.Start();
    ASSERT_TRUE(testing::WaitForLauncherPipes(id));
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords(), id)));
    f.client->SetRunning(true);
    // TickUntilStarted moves the manual clock, which this client does not use. The test ticks by
    // hand instead and requires the start to finish within this one tick.
    f.client->Tick(true);
    ASSERT_TRUE(f.client->IsGameStarted());

    // The window's close request goes to the launcher; the client keeps running.
    EXPECT_TRUE(f.client->RequestClose());
    EXPECT_TRUE(f.client->IsRunning());
    ASSERT_TRUE(launcher.WaitFor(32));

    // Message 26: an 800 x 600 window at (100, 50) is centred at (500, 350).
    hal::WindowPlacement placement;
    placement.normal = {100, 50, 900, 650};
    const ByteBuffer record = hal::WritePlacement(placement);
    const std::vector<std::uint8_t> bytes(record.Data(), record.Data() + record.Size());
    f.client->SendWindowPlacement(placement, bytes);
    const std::optional<testing::FakeLauncher::Frame> frame = launcher.WaitFor(26);
    ASSERT_TRUE(frame);
    // Six bytes come before the placement record, and the check keeps begin() + 6 inside the body.
    // The centre is 100 + 800 / 2 = 500 = 0x01F4 and 50 + 600 / 2 = 350 = 0x015E, each high byte
    // first.
    ASSERT_GE(frame->body.size(), 6u + bytes.size());
    EXPECT_EQ(std::vector<std::uint8_t>(frame->body.begin(), frame->body.begin() + 6),
              (std::vector<std::uint8_t>{0x01, 0xF4, 0x01, 0x5E, 0x00, 34}));

    // Shutdown: stages 0 to 29 without 24, in order and each once; then 12 and the pipe closes.
    f.client->SendShutdownStage(0);
    f.fakes.log.Clear();
    f.client->Shutdown();
    ASSERT_TRUE(launcher.WaitFor(12));
    // The list of frames is complete only once the pipe has closed, so the stages are collected
    // after this wait.
    ASSERT_TRUE(launcher.WaitClosed());
    std::vector<std::int32_t> stages;
    for (const testing::FakeLauncher::Frame& stage : launcher.Frames()) {
        if (stage.opcode == 22 && stage.body.size() == 1)
            stages.push_back(stage.body[0]);
    }
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 30; ++i) {
        if (i != 24)
            expected.push_back(i);
    }
    EXPECT_EQ(stages, expected);
    EXPECT_EQ(launcher.Opcodes().back(), 12);
    EXPECT_EQ(f.client->GetPipe(), nullptr);

    // What was released, in order.
    const std::vector<std::string> released = f.Released();
    // RendererArchiveSet and ShaderStore go before Renderer, and EndpointSet, the last to hear a
    // state change, is also the last released. LoadingScreen is not in this list, although a
    // shutdown without a game start does release it.
    const std::vector<std::string> order = {
        "ItemIconCache", "PreloadProgress", "Preferences", "ProductRecord", "ChatCodec", "AssetWorkerPool",
        "SpotAnims", "TextList", "CutscenePlayer", "Projectiles", "PlayerSlots", "MarkedEntities", "NpcMap",
        "PendingLocationChanges", "FixedHolderB", "FixedHolderA", "FadingObjects", "AutoConfig", "ScriptRunner",
        "WorldHolder", "DefinitionOwnerList", "ChatHistory", "ChangeRings", "StatusReporter", "PlayerStats",
        "DefinitionQueryList", "AchievementCache", "NameFormatHolder", "PlayerGroupState", "WorldSpaceHud",
        "MiniMenu", "Controller", "FrameView", "LoginManager", "InterfaceManager", "WorldMapHolder",
        "SharedObjectCaches", "PlayerRelationLists", "PendingUpdateQueue", "DebugOverlay", "DebugUI", "Console",
        "ServerConnection", "InputReporter", "TimedWorldTexts", "ScriptCache", "SceneManager", "MiniMapMarks",
        "SocialLists", "WorldSwitchStatus", "AccountPageRequests", "TextSystem", "StartupRecord",
        "DefinitionSupport", "DefinitionManager", "TextureArchiveSource", "RendererArchiveSet", "ShaderStore",
        "Renderer", "ContentClient", "CameraPaths", "AudioManager", "FontLibrary", "ProcessList", "RecordList",
        "DbCaches", "ArchiveDescriptors", "EndpointSet"};
    EXPECT_EQ(released, order);
    // The ground items' models go with the NPC map, while the renderer they were built with lives.
    std::vector<std::string> aroundGroundItems;
    // Picks three events out of the log to compare their places. ReleaseGroundItems has no
    // arguments, so its text ends with the joining space.
    for (const testing::ServiceEventLog::Event& event : f.fakes.log.Events()) {
        if (event.operation == "ReleaseGroundItems" ||
            (event.operation == "Release" && (event.arguments == "NpcMap" || event.arguments == "Renderer")))
            aroundGroundItems.push_back(event.operation + " " + event.arguments);
    }
    EXPECT_EQ(aroundGroundItems, (std::vector<std::string>{"Release NpcMap", "ReleaseGroundItems ", "Release Renderer"}));
    // The login was ended and the state set to 10 before anything went.
    const std::vector<std::string> all = f.fakes.log.Calls();
    // Released() looks at Release events alone, so the two calls that must come before them are
    // checked in the whole log. The size check keeps both index reads valid.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], "EndLogin()");
    EXPECT_EQ(all[1], "StopAll()");
    EXPECT_EQ(f.client->GetMainState(), 10);
}

TEST(ClientTickTest, ShutdownWithoutAGameStartReleasesWhatInitMade)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    // Set by hand so that the 0 below can only come from Shutdown.
    f.client->SetBenchmarkActive(1);
    f.client->Shutdown();
    EXPECT_EQ(f.client->GetBenchmarkActive(), 0);
    // No tick has run, so just three parts exist to be released, again with EndpointSet last.
    // Without a game start there is no login to end, hence no EndLogin call.
    EXPECT_EQ(f.Released(), (std::vector<std::string>{"AssetWorkerPool", "LoadingScreen", "EndpointSet"}));
    EXPECT_EQ(f.fakes.log.Count("login", "EndLogin"), 0u);
    EXPECT_EQ(f.fakes.log.Count("loadingScreen", "Release"), 1u);
}

}  // namespace
}  // namespace kor::clienttest
