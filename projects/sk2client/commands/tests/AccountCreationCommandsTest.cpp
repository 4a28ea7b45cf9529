#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/login/LobbySession.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::LobbySession;
using game::ScriptError;

class AccountCreationCommandsTest : public CommandFixture {
protected:
    AccountCreationCommandsTest()
    {
        m_sides.lobbySession = [this] { return m_withSession ? &m_session : nullptr; };
        m_client.SetMainState(10);
    }
    ~AccountCreationCommandsTest() override { m_sides.lobbySession = nullptr; }

    kor::testing::NoLobbyLinks m_links;
    LobbySession m_session{m_links};
    bool m_withSession = true;
};

// The start moves the login screen to the session state, but not from another screen nor while a
// session is still connecting.
TEST_F(AccountCreationCommandsTest, StartEntersTheSessionStateOnlyFromTheLoginScreenWithNoAttemptRunning)
{
    m_client.SetMainState(20);
    RunRow({1158, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_client.GetMainState(), 20);

    m_client.SetMainState(10);
    m_session.OnMainStateChanged(10, LobbySession::kMainStateSession);  // connecting
    RunRow({1158, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_client.GetMainState(), 10);

    m_session.OnMainStateChanged(LobbySession::kMainStateSession, 10);  // idle again
    RunRow({1158, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_client.GetMainState(), LobbySession::kMainStateSession);
}

// The statuses are the session's: its answer byte and the request results the server's answers set
// (check 1 <- 184, check 2 <- 194, submission <- 200, suggestion <- 205 / 135 with its text).
TEST_F(AccountCreationCommandsTest, StatusesReadTheSessionsResults)
{
    RunRow({17, 0, {}, ScriptError::kContinue, {{-2}}});  // before the first start
    m_session.OnMainStateChanged(10, LobbySession::kMainStateSession);
    RunRow({17, 0, {}, ScriptError::kContinue, {{-3}}});
    m_session.SetRequestResult(LobbySession::RequestOfAnswer(184), 21);
    m_session.SetRequestResult(LobbySession::RequestOfAnswer(194), 5);
    m_session.SetRequestResult(LobbySession::RequestOfAnswer(200), 30);
    m_session.SetRequestResult(LobbySession::RequestOfAnswer(135), 2, "Tester2");
    RunRow({185, 0, {}, ScriptError::kContinue, {{21}}});
    RunRow({314, 0, {}, ScriptError::kContinue, {{5}}});
    RunRow({1822, 0, {}, ScriptError::kContinue, {{30}}});
    RunRow({402, 0, {}, ScriptError::kContinue, {{2}, {"Tester2"}}});
    // A new suggestion request is pending with no text, in any state.
    RunRow({1706, 0, {}, ScriptError::kContinue, {}});
    RunRow({402, 0, {}, ScriptError::kContinue, {{-3}, {""}}});

    RunRow({674, 0, {}, ScriptError::kContinue, {{0}}});
    RunRow({1403, 0, {}, ScriptError::kContinue, {}});
    RunRow({674, 0, {}, ScriptError::kContinue, {{1}}});
}

// Before the session is open the requests pop their operands and send nothing: the statuses stay,
// and a submission with a value below 13 does not set the flag. Without a session the statuses are
// the reset ones.
TEST_F(AccountCreationCommandsTest, RequestsBeforeTheSessionIsOpenAreDropped)
{
    m_session.OnMainStateChanged(10, LobbySession::kMainStateSession);
    RunRow({1132, 0, {{}, {"name"}}, ScriptError::kContinue, {}});
    RunRow({1513, 0, {{}, {"name"}}, ScriptError::kContinue, {}});
    RunRow({1540, 0, {{12, 1}, {"a", "b", "c"}}, ScriptError::kContinue, {}});
    RunRow({1967, 0, {{3}}, ScriptError::kContinue, {}});
    RunRow({185, 0, {}, ScriptError::kContinue, {{-2}}});
    RunRow({314, 0, {}, ScriptError::kContinue, {{-2}}});
    RunRow({1822, 0, {}, ScriptError::kContinue, {{-2}}});
    RunRow({674, 0, {}, ScriptError::kContinue, {{0}}});

    m_withSession = false;
    RunRow({17, 0, {}, ScriptError::kContinue, {{-2}}});
    RunRow({402, 0, {}, ScriptError::kContinue, {{-2}, {""}}});
    RunRow({1132, 0, {{}, {"name"}}, ScriptError::kContinue, {}});
    RunRow({1158, 0, {}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_client.GetMainState(), LobbySession::kMainStateSession);
}

}  // namespace
}  // namespace kor::opcode::testing
