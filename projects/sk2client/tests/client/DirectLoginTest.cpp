/*
 * Checks two client paths: choosing how a direct login is made, and opening an error page before
 * stopping. Each row starts a new client from launcher words, sets up the fakes, clears the event
 * log and makes one call. The log is then the evidence of what the client asked its services to
 * do, so it has to be cleared after the set-up and before the call.
 */
#include "sk2client/tests/client/ClientStartSupport.h"

#include <gtest/gtest.h>

namespace kor::clienttest {
namespace {

TEST(DirectLoginTest, BranchTable)
{
    struct Case {
        const char* name;
        bool token;
        bool storePlatform;
        bool startGame;  // the login manager exists
        bool allowsToken;
        const char* user;        // stored account name, or none
        const char* password;    // kept in the credential store, or none
        const char* expected;    // the login call, or the console line
    };
    // In these rows a token is used with the store platform, or with a login manager when token
    // login is allowed. Otherwise the stored account is used, which needs both a name and a kept
    // password. The second row shows the store platform working without a login manager and
    // without the permission.
    const Case cases[] = {
        {"token through the login manager", true, false, true, true, nullptr, nullptr, "LoginToGame()"},
        {"token with the store platform", true, true, false, false, nullptr, nullptr, "LoginToGame()"},
        {"token not allowed: stored account", true, false, true, false, "alice", "pw1",
         "LoginToGameWithCredentials(alice world=)"},
        {"no login manager: stored account", true, false, false, true, "alice", "pw1",
         "LoginToGameWithCredentials(alice world=)"},
        {"no token: stored account", false, false, true, true, "bob", "pw2", "LoginToGameWithCredentials(bob world=)"},
        {"no stored name", false, false, true, true, nullptr, "pw2",
         "Print(4 No previous direct login attempt found - please login manually the first time)"},
        {"no kept password", false, false, true, true, "bob", nullptr,
         "Print(4 No previous direct login attempt found - please login manually the first time)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture f;
        ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
        f.client->SetRunning(true);
        if (c.startGame) {
            ASSERT_TRUE(f.TickUntilStarted());
        }
        f.fakes.login.hasToken = c.token;
        f.fakes.login.storePlatformActive = c.storePlatform;
        f.fakes.login.allowsTokenLogin = c.allowsToken;
        if (c.user)
            f.fakes.content.settings.categories["1//directlogin"]["username"] = c.user;
        // With no stored name the password is still saved, under x, so that row fails for the
        // missing name and not for an empty credential store.
        if (c.password)
            f.fakes.credentials.Save(c.user ? c.user : "x", c.password);
        f.fakes.log.Clear();
        f.client->DirectLogin();
        std::vector<std::string> calls;
        for (const testing::ServiceEventLog::Event& event : f.fakes.log.Events()) {
            if (event.service == "login" || event.service == "console")
                calls.push_back(event.operation + "(" + event.arguments + ")");
        }
        ASSERT_FALSE(calls.empty());
        // The last call decides; earlier login or console calls are allowed.
        EXPECT_EQ(calls.back(), c.expected);
        if (std::string(c.expected).find("Credentials") != std::string::npos) {
            // The logged call shows only the account and world, so the password is compared
            // through the fake's own field.
            EXPECT_EQ(f.fakes.login.lastPassword, c.password);
        }
        // The password is never printed nor written to a settings category.
        for (const testing::ServiceEventLog::Event& event : f.fakes.log.Events()) {
            if (c.password) {
                EXPECT_EQ(event.arguments.find(c.password), std::string::npos) << event.operation;
            }
        }
        EXPECT_EQ(f.fakes.log.Count("settings", "SetInt"), 0u);
    }
}

TEST(DirectLoginTest, ErrorPages)
{
    struct Case {
        const char* name;
        bool running;
        bool stopPending;
        const char* base;
        const char* opened;  // nullptr: nothing opened
        bool stops;
    };
    // The page name goes into the path: crash gives error_game_crash.ws. A base that is neither
    // http nor https opens nothing but still stops the client, while an empty one falls back to a
    // built-in address.
    const Case cases[] = {
        {"https base", true, false, "https://www.example.net", "https://www.example.net/error_game_crash.ws", true},
        {"http base", true, false, "http://127.0.0.1:8080", "http://127.0.0.1:8080/error_game_crash.ws", true},
        {"other scheme", true, false, "file:///etc", nullptr, true},
        {"empty base", true, false, "", "https://www.skarnveil.net/error_game_crash.ws", true},
        {"not running", false, false, "https://www.example.net", nullptr, false},
        {"stop pending", true, true, "https://www.example.net", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFixture f;
        std::vector<std::string> words = LauncherWords();
        words.push_back("40");
        words.push_back(c.base);
        ASSERT_TRUE(f.client->Init(Settings(words)));
        if (c.running)
            f.client->SetRunning(true);
        if (c.stopPending) {
            // While the cache folder is being moved, SetRunning(false) does not stop the client at
            // once. The row therefore reaches OpenErrorPage with a stop pending, and IsRunning is
            // still expected to be true afterwards.
            f.fakes.content.movingCacheFolder = true;
            f.client->SetRunning(false);
        }
        f.fakes.log.Clear();
        f.client->OpenErrorPage("crash");
        const std::vector<std::string> calls = f.fakes.log.Calls("engine");
        // Comparing the whole list also rules out a second engine call.
        if (c.opened)
            EXPECT_EQ(calls, (std::vector<std::string>{std::string("OpenUrl(") + c.opened + ")"}));
        else
            EXPECT_TRUE(calls.empty());
        if (c.stops)
            EXPECT_FALSE(f.client->IsRunning());
        else
            EXPECT_EQ(f.client->IsRunning(), c.running);
    }
}

}  // namespace
}  // namespace kor::clienttest
