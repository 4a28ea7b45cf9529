/*
 * These tests drive the token sources of a login by hand: the web token chain, the browser
 * sign-in, the store sign-in and the launcher's variables. Each one records its requests in a fake
 * transport, the test supplies an answer, and a call to Step makes the code read it and perhaps
 * send the next request. So the order is start, answer, step, and then a look at the newest
 * request or the result code. Results are taken once, after which the source is idle again.
 */
#include "sk2client/testing/FakeStorePlatform.h"
#include "sk2client/testing/FakeWebTransport.h"
#include "sk2client/web/DeviceLogin.h"
#include "sk2client/web/LauncherTokens.h"
#include "sk2client/web/StoreSignIn.h"
#include "sk2client/web/WebAuthState.h"

#include "core/crypto/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The web sign-on's token chain against a recording transport: the requests it builds, how it
// reads each answer, and what it keeps of the tokens. Time is handed in; nothing waits.
namespace kor::auth {
namespace {

// A fixed clock, so expiry times can be compared exactly.
constexpr std::int64_t kNow = 1'800'000'000;
// The bases end in a slash because the paths are appended to them as they stand.
const std::string kSignOn = "https://signon.test/";
const std::string kGameSession = "https://session.test/";

using Headers = std::vector<std::pair<std::string, std::string>>;

// One configured token chain with its own transport. The transport is declared first because the
// state is built on it.
struct Chain {
    FakeWebTransport transport;
    WebAuthState state{transport};

    Chain()
    {
        state.Configure({kClientId, kScope, {}, kSignOn, kGameSession, kClientSecret});
    }
    // This is the newest request, so the same call gives a different one after a step that sends
    // something.
    const WebCallSpec& Spec() { return transport.Last().spec; }
};

// Builds the expected HTTP Basic value on its own: client id, colon and secret, in standard
// Base64.
std::string Basic()
{
    std::string expected = "Basic ";
    const std::string pair = std::string(kClientId) + ":" + kClientSecret;
    util::Base64Encode(expected, {reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()},
                       util::Base64Tables::Get().standardAlphabet);
    return expected;
}

// An unset and an empty variable both give the built-in value. The variable is unset again at the
// end, because the environment is shared with the other tests of the process.
TEST(WebSignOnTest, TheClientSecretIsASettingWithTheBuiltInValueAsItsDefault)
{
    ::unsetenv(kClientSecretVariable);
    EXPECT_EQ(ClientSecretSetting(), kClientSecret);
    ::setenv(kClientSecretVariable, "", 1);
    EXPECT_EQ(ClientSecretSetting(), kClientSecret);
    ::setenv(kClientSecretVariable, "other-secret", 1);
    EXPECT_EQ(ClientSecretSetting(), "other-secret");
    ::unsetenv(kClientSecretVariable);
}

// The complete chain without a refresh. New tokens come with no expiry, so it has to be asked for
// before the access token is used.
TEST(WebSignOnTest, AnUnknownExpiryIsCheckedThenThePlayTokenIsAskedForWithTheAccessToken)
{
    Chain chain;
    chain.state.SetTokens("acc-1", "ref-1");
    chain.state.BeginChain(kNow);
    ASSERT_EQ(chain.transport.calls.size(), 1u);
    EXPECT_EQ(chain.Spec().url, kSignOn + "wardgate/oauth/check_token");
    EXPECT_TRUE(chain.Spec().isPost);
    EXPECT_EQ(chain.Spec().body, "&token=acc-1");
    EXPECT_EQ(chain.Spec().headers, (Headers{{"Authorization", Basic()},
                                             {"Content-Type", "application/x-www-form-urlencoded"},
                                             {"Accept", "application/json"}}));
    // The literal pins the finished header, which catches a mistake that the helper above and the
    // tested code might share.
    EXPECT_EQ(Basic(), "Basic Y29tX2tvcnZhbmVfYXV0aF9kZXNrdG9wX3NrOnZhcnRvbA==");
    EXPECT_EQ(chain.state.GetKind(), WebAuthState::Kind::Check);

    chain.transport.Answer(200, "{\"exp\": " + std::to_string(kNow + 3600) + "}", "application/json");
    chain.state.Step(kNow);
    EXPECT_EQ(chain.state.GetExpiry(), kNow + 3600);
    ASSERT_EQ(chain.transport.calls.size(), 2u);
    EXPECT_EQ(chain.Spec().url, kSignOn + kPlayPathSegment + "/v1/games/" + kGameId + "/play");
    EXPECT_EQ(chain.Spec().body, "");
    EXPECT_EQ(chain.Spec().headers, (Headers{{"Authorization", "Bearer acc-1"},
                                             {"Content-Type", "application/x-www-form-urlencoded"},
                                             {"Accept", "application/json"}}));
    // The check's success is no result yet; the code stays at nothing until the play token is
    // there.
    EXPECT_EQ(chain.state.GetResultCode(), kWebNothing);

    chain.transport.Answer(200, "{\"token\":\"otl-9\"}", "application/json");
    chain.state.Step(kNow);
    EXPECT_EQ(chain.state.GetResultCode(), kWebSuccess);
    EXPECT_EQ(chain.state.TakeResult(), "otl-9");
    // Taking the result resets the code, so one token cannot be handed out twice.
    EXPECT_EQ(chain.state.GetResultCode(), kWebNothing);
    EXPECT_EQ(std::string(kGameId).size(), 22u);
}

// The limit is a minute of remaining life: with 60 seconds left the token is used as it is, with
// 59 it is refreshed first.
TEST(WebSignOnTest, AnAccessTokenIsRefreshedOnlyWhenItExpiresWithinAMinute)
{
    struct Case {
        std::int64_t expiresIn;
        const char* firstUrl;
    };
    // The address of the second request shows the decision: the play token's path for 60, the
    // token path for 59 and 0.
    for (const Case& c : {Case{60, "ledger/v1/games/"}, Case{59, "wardgate/oauth/token"}, Case{0, "wardgate/oauth/token"}}) {
        SCOPED_TRACE(c.expiresIn);
        Chain chain;
        chain.state.SetTokens("acc", "ref");
        // A check sets the expiry; the one under test is the one that follows it.
        chain.state.BeginChain(kNow);
        chain.transport.Answer(200, "{\"exp\": " + std::to_string(kNow + c.expiresIn) + "}", "application/json");
        chain.state.Step(kNow);
        EXPECT_TRUE(chain.Spec().url.starts_with(kSignOn + c.firstUrl)) << chain.Spec().url;
    }
    Chain chain;
    chain.state.SetTokens("acc", "ref");
    chain.state.BeginChain(kNow);
    chain.transport.Answer(200, "{\"exp\": " + std::to_string(kNow + 59) + "}", "application/json");
    chain.state.Step(kNow);
    // The refresh sends the refresh token, not the access token, and an empty redirTo is still
    // written out.
    EXPECT_EQ(chain.Spec().body, "&refresh_token=ref&scope=gamesso.token.create&redirTo=&grant_type=refresh_token");
}

// A refused check is not the end, since the refresh token may still be good. When that is refused
// too, both tokens are dropped and the result is kWebNoToken.
TEST(WebSignOnTest, ARefusedCheckRefreshesAndARefusedRefreshEndsWithNoToken)
{
    Chain chain;
    chain.state.SetTokens("acc", "ref");
    chain.state.BeginChain(kNow);
    chain.transport.Answer(400);
    chain.state.Step(kNow);
    EXPECT_EQ(chain.Spec().url, kSignOn + "wardgate/oauth/token");
    EXPECT_EQ(chain.state.GetKind(), WebAuthState::Kind::Refresh);
    chain.transport.Answer(400);
    chain.state.Step(kNow);
    EXPECT_EQ(chain.state.GetResultCode(), kWebNoToken);
    EXPECT_FALSE(chain.state.HasToken());
    // Dropping the tokens here sends no revoke; the two calls are the check and the refresh.
    EXPECT_EQ(chain.transport.calls.size(), 2u);

    // A good refresh takes both tokens and the expiry, then asks for the play token.
    Chain fresh;
    fresh.state.SetTokens("old", "ref");
    fresh.state.BeginChain(kNow);
    fresh.transport.Answer(400);
    fresh.state.Step(kNow);
    // The refresh answers with a lifetime, expires_in 600, which is added to the current time. The
    // check's exp is already a point in time and is taken unchanged.
    fresh.transport.Answer(200, R"({"access_token":"new","refresh_token":"ref2","expires_in":600})", "application/json");
    fresh.state.Step(kNow);
    EXPECT_EQ(fresh.state.GetExpiry(), kNow + 600);
    EXPECT_EQ(fresh.Spec().headers[0].second, "Bearer new");
}

// A session needs no check or refresh: its first request already asks for the token.
TEST(WebSignOnTest, TheSessionRoadPostsTheCharacterIdWithTheSessionAsBearer)
{
    Chain chain;
    chain.state.SetSessionAndCharacter("sess-7", "char-3");
    EXPECT_TRUE(chain.state.HasToken());
    chain.state.BeginChain(kNow);
    EXPECT_EQ(chain.Spec().url, kGameSession + "game-session/v1/tokens");
    // The character id travels under the name accountId, and the body's tabs and line breaks are
    // compared exactly.
    EXPECT_EQ(chain.Spec().body, "{\n\t\"accountId\" : \"char-3\"\n}");
    EXPECT_EQ(chain.Spec().headers, (Headers{{"Authorization", "Bearer sess-7"},
                                             {"Content-Type", "application/json"},
                                             {"Accept", "application/json"}}));
    // A session id alone is no token.
    Chain alone;
    // The request needs both values, so one without the other must not count as something to log
    // in with.
    alone.state.SetSessionAndCharacter("sess-7", "");
    EXPECT_FALSE(alone.state.HasToken());
}

TEST(WebSignOnTest, SessionTokenAnswersBecomeResultCodes)
{
    struct Case {
        std::int32_t status;
        const char* body;
        const char* contentType;
        bool timedOut;
        std::int32_t code;
        const char* token;
    };
    // The content type decides how a 200 is read. JSON gives its token field; plain text is the
    // token itself, converted from single-byte text to UTF-8, so E9 becomes C3 A9.
    const Case cases[] = {
        {200, R"({"token":"t-json"})", "application/json", false, kWebSuccess, "t-json"},
        {200, "t-raw\xE9", "text/plain", false, kWebSuccess, "t-raw\xC3\xA9"},
        // Parameters do not make the body text: it is still JSON.
        {200, R"({"token":"t-param"})", "application/json; charset=utf-8", false, kWebSuccess, "t-param"},
        {401, "", "", false, kWebNoToken, ""},
        {404, "", "", false, kWebServiceFailure, ""},
        {502, "", "", false, kWebServiceFailure, ""},
        {500, "", "", false, kWebFailure, ""},
        {0, "", "", true, kWebTimedOut, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Chain chain;
        chain.state.SetSessionAndCharacter("s", "c");
        chain.state.BeginChain(kNow);
        chain.transport.Answer(c.status, c.body, c.contentType, c.timedOut);
        chain.state.Step(kNow);
        EXPECT_EQ(chain.state.GetResultCode(), c.code);
        // A failure leaves no text to take, and the state is back at no call in either case.
        EXPECT_EQ(chain.state.TakeResult(), c.token);
        EXPECT_EQ(chain.state.GetKind(), WebAuthState::Kind::None);
    }
}

// The answer under test is the refresh's. A server fault or a time-out says nothing about the
// tokens, so they stay; 400 and 401 reject them.
TEST(WebSignOnTest, TokensSurviveServerFaultsAndTimeOutsButNotARefusal)
{
    struct Case {
        std::int32_t status;
        bool timedOut;
        bool kept;
        std::int32_t code;
    };
    // After 500 or 503 the chain goes on with the old access token, while a time-out ends it at
    // once.
    const Case cases[] = {{500, false, true, kWebFailure}, {503, false, true, kWebFailure}, {0, true, true, kWebTimedOut},
                          {400, false, false, kWebNoToken}, {401, false, false, kWebNoToken}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Chain chain;
        chain.state.SetTokens("acc", "ref");
        chain.state.BeginChain(kNow);
        chain.transport.Answer(400);  // the check: the refresh follows
        chain.state.Step(kNow);
        chain.transport.Answer(c.status, "", "", c.timedOut);
        chain.state.Step(kNow);
        EXPECT_EQ(chain.state.HasAccessToken(), c.kept);
        // With the tokens kept the chain goes on to the play token, whose answer gives the code.
        if (c.kept && !c.timedOut) {
            // The three calls are the check, the failed refresh and the play token, which is
            // answered with the same status.
            ASSERT_EQ(chain.transport.calls.size(), 3u);
            chain.transport.Answer(c.status);
            chain.state.Step(kNow);
        }
        EXPECT_EQ(chain.state.GetResultCode(), c.code);
    }
}

// A time-out differs from a refusal: after a 400 the check leads to a refresh, but here nothing
// more is sent. The expiry stays 0, still unknown, and the tokens remain.
TEST(WebSignOnTest, ATimedOutCheckEndsTheChainWithoutARefresh)
{
    Chain chain;
    chain.state.SetTokens("acc", "ref");
    chain.state.BeginChain(kNow);
    chain.transport.TimeOut();
    chain.state.Step(kNow);
    EXPECT_EQ(chain.state.GetResultCode(), kWebTimedOut);
    EXPECT_EQ(chain.transport.calls.size(), 1u);
    EXPECT_EQ(chain.state.GetExpiry(), 0);
    EXPECT_TRUE(chain.state.HasAccessToken());
}

TEST(WebSignOnTest, FormValuesArePercentEncodedSoAServerValueAddsNoParameter)
{
    Chain chain;
    // The values contain the form's own separators. In "a&scope=all" the & becomes %26 and the =
    // becomes %3D, so the text stays inside token and cannot set a scope.
    chain.state.ExchangeToken("authorization_code", "a&scope=all", "https://x/?y=1", "s+g/=");
    EXPECT_EQ(chain.Spec().url, kSignOn + "wardgate/oauth/token");
    EXPECT_EQ(chain.Spec().body,
              "&grant_type=authorization_code&token=a%26scope%3Dall&redirTo=https%3A%2F%2Fx%2F%3Fy%3D1&sig=s%2Bg%2F%3D");
    chain.transport.Answer(200, R"({"access_token":"A","refresh_token":"R","expires_in":30})", "application/json");
    chain.state.Step(kNow);
    EXPECT_TRUE(chain.state.HasAccessToken());
    // An exchange stores its tokens as a refresh does, with the lifetime of 30 counted from the
    // time given to Step.
    EXPECT_EQ(chain.state.GetExpiry(), kNow + 30);
}

TEST(WebSignOnTest, ClearTokensRevokesOnlyWithAnAccessTokenAndANewCallDropsTheOld)
{
    Chain none;
    // With nothing held there is nothing to revoke, so no request goes out.
    none.state.ClearTokens();
    EXPECT_TRUE(none.transport.calls.empty());

    Chain chain;
    chain.state.SetTokens("acc", "ref");
    chain.state.BeginChain(kNow);
    chain.state.ClearTokens();
    ASSERT_EQ(chain.transport.calls.size(), 2u);
    // The state follows one call at a time, so sending the revoke drops the check that was still
    // running.
    EXPECT_TRUE(chain.transport.calls[0]->dropped);
    EXPECT_EQ(chain.Spec().url, kSignOn + "wardgate/oauth/revoke");
    // The refresh token is the one revoked, and the hint tells the server which kind it is.
    EXPECT_EQ(chain.Spec().body, "&token=ref&token_type_hint=refresh_token");
    EXPECT_FALSE(chain.state.HasToken());
    chain.transport.Answer(200);
    chain.state.Step(kNow);
    EXPECT_EQ(chain.state.GetKind(), WebAuthState::Kind::None);
    // The revoke's answer is read without becoming a result, so it cannot be mistaken for the
    // outcome of a login.
    EXPECT_EQ(chain.state.GetResultCode(), kWebNothing);
}

TEST(WebSignOnTest, OnlyHttpsOrLoopbackAddressesAreCalled)
{
    struct Case {
        const char* url;
        bool called;
    };
    // Plain http passes for the local machine alone. The last address is a bare path, as results
    // from an empty base, and is refused for want of a scheme.
    for (const Case& c : {Case{"https://signon.test/x", true}, Case{"http://127.0.0.1:8080/x", true},
                          Case{"http://localhost/x", true}, Case{"http://signon.test/x", false},
                          Case{"ftp://signon.test/x", false}, Case{"wardgate/oauth/check_token", false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsSignOnAddress(c.url), c.called);
    }
    // The program's transport fails such a call at once, contacting nobody.
    const std::unique_ptr<WebTransport> transport = MakeHttpWebTransport();
    // The call is finished as soon as it is started, with status 0, so no token leaves over an
    // address that was turned down.
    const std::unique_ptr<WebCall> call = transport->Start({"http://signon.test/x", {}, true, "&token=a", true, 0, {}});
    EXPECT_TRUE(call->IsFinished());
    EXPECT_EQ(call->GetAnswer().status, 0);

    // An unconfigured base makes the check fail as a failure, not a time-out.
    FakeWebTransport fake;
    WebAuthState state(fake);
    state.SetTokens("acc", "ref");
    state.BeginChain(kNow);
    // Without Configure the base is empty and the address is just the path.
    EXPECT_EQ(fake.Last().spec.url, "wardgate/oauth/check_token");
    state.Step(kNow);
    // The refresh that follows shows how the failed check was read: a time-out would have ended
    // the chain instead.
    EXPECT_EQ(fake.Last().spec.url, "wardgate/oauth/token");
}

TEST(WebSignOnTest, AddressesAreLoggedWithoutTheirQueryAndMediaTypesWithoutParameters)
{
    // The cut comes at the question mark, which takes the fragment along; the path stays in full.
    EXPECT_EQ(AddressForLog("https://a.test/p/v1/poll/abc?code=secret#x"), "https://a.test/p/v1/poll/abc");
    // The media type is trimmed and put in lower case before it is compared.
    EXPECT_EQ(MediaType(" Application/JSON ; charset=utf-8"), "application/json");
    // The whole name counts, so a longer type that merely begins like JSON is not shortened to it.
    EXPECT_EQ(MediaType("application/jsonp"), "application/jsonp");
}

// ---- Browser sign-in -----------------------------------------------------------------------------

struct Browser {
    // The login is declared last because it is built on the transport; the pages it asks to open
    // are collected in the list.
    FakeWebTransport transport;
    std::vector<std::string> opened;
    DeviceLogin login;

    // The defaults give the google page in English: provider 4 and language 0.
    explicit Browser(std::int32_t language = 0, std::int32_t provider = 4)
        : login(transport, kSignOn, language, [this](const std::string& url) {
              opened.push_back(url);
              // True reports that the page was opened.
              return true;
          })
    {
        login.SetProvider(provider);
    }
    void Initiate(const std::string& answer = R"({"loginCode":"LC-1","pollingCode":"PC.2"})")
    {
        login.Initiate();
        transport.Answer(200, answer, "application/json");
        // This step reads the codes, opens the page and sends the first poll, so the next Answer
        // in a test belongs to that poll. With unusable codes it ends the sign-in instead.
        login.Step(0);
    }
};

TEST(DeviceLoginTest, TheProviderPageOpensAndPollingStartsAtOnce)
{
    Browser english;
    english.login.Initiate();
    EXPECT_EQ(english.transport.Last().spec.url, kSignOn + "pts/v1/initiate/");
    EXPECT_FALSE(english.transport.Last().spec.isPost);
    EXPECT_EQ(english.transport.Last().spec.headers,
              (Headers{{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}}));
    english.transport.Answer(200, R"({"loginCode":"LC-1","pollingCode":"PC.2"})", "application/json");
    english.login.Step(0);
    EXPECT_EQ(english.opened, std::vector<std::string>{kSignOn + "google/v1/social/login/en?loginCode=LC-1"});
    // The login does not wait for the page to be visited: the same step that opens it also sends
    // the first poll.
    EXPECT_EQ(english.login.GetState(), DeviceLogin::kPolling);
    EXPECT_EQ(english.transport.Last().spec.url, kSignOn + "pts/v1/poll/PC.2");

    // Language 6 and provider 8 change both parts of the page address, to es-mx and apple.
    Browser spanish(6, 8);
    spanish.Initiate();
    EXPECT_EQ(spanish.opened, std::vector<std::string>{kSignOn + "apple/v1/social/login/es-mx?loginCode=LC-1"});
    // The number 9 falls back to English.
    EXPECT_STREQ(LanguageCode(9), "en");
}

// Reading the 202 at 10'000 starts a wait of 2'000. The next answer is there already, but at
// 11'999 it is still ignored and at 12'000 it is taken.
TEST(DeviceLoginTest, AFastAnswerAfterA202IsNotReadBeforeThePollInterval)
{
    Browser browser;
    browser.Initiate();
    browser.transport.Answer(202);
    browser.login.Step(10'000);
    ASSERT_EQ(browser.transport.calls.size(), 3u);  // the next poll went out at once
    browser.transport.Answer(200, R"({"otlToken":"otl-5"})", "application/json");
    browser.login.Step(11'999);
    EXPECT_EQ(browser.login.GetResultCode(), kWebNothing);
    browser.login.Step(12'000);
    EXPECT_EQ(browser.login.GetResultCode(), kWebSuccess);
    EXPECT_EQ(browser.login.TakeResult(), "otl-5");
    EXPECT_EQ(browser.login.GetState(), DeviceLogin::kIdle);
}

TEST(DeviceLoginTest, RefusalsAndFailuresBecomeResultCodes)
{
    struct Case {
        std::int32_t status;
        std::int32_t code;
    };
    // The meanings differ from the token chain's: here 401 is kWebRefused and 403 is kWebNoToken.
    // Status 0 without a time-out flag counts as a service failure.
    for (const Case& c : {Case{401, kWebRefused}, Case{403, kWebNoToken}, Case{500, kWebServiceFailure},
                          Case{0, kWebServiceFailure}}) {
        SCOPED_TRACE(c.status);
        Browser browser;
        browser.Initiate();
        browser.transport.Answer(c.status);
        browser.login.Step(0);
        EXPECT_EQ(browser.login.GetResultCode(), c.code);
        EXPECT_EQ(browser.login.GetState(), DeviceLogin::kIdle);
    }
    Browser refused;
    refused.login.Initiate();
    // Here the very first request fails, so there is no login code and no page to open.
    refused.transport.Answer(503);
    refused.login.Step(0);
    EXPECT_EQ(refused.login.GetResultCode(), kWebServiceFailure);
    EXPECT_TRUE(refused.opened.empty());
}

// Both codes are put into addresses, the login code into a query and the polling code into a path.
// An & would add a parameter and ../ would leave the path, so such codes, and empty or missing
// ones, end the sign-in.
TEST(DeviceLoginTest, CodesOfOtherCharactersAreRefusedBeforeAnyPageOrPoll)
{
    for (const char* answer : {R"({"loginCode":"a&b=c","pollingCode":"p"})", R"({"loginCode":"a","pollingCode":"../x"})",
                               R"({"loginCode":"a","pollingCode":""})", R"({"loginCode":"a"})"}) {
        SCOPED_TRACE(answer);
        Browser browser;
        browser.Initiate(answer);
        EXPECT_EQ(browser.login.GetResultCode(), kWebServiceFailure);
        EXPECT_TRUE(browser.opened.empty());
        // The one call is the initiate request; no poll was sent.
        EXPECT_EQ(browser.transport.calls.size(), 1u);
    }
}

// ---- Store sign-in -------------------------------------------------------------------------------

struct Store {
    // A store sign-in with its fake platform and a list of pages sent to the browser. The
    // transport and the platform come first, as the sign-in is built on both.
    FakeWebTransport transport;
    hal::FakeStorePlatform platform;
    std::vector<std::string> browser;
    StoreSignIn signIn;

    Store()
        : signIn(transport, platform, "https://social.test/", 2, [this](const std::string& url) {
              browser.push_back(url);
              return true;
          })
    {
        // Start does nothing on an inactive platform, so the fake is initialised before any test
        // uses it.
        platform.Init();
    }
    // Started and sent: the ticket comes at once.
    void Send(std::int32_t hint)
    {
        // Two steps are needed because the ticket is asked for in one and looked at in the next,
        // even when it is ready at once.
        signIn.Start(hint);
        signIn.Step();  // asks for the ticket
        signIn.Step();  // sends
    }
};

TEST(StoreSignInTest, TheTicketGoesOutAsJsonAndAnAuthCodeComesBack)
{
    Store store;
    store.Send(0);
    ASSERT_EQ(store.transport.calls.size(), 1u);
    const WebCallSpec& spec = store.transport.Last().spec;
    EXPECT_EQ(spec.url, "https://social.test/v1/social/auth");
    EXPECT_EQ(spec.headers, (Headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}}));
    // Hint 0 is written as CHECK, language 2 as fr, and the fake's ticket bytes as the hex text
    // 00FF.
    EXPECT_EQ(spec.body, "{\n\t\"accountHint\" : \"CHECK\",\n\t\"parameters\" : \n\t{\n\t\t\"appId\" : 7707,"
                         "\n\t\t\"clientLanguageCode\" : \"fr\",\n\t\t\"sessionTicket\" : \"00FF\"\n\t},"
                         "\n\t\"socialProvider\" : \"store\"\n}");
    EXPECT_TRUE(spec.followRedirects);
    EXPECT_EQ(store.signIn.GetState(), StoreSignIn::kSent);
    store.transport.Answer(200, R"({"authCode":"ac-1"})", "application/json");
    store.signIn.Step();
    // The ticket is given back to the platform once the answer has been read.
    EXPECT_EQ(store.platform.ticketCancels, 1);
    EXPECT_EQ(store.signIn.GetState(), StoreSignIn::kAuthCode);
    EXPECT_EQ(store.signIn.TakeAuthCode(), "ac-1");
    EXPECT_EQ(store.signIn.GetState(), StoreSignIn::kIdle);
    // Each byte takes two upper-case digits, so the leading zero of 00 is kept.
    EXPECT_EQ(TicketHex(std::vector<std::uint8_t>{0x00, 0xFF, 0x1A}), "00FF1A");
}

TEST(StoreSignInTest, AnswersBecomeStates)
{
    struct Case {
        std::int32_t status;
        const char* body;
        StoreSignIn::State state;
    };
    // For a 422 the code in the body chooses the state, and an unknown code means refused. Of the
    // other failures 500 has a state of its own, while 503 and no answer share one.
    const Case cases[] = {
        {422, R"({"code":"SOCIAL_CHALLENGE_ERROR"})", StoreSignIn::kNotLinked},
        {422, R"({"code":"SOCIAL_ACCOUNT_NOT_LINKED"})", StoreSignIn::kNotLinked},
        {422, R"({"code":"SOCIAL_PROVIDER_NOT_SUPPORTED"})", StoreSignIn::kProviderUnsupported},
        {422, R"({"code":"OTHER"})", StoreSignIn::kRefused},
        {500, "", StoreSignIn::kServerError},
        {503, "", StoreSignIn::kOtherStatus},
        {0, "", StoreSignIn::kOtherStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Store store;
        store.Send(1);
        store.transport.Answer(c.status, c.body, "application/json");
        store.signIn.Step();
        EXPECT_EQ(store.signIn.GetState(), c.state);
    }
    Store failed;
    // The outcome has to be set before Send, whose second step finds the ticket failed and
    // therefore sends nothing.
    failed.platform.answerTicket = hal::StorePlatform::TicketState::Failed;
    failed.Send(0);
    EXPECT_EQ(failed.signIn.GetState(), StoreSignIn::kTicketFailed);
    EXPECT_TRUE(failed.transport.calls.empty());
    // Without the platform nothing starts.
    Store inactive;
    // The constructor has already initialised the platform, so it is switched off again here.
    inactive.platform.active = false;
    inactive.signIn.Start(0);
    EXPECT_EQ(inactive.signIn.GetState(), StoreSignIn::kIdle);
}

TEST(StoreSignInTest, ARedirectOpensInTheOverlayOrTheBrowserAndTheOverlayComesBackToAsk)
{
    Store overlay;
    overlay.platform.overlayEnabled = true;
    overlay.signIn.SetOverlayRedirect(true);
    overlay.Send(2);
    // The transport must not follow the redirect itself, because its target is a page for the user
    // and has to reach the sign-in unopened.
    EXPECT_FALSE(overlay.transport.Last().spec.followRedirects);
    overlay.transport.AnswerRedirect(302, "https://social.test/link");
    overlay.signIn.Step();
    EXPECT_EQ(overlay.signIn.GetState(), StoreSignIn::kOverlayPage);
    EXPECT_EQ(overlay.platform.overlayPages, std::vector<std::string>{"https://social.test/link"});
    overlay.platform.overlayShown = true;
    overlay.platform.overlayUsed = false;
    // While the overlay is still shown the sign-in stays where it is.
    overlay.signIn.Step();
    EXPECT_EQ(overlay.signIn.GetState(), StoreSignIn::kOverlayPage);
    overlay.platform.overlayShown = false;
    overlay.signIn.Step();
    // Closing the overlay starts over with a new ticket and hint 0, to ask whether the account is
    // linked by now.
    EXPECT_EQ(overlay.signIn.GetState(), StoreSignIn::kAwaitingTicket);
    EXPECT_EQ(overlay.signIn.GetAccountHint(), 0);

    Store browser;
    // The overlay is left off here, so the same redirect goes to the browser callback.
    browser.Send(2);
    browser.transport.AnswerRedirect(302, "https://social.test/link");
    browser.signIn.Step();
    EXPECT_EQ(browser.signIn.GetState(), StoreSignIn::kBrowserPage);
    EXPECT_EQ(browser.browser, std::vector<std::string>{"https://social.test/link"});

    // A redirect to a host outside the allow-list is shown nowhere.
    for (const char* location : {"https://social.test.evil.example/link", "https://evil.example/", "not a url"}) {
        SCOPED_TRACE(location);
        // The first address merely begins with the allowed host's name, so comparing a prefix
        // would let it through; the host has to match as a whole.
        Store elsewhere;
        elsewhere.platform.overlayEnabled = true;
        elsewhere.signIn.SetOverlayRedirect(true);
        elsewhere.Send(2);
        elsewhere.transport.AnswerRedirect(302, location);
        elsewhere.signIn.Step();
        // The state moves on as for a browser page, so the two empty lists are what shows that
        // nothing was opened.
        EXPECT_EQ(elsewhere.signIn.GetState(), StoreSignIn::kBrowserPage);
        EXPECT_TRUE(elsewhere.browser.empty());
        EXPECT_TRUE(elsewhere.platform.overlayPages.empty());
    }

    // Only web addresses are opened, in the overlay too.
    hal::FakeStorePlatform platform;
    platform.Init();
    platform.overlayEnabled = true;
    std::vector<std::string> opened;
    // Stands in for the browser and records what it is given.
    auto open = [&](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    OpenStorePage(platform, "javascript:alert(1)", open);
    OpenStorePage(platform, "file:///etc/passwd", open);
    // The overlay is enabled here and would show the pages, so its empty list shows that the
    // scheme is tested before the overlay is chosen.
    EXPECT_TRUE(platform.overlayPages.empty());
    OpenStorePage(platform, "https://a.test/", open);
    EXPECT_EQ(platform.overlayPages.size(), 1u);
    platform.overlayEnabled = false;
    OpenStorePage(platform, "https://b.test/", open);
    // One entry is right: the first web page went to the overlay alone, and the browser got the
    // second after the overlay was switched off.
    EXPECT_EQ(opened, std::vector<std::string>{"https://b.test/"});
}

// ---- Launcher tokens ---------------------------------------------------------------------------

TEST(LauncherTokensTest, TheLongerOfAccessTokenAndSessionIdIsTaken)
{
    struct Case {
        const char* access;
        const char* sessionId;
        bool taken;
        bool hasAccess;
        bool hasSession;
    };
    // Lengths are compared, not contents. "abcd" against "xyz" is 4 to 3 and takes the access
    // token; "abc" against "wxyz" takes the session. Equal lengths, as with "abc" and "xyz", take
    // neither.
    const Case cases[] = {
        {"", "", false, false, false},       {"abc", "xyz", false, false, false}, {"abcd", "xyz", true, true, false},
        {"abc", "wxyz", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.access) + "/" + c.sessionId);
        FakeWebTransport transport;
        WebAuthState state(transport);
        LauncherTokens tokens;
        tokens.access = c.access;
        tokens.refresh = "r";
        tokens.sessionId = c.sessionId;
        tokens.characterId = "ch";
        EXPECT_EQ(ApplyLauncherTokens(tokens, state), c.taken);
        EXPECT_EQ(state.HasAccessToken(), c.hasAccess);
        EXPECT_EQ(state.HasSessionAndCharacter(), c.hasSession);
        // The texts are emptied in the caller's object even when nothing was taken.
        EXPECT_TRUE(tokens.access.empty() && tokens.sessionId.empty() && tokens.refresh.empty());
    }
}

TEST(LauncherTokensTest, TheVariablesAreRemovedFromTheEnvironmentOnceRead)
{
    ::setenv(kDisplayNameVariable, "", 1);
    ::setenv(kAccessTokenVariable, "acc-env", 1);
    ::setenv(kRefreshTokenVariable, "ref-env", 1);
    ::unsetenv(kSessionIdVariable);
    ::setenv(kCharacterIdVariable, "c", 1);
    LauncherTokens tokens = ReadLauncherEnvironment();
    // The display name alone tells set but empty from absent; the missing session id simply reads
    // as empty text.
    ASSERT_TRUE(tokens.displayName.has_value());
    EXPECT_EQ(*tokens.displayName, "");
    EXPECT_EQ(tokens.access, "acc-env");
    EXPECT_EQ(tokens.refresh, "ref-env");
    EXPECT_EQ(tokens.sessionId, "");
    EXPECT_EQ(tokens.characterId, "c");
    // Reading removes the variables, so neither a second read nor a process started later finds
    // the tokens.
    for (const char* name : {kDisplayNameVariable, kAccessTokenVariable, kRefreshTokenVariable, kSessionIdVariable,
                             kCharacterIdVariable})
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    // After the first read the name is absent rather than empty, so a repeated read cannot wipe a
    // remembered name.
    EXPECT_FALSE(ReadLauncherEnvironment().displayName.has_value());
}

}  // namespace
}  // namespace kor::auth
