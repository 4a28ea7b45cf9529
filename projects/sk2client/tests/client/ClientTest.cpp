/*
 * Takes a Client through construction, Init, incoming messages and Shutdown, with recording fakes
 * for its services and, where needed, a FakeLauncher behind a pipe, a fake window system or a
 * loopback HTTP server. Tests with a launcher keep one order: take a fresh pipe id, prepare any
 * hello reply, start the launcher, wait for its pipes, and only then call Init with that id. What
 * the client did is read back from the fakes' log, the launcher's frames and the server's
 * requests. The fakes are declared before the client because it uses them until it is destroyed.
 */
#include "content/testing/TempCacheRoots.h"
#include "core/crash/CrashSink.h"
#include "core/http/HttpRequest.h"
#include "core/testing/WaitFor.h"
#include "hal/system/SystemInfo.h"
#include "hal/testing/FakeWindowSystem.h"
#include "hal/window/WindowPlacement.h"
#include "sk2client/app/MainWindow.h"
#include "sk2client/client/Client.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/FakeLauncher.h"
#include "sk2client/tests/launcher/LauncherTestSupport.h"
#include "sk2client/tests/services/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace kor::game {
// MakeShared needs a complete type, so World gets a body here. The rebuild test cares only about
// the handles to it, not about its contents.
class World {
public:
    int id = 0;
};
}  // namespace kor::game

namespace kor {
namespace {

using testing::FakeClientServices;
using testing::FakeLauncher;

// Builds launch words that Init accepts. The pipe id is written in upper-case hex, so 255 becomes
// FF; an id of 0 leaves out the launcher pair altogether.
LaunchSettings LauncherSettings(std::uint64_t pipeId, std::vector<std::string> extra = {})
{
    char id[32];
    std::snprintf(id, sizeof id, "%" PRIX64, pipeId);
    std::vector<std::string> words = {"/bin/client", "27", "1",   "35", "world.example.net", "45", "43594",
                                      "29",          "tok", "5", "0"};
    if (pipeId) {
        words.push_back("launcher");
        words.push_back(id);
    }
    words.insert(words.end(), extra.begin(), extra.end());
    LaunchSettings settings;
    settings.arguments = ArgList(words);
    return settings;
}

TEST(ClientTest, BuiltAndDestroyedWithoutInitTouchesNoNetworkOrWindow)
{
    FakeClientServices fakes;
    {
        Client client(fakes.Services());
        EXPECT_EQ(core::GetCrashSink(), &client);
        EXPECT_EQ(client.GetMainWindow(), nullptr);
        EXPECT_TRUE(client.IsBootMode());
        EXPECT_EQ(client.GetLaunchMode(), 4);
        // Construction alone records these four calls. Running the three factories by hand adds
        // one call each, which makes the 7 below.
        EXPECT_EQ(fakes.log.Calls(), (std::vector<std::string>{
                                         "AddWorkerFactory(Kx5WorkerThread)",
                                         "AddWorkerFactory(MixerWorker)",
                                         "AddWorkerFactory(VorbisWorker)",
                                         "EnsureDefaultThreadPool(TPSingleton)",
                                     }));
        // Each factory asks its own subsystem.
        fakes.engine.factories["Kx5WorkerThread"]();
        fakes.engine.factories["MixerWorker"]();
        fakes.engine.factories["VorbisWorker"]();
        EXPECT_EQ(fakes.log.Calls().size(), 7u);
    }
    // The inner scope has destroyed the client by now, so a null sink shows that the destructor
    // takes back what the constructor set. A sink left in place would point at a dead client.
    EXPECT_EQ(core::GetCrashSink(), nullptr);
    EXPECT_EQ(fakes.log.Count("engine", "OpenUrl"), 0u);
}

TEST(ClientTest, StartWithoutLauncherArgumentsOpensTheLaunchAddressAndEnds)
{
    FakeClientServices fakes;
    Client client(fakes.Services());
    LaunchSettings settings;
    settings.arguments = ArgList({"/bin/client"});
    // False tells the caller not to run the client; the exit code of 0 still marks this as a
    // normal end.
    EXPECT_FALSE(client.Init(settings));
    EXPECT_EQ(client.GetExitCode(), 0);
    EXPECT_EQ(fakes.log.Calls("engine").back(), std::string("OpenUrl(") + Client::kLaunchUrl + ")");
    EXPECT_EQ(client.GetMainWindow(), nullptr);
}

TEST(ClientTest, LaunchUrlTest)
{
    struct Case {
        std::vector<std::string> words;
        bool url;
    };
    // An address counts only as the sole word after the program path: the first two cases differ
    // by "more" alone. A bare host without a scheme passes, ftp does not.
    const Case cases[] = {
        {{"c", "sk-launch://host/k=5/jav_config.ws"}, true},
        {{"c", "sk-launch://host/k=5/jav_config.ws", "more"}, false},
        {{"c", "https://host:443/l=0/jav_config.ws?binaryType=2"}, true},
        {{"c", "worldhost/jav_config.ws"}, true},
        {{"c", "ftp://host/jav_config.ws"}, false},
    };
    for (const Case& c : cases) {
        LaunchSettings settings;
        settings.arguments = ArgList(c.words);
        EXPECT_EQ(Client::IsLaunchUrl(settings), c.url) << c.words[1];
    }
}

TEST(ClientTest, LauncherHelloSetsTheWindowAndAnOldLauncherEndsStartUpAtOnce)
{
    testing::TempCacheRoots roots;
    {
        FakeClientServices fakes;
        const std::uint64_t id = testing::NextPipeId();
        FakeLauncher launcher(id);
        FakeLauncher::HelloFields hello;
        hello.settingsFlags = 3;
        hello.title = "Skarnveil Test";
        // The size slots have different uses: slot 4 becomes the window's width, while slot 0
        // comes back unchanged as the first reserved value.
        hello.sizes[0] = 9;
        hello.sizes[4] = 1024;
        hello.sizes[5] = 768;
        hello.preferencesStart = 1;
        launcher.SetHelloReply(2, FakeLauncher::BuildHelloBody(hello));
        launcher.Start();
        ASSERT_TRUE(testing::WaitForLauncherPipes(id));
        Client client(fakes.Services());
        ASSERT_TRUE(client.Init(LauncherSettings(id)));
        EXPECT_EQ(client.GetWindowSettings().title, "Skarnveil Test");
        EXPECT_TRUE(client.GetWindowSettings().restorePlacement);
        EXPECT_EQ(client.GetWindowSettings().width, 1024);
        EXPECT_EQ(client.GetReservedWindowValues()[0], 9);
        EXPECT_TRUE(client.GetPreferencesStart());
        ASSERT_NE(client.GetPipe(), nullptr);
        const std::optional<FakeLauncher::Frame> progress = launcher.WaitFor(13);
        ASSERT_TRUE(progress);
        // As a 32-bit float 3.0 is 0x40400000, sent high byte first.
        EXPECT_EQ(progress->body, (std::vector<std::uint8_t>{0x40, 0x40, 0, 0}));  // 3.0
        client.Shutdown();
    }
    {
        FakeClientServices fakes;
        const std::uint64_t id = testing::NextPipeId();
        FakeLauncher launcher(id);
        FakeLauncher::HelloFields hello;
        hello.launcherVersion = 3;
        launcher.SetHelloReply(1, FakeLauncher::BuildHelloBody(hello));
        launcher.Start();
        ASSERT_TRUE(testing::WaitForLauncherPipes(id));
        Client client(fakes.Services());
        // The limit of 10 seconds tells a prompt refusal of the old launcher from a long wait.
        // Afterwards the client holds no pipe and counts start-up as cancelled.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.Init(LauncherSettings(id)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(client.GetPipe(), nullptr);
        EXPECT_TRUE(client.IsStartupCancelled());
        client.Shutdown();
    }
}

TEST(ClientTest, TheLaunchersBringForwardShowsOnlyWhenAskedAndAlwaysRaisesAndFocuses)
{
    testing::TempCacheRoots roots;
    hal::FakeWindowSystem windows;
    FakeClientServices fakes;
    const std::uint64_t id = testing::NextPipeId();
    FakeLauncher launcher(id);
    FakeLauncher::HelloFields hello;
    hello.settingsFlags = 5;  // title and placement: the window is made hidden
    hello.title = "Skarnveil";
    hal::WindowPlacement placement;
    placement.normal = {100, 60, 900, 660};
    const ByteBuffer record = hal::WritePlacement(placement);
    hello.placement.assign(record.Data(), record.Data() + record.Size());
    launcher.SetHelloReply(1, FakeLauncher::BuildHelloBody(hello));
    launcher.Start();
    ASSERT_TRUE(testing::WaitForLauncherPipes(id));
    AppServices app;
    // The main window is built on top of the fake window system, so the test sees the low-level
    // calls the window makes.
    app.windowFactory = MakeMainWindowFactory(windows.Factory());
    Client client(fakes.Services(), std::move(app));
    ASSERT_TRUE(client.Init(LauncherSettings(id)));
    ASSERT_NE(client.GetMainWindow(), nullptr);
    EXPECT_FALSE(windows.GetState().visible);

    // Sends message 31 and runs the main thread's tasks until the window system has been asked for
    // the focus; the calls on the window that it led to (without the window's own size reads).
    auto bringForward = [&](std::uint8_t value) {
        // Calls before this mark belong to start-up or to an earlier message. The list only grows,
        // so the mark stays a valid offset into each later copy.
        const std::size_t before = windows.GetState().calls.size();
        EXPECT_TRUE(launcher.SendMessage(31, 1, {value}));
        std::vector<std::string> calls;
        // The message's work waits as a main thread task, so the loop has to run the tasks itself.
        // Focus ends each expected sequence; once it shows up, the list is complete.
        EXPECT_TRUE(core::testing::WaitFor([&] {
            client.RunMainThreadTasks();
            calls = windows.GetState().calls;
            return std::find(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(), "Focus") != calls.end();
        }));
        std::vector<std::string> made;
        for (std::size_t i = before; i < calls.size(); ++i) {
            if (calls[i] != "GetFrameRect")
                made.push_back(calls[i]);
        }
        return made;
    };
    // 0: only to the front; the hidden window stays hidden, and so gets no focus.
    EXPECT_EQ(bringForward(0), (std::vector<std::string>{"Raise", "Focus"}));
    EXPECT_FALSE(windows.GetState().visible);
    // 1: shown where the launcher had it, then raised and focused.
    EXPECT_EQ(bringForward(1), (std::vector<std::string>{"SetFrameRect", "Show 1", "Raise", "Focus"}));
    EXPECT_EQ(windows.GetState().frame, (hal::WindowRect{100, 60, 900, 660}));
    // The window learns of its focus some time after the call, so the answer is polled.
    EXPECT_TRUE(core::testing::WaitFor([&] { return client.GetMainWindow()->HasInputFocus(); }));
    // Once shown, the placement is not applied again.
    EXPECT_EQ(bringForward(1), (std::vector<std::string>{"Show 5", "Raise", "Focus"}));
    // The tasks run on the test's thread, yet each window call must be made on the thread named
    // Window.
    for (const std::string& thread : windows.GetState().callThreads)
        EXPECT_EQ(thread, "Window");
    client.Shutdown();
}

TEST(ClientTest, StopIsDeferredWhileTheCacheMovesAndCancelsStartUpBeforeRunning)
{
    FakeClientServices fakes;
    Client client(fakes.Services());
    // While the folder moves, a stop is only noted. Once the move is over, a stop on a client that
    // has never run cancels start-up; after SetRunning(true) the same call just ends the run.
    fakes.content.movingCacheFolder = true;
    client.SetRunning(false);
    EXPECT_TRUE(client.IsStopPending());
    EXPECT_FALSE(client.IsStartupCancelled());
    fakes.content.movingCacheFolder = false;
    client.SetRunning(false);
    EXPECT_TRUE(client.IsStartupCancelled());
    client.SetRunning(true);
    client.SetRunning(false);
    EXPECT_FALSE(client.IsRunning());
}

TEST(ClientTest, CrashAndErrorReportsReachTheServerAndTheLauncher)
{
    // Declared first and so destroyed last: the server and the client live inside the HTTP
    // library's scope.
    net::HttpLibraryScope http;
    testing::LoopbackHttpServer server([](const testing::HttpTestRequest&) { return 200; });
    ASSERT_TRUE(server.IsRunning());
    FakeClientServices fakes;
    fakes.login.reportBase = server.GetBaseUrl();
    const std::uint64_t id = testing::NextPipeId();
    FakeLauncher launcher(id);
    launcher.Start();
    ASSERT_TRUE(testing::WaitForLauncherPipes(id));
    Client client(fakes.Services());
    ASSERT_TRUE(client.Init(LauncherSettings(id)));

    core::CallStackBlock stack;
    stack.frameCount = 2;
    stack.addresses[0] = 0x1000;
    stack.addresses[1] = 0x2000;
    core::CrashReport report(stack, "Main: access violation");
    client.Report(report);
    const std::optional<FakeLauncher::Frame> crash = launcher.WaitFor(24);
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->body, (std::vector<std::uint8_t>{1}));
    // Read without a wait: once the launcher's frame is in, the post to the server must already be
    // complete.
    ASSERT_EQ(server.GetRequests().size(), 1u);
    EXPECT_EQ(server.GetRequests()[0].method, "POST");
    // Searching with rfind from position 0 tests for a prefix. The token is the word after 29 in
    // the launch arguments.
    EXPECT_EQ(server.GetRequests()[0].target.rfind("/qlxclienterror.ws?clientToken=tok&", 0), 0u);

    // Flags 7 suppress a second report of the same text and stack; the launcher still hears it.
    client.Report(report);
    ASSERT_TRUE(launcher.WaitFor(24));
    EXPECT_EQ(server.GetRequests().size(), 1u);

    // A different text makes this a new report, so it is posted as the second request. The body of
    // 0 tells an error from a crash, which sends 1.
    client.ReportError(std::runtime_error("script failed"));
    const std::optional<FakeLauncher::Frame> error = launcher.WaitFor(24);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->body, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(server.GetRequests().size(), 2u);
    client.Shutdown();
}

TEST(ClientTest, GraphicsRebuildReleasesSpotAnimationsAndWorldHandles)
{
    FakeClientServices fakes;
    using Entity = testing::FakeEntityServices::Entity;
    auto spot = [](std::uintptr_t n) { return testing::FakeEntityServices::SpotAnim(n); };
    auto world = MakeShared<game::World>();
    Entity player;
    // The null entry between 1 and 2 has to be passed over without a release call. All the world
    // handles here share one world, which the test's own pointer keeps alive.
    player.first = {{0, spot(1)}, {0, nullptr}, {0, spot(2)}};
    player.second = {{0, spot(3), 0, 0}};
    player.world = world;
    Entity other;
    other.first = {{0, spot(4)}};
    other.world = world;
    fakes.entities.activePlayers = {7, 3, 5};  // slot 5 holds no entity
    // The fakes hold copies, so the results must be read from fakes.entities; the local entities
    // keep their pointers and handles.
    fakes.entities.players[7] = player;
    fakes.entities.players[3] = other;
    Entity npc;
    npc.first = {{0, spot(5)}};
    npc.second = {{0, spot(99), 0, 0}};  // NPCs have one list: never walked
    npc.world = world;
    Entity unreached;
    unreached.first = {{0, spot(6)}};
    fakes.entities.npcIndices = {11, 12, 13};  // 12 is empty: the walk stops there
    fakes.entities.npcs[11] = npc;
    fakes.entities.npcs[13] = unreached;

    Client client(fakes.Services());
    fakes.log.Clear();
    client.ReleaseEntityAttachments();
    // Players go in the order of activePlayers, 7 before 3, with the first list before the second,
    // and NPCs follow. 99 and 6 must not appear.
    EXPECT_EQ(fakes.log.Calls("entities"), (std::vector<std::string>{
                                                 "ReleaseSpotAnim(1)", "ReleaseSpotAnim(2)", "ReleaseSpotAnim(3)",
                                                 "ReleaseSpotAnim(4)", "ReleaseSpotAnim(5)",
                                             }));
    const Entity& released = fakes.entities.players[7];
    EXPECT_EQ(released.first.size(), 3u);  // entries stay
    EXPECT_EQ(released.first[0].spotAnim, nullptr);
    EXPECT_EQ(released.second[0].spotAnim, nullptr);
    EXPECT_FALSE(released.world);
    EXPECT_FALSE(fakes.entities.npcs[11].world);
    EXPECT_NE(fakes.entities.npcs[11].second[0].spotAnim, nullptr);
    EXPECT_NE(fakes.entities.npcs[13].first[0].spotAnim, nullptr);
}

TEST(ClientTest, LocalPlayerName)
{
    FakeClientServices fakes;
    Client client(fakes.Services());
    EXPECT_EQ(client.GetLocalPlayerName(), "");
    // With an empty name in the record, index 4 leads to the entity's name; a name in the record
    // wins over it.
    fakes.login.localPlayer = LocalPlayerRecord{"", 4};
    fakes.entities.players[4].view.name = "Entity Name";
    EXPECT_EQ(client.GetLocalPlayerName(), "Entity Name");
    fakes.login.localPlayer = LocalPlayerRecord{"Override", 4};
    EXPECT_EQ(client.GetLocalPlayerName(), "Override");
}

}  // namespace
}  // namespace kor
