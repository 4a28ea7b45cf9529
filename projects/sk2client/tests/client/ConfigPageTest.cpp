/*
 * Checks the client's configuration page: building its address from a launch URL, fetching it, and
 * turning its lines into launch arguments. Each test queues scripted answers on the fake engine,
 * calls the client, then reads back the recorded page URLs, the loading-screen statuses and the
 * arguments. Time comes from the fixture's clock, so retry waits are stepped by hand. An answer
 * has to be queued before the fetch that is to receive it, and the queued answers are used in
 * order.
 */
#include "sk2client/tests/client/ClientStartSupport.h"

#include "core/testing/CapturedLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::clienttest {
namespace {

using Answer = testing::FakeEngineServices::PageAnswer;

// Gives the text of a page that passes when version is 945; the tests change the version or the
// HTTP status to get a refusal or a failure. The extra text goes straight after the last line
// break, so it must bring its own, as in "server_branch=beta\n".
std::string Page(std::int32_t version, const std::string& extra = {})
{
    // The double backslash puts a backslash and an n into the page, not a line break, so the msg
    // value stays on one line. That value also holds a second equals sign.
    return "# test page\nserver_version=" + std::to_string(version) + "\nmsg=hello=Hi\\nthere\n" +
           "param=27=1\nparam=35=127.0.0.1\nparam=45=43594\nparam=29=pagetoken\nparam=25=1\nparam=5=0\n" +
           "param=6=0\nparam=7=10\n" + extra;
}

LaunchSettings UrlSettings(const std::string& url) { return Settings({url}); }

TEST(ConfigPageTest, LaunchUrlToPageUrl)
{
    struct Case {
        const char* launch;
        const char* page;
    };
    // The scheme picks https for sk-launchs and http for sk-launch or no scheme at all. The last
    // row already has a query, so binaryType is joined with an ampersand instead of a second
    // question mark.
    const Case cases[] = {
        {"sk-launchs://h.example/k=5/l=0/jav_config.ws", "https://h.example/k=5/l=0/jav_config.ws?binaryType=2"},
        {"sk-launch://h.example/k=5/l=0/jav_config.ws", "http://h.example/k=5/l=0/jav_config.ws?binaryType=2"},
        {"world1.h.example/jav_config.ws", "http://world1.h.example/jav_config.ws?binaryType=2"},
        {"https://h.example/jav_config.ws?a=1", "https://h.example/jav_config.ws?a=1&binaryType=2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Client::LaunchUrlToPageUrl(c.launch), c.page) << c.launch;
}

TEST(ConfigPageTest, PageHostsAreAllowListed)
{
    struct Case {
        const char* launch;
        const char* url;  // nullptr: refused
    };
    const Case cases[] = {
        {"sk-launchs://launch.example.net/k=5/l=0/jav_config.ws",
         "https://launch.example.net/k=5/l=0/jav_config.ws?binaryType=2"},
        // Plain http leaves this machine only as https.
        {"sk-launch://www.example.net/k=5/jav_config.ws", "https://www.example.net/k=5/jav_config.ws?binaryType=2"},
        {"sk-launch://127.0.0.1:8080/k=5/l=0/jav_config.ws", "http://127.0.0.1:8080/k=5/l=0/jav_config.ws?binaryType=2"},
        {"https://evil.example/jav_config.ws", nullptr},
        {"https://example.net.evil.example/jav_config.ws", nullptr},
        {"sk-launchs://launch.example.net@evil.example/jav_config.ws", nullptr},
        {"worldx/jav_config.ws", nullptr},
    };
    for (const Case& c : cases) {
        ClientFixture f;
        std::optional<std::string> url = f.client->BuildConfigPageUrl(UrlSettings(c.launch));
        // value_or turns an unexpected refusal into a readable mismatch instead of an exception.
        if (c.url)
            EXPECT_EQ(url.value_or("refused"), c.url) << c.launch;
        else
            EXPECT_FALSE(url) << c.launch;
    }
    // The default address: https to the service, http only to a loopback service.
    ClientFixture f;
    EXPECT_EQ(f.client->BuildConfigPageUrl(Settings({})).value_or(""),
              "https://launch.example.net/l=0/jav_config.ws?binaryType=2");
    f.client->SetConfigHost("127.0.0.1:9000");
    EXPECT_EQ(f.client->BuildConfigPageUrl(Settings({})).value_or(""),
              "http://127.0.0.1:9000/l=0/jav_config.ws?binaryType=2");
    // The accepted host follows the configured one: once that is a loopback address,
    // launch.example.net, accepted above, gives no address.
    EXPECT_FALSE(f.client->BuildConfigPageUrl(UrlSettings("https://launch.example.net/jav_config.ws")));
}

TEST(ConfigPageTest, AcceptedPageSetsTheArgumentsBeforeTheQueryPairs)
{
    ClientFixture f;
    f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 200, Page(945, "server_branch=beta\n")});
    // The query may add parameters, but never the host, ports or token; the page's own value wins.
    const LaunchSettings settings =
        UrlSettings("sk-launchs://launch.example.net/k=5/l=0/jav_config.ws?35=evil.example&29=stolen&7=99&11=4");
    ASSERT_TRUE(f.client->FetchConfigPage(settings));
    const LaunchArguments& arguments = f.client->GetLaunchArguments();
    EXPECT_EQ(arguments.GetText(35), "127.0.0.1");
    EXPECT_EQ(arguments.GetText(29), "pagetoken");
    // The page says 7=10 and the query 7=99, so 10 stays. Parameter 11 is missing from the page,
    // so the query's 4 is taken.
    EXPECT_EQ(arguments.GetNumber(7), 10);
    EXPECT_EQ(arguments.GetNumber(11), 4);
    EXPECT_TRUE(arguments.IsValid());
    EXPECT_EQ(f.client->GetServerBranch(), "beta");
    EXPECT_EQ(f.client->GetStream(), "Live");
    // The request still carries the whole query, including the pairs that lose to the page
    // afterwards.
    EXPECT_EQ(f.fakes.engine.pageUrls,
              (std::vector<std::string>{
                  "https://launch.example.net/k=5/l=0/jav_config.ws?35=evil.example&29=stolen&7=99&11=4&binaryType=2"}));
    EXPECT_EQ(f.fakes.log.Calls("engine").back(), "ReleasePageRequest()");
}

TEST(ConfigPageTest, VersionCheckAndRetries)
{
    {
        ClientFixture f;
        f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 200, Page(945)});
        EXPECT_TRUE(f.client->FetchConfigPage(UrlSettings("sk-launchs://launch.example.net/jav_config.ws")));
    }
    {
        // A page for a newer client: status 3 and never asked for again.
        ClientFixture f;
        f.client->Init(Settings(LauncherWords()));  // for the loading screen
        f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 200, Page(946)});
        const LaunchSettings url = UrlSettings("sk-launchs://launch.example.net/jav_config.ws");
        EXPECT_FALSE(f.client->FetchConfigPage(url));
        EXPECT_TRUE(f.client->IsPageRefused());
        EXPECT_EQ(f.fakes.loadingScreen.script.configStatuses, (std::vector<std::int32_t>{3}));
        // Five seconds is well past the retry wait tested in the next block, so the missing second
        // request comes from the refusal and not from the wait.
        f.clock.Advance(5000 * apptest::kMs);
        EXPECT_FALSE(f.client->FetchConfigPage(url));
        EXPECT_EQ(f.fakes.engine.pageUrls.size(), 1u);
    }
    {
        // A failure: status 2, released; no new request within 1,000 ms, one after.
        ClientFixture f;
        f.client->Init(Settings(LauncherWords()));
        f.fakes.engine.pageAnswers.push_back({PageRequest::kFailed, 0, ""});
        f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 404, "not here"});
        f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 200, Page(945)});
        const LaunchSettings url = UrlSettings("sk-launchs://launch.example.net/jav_config.ws");
        EXPECT_FALSE(f.client->FetchConfigPage(url));
        EXPECT_EQ(f.fakes.loadingScreen.script.configStatuses, (std::vector<std::int32_t>{2}));
        // At exactly 1,000 ms the client still waits; the single millisecond added below lets the
        // request out. The wait starts again after the 404, hence the 1,001 ms later on.
        f.clock.Advance(1000 * apptest::kMs);
        EXPECT_FALSE(f.client->FetchConfigPage(url));
        EXPECT_EQ(f.fakes.engine.pageUrls.size(), 1u);
        f.clock.Advance(1 * apptest::kMs);
        EXPECT_FALSE(f.client->FetchConfigPage(url));  // HTTP 404 counts as a failure
        EXPECT_EQ(f.fakes.engine.pageUrls.size(), 2u);
        f.clock.Advance(1001 * apptest::kMs);
        EXPECT_TRUE(f.client->FetchConfigPage(url));
        EXPECT_EQ(f.fakes.engine.pageUrls.size(), 3u);
        // One status 2 for each of the two failures. The call made during the wait and the
        // successful one add nothing.
        EXPECT_EQ(f.fakes.loadingScreen.script.configStatuses, (std::vector<std::int32_t>{2, 2}));
    }
    {
        // Parsed launcher arguments never fetch the page.
        ClientFixture f;
        EXPECT_TRUE(f.client->FetchConfigPage(Settings(LauncherWords())));
        EXPECT_TRUE(f.fakes.engine.pageUrls.empty());
    }
}

TEST(ConfigPageTest, LanguageSetting)
{
    struct Case {
        const char* stored;
        std::int32_t id;
    };
    // Only 3 is kept. 4294967295 does not fit a signed 32-bit number and would wrap to -1, so it
    // must fall back to 0 like 7, -1 and a missing entry.
    for (const Case& c : {Case{nullptr, 0}, Case{"3", 3}, Case{"7", 0}, Case{"4294967295", 0}, Case{"-1", 0}}) {
        ClientFixture f;
        if (c.stored)
            f.fakes.content.settings.categories["1//Config"]["Language"] = c.stored;
        EXPECT_EQ(f.client->GetConfigSettings().identifier, c.id) << (c.stored ? c.stored : "missing");
        EXPECT_EQ(f.client->BuildConfigPageUrl(Settings({})).value_or(""),
                  "https://launch.example.net/l=" + std::to_string(c.id) + "/jav_config.ws?binaryType=2");
    }
}

TEST(ConfigPageTest, InitWithALaunchUrlWaitsBoundedForThePage)
{
    {
        ClientFixture f;
        Answer answer{PageRequest::kDone, 200, Page(945)};
        // The answer is not ready at first, so Init has to keep polling before it can go on.
        answer.pollsUntilDone = 3;
        f.fakes.engine.pageAnswers.push_back(answer);
        ASSERT_TRUE(f.client->Init(UrlSettings("sk-launchs://launch.example.net/k=5/l=0/jav_config.ws")));
        EXPECT_TRUE(f.client->IsConfigFetched());
        EXPECT_EQ(f.fakes.login.endpoints.at(0).host, "127.0.0.1");
        EXPECT_EQ(f.fakes.log.Count("engine", "OpenUrl"), 0u);
        EXPECT_NE(f.client->GetLoadingScreen(), nullptr);
    }
    {
        // Refused: Init ends at once.
        ClientFixture f;
        f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 200, Page(946)});
        const std::uint64_t start = f.clock.now;
        EXPECT_FALSE(f.client->Init(UrlSettings("sk-launchs://launch.example.net/jav_config.ws")));
        EXPECT_LT(f.clock.now - start, 100 * apptest::kMs);
        EXPECT_EQ(f.Render().GetCounts().contextsCreated, 0u);
    }
    {
        // Never answered: Init gives up after the time limit, having asked about once a second.
        ClientFixture f;
        const std::uint64_t start = f.clock.now;
        EXPECT_FALSE(f.client->Init(UrlSettings("sk-launchs://launch.example.net/jav_config.ws")));
        EXPECT_GE(f.clock.now - start, Client::kConfigWaitMs * apptest::kMs);
        // The extra 100 ms leaves room for the last polling step to overshoot the limit.
        EXPECT_LT(f.clock.now - start, (Client::kConfigWaitMs + 100) * apptest::kMs);
        EXPECT_EQ(f.fakes.engine.pageUrls.size(), 1u);
    }
}

using core::testing::CapturedLog;

TEST(ConfigPageTest, LoggedAddressesLeaveOutTheQueryAndNoTokenIsLogged)
{
    ClientFixture f;
    f.client->Init(Settings(LauncherWords()));
    f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 404, "not here"});
    f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 200, Page(945)});
    const LaunchSettings url = UrlSettings("sk-launchs://launch.example.net/jav_config.ws?29=stolen&35=evil.example");
    // Capturing starts after Init, so only lines logged by the two fetches are examined.
    CapturedLog& log = CapturedLog::Start();
    EXPECT_FALSE(f.client->FetchConfigPage(url));
    f.clock.Advance(1001 * apptest::kMs);
    EXPECT_TRUE(f.client->FetchConfigPage(url));
    const std::vector<std::string> lines = log.Take();
    bool failureNamed = false;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        failureNamed |= line.find("configuration page from https://launch.example.net/jav_config.ws failed") !=
                        std::string::npos;
        // The bare question mark catches a query of any content; pagetoken comes from the accepted
        // page, the other words from the request address.
        for (const char* secret : {"?", "stolen", "evil.example", "pagetoken", "binaryType"})
            EXPECT_EQ(line.find(secret), std::string::npos) << secret;
    }
    // Without this an empty log would pass the loop above.
    EXPECT_TRUE(failureNamed);
}

}  // namespace
}  // namespace kor::clienttest
