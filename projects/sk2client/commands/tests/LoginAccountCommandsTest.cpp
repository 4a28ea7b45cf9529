#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include "core/testing/CapturedLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// A login manager that records each call (credentials as "name/password/code/flag") and starts a
// login only under its start conditions: idle, not busy, not in the game unless reconnecting.
class FakeLogin final : public LoginSide {
public:
    explicit FakeLogin(Client& client) : m_client(&client) {}

    bool CanStart() const
    {
        return results.state == 0 && !busy && (m_client->GetMainState() != 30 || reconnecting);
    }
    void Start(std::string call)
    {
        if (!CanStart())
            return;
        calls.push_back(std::move(call));
        results.state = 10;
        results.lobbyResult = -3;
    }
    static std::string Flag(bool flag) { return flag ? "1" : "0"; }

    void LoginToLobby(const std::string& name, const std::string& password, const std::string& code, bool flag) override
    {
        Start("lobby " + name + "/" + password + "/" + code + "/" + Flag(flag));
    }
    void LoginToGameWithCredentials(const std::string& name, const std::string& password, const std::string& code,
                                    bool flag) override
    {
        Start("game " + name + "/" + password + "/" + code + "/" + Flag(flag));
    }
    void LoginToGame(const std::string& code, bool flag) override { Start("game " + code + "/" + Flag(flag)); }
    void LoginToWorld(std::int32_t kind, const std::string& code, bool flag) override
    {
        Start("kind " + std::to_string(kind) + " " + code + "/" + Flag(flag));
    }
    void SwitchWorld(const std::string& code, bool flag) override { Start("switch " + code + "/" + Flag(flag)); }
    void ChangeWorld(std::int32_t world, const std::string& code, bool flag) override
    {
        Start("change " + std::to_string(world) + " " + code + "/" + Flag(flag));
    }
    void Continue() override
    {
        if (results.state == 100)
            results.state = 110;
    }
    void Cancel() override
    {
        calls.push_back("cancel");
        StopLogin();
        logoutReason = 1;
        reconnecting = false;
    }
    void StopLogin() override
    {
        calls.push_back("stop");
        results.state = 0;
        results.gameResult = -2;
        results.lobbyResult = -2;
    }
    LoginResults GetResults() const override { return results; }
    std::array<std::int32_t, 3> TakeDroppedResult() override
    {
        const std::array<std::int32_t, 3> taken = dropped;
        dropped = {-2, -1, -1};
        return taken;
    }
    void ForgetStoredLogin() override
    {
        calls.push_back("forget");
        displayName.clear();
    }
    std::string GetStoredDisplayName() const override { return displayName; }
    bool HasWebToken() const override { return webToken; }
    std::int32_t GetLaunchMode() const override { return launchMode; }
    bool HasAlternativeSignOn() const override { return alternativeSignOn; }
    bool HasLauncherSignOn() const override { return launcherSignOn; }
    StoreSignOnStep* GetStoreStep() override { return store ? &storeStep : nullptr; }
    void CancelStoreRequest() override { calls.push_back("cancel store request"); }
    std::string GetStoreBaseAddress() const override { return storeBase; }
    void OpenStoreUrl(const std::string& address) override { opened.push_back(address); }
    void StopAllSound() override { calls.push_back("sound off"); }
    void CloseCardSession() override { calls.push_back("cards closed at " + std::to_string(m_client->GetMainState())); }
    void SetFullscreenMenu(bool on) override { calls.push_back(std::string("menu ") + (on ? "on" : "off")); }
    std::int32_t GetLogoutReason() const override { return logoutReason; }
    std::int32_t GetPendingTransactions() const override { return pending; }
    void SetPendingTransactions(std::int32_t state) override { pending = state; }
    std::int32_t GetAffiliateId() const override { return 77; }
    void SendLobbyMessage(std::int32_t opcode, std::span<const std::uint8_t> body) override
    {
        calls.push_back("lobby message " + std::to_string(opcode));
        bodies.emplace_back(body.begin(), body.end());
    }
    std::vector<std::vector<std::uint8_t>> bodies;

    LoginResults results;
    bool busy = false;
    bool reconnecting = false;
    std::array<std::int32_t, 3> dropped{-2, -1, -1};
    std::string displayName;
    bool webToken = false;
    bool launcherSignOn = false;
    bool alternativeSignOn = false;
    std::int32_t launchMode = 4;
    bool store = false;
    StoreSignOnStep storeStep;
    std::string storeBase = "https://store.example.test";
    std::vector<std::string> opened;
    std::int32_t logoutReason = 0;
    std::int32_t pending = 0;
    std::vector<std::string> calls;

private:
    Client* m_client;
};

// The account pages: a new text starts a request (pending until finish is set), the same text
// answers the running request's status.
class FakeRecovery final : public AccountRecoverySide {
public:
    std::int32_t RequestRecovery(const std::string& text) override
    {
        if (text != m_text) {
            m_text = text;
            ++started;
            status = 1;
        }
        return status;
    }
    void Reset() override
    {
        m_text.clear();
        status = 0;
        ++resets;
    }
    std::int32_t status = 0;
    std::int32_t started = 0;
    std::int32_t resets = 0;

private:
    std::string m_text;
};

class LoginAccountCommandsTest : public CommandFixture {
protected:
    LoginAccountCommandsTest()
    {
        m_sides.login = &m_login;
        m_sides.accountRecovery = &m_recovery;
        m_client.SetMainState(10);
    }
    ~LoginAccountCommandsTest() override
    {
        m_sides.login = nullptr;
        m_sides.accountRecovery = nullptr;
    }
    FakeLogin m_login{m_client};
    FakeRecovery m_recovery;
};

// Each start pops its operands in order and hands them on, a flag counting only as 1; the start
// conditions refuse in a running login, while busy and in the game unless reconnecting.
TEST_F(LoginAccountCommandsTest, StartsPassTheirOperandsOnUnderTheStartConditions)
{
    struct Case {
        std::uint16_t opcode;
        StackImage in;
        std::string call;
    };
    const Case cases[] = {
        {2051, {{1}, {"tester", "secret", "123456"}}, "lobby tester/secret/123456/1"},
        {2051, {{2}, {"tester", "secret", ""}}, "lobby tester/secret//0"},
        {1160, {{1}, {"n", "p", "c"}}, "game n/p/c/1"},
        {1171, {{1}, {"c"}}, "game c/1"},
        {297, {{4, 1, 99}, {"c"}}, "kind 4 c/1"},
        {833, {{0}, {"c"}}, "switch c/0"},
        {447, {{301, 1}, {"c"}}, "change 301 c/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        for (const std::int32_t refusal : {0, 1, 2, 3, 4}) {
            m_login = FakeLogin(m_client);
            m_client.SetMainState(refusal >= 3 ? 30 : 10);
            m_login.results.state = refusal == 1 ? 40 : 0;
            m_login.busy = refusal == 2;
            m_login.reconnecting = refusal == 4;
            RunRow({c.opcode, 0, c.in, ScriptError::kContinue, {}});
            const bool starts = refusal == 0 || refusal == 4;
            EXPECT_EQ(m_login.calls, starts ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << refusal;
        }
    }
    // Too few operands, or an int where a string should be: a stack fault, nothing started.
    m_login = FakeLogin(m_client);
    m_client.SetMainState(10);
    RunRow({2051, 0, {{1}, {"a", "b"}}, ScriptError::kError, {{1}, {"a", "b"}}});
    EXPECT_TRUE(m_login.calls.empty());
}

// No popped name, password or code reaches the log.
TEST_F(LoginAccountCommandsTest, CredentialsNeverReachTheLog)
{
    auto& log = core::testing::CapturedLog::Start();
    RunRow({2051, 0, {{1}, {"tester", "pa55-word", "654321"}}, ScriptError::kContinue, {}});
    RunRow({418, 0, {}, ScriptError::kContinue, {}});
    for (const std::string& line : log.Take()) {
        EXPECT_EQ(line.find("pa55-word"), std::string::npos) << line;
        EXPECT_EQ(line.find("654321"), std::string::npos) << line;
    }
}

TEST_F(LoginAccountCommandsTest, ResultsContinueCancelAndClear)
{
    m_login.results = {100, 21, 5, 2500, 7, 300, 42, 53};
    RunRow({974, 0, {}, ScriptError::kContinue, {{1}}});
    for (const auto& [opcode, value] : std::vector<std::pair<std::uint16_t, std::int32_t>>{
             {255, 21}, {672, 21}, {374, 5}, {785, 2500}, {429, 7}, {2013, 300}, {1543, 42}, {1635, 53}}) {
        SCOPED_TRACE(opcode);
        RunRow({opcode, 0, {}, ScriptError::kContinue, {{value}}});
    }
    // Clearing while a login runs changes nothing; continue moves only 100 on.
    RunRow({711, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_login.results.state, 100);
    RunRow({1551, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_login.results.state, 110);
    RunRow({1551, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_login.results.state, 110);
    RunRow({418, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_login.results.state, 0);
    RunRow({1892, 0, {}, ScriptError::kContinue, {{1}}});
    m_login.calls.clear();
    // Cancelling with no login running does nothing; clearing then resets the results.
    RunRow({418, 0, {}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_login.calls.empty());
    m_login.results.lobbyResult = 3;
    RunRow({711, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_login.results.lobbyResult, -2);
    RunRow({974, 0, {}, ScriptError::kContinue, {{0}}});

    // The dropped snapshot, then its reset values.
    m_login.dropped = {22, 4, 9};
    RunRow({278, 0, {}, ScriptError::kContinue, {{22, 4, 9}}});
    RunRow({278, 0, {}, ScriptError::kContinue, {{-2, -1, -1}}});
}

// The title-screen logout: forgetting the stored sign-on only without launch modes 7 and 8, the
// store and the launcher's sign-on, then the login stopped, sound off, main state 10, the card
// session closed and the window menu hidden, in that order.
TEST_F(LoginAccountCommandsTest, LogoutToTitleStepsInOrder)
{
    const std::vector<std::string> steps = {"stop", "sound off", "cards closed at 10", "menu off"};
    struct Case {
        const char* name;
        std::int32_t launchMode;
        bool store;
        bool launcher;
        bool forgets;
    };
    const Case cases[] = {
        {"plain", 4, false, false, true}, {"mode 7", 7, false, false, false}, {"mode 8", 8, false, false, false},
        {"store", 4, true, false, false}, {"launcher", 4, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_login = FakeLogin(m_client);
        m_client.SetMainState(30);
        m_login.store = c.store;
        m_login.launcherSignOn = c.launcher;
        m_login.launchMode = c.launchMode;
        RunRow({1399, 0, {}, ScriptError::kContinue, {}});
        std::vector<std::string> expected = steps;
        if (c.forgets)
            expected.insert(expected.begin(), "forget");
        EXPECT_EQ(m_login.calls, expected);
        EXPECT_EQ(m_client.GetMainState(), 10);
    }
}

TEST_F(LoginAccountCommandsTest, StoredNameTokenAffiliateAndLobbyMessage)
{
    m_login.displayName = "Tester";
    m_login.webToken = true;
    RunRow({744, 0, {}, ScriptError::kContinue, {{}, {"Tester"}}});
    RunRow({2009, 0, {}, ScriptError::kContinue, {{1}}});
    RunRow({788, 0, {}, ScriptError::kContinue, {{77}}});
    RunRow({1568, 0, {}, ScriptError::kContinue, {}});
    RunRow({744, 0, {}, ScriptError::kContinue, {{}, {""}}});
    // Message 21 only in the lobby with no login running.
    m_login.calls.clear();
    RunRow({2108, 0, {}, ScriptError::kContinue, {}});
    m_client.SetMainState(20);
    m_login.results.state = 40;
    RunRow({2108, 0, {}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_login.calls.empty());
    m_login.results.state = 0;
    RunRow({2108, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_login.calls, std::vector<std::string>{"lobby message 21"});
}

// The three plain lobby messages: only in the lobby states, each with its length field; a text too
// long for a byte length is not sent, and the operands are popped all the same.
TEST_F(LoginAccountCommandsTest, LobbyMessagesCarryTheirLengthsInTheLobbyStates)
{
    RunRow({982, 0, {{}, {"hi"}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_login.calls.empty());
    m_client.SetMainState(23);
    RunRow({982, 0, {{}, {"hi"}}, ScriptError::kContinue, {}});
    m_client.SetMainState(20);
    RunRow({1183, 0, {{}, {"a", "bc"}}, ScriptError::kContinue, {}});
    RunRow({819, 0, {{1, 0, 1}, {"x"}}, ScriptError::kContinue, {}});
    RunRow({819, 0, {{2, 2, 2}, {"x"}}, ScriptError::kContinue, {}});
    RunRow({982, 0, {{}, {std::string(255, 'l')}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_login.calls, (std::vector<std::string>{"lobby message 0", "lobby message 87", "lobby message 119",
                                                       "lobby message 119"}));
    const std::vector<std::vector<std::uint8_t>> bodies = {
        {3, 'h', 'i', 0},
        {0, 5, 'b', 'c', 0, 'a', 0},
        {0, 3, 'x', 0, 5},
        {0, 3, 'x', 0, 0},
    };
    EXPECT_EQ(m_login.bodies, bodies);
}

// Pending transactions: applying fails on the login screen and leaves the state; further on it
// sets 2.
TEST_F(LoginAccountCommandsTest, PendingTransactionsApplyOnlyPastTheLoginScreen)
{
    m_login.pending = 1;
    RunRow({2095, 0, {}, ScriptError::kError, {}});
    RunRow({651, 0, {}, ScriptError::kContinue, {{1}}});
    m_client.SetMainState(30);
    RunRow({2095, 0, {}, ScriptError::kContinue, {}});
    RunRow({651, 0, {}, ScriptError::kContinue, {{2}}});
}

// Pending: the command waits with the text on the stack and asks again without a second request;
// once the request ends the text goes, the holder is reset and the status is pushed.
TEST_F(LoginAccountCommandsTest, AccountRecoveryWaitsThenPushesItsStatus)
{
    for (const std::int32_t end : {2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(end);
        m_recovery = FakeRecovery();
        RunRow({1534, 0, {{}, {"who@example.test"}}, ScriptError::kSuspend, {{}, {"who@example.test"}}});
        ASSERT_EQ(Run(1534).code, ScriptError::kSuspend);
        EXPECT_EQ(m_recovery.started, 1);
        m_recovery.status = end;
        ASSERT_EQ(Run(1534).code, ScriptError::kContinue);
        EXPECT_EQ(Stacks(), (StackImage{{end}}));
        EXPECT_EQ(m_recovery.started, 1);
        EXPECT_EQ(m_recovery.resets, 1);
    }
    // Without account pages the request fails.
    m_sides.accountRecovery = nullptr;
    RunRow({1534, 0, {{}, {"x"}}, ScriptError::kContinue, {{5}}});
    RunRow({1534, 0, {{0}}, ScriptError::kError, {{0}}});
}

// The store's sign-on step: only kind 10 with the store starts it (a deferred state taking the
// place of 1); the page opens once, with the path and token percent-encoded, from an https base (or
// http on loopback) and takes the token.
TEST_F(LoginAccountCommandsTest, StoreSignOnStepsAndItsPage)
{
    RunRow({859, 0, {{10, 1}}, ScriptError::kContinue, {}});
    RunRow({1159, 0, {}, ScriptError::kContinue, {{0}}});
    m_login.store = true;
    RunRow({859, 0, {{9, 1}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_login.storeStep.state, 0);
    m_login.storeStep.token = "old";
    RunRow({859, 0, {{10, 2}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_login.storeStep.state, 1);
    EXPECT_EQ(m_login.storeStep.hint, 2);
    EXPECT_EQ(m_login.storeStep.requestKind, 10);
    EXPECT_EQ(m_login.storeStep.token, "");
    m_login.storeStep.deferredState = 5;
    RunRow({859, 0, {{10, 0}}, ScriptError::kContinue, {}});
    RunRow({1159, 0, {}, ScriptError::kContinue, {{5}}});
    EXPECT_EQ(m_login.storeStep.deferredState, 0);

    struct Case {
        std::string base;
        std::int32_t flag;
        std::string opened;
    };
    const Case cases[] = {
        {"https://store.example.test", 1, "https://store.example.test/sign%20on%3Fx?steamMode=skarnveil&otlToken=a%26b%3Dc"},
        {"http://127.0.0.1:8080", 1, "http://127.0.0.1:8080/sign%20on%3Fx?steamMode=skarnveil&otlToken=a%26b%3Dc"},
        {"http://store.example.test", 1, ""},
        {"javascript:alert(1)", 1, ""},
        {"https://store.example.test", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        m_login.opened.clear();
        m_login.storeBase = c.base;
        m_login.storeStep.token = "a&b=c";
        m_login.storeStep.state = 3;
        RunRow({1966, 0, {{c.flag}, {"/sign on?x"}}, ScriptError::kContinue, {}});
        EXPECT_EQ(m_login.opened, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
        EXPECT_EQ(m_login.storeStep.token, c.flag == 1 ? "" : "a&b=c");
    }
}

// The store kind: the store platform first, then launch modes 7 and 8, then the alternative
// sign-on, else 0.
TEST_F(LoginAccountCommandsTest, StoreKindByStoreLaunchModeAndAlternativeSignOn)
{
    struct Case {
        bool store;
        std::int32_t launchMode;
        bool alternative;
        std::int32_t kind;
    };
    const Case cases[] = {{true, 7, true, 1}, {false, 7, true, 2}, {false, 8, true, 3},
                          {false, 4, true, 5}, {false, 4, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        m_login.store = c.store;
        m_login.launchMode = c.launchMode;
        m_login.alternativeSignOn = c.alternative;
        RunRow({1014, 0, {}, ScriptError::kContinue, {{c.kind}}});
    }
}

// Without a login part the commands answer as an idle manager with the reset results.
TEST_F(LoginAccountCommandsTest, WithoutALoginPartTheAnswersAreAnIdleManagers)
{
    m_sides.login = nullptr;
    RunRow({2051, 0, {{1}, {"a", "b", "c"}}, ScriptError::kContinue, {}});
    RunRow({974, 0, {}, ScriptError::kContinue, {{0}}});
    RunRow({374, 0, {}, ScriptError::kContinue, {{-2}}});
    RunRow({278, 0, {}, ScriptError::kContinue, {{-2, -1, -1}}});
}

}  // namespace
}  // namespace kor::opcode::testing
