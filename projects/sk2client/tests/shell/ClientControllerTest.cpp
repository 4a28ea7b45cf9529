/*
 * Drives a ClientController against a fake host whose parts write each recorded call into one
 * shared log, then compares that log, the host's fields and the controller's getters with what a
 * tick, a state change or a gesture should have caused. The usual path is: put the host into a
 * main state, set the answers of the recording parts, clear the log, run the controller, read the
 * log back. Main state is changed in two ways: assigning host.mainState just places the host
 * there, while host.SetMainState also notifies the controller as a listener, so its calls join the
 * log. Time comes from host.nowMs and worker jobs from host.posted, so timeouts and thread
 * hand-overs are stepped by hand.
 */
#include "sk2client/client/ClientController.h"
#include "sk2client/login/LobbySession.h"
#include "sk2client/tests/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace kor::shelltest {
namespace {

using namespace kor::testing;
using Calls = std::vector<std::string>;

// Each test gets a fresh host, log and controller, so state kept between ticks, such as a pending
// reset or a running ping round, cannot leak from one test into the next.
class ControllerTest : public ::testing::Test {
protected:
    // The parts are added before the controller is built, so its constructor already finds a
    // complete host. The controller is then entered in the listener list by raw pointer; without
    // that entry a host.SetMainState would log the change but the controller would not react to
    // it. A test that replaces the controller must clear the list first.
    ControllerTest()
    {
        host.AddAllParts();
        controller = std::make_unique<ClientController>(host);
        host.listeners.push_back(controller.get());
    }

    // The caller names the recording type that stands behind the part, which opens up its settable
    // answers and recorded values. The result is a reference to the host's own object, so changes
    // to it are seen by the controller's next call.
    template <class T>
    T& Part(ClientPart part)
    {
        return host.Part<T>(part);
    }

    // "Service.Operation(arguments)" of every event since the last Clear.
    Calls Events() const
    {
        // Keeps the order of the recorded events across all services, which is what the order
        // tests rely on. log.Calls(service), used further down, gives the calls of one service
        // without the "Service." prefix.
        Calls calls;
        for (const ServiceEventLog::Event& event : log.Events())
            calls.push_back(event.service + "." + event.operation + "(" + event.arguments + ")");
        return calls;
    }

    // The default arguments are visible in the expected logs: tick 7 in
    // "ChangeRings.StampChangeLog(7)", and all three in "SceneManager.Tick(7 3 1)", where the last
    // 1 is the flag true. Changing a default breaks those lists.
    void Tick(std::uint32_t tick = 7, std::uint32_t frame = 3, bool last = true)
    {
        controller->Tick(tick, frame, last);
    }

    // The order of these three members matters. The host is constructed with a reference to the
    // log, and the controller with one to the host, so they are built in this order and destroyed
    // in reverse, with the controller going first while the host it uses still exists.
    ServiceEventLog log;
    FakeShellHost host{log};
    std::unique_ptr<ClientController> controller;
};

// The stretches of one tick, in order.
const Calls kBeforeState = {
    "host.DispatchWorkerReplies()", "host.UpdateCurrentTime()", "host.PumpSettingsCompletions()",
    "ContentClient.Update()"};
const Calls kMiddle = {"Renderer.Update()", "DefinitionManager.Update()"};
// State 30 does not use this stretch: it has one more call, PendingUpdateQueue.StepVarSync,
// between Apply and StampChangeLog, so its case spells the list out.
const Calls kGameStart = {"MiniMenu.Open(1)", "ServerConnection.Tick(1)", "PendingUpdateQueue.Apply()",
                          "ChangeRings.StampChangeLog(7)"};
// Kept apart from the game start because the reconnect state 37 can change the main state between
// the two stretches. The interfaces are updated before the scripts tick, an order the test with a
// press during a tick depends on.
const Calls kGameEnd = {"LoginManager.StepSignOn()",     "SceneManager.Tick(7 3 1)",   "InterfaceManager.Update(1)",
                        "MiniMenu.Update()",             "AccountPageRequests.StepTick()",
                        "NameFormatHolder.StepTick()",   "ScriptRunner.Tick()",        "TimedWorldTexts.StepTick()",
                        "DbCaches.StepTick()",           "StatusReporter.StepTick()"};
const Calls kAfterState = {"ChatHistory.StepTick()", "ChangeRings.StepCountdown()"};
// Expected in states 10 and 23, but not in 30 or 37.
const Calls kLoginScreen = {"AudioManager.PlayMusic(7 255 1)", "EndpointSet.StepTick()"};
// Closes the tick in all the cases below, including the start states 0 and 1, which skip the game
// stretches, and the auto-configuration run.
const Calls kEveryState = {"LoginManager.StepStoreSignIn()", "AudioManager.StepTick()", "Console.StepWindows(100000)",
                           "TextSystem.StepTick()",          "Console.StepNotices()",  "AssetWorkerPool.StepJobs()",
                           "SceneManager.RefreshLoadingFocus()"};

// Appends the lists in the order given and keeps duplicates, so a call that wrongly happens twice
// in a tick still makes the comparison fail.
Calls Join(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Compares the complete log of one tick for each state, so an added, missing or swapped call fails
// the test. A new step in the controller's tick has to be entered in the matching stretch above.
TEST_F(ControllerTest, TickOrderByState)
{
    const Calls preload = {"PreloadProgress.Update()"};
    const Calls preloadAllowed = {"ContentClient.SetMaintenanceAllowed(1)", "PreloadProgress.Update()"};
    // What the controller does as a listener when the new state is neither 10, 20 nor 23: the
    // change rings are cleared, the preload budget drops to 0 and content maintenance is switched
    // off.
    const Calls listenerTo0Or1 = {"ChangeRings.ClearForStateChange()", "PreloadProgress.SetRequestBudget(0)",
                                  "ContentClient.SetMaintenanceAllowed(0)"};
    const Calls listenerTo10 = {"ChangeRings.ClearForStateChange()", "PreloadProgress.SetRequestBudget(500)",
                                "ContentClient.SetMaintenanceAllowed(1)"};
    struct Case {
        const char* name;
        std::int32_t state;
        bool autoConfig;
        Calls expected;
    };
    // States 0 and 1 move on by one step and then go straight to the closing stretch: the tick
    // that reaches state 10 does not yet run the game part for it. State 37 falls back to 35 in
    // mid-tick, yet the rest of the game part still runs. Auto-configuration in state 30 replaces
    // the game part with four calls, and there the server connection ticks last and with 0 instead
    // of 1.
    const Case cases[] = {
        {"0", 0, false,
         Join({kBeforeState, preload, kMiddle, {"host.SetMainState(0 1)"}, listenerTo0Or1, kEveryState})},
        {"1", 1, false, Join({kBeforeState, preload, kMiddle, {"host.SetMainState(1 10)"}, listenerTo10, kEveryState})},
        {"10", 10, false,
         Join({kBeforeState, preloadAllowed, kMiddle, kGameStart, kGameEnd, kAfterState, kLoginScreen, kEveryState})},
        {"23", 23, false,
         Join({kBeforeState, preloadAllowed, kMiddle, kGameStart, kGameEnd, kAfterState, kLoginScreen, kEveryState})},
        {"30", 30, false,
         Join({kBeforeState, preload, kMiddle,
               {"MiniMenu.Open(1)", "ServerConnection.Tick(1)", "PendingUpdateQueue.Apply()",
                "PendingUpdateQueue.StepVarSync()", "ChangeRings.StampChangeLog(7)"},
               kGameEnd, kAfterState, kEveryState})},
        {"37", 37, false,
         Join({kBeforeState, preload, kMiddle, kGameStart,
               {"host.SetMainState(37 35)", "ChangeRings.ClearForStateChange()", "PreloadProgress.SetRequestBudget(0)",
                "ContentClient.SetMaintenanceAllowed(0)"},
               kGameEnd, kAfterState, kEveryState})},
        {"30 auto-configuration", 30, true,
         Join({kBeforeState, preload, kMiddle,
               {"SceneManager.Tick(7 3 1)", "InterfaceManager.Update(1)", "ScriptRunner.Tick()",
                "ServerConnection.Tick(0)"},
               kAfterState, kEveryState})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned directly, so that entering the state causes no listener calls; a SetMainState
        // in the log then comes from the tick itself.
        host.mainState = c.state;
        Part<RecordingAutoConfigPart>(ClientPart::AutoConfig).running = c.autoConfig;
        log.Clear();
        Tick();
        EXPECT_EQ(Events(), c.expected);
    }
}

// The game tick steps the client's lobby session (here without connections: its connect step
// moves on to waiting for the connection).
TEST_F(ControllerTest, TheGameTickStepsTheLobbySession)
{
    // The links are declared before the session because the session is constructed on them and has
    // to be destroyed first. The host receives just the session's address, so the session must
    // stay alive for the Tick below.
    testing::NoLobbyLinks links;
    game::LobbySession session(links);
    // Tells the session of the change from 20 to 23 by hand, since assigning host.mainState
    // further down notifies nobody. One tick must then carry it to kStateSend.
    session.OnMainStateChanged(20, 23);
    host.lobbySession = &session;
    host.mainState = 23;
    Tick();
    EXPECT_EQ(session.GetState(), game::LobbySession::kStateSend);
}

// State 0 has two conditions, the definitions being ready and the world map areas being loaded,
// and is left when both hold. The tick that leaves it also creates the achievement table, which is
// why the getter still gives null after the second tick.
TEST_F(ControllerTest, StartStatesAdvanceOnlyWhenReady)
{
    auto& definitions = Part<RecordingDefinitionManager>(ClientPart::DefinitionManager);
    // These addresses point at no real records; they are just three values that can be told apart.
    // Building the table must therefore copy the pointers and not read through them.
    const config::AchievementDefinition* records[3] = {
        reinterpret_cast<const config::AchievementDefinition*>(0x10),
        reinterpret_cast<const config::AchievementDefinition*>(0x20),
        reinterpret_cast<const config::AchievementDefinition*>(0x30)};
    definitions.achievements.assign(records, records + 3);

    definitions.ready = false;
    Tick();
    EXPECT_EQ(host.mainState, 0);
    definitions.ready = true;
    definitions.worldMapAreasLoaded = false;
    Tick();
    EXPECT_EQ(host.mainState, 0);
    EXPECT_EQ(controller->GetAchievementTable(), nullptr);
    definitions.worldMapAreasLoaded = true;
    Tick();
    EXPECT_EQ(host.mainState, 1);
    const AchievementProgressTable* table = controller->GetAchievementTable();
    ASSERT_NE(table, nullptr);
    // One entry per definition in the same order: entry 1 holds the record at 0x20, and its first
    // flag starts out dirty.
    ASSERT_EQ(table->entries.size(), 3u);
    EXPECT_EQ(table->entries[1].record, records[1]);
    EXPECT_EQ(table->entries[1].dirty[0], 1);

    // State 1 waits while the loading screen shows.
    host.CreateLoadingScreen();
    host.loadingScript.kind = 4;
    host.loadingScript.finished = false;
    Tick();
    EXPECT_EQ(host.mainState, 1);
    // Hiding the screen is enough to release state 1, even though the script still reports that it
    // has not finished.
    host.loadingScript.visible = false;
    Tick();
    EXPECT_EQ(host.mainState, 10);
}

// In state 37 the last login result decides: -3, 2 and 15 keep the state, the other four values
// tried here send the client to 35. The values 1 and 16 are included because they lie right beside
// 2 and 15 and must not count as waiting.
TEST_F(ControllerTest, ReconnectStateFallsBackUnlessTheLoginWaits)
{
    for (std::int32_t result : {-3, 2, 15, 0, 1, -2, 16}) {
        SCOPED_TRACE(result);
        // Set anew for each result, because a falling-back result has left the host in state 35.
        host.mainState = 37;
        Part<RecordingLoginManager>(ClientPart::LoginManager).lastResult = result;
        Tick();
        const bool waits = result == -3 || result == 2 || result == 15;
        EXPECT_EQ(host.mainState, waits ? 37 : 35);
    }
}

// A preference of 300 is handed to the host as 0, while 299 passes through unchanged; the same
// holds for the background cap. With the overlay shown, the unfocused cap follows the foreground
// one, so 120 and 30 give 120 and 120.
TEST_F(ControllerTest, FrameCapsFromThePreferences)
{
    // The scope owns the preferences and the host gets a plain pointer to them, so the scope has
    // to live as long as ticks read them.
    PreferencesScope prefs;
    host.preferences = prefs.preferences.get();
    GraphicsOptions& graphics = prefs.preferences->graphics;
    struct Case {
        std::int32_t foreground, background;
        bool overlay;
        std::uint32_t focused, unfocused;
    };
    const Case cases[] = {
        {300, 30, false, 0, 30}, {299, 30, false, 299, 30}, {120, 300, false, 120, 0}, {120, 30, true, 120, 120},
    };
    host.mainState = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.foreground) + " " + std::to_string(c.background));
        graphics.maxForegroundFps.Set(c.foreground);
        graphics.maxBackgroundFps.Set(c.background);
        // Checks that the option really stores the number. If the option limited it, the caps
        // below would be tested with other values than the table says.
        ASSERT_EQ(graphics.maxForegroundFps.GetValue(), c.foreground);
        ASSERT_EQ(graphics.maxBackgroundFps.GetValue(), c.background);
        host.storePlatformEnabled = c.overlay;
        host.overlayShown = c.overlay;
        Tick();
        ASSERT_TRUE(host.frameCaps);
        EXPECT_EQ(host.frameCaps->first, c.focused);
        EXPECT_EQ(host.frameCaps->second, c.unfocused);
    }
}

// Four failures with an ordinary reply code put the loading screen at error stage 2. As the
// definitions are not ready either, the tick draws that screen and ends, before the renderer, the
// definition manager or the state's own work get a turn.
TEST_F(ControllerTest, FailingContentWithoutDefinitionsOnlyDrawsTheLoadingScreen)
{
    host.CreateLoadingScreen();
    host.loadingScript.kind = 4;
    auto& content = Part<RecordingContentClient>(ClientPart::ContentClient);
    content.failures = 4;
    content.replyCode = 99;
    Part<RecordingDefinitionManager>(ClientPart::DefinitionManager).ready = false;
    log.Clear();
    Tick();
    EXPECT_EQ(Events(), Join({kBeforeState,
                              {"loadingScreen.SetErrorStage(2)", "loadingScreen.DropPage(4)", "loadingScreen.Show(2 4)",
                               "loadingScreen.Draw()"}}));
    // Without a usable context the tick ends without drawing.
    host.contextUsable = false;
    log.Clear();
    Tick();
    EXPECT_EQ(Events(), (Calls{"host.DispatchWorkerReplies()", "host.UpdateCurrentTime()",
                               "loadingScreen.SetErrorStage(2)"}));
}

// A definition progress of 40 has to arrive as 65 both at the launcher and on the loading screen.
// Once the script has finished, a single tick removes the screen and also moves the client from
// state 1 to 10.
TEST_F(ControllerTest, LoadingScreenClosesOnceDefinitionsAreReadyAndItFinished)
{
    host.mainState = 1;
    host.CreateLoadingScreen();
    host.loadingScript.kind = 4;
    host.loadingScript.finished = false;
    Part<RecordingDefinitionManager>(ClientPart::DefinitionManager).progress = 40.0f;
    Tick();
    EXPECT_EQ(host.loadingScript.draws, 1);
    EXPECT_EQ(host.launcherProgress, (std::vector<std::int32_t>{65}));
    EXPECT_EQ(host.loadingScript.progress, 65.0f);
    ASSERT_NE(host.loadingScreen, nullptr);
    host.loadingScript.finished = true;
    Tick();
    EXPECT_EQ(host.loadingScreen, nullptr);
    EXPECT_EQ(host.mainState, 10);
}

// Entering state 10 ends boot mode only if a top interface exists by then. The first change to 10
// has none and leaves the flag alone.
TEST_F(ControllerTest, ListenerLeavesBootModeWithATopInterface)
{
    host.mainState = 1;
    host.SetMainState(10);
    EXPECT_TRUE(host.bootMode);
    Part<RecordingInterfaceManager>(ClientPart::InterfaceManager).hasTopInterface = true;
    // The detour through 20 gives the listener a new change to 10 to react to.
    host.SetMainState(20);
    log.Clear();
    host.SetMainState(10);
    EXPECT_FALSE(host.bootMode);
    const Calls events = Events();
    ASSERT_GE(events.size(), 3u);
    // Entry 0 is the host's own SetMainState record. Leaving boot mode and telling the launcher
    // come directly after it, ahead of the listener's other calls.
    EXPECT_EQ(events[1], "host.LeaveBootMode()");
    EXPECT_EQ(events[2], "host.NotifyLauncherReady()");
}

// States 10, 20 and 23 give a preload budget of 500 and the other states tried give 0; content
// maintenance is allowed exactly when the budget is not 0. Entering 20 also resets the preload
// once.
TEST_F(ControllerTest, ListenerPreloadBudgetAndPerStateResets)
{
    auto& preload = Part<RecordingPreload>(ClientPart::PreloadProgress);
    auto& content = Part<RecordingContentClient>(ClientPart::ContentClient);
    struct Step {
        std::int32_t to;
        std::int32_t budget;
    };
    // The steps form one chain, each starting where the last one ended, so 30 is both entered and
    // left. From 23 to 30 the budget falls to 0 with ClearRequests(1); from 30 to 20 it returns to
    // 500 with ClearRequests(0) and one preload reset.
    const Step steps[] = {{10, 500}, {20, 500}, {23, 500}, {30, 0}, {20, 500}, {35, 0}, {37, 0}, {10, 500}, {40, 0}};
    host.mainState = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.to);
        const std::int32_t from = host.mainState;
        log.Clear();
        host.SetMainState(step.to);
        EXPECT_EQ(preload.budget, step.budget);
        EXPECT_EQ(content.maintenanceAllowed, step.budget != 0);
        EXPECT_EQ(log.Count("PreloadProgress", "Reset"), step.to == 20 ? 1u : 0u);
        const Calls requests = log.Calls("DefinitionManager");
        // Leaving 30 is tested before entering it. No step goes from 30 to 30, so the two branches
        // do not compete.
        if (from == 30)
            EXPECT_EQ(requests, (Calls{"ClearRequests(0)"}));
        else if (step.to == 30)
            EXPECT_EQ(requests, (Calls{"ClearRequests(1)"}));
        else
            EXPECT_TRUE(requests.empty());
    }
}

// With instance number 1 neither the tick nor the listener may update the preload, set its budget
// or change content maintenance. State 10 is used because a first instance makes such calls there
// in both ways.
TEST_F(ControllerTest, SecondInstanceNeverTouchesThePreload)
{
    host.instanceNumber = 1;
    host.mainState = 10;
    log.Clear();
    Tick();
    host.SetMainState(20);
    host.SetMainState(30);
    EXPECT_EQ(log.Count("PreloadProgress", "Update"), 0u);
    EXPECT_EQ(log.Count("PreloadProgress", "SetRequestBudget"), 0u);
    EXPECT_EQ(log.Count("ContentClient", "SetMaintenanceAllowed"), 0u);
}

TEST_F(ControllerTest, AchievementsDirtyAgainOnEveryChange)
{
    auto& definitions = Part<RecordingDefinitionManager>(ClientPart::DefinitionManager);
    // Null records will do here, because the test looks at the result and dirty fields alone.
    definitions.achievements = {nullptr, nullptr};
    Tick();
    ASSERT_NE(controller->GetAchievementTable(), nullptr);
    // The getter gives a const table. The cast lets the test play the part of code that has filled
    // in results and cleared the flags, so that the reset by the next state change can be seen.
    auto& table = const_cast<AchievementProgressTable&>(*controller->GetAchievementTable());
    for (auto& entry : table.entries) {
        entry.result = 9;
        entry.dirty[0] = entry.dirty[1] = 0;
    }
    host.SetMainState(10);
    for (const auto& entry : table.entries) {
        EXPECT_EQ(entry.result, 0);
        EXPECT_EQ(entry.dirty[0], 1);
        EXPECT_EQ(entry.dirty[1], 1);
    }
}

// The two effects, 5 and 6, work in opposite directions: variable 11 at 3 with 12 at 0 sets both
// flags, and 11 at 0 with 12 at 4 clears both. Variable 13 has no effect attached but is still
// logged, hence three LogChange calls.
TEST_F(ControllerTest, ClientVariableEffectsSetTheMenuAndHudFlags)
{
    auto& vars = Part<RecordingClientVars>(ClientPart::ChangeRings);
    auto& definitions = Part<RecordingDefinitionManager>(ClientPart::DefinitionManager);
    definitions.clientEffects = {{11, 5}, {12, 6}};
    vars.values = {{11, 3}, {12, 0}};
    vars.changed = {11, 12, 13};
    host.mainState = 10;
    log.Clear();
    Tick();
    EXPECT_TRUE(controller->GetMiniMenuVarFlag());
    EXPECT_TRUE(controller->GetHudVarFlag());
    EXPECT_EQ(log.Count("ChangeRings", "LogChange"), 3u);
    vars.values = {{11, 0}, {12, 4}};
    // The changed list is filled again, because the effects follow from reported changes and not
    // from the values alone.
    vars.changed = {11, 12};
    Tick();
    EXPECT_FALSE(controller->GetMiniMenuVarFlag());
    EXPECT_FALSE(controller->GetHudVarFlag());
}

TEST_F(ControllerTest, DrawDistanceLevels)
{
    auto& world = Part<RecordingWorldHolder>(ClientPart::WorldHolder);
    auto& renderer = Part<RecordingRenderer>(ClientPart::Renderer);
    auto& scene = Part<RecordingSceneTick>(ClientPart::SceneManager);
    struct Case {
        std::int32_t level;
        std::int32_t distanceClass;
        float farPlane;
    };
    // Levels 0 to 2 are their own class; 3 becomes class 4, and so does the out-of-range level 9.
    // The far plane is 9800 up to class 2 and 15400 for class 4.
    const Case cases[] = {{0, 0, 9800}, {1, 1, 9800}, {2, 2, 9800}, {3, 4, 15400}, {9, 4, 15400}};
    world.largestClass = 5;  // above 4: every class is stored
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Emptied before each call, so a class found afterwards was stored by this call and is not
        // left over from the previous level.
        world.distanceClass.reset();
        controller->ApplyDrawDistance(c.level);
        EXPECT_EQ(ClientController::GetDistanceClass(), c.distanceClass);
        EXPECT_EQ(world.distanceClass, c.distanceClass);
        EXPECT_EQ(renderer.farPlane, c.farPlane);
    }

    // A world whose largest class is 2 keeps it for smaller levels.
    world.largestClass = 2;
    world.distanceClass.reset();
    controller->ApplyDrawDistance(1);
    EXPECT_FALSE(world.distanceClass);
    controller->ApplyDrawDistance(2);
    EXPECT_EQ(world.distanceClass, 2);

    // Fog: start = max(0, d x 256 - (e x 4 + 1024) / 14844 x d x 256) / 256, end = d, with d capped
    // at the environment's maximum.
    scene.farDistance = 100.0f;
    // The far distance of 100 is capped at 80. The offset of 512 gives (2048 + 1024) / 14844,
    // about 0.207, and 0.207 x 80 is about 16.56, so the fog starts near 63.44 and ends at 80.
    world.environment = WorldEnvironment{80.0f, 512.0f};
    controller->ApplyDrawDistance(2);
    ASSERT_TRUE(renderer.fog);
    EXPECT_FLOAT_EQ(renderer.fog->second, 80.0f);
    EXPECT_NEAR(renderer.fog->first, 80.0f - (512.0f * 4 + 1024) / 14844.0f * 80.0f, 1e-3);
    // A maximum of 0 means no cap, so the end stays at 100. With offset 0 the constant 1024 still
    // pulls the start in by about 6.9, to 93.1.
    world.environment = WorldEnvironment{0.0f, 0.0f};
    controller->ApplyDrawDistance(2);
    EXPECT_FLOAT_EQ(renderer.fog->second, 100.0f);
    EXPECT_NEAR(renderer.fog->first, 100.0f - 1024.0f / 14844.0f * 100.0f, 1e-3);
    // A huge fog offset never gives a negative start.
    world.environment = WorldEnvironment{0.0f, 1e6f};
    controller->ApplyDrawDistance(2);
    EXPECT_EQ(renderer.fog->first, 0.0f);
}

// Four fingers are needed: down toggles the console, left starts the direct login and then toggles
// the console, but just in state 10 and with the environment entry not zero. The gesture is
// reported as handled in all the cases, including those where nothing happens.
TEST_F(ControllerTest, SwipesToggleTheConsoleAndLogIn)
{
    struct Case {
        std::int32_t direction, fingers, state;
        bool entryZero;
        Calls expected;
    };
    const Case cases[] = {
        {hal::kSwipeDown, 4, 30, false, {"Console.Toggle()"}},
        {hal::kSwipeDown, 3, 30, false, {}},
        {hal::kSwipeLeft, 4, 10, false, {"host.DirectLogin()", "Console.Toggle()"}},
        {hal::kSwipeLeft, 4, 10, true, {}},
        {hal::kSwipeLeft, 4, 20, false, {}},
        {hal::kSwipeRight, 4, 10, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.direction) + " " + std::to_string(c.fingers) + " " + std::to_string(c.state));
        host.mainState = c.state;
        host.environmentEntryZero = c.entryZero;
        hal::SwipeRecord record;
        record.direction = c.direction;
        record.fingerCount = c.fingers;
        log.Clear();
        EXPECT_TRUE(controller->OnSwipeGesture(record));
        EXPECT_EQ(Events(), c.expected);
    }

    // Off the main thread the work waits for the main thread's queue.
    host.onMainThread = false;
    host.mainState = 30;
    hal::SwipeRecord record;
    record.direction = hal::kSwipeDown;
    record.fingerCount = 4;
    log.Clear();
    controller->OnSwipeGesture(record);
    EXPECT_TRUE(Events().empty());
    ASSERT_EQ(host.posted.size(), 1u);
    // Runs the job as the main thread's queue would. onMainThread is still false here, so the job
    // must do the work itself and not ask for the thread again, or it would post itself once more.
    host.posted.front()();
    EXPECT_EQ(Events(), (Calls{"Console.Toggle()"}));
}

// A record whose touch ids were never set reaches the interfaces as a clear; with both start ids
// set it is passed on as a record.
TEST_F(ControllerTest, TwoFingerGesturesReachTheInterfaces)
{
    hal::TouchPairRecord record;
    controller->OnTwoFingerGesture(record);
    record.firstStart.id = 1;
    record.secondStart.id = 2;
    controller->OnTwoFingerGesture(record);
    EXPECT_EQ(log.Calls("InterfaceManager"), (Calls{"OnTwoFingerTouch(clear)", "OnTwoFingerTouch(record)"}));
}

// The press and the held button are checked first, so the test cannot pass on input that never
// arrived. The reset must also drop the held state, although no release event follows the press.
TEST_F(ControllerTest, InputResetEmptiesTheRings)
{
    host.inputHandler.Raise<hal::InputEvent::LeftDown>(10.0f, 20.0f);
    host.inputHandler.Raise<hal::InputEvent::PointerMove>(11.0f, 21.0f);
    MouseState& mouse = controller->GetMouseState();
    ASSERT_TRUE(mouse.GetPendingPress());
    ASSERT_TRUE(mouse.IsButtonHeld(MouseState::kLeft));
    controller->ResetInput();
    EXPECT_FALSE(mouse.GetPendingPress());
    EXPECT_FALSE(mouse.TakeMove());
    EXPECT_FALSE(mouse.IsButtonHeld(MouseState::kLeft));
}

// Presses queue up and a tick uses up one of them. The first tick takes the press at x 10, which
// leaves the one at x 30 pending; the second tick takes that one and the ring is empty.
TEST_F(ControllerTest, ClickRingAdvancesOncePerTickInEveryNonZeroState)
{
    host.mainState = 10;
    host.inputHandler.Raise<hal::InputEvent::LeftDown>(10.0f, 20.0f);
    host.inputHandler.Raise<hal::InputEvent::LeftDown>(30.0f, 40.0f);
    MouseState& mouse = controller->GetMouseState();
    Tick();
    ASSERT_TRUE(mouse.GetPendingPress());
    EXPECT_EQ(mouse.GetPendingPress()->x, 30.0f);
    Tick();
    EXPECT_FALSE(mouse.GetPendingPress());
}

// A press the window thread records while a tick runs (here: after the interfaces took their
// sample, as the script runner ticks) is not read with that tick's press: the next tick has it.
TEST_F(ControllerTest, APressRecordedDuringATickWaitsForTheNextTick)
{
    struct PressingRunner final : RecordingPartOf<ScriptRunnerPart> {
        using RecordingPartOf::RecordingPartOf;
        // Stands in for the window thread. Recording the press from inside the script runner's
        // tick places it after InterfaceManager.Update in a fixed way, with no real thread or
        // timing involved.
        void Tick() override
        {
            if (press)
                press();
        }
        std::function<void()> press;
    };
    host.mainState = 10;
    auto runner = std::make_unique<PressingRunner>(log, "ScriptRunner", ClientPart::ScriptRunner);
    runner->press = [this] { host.inputHandler.Raise<hal::InputEvent::LeftDown>(50.0f, 60.0f); };
    // Taken before the pointer is moved into the host, so the test can still reach the runner. The
    // part is swapped after the controller was built, which works because the controller gets it
    // from the host when it ticks.
    PressingRunner& pressing = *runner;
    host.parts[ClientPart::ScriptRunner] = std::move(runner);
    MouseState& mouse = controller->GetMouseState();
    Tick();
    // Stops the runner from recording another press in the second tick, which would hide whether
    // the first was used up.
    pressing.press = nullptr;
    // The press at x 50 must have survived the tick that recorded it; a tick that dropped whatever
    // was in the ring at its end would lose it unread.
    ASSERT_TRUE(mouse.GetPendingPress());
    EXPECT_EQ(mouse.GetPendingPress()->x, 50.0f);
    Tick();
    EXPECT_FALSE(mouse.GetPendingPress());
}

// Content errors: failure count x reply code, with and without a loading screen.
TEST_F(ControllerTest, ContentConnectionErrors)
{
    struct Expect {
        bool healthy;
        std::int32_t stage;  // -1: none set
        const char* page;    // nullptr: none
        bool outOfDate;
    };
    // The order of the checks is the rule. No failure is healthy whatever the code says; codes 6
    // and 48 count from the first failure; other codes are tolerated up to three failures. So code
    // 26 is healthy after 3 failures and gives stage 4 after 4, while code 48 gives stage 4 after
    // just 1.
    auto expectFor = [](std::int32_t failures, std::int32_t code) -> Expect {
        if (failures == 0)
            return {true, 0, nullptr, false};
        if (code == 6)
            return {false, 3, "kx5connect_outofdate", true};
        if (code == 48)
            return {false, 4, "sessionexpired", false};
        if (failures <= 3)
            return {true, 0, nullptr, false};
        if (code == 26 || code == 7)
            return {false, 4, "kx5connect_full", false};
        return {false, 2, "kx5connect", false};
    };
    auto& content = Part<RecordingContentClient>(ClientPart::ContentClient);
    Part<RecordingDefinitionManager>(ClientPart::DefinitionManager).ready = false;
    for (bool screen : {true, false}) {
        for (std::int32_t failures : {0, 1, 3, 4}) {
            for (std::int32_t code : {6, 48, 26, 7, 99}) {
                SCOPED_TRACE(std::to_string(screen) + " " + std::to_string(failures) + " " + std::to_string(code));
                // Screen and script are both renewed, because the script's recorded error stages
                // would otherwise add up over the combinations.
                host.loadingScreen.reset();
                host.loadingScript = {};
                if (screen)
                    host.CreateLoadingScreen();
                content.failures = failures;
                content.replyCode = code;
                log.Clear();
                const Expect expected = expectFor(failures, code);
                EXPECT_EQ(controller->HandleKx5ConnectError(), expected.healthy);
                // With a loading screen the error is shown there, by exactly one stage per call,
                // and no page is opened. A healthy result also puts the script at kind 4.
                if (screen) {
                    EXPECT_EQ(host.loadingScript.errorStages, std::vector<std::int32_t>{expected.stage});
                    EXPECT_EQ(log.Count("host", "OpenErrorPage"), 0u);
                    if (expected.healthy) {
                        EXPECT_EQ(host.loadingScript.kind, 4);
                    }
                } else {
                    // Without a screen the error goes to the host: the out-of-date mark first,
                    // then the page. A healthy connection makes no host call at all.
                    Calls hostCalls;
                    if (expected.outOfDate)
                        hostCalls.push_back("SetOutOfDate()");
                    if (expected.page)
                        hostCalls.push_back(std::string("OpenErrorPage(") + expected.page + ")");
                    EXPECT_EQ(log.Calls("host"), hostCalls);
                }
                EXPECT_EQ(log.Count("ContentClient", "StopRetrying"), expected.outOfDate ? 1u : 0u);
            }
        }
    }

    // Launch modes 7 and 8 never open a page.
    for (std::int32_t mode : {7, 8}) {
        // The connection still counts as failed in these modes; just the page is left out, even
        // with no loading screen to show the error on.
        host.launchMode = mode;
        host.loadingScreen.reset();
        content.failures = 4;
        content.replyCode = 99;
        log.Clear();
        EXPECT_FALSE(controller->HandleKx5ConnectError());
        EXPECT_EQ(log.Count("host", "OpenErrorPage"), 0u);
    }
}

// A content client that gave up before the definitions loaded: the connection error stays on the
// loading screen for the show time on the host clock, then the start ends once, with the reason;
// without a loading screen it ends at once (after the error page).
TEST_F(ControllerTest, AContentClientThatGaveUpEndsTheStartAfterItsErrorWasShown)
{
    auto& content = Part<RecordingContentClient>(ClientPart::ContentClient);
    auto& definitions = Part<RecordingDefinitionManager>(ClientPart::DefinitionManager);
    const std::string reason = "content server 127.0.0.1:1: 4 connection attempts failed in a row";
    // Counts in the log at the moment it is called, so it gives the running total since the last
    // Clear.
    const auto ends = [this] { return log.Count("host", "EndStartWithoutContent"); };
    struct Case {
        const char* name;
        bool screen;
        bool definitionsReady;
        std::string giveUpReason;
        std::optional<std::uint64_t> endsAfterMs;  // none: never
    };
    const Case cases[] = {
        {"given up while loading", true, false, reason, ClientController::kContentErrorShowMs},
        {"given up without a loading screen", false, false, reason, 0},
        {"given up after the definitions", true, true, reason, std::nullopt},
        {"failing without giving up", true, false, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old controller is about to be destroyed, so its raw pointer leaves the list first.
        // Each case needs a new controller because the time of the first error and the fact that
        // the start has ended are remembered in it.
        host.listeners.clear();
        controller = std::make_unique<ClientController>(host);
        host.listeners.push_back(controller.get());
        host.loadingScreen.reset();
        host.loadingScript = {};
        if (c.screen)
            host.CreateLoadingScreen();
        definitions.ready = c.definitionsReady;
        content.failures = 4;
        content.replyCode = -1;
        content.giveUpReason = c.giveUpReason;
        log.Clear();
        EXPECT_FALSE(controller->HandleKx5ConnectError());
        // The first call above starts the show time. One millisecond before it is over the start
        // must go on with stage 2 still showing; the call at exactly kContentErrorShowMs ends it.
        if (c.endsAfterMs && *c.endsAfterMs > 0) {
            host.nowMs += *c.endsAfterMs - 1;
            EXPECT_FALSE(controller->HandleKx5ConnectError());
            EXPECT_EQ(ends(), 0u);
            EXPECT_EQ(host.loadingScript.errorStages.back(), 2);
            host.nowMs += 1;
            controller->HandleKx5ConnectError();
        }
        // Three more calls, a minute apart, prove two things: a start that has ended is not ended
        // again, and the cases without an end do not get one later.
        for (int i = 0; i < 3; ++i) {
            host.nowMs += 60'000;
            controller->HandleKx5ConnectError();
        }
        EXPECT_EQ(ends(), c.endsAfterMs ? 1u : 0u);
        if (c.endsAfterMs) {
            const Calls calls = log.Calls("host");
            const std::string end = "EndStartWithoutContent(" + reason + ")";
            if (c.screen) {
                EXPECT_EQ(calls, Calls{end});
            } else {  // the page first, as for any fourth failure
                ASSERT_GE(calls.size(), 2u);
                EXPECT_EQ(calls[0], "OpenErrorPage(kx5connect)");
                EXPECT_EQ(calls[1], end);
            }
        }
    }
}

// After a reset to another language a healthy connection puts the loading script at kind 5 and not
// at 4. Index 2 differs from the current index 0, so the tick that carries out the reset marks the
// language as changed.
TEST_F(ControllerTest, HealthyConnectionShowsTheLanguagePageAfterALanguageChange)
{
    host.mainState = 10;
    host.languageIndex = 0;
    controller->RequestReset(2);
    Tick();
    EXPECT_TRUE(controller->IsLanguageChanged());
    Part<RecordingDefinitionManager>(ClientPart::DefinitionManager).ready = false;
    host.loadingScript.kind = 4;
    EXPECT_TRUE(controller->HandleKx5ConnectError());
    EXPECT_EQ(host.loadingScript.kind, 5);
}

// In state 20 the request is dropped, not kept for later: the flag is cleared and nothing is
// logged. In state 10 the full reset runs, and the expected list fixes its order.
TEST_F(ControllerTest, ResetSessionOnlyActsOnTheLoginScreen)
{
    host.mainState = 20;
    controller->RequestReset(1);
    log.Clear();
    controller->ResetSession();
    EXPECT_FALSE(controller->IsResetRequested());
    EXPECT_TRUE(Events().empty());

    host.mainState = 10;
    host.bootMode = false;
    host.environmentEntryZero = true;
    host.loginBlock = {15, 11, 1};
    // A refused page ends the tick right after the attempt, so the client is still in state 0 with
    // boot mode on when the checks below read it.
    host.refetchAnswers = {false};
    controller->RequestReset(9);  // beyond the table: entry 0, the current one
    log.Clear();
    Tick();
    EXPECT_FALSE(controller->IsResetRequested());
    EXPECT_FALSE(controller->IsLanguageChanged());
    const Calls events = Events();
    const Calls expected = {"host.CreateLoadingScreen()",
                            "LoginManager.SetConfigChanged()",
                            "host.SetMainState(10 0)",
                            "ChangeRings.ClearForStateChange()",
                            "PreloadProgress.SetRequestBudget(0)",
                            "ContentClient.SetMaintenanceAllowed(0)",
                            "WorldHolder.ResetInstances()",
                            "SceneManager.ResetLoadingFocus()",
                            "PreloadProgress.Reset()",
                            "ContentClient.ResetSession()",
                            "DefinitionManager.Reset()",
                            "InterfaceManager.ResetSession()",
                            "host.EnterBootMode()",
                            "host.RefetchConfigPage()"};
    // The tick logs other calls before the reset begins, so the comparison starts at the first
    // reset call.
    const auto start = std::find(events.begin(), events.end(), expected.front());
    ASSERT_NE(start, events.end());
    // The length is limited to what was logged. If the reset stops early, the test fails with a
    // readable difference and does not read past the end of the list.
    EXPECT_EQ(Calls(start, start + std::min<std::ptrdiff_t>(events.end() - start, expected.size())), expected);
    EXPECT_TRUE(host.bootMode);
    EXPECT_EQ(host.mainState, 0);
    EXPECT_EQ(Part<RecordingContentClient>(ClientPart::ContentClient).loginBlock, host.loginBlock);
}

// The re-fetch keeps the start-up fetch's rules (the host's RefetchConfigPage); while it has no
// accepted page every tick ends after it, with the loading screen at kind 2, stage 2.
TEST_F(ControllerTest, ConfigurationRefetchHoldsTheTick)
{
    host.mainState = 10;
    host.environmentEntryZero = true;
    // One answer is used per tick. The first two leave the client refetching; the third is
    // accepted, and that same tick carries on as far as its closing stretch, seen by
    // StepStoreSignIn.
    host.refetchAnswers = {false, false, true};
    controller->RequestReset(0);
    Tick();
    EXPECT_TRUE(controller->IsRefetchingConfig());
    EXPECT_EQ(host.loadingScript.kind, 2);
    log.Clear();
    Tick();
    Calls events = Events();
    EXPECT_EQ(events.back(), "host.RefetchConfigPage()");
    EXPECT_EQ(log.Count("MiniMenu", "Open"), 0u);
    log.Clear();
    Tick();
    EXPECT_FALSE(controller->IsRefetchingConfig());
    EXPECT_EQ(log.Count("host", "RefetchConfigPage"), 1u);
    EXPECT_GT(log.Count("LoginManager", "StepStoreSignIn"), 0u);
}

TEST_F(ControllerTest, RichPresenceByState)
{
    PreferencesScope prefs;
    host.preferences = prefs.preferences.get();
    host.storePlatformEnabled = true;
    host.worldNumber = 42;
    prefs.preferences->richPresence.Set(1);
    struct Case {
        std::int32_t state;
        Calls expected;
    };
    // World number 42 appears just in state 30. States 10 and 35 clear the presence and then set
    // an empty id, shown as "-", and state 25 leaves it untouched.
    const Case cases[] = {
        {10, {"ClearRichPresence()", "SetRichPresence(id=-)"}},
        {20, {"SetRichPresence(steam_display=#StatusWithoutID)", "SetRichPresence(gamestatus=Lobby)"}},
        {23, {"SetRichPresence(steam_display=#StatusWithoutID)", "SetRichPresence(gamestatus=Lobby)"}},
        {30,
         {"SetRichPresence(steam_display=#StatusWithID)", "SetRichPresence(gamestatus=World)",
          "SetRichPresence(id=42)"}},
        {25, {}},
        {35, {"ClearRichPresence()", "SetRichPresence(id=-)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        log.Clear();
        controller->UpdateRichPresence(c.state);
        EXPECT_EQ(log.Calls("host"), c.expected);
    }
    prefs.preferences->richPresence.Set(0);
    log.Clear();
    controller->UpdateRichPresence(30);
    EXPECT_TRUE(log.Calls("host").empty());
    // Switched on again before the platform is switched off, so each of the two conditions is
    // shown to stop the update by itself.
    prefs.preferences->richPresence.Set(1);
    host.storePlatformEnabled = false;
    controller->UpdateRichPresence(30);
    EXPECT_TRUE(log.Calls("host").empty());
}

TEST_F(ControllerTest, PingReportBytes)
{
    auto& connection = Part<RecordingServerConnection>(ClientPart::ServerConnection);
    struct Case {
        float fps;
        std::int32_t ping;
        const char* expected;
    };
    // The second byte is 128 minus the frame rate: 60 gives 68, hex 44. A rate of 300 is limited
    // to 255, which gives -127, hex 81. The last two bytes are the ping, low byte first with 128
    // added: 45 gives AD 00, and 300, hex 012C, gives AC 01. The first byte is 80 in all three.
    const Case cases[] = {{60, 45, "80 44 AD 00"}, {300, 300, "80 81 AC 01"}, {0, 0, "80 80 80 00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        connection.sent.clear();
        host.fps = c.fps;
        host.pingsDone = true;
        // Moves the clock far enough for a new round. The fourth call below comes at the same time
        // as the first, so it finds no new round due and sends nothing.
        host.nowMs += 20'000;
        // A ping of -1 stands for a round trip not yet known, which keeps the report pending.
        connection.ping = -1;
        log.Clear();
        controller->SendPingReport();  // a new round
        EXPECT_EQ(log.Calls("host"), (Calls{"ResetPings()"}));
        EXPECT_TRUE(controller->IsPingPending());
        controller->SendPingReport();  // unknown round-trip time: still pending
        EXPECT_TRUE(controller->IsPingPending());
        EXPECT_TRUE(connection.sent.empty());
        connection.ping = c.ping;
        controller->SendPingReport();
        EXPECT_FALSE(controller->IsPingPending());
        const auto bodies = connection.Bodies(ConnectionKind::Game, 60);
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(Hex(bodies[0]), c.expected);
        controller->SendPingReport();  // nothing until the next round
        EXPECT_EQ(connection.Bodies(ConnectionKind::Game, 60).size(), 1u);
    }
}

// The output is resumed on the change from unfocused to focused. Five ticks contain two such
// changes; the second focused tick in a row adds nothing.
TEST_F(ControllerTest, FocusRegainResumesTheAudio)
{
    host.mainState = 10;
    host.windowFocused = false;
    Tick();
    host.windowFocused = true;
    Tick();
    Tick();
    host.windowFocused = false;
    Tick();
    host.windowFocused = true;
    Tick();
    EXPECT_EQ(log.Count("AudioManager", "ResumeOutput"), 2u);
}

TEST_F(ControllerTest, ControllerOpensItsCategoriesAndLeavesTheTouchObservers)
{
    EXPECT_NE(controller->GetDirectLoginSettings(), nullptr);
    EXPECT_EQ(host.settings.categories.count("1//directlogin"), 1u);
    // The stored client variables' category is their layer's: the controller does not open it too.
    EXPECT_EQ(host.settings.categories.count("1//vt-varc"), 0u);
    // The list is cleared before the controller goes, as it holds a raw pointer to it.
    host.listeners.clear();
    controller.reset();
    // A touch after the controller is gone reaches no observer of it.
    host.inputHandler.TouchDown(1, 5.0f, 5.0f);
    host.inputHandler.TouchUp(1, 5.0f, 5.0f);
    SUCCEED();
}

}  // namespace
}  // namespace kor::shelltest
