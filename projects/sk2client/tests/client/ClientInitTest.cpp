/*
 * Runs Client::Init on recording fakes and a manual clock, then reads the fakes' logs and the
 * client's getters to see how far start-up went. The words passed through Settings decide the
 * path: launcher words lead to endpoints, asset pool and render context, while no words hand an
 * address to the system. Starts that must end early are checked by a false Init and, in several
 * tests, by a context count of 0. Fakes and stored settings have to be prepared before Init, since
 * the checks look at what it made of them.
 */
#include "sk2client/testing/FakeLauncher.h"
#include "sk2client/tests/client/ClientStartSupport.h"
#include "sk2client/tests/launcher/LauncherTestSupport.h"

#include <gtest/gtest.h>

namespace kor::clienttest {
namespace {

TEST(ClientInitTest, LauncherArgumentsWithoutAPipeShowTheLoadingScreen)
{
    ClientFixture f;
    f.fakes.engine.hardwareThreads = 4;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    ASSERT_NE(f.client->GetLoadingScreen(), nullptr);
    EXPECT_EQ(f.client->GetBootState(), 2);
    EXPECT_EQ(f.fakes.loadingScreen.script.kind, 2);
    EXPECT_EQ(f.Render().GetSwapInterval(), 0);
    EXPECT_EQ(f.fakes.log.Count("engine", "OpenUrl"), 0u);
    // Endpoint set first (a listener), then the asset pool; both before the window and context.
    const std::vector<std::string> created = f.Created();
    EXPECT_EQ(created, (std::vector<std::string>{"EndpointSet", "AssetWorkerPool"}));
    // The pool is the last content call Init makes, and its 2 workers follow from the 4 hardware
    // threads set above.
    EXPECT_EQ(f.fakes.log.Calls("content").back(), "Create(AssetWorkerPool 2)");
    EXPECT_EQ(f.Render().GetCounts().contextsCreated, 1u);
    // Progress 3 and 6 come before the loading screen exists.
    EXPECT_TRUE(f.fakes.loadingScreen.script.progressValues.empty());
}

TEST(ClientInitTest, TheFourEndpointsAndTheMainHostReduction)
{
    ClientFixture f;
    std::vector<std::string> words = LauncherWords();
    // This is position 3 in the word list, the value belonging to parameter 35, not launch
    // parameter 3.
    words[3] = "https://h.example:443/x";
    ASSERT_TRUE(f.client->Init(Settings(words)));
    EXPECT_EQ(f.client->GetLaunchArguments().GetText(35), "h.example");
    const std::vector<EndpointDescription> expected = {
        {1, 0, "h.example", 43594, 443, true},
        {2, 1, "content.example.net", 43595, 43596, true},
        {5, 2, "web1.example.net", 7001, 7002, true},
        {5, 2, "web2.example.net", 7003, 7004, true},
    };
    // The lists are compared whole, so a missing, extra or reordered endpoint fails too.
    EXPECT_EQ(f.fakes.login.endpoints, expected);

    EXPECT_EQ(Client::ReduceHost("https://h.example:443/x"), "h.example");
    // The cut comes at the slash, so the colon inside the path plays no part.
    EXPECT_EQ(Client::ReduceHost("h.example/path:9"), "h.example");
    EXPECT_EQ(Client::ReduceHost("plain"), "plain");
}

TEST(ClientInitTest, EnvironmentFourFillsEmptyHostsFromTheMainHost)
{
    ClientFixture f;
    std::vector<std::string> words = LauncherWords();
    auto set = [&words](const std::string& name, const std::string& value) {
        // Words come in name and value pairs, hence the step of 2; the bound i + 1 keeps a last
        // word without a value from being read past the end. A name that is not in the list
        // changes nothing.
        for (std::size_t i = 0; i + 1 < words.size(); i += 2)
            if (words[i] == name)
                words[i + 1] = value;
    };
    set("25", "4");
    set("3", "");
    set("49", "");
    ASSERT_TRUE(f.client->Init(Settings(words)));
    ASSERT_EQ(f.fakes.login.endpoints.size(), 4u);
    EXPECT_EQ(f.fakes.login.endpoints[1].host, "world.example.net");
    EXPECT_EQ(f.fakes.login.endpoints[2].host, "web1.example.net");  // not empty: kept
    EXPECT_EQ(f.fakes.login.endpoints[3].host, "world.example.net");
    // The boot's page step parses the arguments again; the hosts stay filled for the content client.
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    ASSERT_TRUE(f.fakes.content.contentClientSetup);
    // The address joins the filled host with 43595, the port the second endpoint also carries in
    // the test above.
    EXPECT_EQ(f.fakes.content.contentClientSetup->primaryAddress, "world.example.net:43595");
}

TEST(ClientInitTest, DeviceCapOverridesKeepTheLowSixBits)
{
    struct Case {
        const char* stored;
        std::uint8_t mask;
    };
    // The mask is the stored number's low six bits: 255 gives 63, 5 stays 5, and 64 has only bit 6
    // set, so it gives 0. A missing setting also gives 0.
    for (const Case& c : {Case{nullptr, 0}, Case{"255", 63}, Case{"5", 5}, Case{"64", 0}}) {
        ClientFixture f;
        // A null entry leaves the key out of the settings altogether instead of storing an empty
        // text.
        if (c.stored)
            f.fakes.content.settings.categories["1//Config"]["DeviceCapOverrides"] = c.stored;
        ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
        EXPECT_EQ(f.client->GetCapOverrides(), c.mask) << (c.stored ? c.stored : "missing");
        EXPECT_EQ(f.Render().GetSettings().capOverrides, c.mask);
    }
}

TEST(ClientInitTest, WithoutLauncherArgumentsTheConfiguredServiceIsOpened)
{
    ClientFixture f;
    f.client->SetConfigHost("127.0.0.1:9000");
    EXPECT_FALSE(f.client->Init(Settings({})));
    EXPECT_EQ(f.fakes.log.Calls("engine").back(), "OpenUrl(sk-launch://127.0.0.1:9000/k=5/l=$(Language:0)/jav_config.ws)");
    // Init returns false here, yet the exit code stays 0, because handing over the address is a
    // normal end and not a failure.
    EXPECT_EQ(f.client->GetExitCode(), 0);
    EXPECT_EQ(f.Render().GetCounts().contextsCreated, 0u);
}

TEST(ClientInitTest, AssetWorkerCount)
{
    // The values fit half the hardware threads, rounded down and held between 2 and 8: 5 gives 2,
    // 12 gives 6, 17 gives 8, and 64 stops at 8.
    EXPECT_EQ(Client::AssetWorkerCount(1), 2u);
    EXPECT_EQ(Client::AssetWorkerCount(5), 2u);
    EXPECT_EQ(Client::AssetWorkerCount(12), 6u);
    EXPECT_EQ(Client::AssetWorkerCount(17), 8u);
    EXPECT_EQ(Client::AssetWorkerCount(64), 8u);
}

TEST(ClientInitTest, StorePlatformIsNotPresentByDefault)
{
    ClientFixture f;
    // The program's own login services: asking for the store platform fails Init.
    ClientServices services = f.fakes.Services();
    services.login = nullptr;
    AppServices app;
    app.renderer = std::make_unique<render::NullRenderFacade>();
    // This client takes over the renderer and is declared after the fixture, so it is destroyed
    // before the fakes its services came from.
    Client client(services, std::move(app));
    std::vector<std::string> words = LauncherWords();
    words.push_back("steam");
    words.push_back("1");
    EXPECT_FALSE(client.Init(Settings(words)));
    EXPECT_EQ(client.GetMainWindow(), nullptr);
}

TEST(ClientInitTest, AStopDuringStartUpCancelsIt)
{
    ClientFixture f;
    f.fakes.content.movingCacheFolder = false;
    f.client->SetRunning(false);
    // Clearing the running flag before Init already counts as a cancel, and Init then ends with
    // exit code 0.
    EXPECT_TRUE(f.client->IsStartupCancelled());
    EXPECT_FALSE(f.client->Init(Settings(LauncherWords())));
    EXPECT_EQ(f.client->GetExitCode(), 0);
    EXPECT_EQ(f.Render().GetCounts().contextsCreated, 0u);
}

TEST(ClientInitTest, WithTheLauncherNoLoadingScreenAndNoAnswerFailsAfterTwentySeconds)
{
    {
        ClientFixture f(true);
        const std::uint64_t id = testing::NextPipeId();
        testing::FakeLauncher launcher(id);
        launcher.Start();
        // The launcher works in the background, so Init must not begin until its pipes exist.
        ASSERT_TRUE(testing::WaitForLauncherPipes(id));
        ASSERT_TRUE(f.client->Init(Settings(LauncherWords(), id)));
        EXPECT_EQ(f.client->GetLoadingScreen(), nullptr);
        EXPECT_EQ(f.fakes.log.Count("loadingScreen", "CreateOwner"), 0u);
        // Shutting down here ends the client while the launcher is still alive; at the end of the
        // block the launcher would be destroyed first.
        f.client->Shutdown();
    }
    {
        ClientFixture f;
        const std::uint64_t id = testing::NextPipeId();
        testing::FakeLauncher launcher(id);
        launcher.SetNoHelloReply();
        launcher.Start();
        ASSERT_TRUE(testing::WaitForLauncherPipes(id));
        const std::uint64_t start = f.clock.now;
        EXPECT_FALSE(f.client->Init(Settings(LauncherWords(), id)));
        // The 20 seconds pass on the manual clock, and the upper bound leaves 100 ms for the
        // wait's last step.
        EXPECT_GE(f.clock.now - start, 20'000 * apptest::kMs);
        EXPECT_LT(f.clock.now - start, 20'100 * apptest::kMs);
        EXPECT_EQ(f.client->GetPipe(), nullptr);
    }
}

}  // namespace
}  // namespace kor::clienttest
