/*
 * Takes a client built on fakes through Init, boot loading, the game's start and Shutdown, and
 * checks what each stage creates, logs and stores. Many tests call Init, then SetRunning(true),
 * then tick until the game has started; others call StartGame directly and cancel it from the
 * loading screen's progress callback. The fakes are scripted before the step that reads them, and
 * their shared log is cleared just before the stretch a test measures. Where a launcher takes
 * part, it runs inside the test and is joined to the client by a pipe id.
 */
#include "content/cache/SqlKeyValueStore.h"
#include "content/kx5/LoadResult.h"
#include "content/testing/TempCacheRoots.h"
#include "debugui/DebugNameTable.h"
#include "graphics/shaders/ShaderManager.h"
#include "sk2client/login/LobbySession.h"
#include "sk2client/client/ClientShellHost.h"
#include "sk2client/testing/FakeLauncher.h"
#include "sk2client/tests/client/ClientStartSupport.h"
#include "sk2client/tests/launcher/LauncherTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kor::clienttest {
namespace {

// The 43 subsystems in creation order, and which of them are listeners.
const std::vector<std::string> kSubsystems = {
    "InputReporter",      "Controller",         "FrameView",         "MiniMapMarks",        "SceneManager",
    "WorldSpaceHud",      "ScriptCache",        "WorldMapHolder",    "AutoConfig",          "MiniMenu",
    "ScriptRunner",       "InterfaceManager",   "ServerConnection",  "ChatHistory",         "WorldSwitchStatus",
    "AccountPageRequests", "LoginManager",      "PendingUpdateQueue", "SocialLists",        "PlayerRelationLists",
    "PlayerGroupState",   "PendingLocationChanges", "DefinitionQueryList", "PlayerStats",   "SharedObjectCaches",
    "ChangeRings",        "StatusReporter",     "PlayerSlots",       "Projectiles",         "SpotAnims",
    "MarkedEntities",     "NpcMap",             "FixedHolderA",      "FadingObjects",       "FixedHolderB",
    "ItemIconCache",      "AchievementCache",   "ProcessList",       "TimedWorldTexts",     "DbCaches",
    "ChatCodec",          "CameraPaths",        "TextList",
};
// Lists the exceptions, so a subsystem added above is expected to listen until it is named here.
// With 8 of the 43 taken out, 35 remain, and the endpoint set and the console bring the expected
// notifications to 37. A name must be spelled as in kSubsystems, or the filter keeps it.
const std::vector<std::string> kNotListeners = {"WorldSpaceHud", "PlayerGroupState", "SharedObjectCaches",
                                                "ProcessList",   "DbCaches",         "ChatCodec",
                                                "CameraPaths",   "TextList"};

TEST(ClientBootTest, BootStatesFollowThePageAndDownloadsAreAccepted)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    f.fakes.loadingScreen.script.pageStates = {1, 2};
    const LaunchSettings& settings = f.client->GetLaunchSettings();
    EXPECT_EQ(f.client->StepBootLoading(settings), 1);
    EXPECT_EQ(f.fakes.loadingScreen.script.kind, 1);
    // The page reports what it was shown for: it stays.
    f.fakes.log.Clear();
    // Set afresh so that the page answers 1 to the next step and 2 to the one after it, whatever
    // the first step took from the list.
    f.fakes.loadingScreen.script.pageStates = {1, 2};
    EXPECT_EQ(f.client->StepBootLoading(settings), 1);
    EXPECT_EQ(f.fakes.log.Count("loadingScreen", "DropPage"), 0u);
    // State 2: the launcher arguments stand for the page; the minimum display time comes along.
    EXPECT_EQ(f.client->StepBootLoading(settings), 4);
    EXPECT_TRUE(f.client->IsConfigFetched());
    EXPECT_EQ(f.fakes.content.settings.categories["1/skarnveil/init"]["acceptedDownloads"], "1");
    EXPECT_EQ(f.fakes.loadingScreen.script.kind, 4);
    EXPECT_TRUE(f.fakes.engine.pageUrls.empty());
    // Counts the two steps since the log was cleared: accepting the downloads is written once, not
    // once per step.
    EXPECT_EQ(f.fakes.log.Count("settings", "SetInt"), 1u);
    // Once 4, the next tick starts the game.
    f.clock.Advance(20 * apptest::kMs);
    f.client->Tick(true);
    EXPECT_TRUE(f.client->IsGameStarted());
}

TEST(ClientBootTest, PageFetchedDuringBootWhenTheArgumentsAreNotLauncherArguments)
{
    ClientFixture f;
    // The answer must be queued before the client ticks, since the boot fetches the page then. Its
    // param 57 is 2500 and the loading screen below gets 2.5 seconds, so the page gives the time
    // in milliseconds.
    f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 200,
                                          "server_version=945\nparam=27=1\nparam=35=127.0.0.1\nparam=45=1\n"
                                          "param=25=1\nparam=5=0\nparam=6=0\nparam=57=2500\n"});
    ASSERT_TRUE(f.client->Init(Settings({"sk-launchs://launch.example.net/jav_config.ws"})));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    EXPECT_EQ(f.fakes.loadingScreen.script.minimumDisplaySeconds, 2.5f);
    // One request serves the whole boot, however many ticks it took.
    EXPECT_EQ(f.fakes.engine.pageUrls.size(), 1u);
}

TEST(ClientBootTest, WithoutALoadingScreenTheFirstTickStartsTheGame)
{
    ClientFixture f(true);
    const std::uint64_t id = testing::NextPipeId();
    // The id ties the two ends together: the launcher is made with it and the client gets it
    // through its settings. The pipes are awaited before Init so that the client does not come up
    // ahead of them.
    testing::FakeLauncher launcher(id);
    launcher.Start();
    ASSERT_TRUE(testing::WaitForLauncherPipes(id));
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords(), id)));
    f.client->SetRunning(true);
    f.fakes.log.Clear();
    // There is no page to wait for, so the very first step already gives 4, the state from which
    // the next tick starts the game. The accepted downloads are not written on this path either,
    // unlike the one write with a page.
    EXPECT_EQ(f.client->StepBootLoading(f.client->GetLaunchSettings()), 4);
    f.client->Tick(true);
    EXPECT_TRUE(f.client->IsGameStarted());
    EXPECT_EQ(f.fakes.log.Count("settings", "SetInt"), 0u);

    // The launcher hears the progress values in order, each once.
    std::vector<float> progress;
    const std::vector<float> expected = {3, 6, 7, 10, 11, 12, 15, 16, 17, 18, 21, 24, 25};
    // Reads as many frames as there are expected values. A value sent twice would push a later one
    // out, so the comparison after the loop fails on repeats as well as on a wrong order. A frame
    // that does not come ends the test instead of keeping the loop going.
    while (progress.size() < expected.size()) {
        std::optional<testing::FakeLauncher::Frame> frame = launcher.WaitFor(13);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->body.size(), 4u);
        // The body is the bit pattern of a float, highest byte first: 64, 64, 0, 0 make
        // 0x40400000, which is 3, the first value expected. Bytes are widened to unsigned before
        // the shift, because a byte of 128 or more moved up by 24 does not fit an int. The memcpy
        // then carries the bits over unchanged, where a cast would convert the number.
        const std::uint32_t bits = std::uint32_t{frame->body[0]} << 24 | std::uint32_t{frame->body[1]} << 16 |
                                   std::uint32_t{frame->body[2]} << 8 | frame->body[3];
        float value = 0;
        std::memcpy(&value, &bits, 4);
        progress.push_back(value);
    }
    EXPECT_EQ(progress, expected);
    // Locals are destroyed in reverse order, so the launcher would go before the fixture. Shutting
    // down here ends the client while the launcher still exists.
    f.client->Shutdown();
}

// The lobby's menu switch reaches the launcher as messages 4 (menu gone) and 5 (menu back).
TEST(ClientBootTest, TheFullscreenMenuSwitchTellsTheLauncher)
{
    ClientFixture f(true);
    const std::uint64_t id = testing::NextPipeId();
    testing::FakeLauncher launcher(id);
    launcher.Start();
    ASSERT_TRUE(testing::WaitForLauncherPipes(id));
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords(), id)));
    ClientShellHost& host = f.client->GetShellHost();
    // Both switches are made before the first wait, so the two messages have to arrive as separate
    // frames and neither may replace the other.
    host.SetFullscreenMenu(true);
    host.SetFullscreenMenu(false);
    const std::optional<testing::FakeLauncher::Frame> removed = launcher.WaitFor(4);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->version, 1);
    EXPECT_TRUE(removed->body.empty());
    EXPECT_TRUE(launcher.WaitFor(5));
    f.client->Shutdown();
}

TEST(ClientBootTest, GameStartOrderAndListeners)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    EXPECT_EQ(f.Render().GetSwapInterval(), 1);

    const std::vector<std::string> created = f.Created();
    const std::vector<std::string> expectedStart = {
        "EndpointSet", "AssetWorkerPool", "ProductRecord", "ArchiveDescriptors", "ContentClient", "PreloadProgress",
        "DefinitionManager", "DefinitionSupport", "StartupRecord", "TextureArchiveSource", "RendererArchiveSet",
        "Renderer", "ShaderStore", "TextSystem", "FontLibrary", "WorldHolder", "DefinitionOwnerList", "RecordList",
        "Preferences"};
    // The expected order has three stretches: the 19 parts above, the 43 subsystems and six
    // closing parts, 68 in all. Whole lists are compared, so a part that is missing, made twice or
    // out of place fails. A change to this order also touches the names in the CancelAtProgress
    // cases.
    std::vector<std::string> expected = expectedStart;
    expected.insert(expected.end(), kSubsystems.begin(), kSubsystems.end());
    for (const char* last : {"AudioManager", "CutscenePlayer", "DebugUI", "DebugOverlay", "Console", "NameFormatHolder"})
        expected.push_back(last);
    EXPECT_EQ(created, expected);
    // The debug views' name store comes with the console; no developer tool gave it names.
    ASSERT_NE(f.client->GetDebugNames(), nullptr);
    // Starts as a non-null text, so the null found afterwards shows that a failed lookup resets
    // its output instead of leaving it alone.
    const char* name = "unset";
    EXPECT_TRUE(f.client->GetDebugNames()->GetName(15, 0, name).IsFailed());
    EXPECT_EQ(name, nullptr);

    // Listeners: the endpoint set first, the console last; notified last-registered first.
    f.fakes.log.Clear();
    f.client->SetMainState(10);
    f.client->SetMainState(10);  // unchanged: nobody hears it
    std::vector<std::string> heard;
    // The arguments read as listener, old state, new state: "Console 0 10" splits at its first
    // space into "Console" and " 0 10". Had the second SetMainState been passed on, it would
    // appear as " 10 10" and fail here. The split relies on names without spaces.
    for (const testing::ServiceEventLog::Event& event : f.fakes.log.Events()) {
        ASSERT_EQ(event.operation, "OnMainStateChange");
        EXPECT_EQ(event.arguments.substr(event.arguments.find(' ')), " 0 10");
        heard.push_back(event.arguments.substr(0, event.arguments.find(' ')));
    }
    // Built in the order of registration and then reversed, because the last one registered hears
    // first: "Console" leads the result and "EndpointSet" closes it.
    std::vector<std::string> listeners = {"EndpointSet"};
    for (const std::string& name : kSubsystems) {
        if (std::find(kNotListeners.begin(), kNotListeners.end(), name) == kNotListeners.end())
            listeners.push_back(name);
    }
    listeners.push_back("Console");
    std::reverse(listeners.begin(), listeners.end());
    EXPECT_EQ(heard, listeners);
    EXPECT_EQ(f.client->GetMainState(), 10);

    // What the content client and the definitions were made with.
    ASSERT_TRUE(f.fakes.content.contentClientSetup);
    const ContentClientSetup& setup = *f.fakes.content.contentClientSetup;
    EXPECT_EQ(setup.build, 945);
    EXPECT_EQ(setup.name, "Skarnveil");
    EXPECT_EQ(setup.primaryAddress, "content.example.net:43595");
    EXPECT_EQ(setup.secondaryAddress, "content.example.net:43596");
    EXPECT_EQ(setup.httpUrl, "http://content.example.net:12002");
    // The sizes are asserted, not just expected, because the loops index up to them. Among the
    // flags only number 64 is 0.
    ASSERT_EQ(f.fakes.definitions.archiveFlags.size(), 67u);
    for (std::size_t i = 0; i < 67; ++i)
        EXPECT_EQ(f.fakes.definitions.archiveFlags[i], i == 64 ? 0 : 1) << i;
    // The nested choice gives policy 1 at 34, policy 3 at 83 and policy 2 to the other 84 entries.
    ASSERT_EQ(f.fakes.definitions.cachingPolicies.size(), 86u);
    for (std::size_t i = 0; i < 86; ++i)
        EXPECT_EQ(f.fakes.definitions.cachingPolicies[i], i == 34 ? 1 : i == 83 ? 3 : 2) << i;
}

TEST(ClientBootTest, ContentLoginBlock)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords(""))));
    std::vector<std::uint8_t> block = f.client->BuildContentLoginBlock();
    // The second byte counts what follows it: 4 + 4 + 1 + 1 = 10 here. The build comes highest
    // byte first, 3 * 256 + 177 = 945. The launcher's text is empty, so just its closing zero
    // stands before the language byte.
    EXPECT_EQ(block, (std::vector<std::uint8_t>{15, 10, 0, 0, 3, 177, 0, 0, 0, 1, 0, 0}));

    ClientFixture g;
    std::vector<std::string> words = LauncherWords("abc");
    words.back() = "3";  // language 3
    ASSERT_TRUE(g.client->Init(Settings(words)));
    block = g.client->BuildContentLoginBlock();
    // Three characters raise the count from 10 to 13. The text keeps its closing zero, and the
    // language follows as the last byte.
    EXPECT_EQ(block, (std::vector<std::uint8_t>{15, 13, 0, 0, 3, 177, 0, 0, 0, 1, 'a', 'b', 'c', 0, 3}));
}

TEST(ClientBootTest, CrtRandomMatchesTheRunTimeSequence)
{
    CrtRandom random;
    random.Seed(1);
    // The Windows C run-time's rand gives these values after srand(1). Its first step is 1 *
    // 214013 + 2531011 = 2745024, and 2745024 >> 16 is 41. Each call moves the state on, so the
    // three checks depend on their order.
    EXPECT_EQ(random.Next(), 41);
    EXPECT_EQ(random.Next(), 18467);
    EXPECT_EQ(random.Next(), 6334);
}

// A stop asked for at one progress value: StartGame ends at its next check and nothing further is
// made.
class CancelAtProgress : public ::testing::TestWithParam<std::pair<float, const char*>> {};

TEST_P(CancelAtProgress, StartGameEndsAndMakesNothingMore)
{
    const auto [progress, lastCreated] = GetParam();
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    Client* client = f.client.get();
    bool stopped = false;
    // The copy named value is needed because a structured binding cannot be captured by a lambda
    // before C++20. Comparing floats with == works since the progress values are small whole
    // numbers, which a float holds exactly.
    f.fakes.loadingScreen.script.onProgress = [client, &stopped, value = progress](float reported) {
        if (reported == value && !stopped) {
            stopped = true;
            client->SetRunning(false);  // before the client has run: cancels start-up
        }
    };
    // Called directly, with no SetRunning(true) before it: the cancellation in the callback relies
    // on the client not having run yet.
    EXPECT_FALSE(f.client->StartGame());
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(f.client->IsGameStarted());
    EXPECT_EQ(f.Created().back(), lastCreated) << progress;
}

// Each pair names the last part made before the start notices the stop, in the order
// GameStartOrderAndListeners checks. A stop at 12 leaves StartupRecord last, so
// TextureArchiveSource is not made. 24 and 25 share a name because nothing is created between
// them.
INSTANTIATE_TEST_SUITE_P(Checkpoints, CancelAtProgress,
                         ::testing::Values(std::make_pair(7.0f, "AssetWorkerPool"),
                                           std::make_pair(11.0f, "PreloadProgress"),
                                           std::make_pair(12.0f, "StartupRecord"),
                                           std::make_pair(15.0f, "ShaderStore"),
                                           // 16 has no check of its own: the world's step ends at 17.
                                           std::make_pair(16.0f, "RecordList"),
                                           std::make_pair(17.0f, "RecordList"),
                                           std::make_pair(18.0f, "Preferences"),
                                           std::make_pair(21.0f, "DebugOverlay"),
                                           std::make_pair(24.0f, "NameFormatHolder"),
                                           std::make_pair(25.0f, "NameFormatHolder")));

// Starts the game with a stop asked for at 25 % of its progress, so that StartGame makes the
// start's parts and returns instead of running the game.
void StartToTheLastCheck(ClientFixture& f)
{
    // Needs a client that has been through Init but has not run yet, or SetRunning(false) would
    // not cancel the start. The callback stays installed after the return and holds a bare
    // pointer, so the fixture's client must outlive any further progress report.
    Client* client = f.client.get();
    f.fakes.loadingScreen.script.onProgress = [client](float reported) {
        if (reported == 25.0f)
            client->SetRunning(false);
    };
    EXPECT_FALSE(f.client->StartGame());
}

// The game's start takes the uid from the "player" group as it loads: a stored one as it is, a
// fresh store gets the unassigned uid written.
TEST(ClientBootTest, TheStartTakesTheUidFromThePlayerGroup)
{
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        ClientFixture f;
        ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
        const std::string key = kor::testing::FakeSettingsStore::KeyOf({0, "player", "skarnveil"});
        game::PlayerUid assigned{};
        // Marks the first and the last of the 24 bytes, so a uid cut short or read back in reverse
        // would differ. The rest stay zero.
        assigned[0] = 0x12;
        assigned[23] = 0xAB;
        if (stored)
            f.fakes.content.settings.categories[key]["uid"] = game::FormatUid(assigned);
        StartToTheLastCheck(f);
        EXPECT_EQ(f.client->GetPlayerUid(), stored ? assigned : game::UnassignedUid());
        // A stored uid must still be there unchanged after the start. In the fresh store the
        // unassigned uid appears as 48 digits, two for each byte, all of them F.
        EXPECT_EQ(f.fakes.content.settings.categories[key]["uid"], stored ? game::FormatUid(assigned) : std::string(48, 'F'));
    }
}

// The game's start keeps the display name of the "login" group, under its environment's key.
TEST(ClientBootTest, TheStartOpensTheStoredDisplayName)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    EXPECT_EQ(f.client->GetStoredDisplayName(), nullptr);
    StartToTheLastCheck(f);
    game::StoredDisplayName* name = f.client->GetStoredDisplayName();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetKey(), f.client->GetLaunchArguments().GetEnvironmentIndex() == 0 ? "dn" : "dn-");
    const std::string key = kor::testing::FakeSettingsStore::KeyOf({1, "login", "skarnveil"});
    // Written after the start has opened the name, so Get has to look into the store and cannot
    // answer from a copy taken at the start.
    f.fakes.content.settings.categories[key][name->GetKey()] = "Stored";
    EXPECT_EQ(name->Get(), "Stored");
}

// The game's start makes the lobby session, a main-state listener: 23 starts it, 10 ends it.
TEST(ClientBootTest, TheStartMakesTheLobbySessionThatFollowsTheMainState)
{
    ClientFixture f;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    EXPECT_EQ(f.client->GetLobbySession(), nullptr);
    // The cancelled start leaves its parts in place, which lets the test fetch the session and
    // drive it through main states by hand.
    StartToTheLastCheck(f);
    game::LobbySession* session = f.client->GetLobbySession();
    ASSERT_NE(session, nullptr);
    f.client->SetMainState(23);
    EXPECT_EQ(session->GetState(), game::LobbySession::kStateConnect);
    EXPECT_EQ(session->GetSessionResult(), game::LobbySession::kResultPending);
    f.client->SetMainState(10);
    EXPECT_EQ(session->GetState(), game::LobbySession::kStateIdle);
}

TEST(ClientBootTest, RendererFailureShutsItDownAndStopsTheClient)
{
    ClientFixture f;
    f.fakes.sceneRender.targetsResult = false;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    // Set to true first, so that IsRunning() being false below is the client's own doing after the
    // renderer failed.
    f.client->SetRunning(true);
    EXPECT_FALSE(f.TickUntilStarted());
    EXPECT_FALSE(f.client->IsRunning());
    const std::vector<std::string> calls = f.fakes.log.Calls("renderer");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "InitPasses()"), calls.end());
    EXPECT_EQ(calls.back(), "ShutdownRenderer()");
    // The renderer's failure ends the start where a stop at 15 would: TextSystem, the next part in
    // the creation order, is not made.
    EXPECT_EQ(f.Created().back(), "ShaderStore");
}

// The program manager keeps its preload list in the store the graphics start opens, hears of
// option changes, and writes its list while that store is still there.
TEST(ClientBootTest, TheProgramManagerGetsItsStoreAndOptionChangesAndShutsDownBeforeTheStoreGoes)
{
    ClientFixture f;
    kor::testing::TempCacheRoots roots;
    graphics::ShaderManager programs;
    // The fake keeps a pointer to this local manager, and it must be in place before the start
    // that hands the manager its store.
    f.fakes.effects.programs = &programs;
    f.fakes.content.shaderStore = SqlKeyValueStore::Open(graphics::ShaderManager::kStoreName, StoreScope::Cache,
                                                         "client", StoreLayout::Blob);
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    EXPECT_EQ(programs.GetStore(), f.fakes.content.shaderStore);
    EXPECT_EQ(f.fakes.engine.preferencePrograms, &f.fakes.effects);

    f.fakes.log.Clear();
    f.client->Shutdown();
    const std::vector<testing::ServiceEventLog::Event> events = f.fakes.log.Events();
    const auto shutdown = std::find(events.begin(), events.end(),
                                    testing::ServiceEventLog::Event{"effects", "ShutdownPrograms", ""});
    const auto storeGone = std::find(events.begin(), events.end(),
                                     testing::ServiceEventLog::Event{"content", "Release", "ShaderStore"});
    // Asserted separately because the order check cannot notice a missing release: find would
    // return end(), and every found event lies before that. A missing ShutdownPrograms needs no
    // such check, since end() is not less than storeGone.
    ASSERT_NE(storeGone, events.end());
    EXPECT_LT(shutdown, storeGone);
    EXPECT_EQ(f.fakes.log.Count("effects", "ShutdownPrograms"), 1u);
    // Takes the store away from the manager, so that it no longer refers to it when the locals are
    // destroyed.
    programs.SetStore({});
}

// Missing server ports end the start before anything is made (the game start's own check stays a
// second line).
TEST(ClientBootTest, MissingLaunchEntriesFailTheStartAtOnce)
{
    ClientFixture f;
    std::vector<std::string> words = LauncherWords();
    // A port of zero counts as not given. With both cleared, Init itself refuses, and the exit
    // code carries the reason.
    words[5] = "0";  // no server port (45)
    words[7] = "0";  // nor 46
    EXPECT_FALSE(f.client->Init(Settings(words)));
    EXPECT_EQ(f.client->GetExitCode(), static_cast<std::int32_t>(Client::StartFailure::LaunchArguments));
    EXPECT_TRUE(f.Created().empty());
    EXPECT_EQ(f.Render().GetCounts().contextsCreated, 0u);
}

}  // namespace
}  // namespace kor::clienttest
