// Logins that take their one-time token from the web sign-on or the browser sign-in, against the
// test world's login server on loopback; the web services answer through a recording transport.
#include "LoginRunFixture.h"

#include "core/http/HttpRequest.h"
#include "core/testing/CapturedLog.h"
#include "sk2client/web/LauncherTokens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace kor::logintest {
namespace {

using core::testing::Mentions;

// Ticks until the web sign-on has a call waiting for an answer.
bool AwaitCall(LoginRun& run, std::size_t count)
{
    // The count is the total of calls since the run began, not of new ones, so successive waits in
    // a test ask for 1, 2, 3.
    return run.TickUntil([&] { return run.webTransport.calls.size() >= count; }, 50);
}

// The held access token is first checked, then traded for a one-time token, which the login server
// accepts a single time. The second half logs in again with the same one-time token to see the
// refusal.
TEST(WebLoginRunTest, AHeldTokenBecomesTheOneTimeTokenTheLoginServerTakesOnce)
{
    auto& log = core::testing::CapturedLog::Start();
    LoginRun run;
    run.web.SetTokens("acc-held", "ref-held");
    // The login server must know the token beforehand, as the recording transport merely repeats
    // what the test answers.
    run.world.GetLoginServer().IssueOneTimeToken("otl-one");
    run.login->SwitchWorld("", true);
    ASSERT_TRUE(AwaitCall(run, 1));
    EXPECT_EQ(run.webTransport.Last().spec.url, "https://signon.test/wardgate/oauth/check_token");
    // An expiry an hour ahead lets the chain go straight on to the play token, without a refresh
    // in between.
    run.webTransport.Answer(200, "{\"exp\":" + std::to_string(run.unixNow + 3600) + "}", "application/json");
    ASSERT_TRUE(AwaitCall(run, 2));
    EXPECT_EQ(run.webTransport.Last().spec.headers[0].second, "Bearer acc-held");
    run.webTransport.Answer(200, "otl-one", "text/plain");
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    EXPECT_EQ(run.login->GetLobbyResult(), 2);
    // State 290 is where the login waits for its web token. The steps after it run once the token
    // has arrived.
    EXPECT_EQ(run.login->DescribeTrace(), "10 > 13 > 290 > 14 > 15 > 30 > 80 > 90 > 96 > 140 > 150");
    // The lobby hides the window menu; the title screen brings it back.
    EXPECT_EQ(run.menuHidden, std::vector<bool>{true});
    auto logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].oneTimeToken, "otl-one");
    EXPECT_TRUE(logins[0].tokenAccepted);
    EXPECT_EQ(logins[0].error, "");
    const auto lines = log.Take();
    for (const char* secret : {"acc-held", "ref-held", "otl-one"})
        EXPECT_FALSE(Mentions(lines, secret)) << secret;

    // The same token a second time is refused.
    run.login->ReturnToLobbyOrTitle(false);
    EXPECT_EQ(run.menuHidden, (std::vector<bool>{true, false}));
    run.login->SwitchWorld("", true);
    // The expiry is known by now, so no second check is made: call 3 is already the request for
    // the play token.
    ASSERT_TRUE(AwaitCall(run, 3));
    run.webTransport.Answer(200, "otl-one", "text/plain");
    ASSERT_TRUE(run.LoginEnded());
    EXPECT_EQ(run.login->GetLobbyResult(), 3);
    logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_FALSE(logins[1].tokenAccepted);
}

TEST(WebLoginRunTest, OverHttpTheWebServicesTokenReachesTheLoginServerAndTheLobby)
{
    // Declared before the runs, so it is destroyed after them and the HTTP library outlasts their
    // transports.
    net::HttpLibraryScope http;
    auto& log = core::testing::CapturedLog::Start();
    LoginRun run(3, LoginRun::TestKey(), true);
    testworld::WebPeer& peer = run.world.GetWebPeer();
    const testworld::WebPeer::Tokens tokens = peer.MintTokens();
    run.web.SetTokens(tokens.access, tokens.refresh);
    run.unixNow = static_cast<std::int64_t>(std::time(nullptr));  // the peer's expiry is real time
    run.login->SwitchWorld("", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    const auto requests = peer.GetRequests();
    // Two requests are the whole chain for a token that is not about to expire: the check, then
    // the play token.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/sso/wardgate/oauth/check_token");
    EXPECT_EQ(requests[0].body, "&token=" + tokens.access);
    EXPECT_EQ(requests[0].authorization, auth::BasicAuthorization(auth::kClientId, auth::kClientSecret));
    const auto& names = requests[0].headerNames;
    // This gives a header's position among the names the peer received, so the comparisons below
    // test the order in which they were sent.
    const auto at = [&names](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(at("authorization"), at("content-type"));
    EXPECT_LT(at("content-type"), at("accept"));
    EXPECT_EQ(requests[1].path, "/sso/ledger/v1/games/" + std::string(auth::kGameId) + "/play");
    EXPECT_EQ(requests[1].authorization, "Bearer " + tokens.access);
    const auto logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].tokenAccepted);
    // The peer makes up this token itself, so the test can know its prefix but not its value.
    EXPECT_TRUE(logins[0].oneTimeToken.starts_with("otl-"));
    const std::string oneTimeToken = logins[0].oneTimeToken;

    // The launcher's session road, then a browser sign-in whose provider page the test visits.
    LoginRun session(3, LoginRun::TestKey(), true);
    const testworld::WebPeer::Session launcher = session.world.GetWebPeer().MintSession();
    session.web.SetSessionAndCharacter(launcher.sessionId, launcher.characterId);
    session.login->SwitchWorld("", true);
    ASSERT_TRUE(session.TickUntil([&] { return session.main == 20; }));
    // With a session and a character, the token request comes first, with no check before it.
    EXPECT_EQ(session.world.GetWebPeer().GetRequests().at(0).path, "/session/game-session/v1/tokens");

    LoginRun browser(3, LoginRun::TestKey(), true);
    browser.login->LoginToWorld(4, "", true);
    ASSERT_TRUE(browser.TickUntil([&] { return !browser.opened.empty(); }));
    // The test stands in for the user here by fetching the page that the login asked to open. The
    // call is held until the login is through, so its answer can be read afterwards.
    const std::unique_ptr<auth::WebCall> visit = browser.httpTransport->Start({browser.opened[0], {}, false, {}, true, 0, {}});
    ASSERT_TRUE(browser.TickUntil([&] {
        // Moving the run's clock by 500 a tick lets the poll interval pass without really waiting
        // for it.
        browser.nowMs += 500;
        return browser.main == 20;
    }));
    ASSERT_TRUE(visit->IsFinished());
    EXPECT_EQ(visit->GetAnswer().status, 200);
    EXPECT_TRUE(browser.world.GetLoginServer().GetLogins().at(0).tokenAccepted);
    const auto lines = log.Take();
    for (const std::string& secret : {tokens.access, tokens.refresh, oneTimeToken, launcher.sessionId})
        EXPECT_FALSE(Mentions(lines, secret));
    EXPECT_TRUE(Mentions(lines, "pts/v1/poll/"));
    EXPECT_FALSE(Mentions(lines, "pts/v1/poll/pc-"));  // the polling code fetches a token: never logged
}

// A session with its character counts as a web token, so forgetting the credentials has to clear
// the pair as well, or HasWebToken would stay true.
TEST(WebLoginRunTest, AForgottenLoginKeepsNoLauncherSession)
{
    LoginRun run(3, LoginRun::TestKey(), true);
    run.web.SetSessionAndCharacter("session-1", "character-1");
    ASSERT_TRUE(run.login->HasWebToken());
    run.login->ForgetCredentials();
    EXPECT_FALSE(run.web.HasSessionAndCharacter());
    EXPECT_FALSE(run.login->HasWebToken());
}

TEST(WebLoginRunTest, TheWaitingLoginEndsWithTheWebResultAndKeepsTokensUnlessRefused)
{
    struct Case {
        std::int32_t status;
        bool timedOut;
        std::int32_t result;
        bool tokensKept;
    };
    // The status answers the play token request, after a good check. A time-out, 502 or 500 ends
    // the login but keeps the tokens for another try. A 401 gives 1401 and drops them.
    const Case cases[] = {{0, true, game::kLoginTimedOut, true},
                          {401, false, 1401, false},
                          {502, false, 1403, true},
                          {500, false, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        LoginRun run;
        run.web.SetTokens("acc", "ref");
        run.login->SwitchWorld("", true);
        ASSERT_TRUE(AwaitCall(run, 1));
        run.webTransport.Answer(200, "{\"exp\":" + std::to_string(run.unixNow + 3600) + "}", "application/json");
        ASSERT_TRUE(AwaitCall(run, 2));
        run.webTransport.Answer(c.status, "", "", c.timedOut);
        ASSERT_TRUE(run.LoginEnded());
        EXPECT_EQ(run.login->GetLobbyResult(), c.result);
        EXPECT_EQ(run.web.HasToken(), c.tokensKept);
        // The login has taken the web result by now, so a later login cannot read this one's
        // outcome.
        EXPECT_EQ(run.web.GetResultCode(), auth::kWebNothing);
        // A refusal revokes what was held; the login server never heard of the login.
        EXPECT_EQ(run.webTransport.Last().spec.url.ends_with("oauth/revoke"), !c.tokensKept);
        EXPECT_TRUE(run.world.GetLoginServer().GetLogins().empty());
    }
}

TEST(WebLoginRunTest, WithoutATokenATokenLoginEndsWith1401OnTheTitleScreen)
{
    LoginRun run;
    // Starting from 20 makes the return to the title screen visible: the failed login has to set
    // it to 10.
    run.main = 20;
    run.login->SwitchWorld("", true);
    ASSERT_TRUE(run.LoginEnded());
    EXPECT_EQ(run.login->GetLobbyResult(), 1401);
    EXPECT_EQ(run.main, 10);
    EXPECT_TRUE(run.webTransport.calls.empty());
}

TEST(WebLoginRunTest, ABrowserSignInOpensTheProviderPageAndLogsInWithItsToken)
{
    LoginRun run;
    run.world.GetLoginServer().IssueOneTimeToken("otl-browser");
    run.login->LoginToWorld(8, "", true);
    // LoginToWorld sends the first request itself, before any tick. Its 8 picks the provider,
    // which shows as the apple path in the page address.
    ASSERT_EQ(run.webTransport.calls.size(), 1u);
    EXPECT_EQ(run.webTransport.Last().spec.url, "https://signon.test/pts/v1/initiate/");
    run.webTransport.Answer(200, R"({"loginCode":"lc","pollingCode":"pc"})", "application/json");
    ASSERT_TRUE(AwaitCall(run, 2));
    EXPECT_EQ(run.opened, (std::vector<std::string>{"https://signon.test/apple/v1/social/login/en?loginCode=lc"}));
    // A 202 means that the user has not finished yet. The next poll goes out at once, but its
    // answer is held back until the interval is over.
    run.webTransport.Answer(202);
    ASSERT_TRUE(AwaitCall(run, 3));
    run.webTransport.Answer(200, R"({"otlToken":"otl-browser"})", "application/json");
    // The clock stands still over these ticks, so the token that has already arrived must not be
    // used.
    for (int i = 0; i < 5; ++i)
        run.Tick();
    EXPECT_EQ(run.login->GetState(), 290);  // the answer waits for the poll interval
    run.nowMs += auth::DeviceLogin::kPollIntervalMs;
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    const auto logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].oneTimeToken, "otl-browser");
    EXPECT_TRUE(logins[0].tokenAccepted);
}

TEST(WebLoginRunTest, AStoreAuthCodeIsTheOneTimeTokenOfTheNextLogin)
{
    LoginRun run;
    // The store sign-in does not start while the platform is inactive.
    run.storePlatform.Init();
    run.world.GetLoginServer().IssueOneTimeToken("auth-code-1");
    run.store->Start(0);
    ASSERT_TRUE(AwaitCall(run, 1));
    run.webTransport.Answer(200, R"({"authCode":"auth-code-1"})", "application/json");
    ASSERT_TRUE(run.TickUntil([&] { return run.store->GetState() == auth::StoreSignIn::kAuthCode; }, 10));
    run.login->LoginToLobby("", "", "", true);  // no credentials: the login does not start
    // The auth code has to survive this attempt, since the next login still uses it.
    EXPECT_EQ(run.login->GetState(), 0);
    run.login->SwitchWorld("", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    // The login took the code, which puts the store sign-in back to idle, so the code cannot serve
    // twice.
    EXPECT_EQ(run.store->GetState(), auth::StoreSignIn::kIdle);
    const auto logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].oneTimeToken, "auth-code-1");
    EXPECT_TRUE(logins[0].tokenAccepted);
}

TEST(WebLoginRunTest, LauncherTokensAreTakenOnlyOutsideTheSpecialModes)
{
    struct Case {
        bool store;
        std::int32_t mode;
        std::int32_t answer;
    };
    // The store flag, mode 7 and mode 8 each refuse with an answer of their own, 1, 2 and 3. Mode
    // 4 without the store accepts with 0.
    for (const Case& c : {Case{true, 4, 1}, Case{false, 7, 2}, Case{false, 8, 3}, Case{false, 4, 0}}) {
        SCOPED_TRACE(c.mode);
        LoginRun run;
        run.loginStore.SetString("dn-", "Remembered");
        auth::LauncherTokens tokens;
        // A name that is set but empty differs from one that is absent: it counts as a name and
        // overwrites "Remembered".
        tokens.displayName = "";
        tokens.access = "launcher-access";
        EXPECT_EQ(run.login->ReadLauncherTokens(tokens, c.store, c.mode), c.answer);
        // The caller's copy is wiped whatever the answer, so refused tokens do not linger either.
        EXPECT_TRUE(tokens.access.empty());
        EXPECT_EQ(run.web.HasToken(), c.answer == 0);
        EXPECT_EQ(run.login->IsDesktopSignOn(), c.answer == 0);
        // An empty display name replaces the remembered one.
        EXPECT_EQ(run.loginStore.m_values["dn-"], c.answer == 0 ? "" : "Remembered");
        if (c.answer == 0) {
            auth::LauncherTokens again;
            again.sessionId = "later-session";
            again.characterId = "c";
            // Once launcher tokens have been taken, a second set is turned away with 5 and its
            // session is not stored.
            EXPECT_EQ(run.login->ReadLauncherTokens(again, false, 4), 5);
            EXPECT_FALSE(run.web.HasSessionAndCharacter());
        }
    }
}

}  // namespace
}  // namespace kor::logintest
