// Logins against the test world's login server on loopback: the lobby and game-world roads, the
// result codes, the watchdog and what the client keeps.
#include "LoginRunFixture.h"

#include "sk2client/console/ClientConsole.h"

#include "core/testing/CapturedLog.h"
#include "core/compression/HuffmanCodec.h"
#include "test-world/ChatWorld.h"
#include "test-world/ControlWorld.h"
#include "test-world/CutsceneWorld.h"
#include "test-world/RegionWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kor::logintest {
namespace {

using Answer = testworld::LoginServer::Answer;

// The first byte is the result code and the others are what the login reads after it, such as the
// delay in {21, 50}.
Answer Code(std::vector<std::uint8_t> bytes) { return {Answer::Code, std::move(bytes), false, {}, {}, false}; }

// The head holds the code and the text's length, the text goes out under the key stream, and the
// tail follows it unmasked, usually as the next result code.
Answer MaskedCode(std::vector<std::uint8_t> head, const std::string& text, std::vector<std::uint8_t> tail)
{
    return {Answer::Code, std::move(head), false, std::vector<std::uint8_t>(text.begin(), text.end()), std::move(tail), false};
}

using core::testing::Mentions;

TEST(LoginRunTest, TesterReachesTheLobbyAndGetsTheWorldListWithoutTheSecretsInTheLog)
{
    // Capturing starts before the login so that the checks for the password and the code at the
    // end cover everything logged on the way.
    auto& log = core::testing::CapturedLog::Start();
    LoginRun run;
    run.uid.fill(0xFF);
    // The lobby's echo request is answered on the lobby connection.
    run.scriptConsole.frameRate = 60;
    // A six-digit code with the last argument true arrives as authenticator kind 1; with false it
    // arrives as kind 3, and an empty code as kind 2, as other tests here show.
    run.login->LoginToLobby("tester", kTesterPassword, "123456", true);
    ASSERT_EQ(run.login->GetLobbyResult(), game::kLoginRunning);
    // TickUntil tests its condition before each tick, so it returns right after the tick that set
    // 20. The byte counts below rely on this: another tick could already move lobby traffic.
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    EXPECT_EQ(run.login->GetLobbyResult(), 2);
    EXPECT_EQ(run.login->DescribeTrace(), "10 > 13 > 14 > 15 > 30 > 80 > 90 > 96 > 140 > 150");
    // The session's byte counts start with the login's success.
    EXPECT_EQ(run.Server().GetLobbyConnection().GetBytesReceived(), 0u);
    EXPECT_EQ(run.Server().GetLobbyConnection().GetBytesSent(), 0u);
    EXPECT_EQ(run.login->GetUserId(), 4242);
    ASSERT_EQ(run.sessions.size(), 1u);
    EXPECT_EQ(run.sessions[0].displayName, "Tester");
    EXPECT_EQ(run.sessions[0].accountValue3, -2);
    EXPECT_TRUE(run.sessions[0].secondMemberFlag);
    // The test account may chat: flag 3 lifts the restriction of flag 1.
    EXPECT_TRUE(run.sessions[0].accountFlag1);
    EXPECT_TRUE(run.sessions[0].accountFlag3);

    const auto logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].error, "");
    EXPECT_EQ(logins[0].userName, "tester");
    EXPECT_TRUE(logins[0].passwordMatches);
    EXPECT_EQ(logins[0].authenticatorKind, 1);
    // 123456 is 0x01E240, sent as three bytes with the high one first; the fourth byte stays 0.
    EXPECT_EQ(logins[0].authenticatorBytes, (std::array<std::uint8_t, 4>{0x01, 0xE2, 0x40, 0x00}));
    EXPECT_EQ(logins[0].uid, run.uid);
    EXPECT_LT(logins[0].plainTail, 8u);

    // The world list came keyed, in three chunks, and decodes once.
    ASSERT_TRUE(run.TickUntil([&] { return run.directory->GetWorldTable().IsLoaded(); }));
    EXPECT_EQ(run.directory->GetDisplayList(), (std::vector<std::int32_t>{1, 2, 4}));
    EXPECT_FALSE(run.directory->IsListRequested());

    // A request (125) on the keyed lobby connection brings it again.
    run.directory->MarkListRequested(0);
    const std::vector<std::uint8_t> body = run.directory->BuildWorldListRequest();
    ASSERT_TRUE(run.Server().Send(net::GetClientMessage(125), body));
    // The server's count rises before its answer has reached the client, so the wait also needs
    // the request flag to be cleared.
    ASSERT_TRUE(run.TickUntil([&] { return run.world.GetLoginServer().GetWorldListRequests() == 1 && !run.directory->IsListRequested(); }));
    // The lobby's interface messages came in between, framed by their sizes; the server reads the
    // client's acknowledgement of them.
    ASSERT_TRUE(run.Server().Send(net::GetClientMessage(1), std::vector<std::uint8_t>{0, 0, 0, 5}));
    ASSERT_TRUE(run.TickUntil([&] { return run.world.GetLoginServer().GetAcknowledgements() == 1; }));
    EXPECT_EQ(run.world.GetLoginServer().GetLastAcknowledged(), 5u);
    ASSERT_TRUE(run.TickUntil([&] { return !run.world.GetLoginServer().GetEchoReplies().empty(); }));
    // The frame rate of 60 set at the start comes back in the reply as 60 + 128 = 188.
    EXPECT_EQ(run.world.GetLoginServer().GetEchoReplies().front(), testworld::ExpectedEchoReply(60 + 128));
    // The lobby plays the world's cutscene (message 187: the id's high byte, its low byte + 128).
    EXPECT_EQ(run.cutscenePlays, (std::vector<std::vector<std::uint8_t>>{{0, testworld::kWorldCutscene + 128}}));
    // Its end (message 61: the reason, the id's low byte + 128, its high byte) reaches the server.
    ASSERT_TRUE(run.Server().Send(net::GetClientMessage(61), std::vector<std::uint8_t>{0, testworld::kWorldCutscene + 128, 0}));
    ASSERT_TRUE(run.TickUntil([&] { return !run.world.GetLoginServer().GetCutsceneEnds().empty(); }));
    EXPECT_EQ(run.world.GetLoginServer().GetCutsceneEnds(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{testworld::kWorldCutscene, 0}}));

    // Open chat on the keyed lobby connection reaches the server, which decodes it with the world's
    // chat code table.
    net::HuffmanCodec codec([](std::vector<std::uint8_t>& lengths) {
        lengths = testworld::MakeChatCodeTable();
        return true;
    });
    const std::string hello = "Hello";
    // These two bytes stay uncompressed at the front and come back as the first two fields of the
    // recorded chat; Compress adds the text's bits behind them.
    std::vector<std::uint8_t> chat{1, 2};
    codec.Compress(std::span(reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size()), chat);
    ASSERT_TRUE(run.Server().Send(net::GetClientMessage(20), chat));
    ASSERT_TRUE(run.TickUntil([&] { return !run.world.GetLoginServer().GetOpenChats().empty(); }));
    EXPECT_EQ(run.world.GetLoginServer().GetOpenChats(),
              (std::vector<testworld::LoginServer::OpenChat>{{1, 2, "Hello"}}));
    // So does the end of a music track (message 67, the track's id).
    ASSERT_TRUE(run.Server().Send(net::GetClientMessage(67), std::vector<std::uint8_t>{0, 0, 0, 9}));
    ASSERT_TRUE(run.TickUntil([&] { return !run.world.GetLoginServer().GetMusicEnds().empty(); }));
    EXPECT_EQ(run.world.GetLoginServer().GetMusicEnds(), std::vector<std::int32_t>{9});
    // A ground option (message 53, option 3): z, control, x and the item id as the client sends them.
    ASSERT_TRUE(run.Server().Send(net::GetClientMessage(53), std::vector<std::uint8_t>{0x02, 0x0C, 0xFF, 0x0C, 0x02, 0x00, 0x81}));
    ASSERT_TRUE(run.TickUntil([&] { return !run.world.GetLoginServer().GetGroundOptions().empty(); }));
    EXPECT_EQ(run.world.GetLoginServer().GetGroundOptions(),
              (std::vector<testworld::LoginServer::GroundOption>{{53, 1, 3202, 3202, true}}));

    // The log is taken only after the last message, so the session's traffic is searched for the
    // secrets as well as the login.
    const auto lines = log.Take();
    EXPECT_TRUE(Mentions(lines, "login 10 > 13 > 14 > 15 > 30 > 80 > 90 > 96 > 140 > 150"));
    EXPECT_TRUE(Mentions(lines, "lobby reached"));
    EXPECT_TRUE(Mentions(lines, "world list: 3 worlds"));
    EXPECT_FALSE(Mentions(lines, kTesterPassword));
    EXPECT_FALSE(Mentions(lines, "123456"));
}

TEST(LoginRunTest, WorldLoginTakesItsChunkSendsContinueAndEntersTheWorld)
{
    LoginRun run;
    // The zone refresh and the NPCs' steps at every pass of the server instead of every few seconds.
    run.world.GetLoginServer().SetZoneRefreshInterval(std::chrono::milliseconds(0));
    run.world.GetLoginServer().SetNpcStepInterval(std::chrono::milliseconds(0));
    run.login->LoginToGameWithCredentials("tester", kTesterPassword, "", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 30; }));
    EXPECT_EQ(run.login->GetGameResult(), 2);
    // The world's road is the lobby's up to 96, then passes 250 to 270, 130 and 136, where the
    // chunk and the continue message belong, and joins it again at 140.
    EXPECT_EQ(run.login->DescribeTrace(), "10 > 13 > 14 > 15 > 30 > 80 > 90 > 96 > 250 > 260 > 270 > 130 > 136 > 140 > 150");
    EXPECT_EQ(run.varSyncResets, 1);
    ASSERT_EQ(run.chunks.size(), 1u);
    EXPECT_EQ(run.chunks[0][0], 1);
    EXPECT_EQ(run.world.GetLoginServer().GetContinueMessages(), 1);
    EXPECT_EQ(run.worldText, "Local test world");
    ASSERT_EQ(run.sessions.size(), 1u);
    EXPECT_EQ(run.sessions[0].localPlayerIndex, 12);
    const auto logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].error, "");
    EXPECT_TRUE(logins[0].world);
    EXPECT_EQ(logins[0].authenticatorKind, 2);
    // The world starts with the server's environment override.
    ASSERT_TRUE(run.TickUntil([&] { return !run.environmentBodies.empty(); }));
    ASSERT_EQ(run.environmentBodies.size(), 1u);
    EXPECT_EQ(run.environmentBodies[0], testworld::MakeEnvironmentOverrideBodies().front());
    // The zone update, then its refreshes as the server repeats them.
    ASSERT_TRUE(run.TickUntil([&] { return run.zoneUpdates.size() >= 3; }));
    EXPECT_EQ(run.zoneUpdates[0], testworld::MakeWorldZoneUpdateBody());
    EXPECT_EQ(run.zoneUpdates[1], testworld::MakeWorldZoneRefreshBody());
    EXPECT_EQ(run.zoneUpdates[2], testworld::MakeWorldZoneRefreshBody());
    // The NPCs' walk: the NPCs come into view, then step along their loops.
    ASSERT_TRUE(run.TickUntil([&] { return run.npcUpdates.size() >= 3; }));
    // The walk keeps its own position, so it has to be asked once for each update and in order,
    // starting from the first one the server sent.
    testworld::WorldNpcWalk walk;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(run.npcUpdates[i], walk.Next()) << i;

    // A forwarded console line (message 50) comes back as a console line (140); a completion
    // request as the server's matches (168); the server's console actions (166) arrive as codes.
    testworld::LoginServer& server = run.world.GetLoginServer();
    // The server connection's Send writes the size byte itself.
    auto send = [&](const std::optional<std::vector<std::uint8_t>>& body) {
        // An encoder that gives no body makes this false, so the assertion at the call reports it
        // instead of an empty optional being read.
        return body && run.Server().Send(net::GetClientMessage(50), std::span(*body).subspan(1));
    };
    // The spaces around the line are gone both in the server's record and in the line it returns.
    // The two flags arrive unchanged, as the records of both lines show further down.
    ASSERT_TRUE(send(EncodeConsoleLineMessage(" tele 0,50,50,1,2 ", true, false)));
    ASSERT_TRUE(run.TickUntil([&] { return !run.scriptConsole.serverLines.empty(); }));
    EXPECT_EQ(run.scriptConsole.serverLines, std::vector<std::string>{"tele 0,50,50,1,2"});
    ASSERT_TRUE(send(EncodeConsoleLineMessage("tel", false, true)));
    ASSERT_TRUE(run.TickUntil([&] { return !run.scriptConsole.matches.empty(); }));
    EXPECT_EQ(run.scriptConsole.matches.front(), (std::vector<std::string>{"tele", "teleto"}));
    EXPECT_EQ(server.GetConsoleLines(), (std::vector<testworld::LoginServer::ConsoleLine>{
                                            {true, false, "tele 0,50,50,1,2"}, {false, true, "tel"}}));
    // The second code, 0x1234, needs more than one byte, so a code cut to its low byte would
    // arrive as 0x34. The order of the two is checked as well.
    server.SendConsoleAction(28);
    server.SendConsoleAction(0x1234);
    ASSERT_TRUE(run.TickUntil([&] { return run.scriptConsole.actions.size() == 2; }));
    EXPECT_EQ(run.scriptConsole.actions, (std::vector<std::int32_t>{28, 0x1234}));
    // A person at the client asks for an action with a forwarded line.
    ASSERT_TRUE(send(EncodeConsoleLineMessage("consoleaction 15", false, false)));
    ASSERT_TRUE(run.TickUntil([&] { return run.scriptConsole.actions.size() == 3; }));
    EXPECT_EQ(run.scriptConsole.actions.back(), 15);
}

TEST(LoginRunTest, ResultCodesEndParkOrRestartTheLogin)
{
    {
        SCOPED_TRACE("21: the byte is the retry delay in seconds");
        LoginRun run;
        run.world.GetLoginServer().ScriptNext(Code({21, 50}));
        run.login->LoginToLobby("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.LoginEnded());
        EXPECT_EQ(run.login->GetLobbyResult(), 21);
        // A delay of 50 seconds at 50 ticks a second is kept as 2,500 ticks.
        EXPECT_EQ(run.login->GetRetryDelay(), 50 * 50);
    }
    {
        SCOPED_TRACE("23: three restarts, the fourth ends");
        LoginRun run;
        // Each attempt uses up one scripted answer: the first login and its three restarts take
        // all four. With only three scripted, the last attempt would get the server's normal
        // answer and succeed.
        for (int i = 0; i < 4; ++i)
            run.world.GetLoginServer().ScriptNext(Code({23}));
        run.login->LoginToLobby("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.LoginEnded());
        EXPECT_EQ(run.login->GetLobbyResult(), 23);
        EXPECT_EQ(run.world.GetLoginServer().GetLogins().size(), 4u);
    }
    {
        SCOPED_TRACE("1: parked in 100 without a watchdog until 110 sends 26");
        LoginRun run;
        run.world.GetLoginServer().ScriptNext(Code({1}));
        run.login->LoginToLobby("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.TickUntil([&] { return run.login->GetState() == 100; }));
        EXPECT_EQ(run.login->GetLobbyResult(), 1);
        // These ticks run without waiting for the server, since nothing is expected from it. 2,000
        // of them equal four attempts of 10 seconds at 50 ticks a second, so a running watchdog
        // would have ended the login.
        for (int i = 0; i < 2000; ++i)
            run.Tick();
        EXPECT_EQ(run.login->GetState(), 100);
        EXPECT_EQ(run.world.GetLoginServer().GetContinueMessages(), 0);
        run.login->ContinueParkedLogin();
        ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
        EXPECT_EQ(run.world.GetLoginServer().GetContinueMessages(), 1);
    }
    {
        SCOPED_TRACE("a cancelled login drops its connection with disconnect reason 1");
        LoginRun run;
        // Code 1 parks the login with its connection still open, which gives the cancellation
        // something to drop.
        run.world.GetLoginServer().ScriptNext(Code({1}));
        run.login->LoginToLobby("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.TickUntil([&] { return run.login->GetState() == 100; }));
        run.login->CancelLogin();
        EXPECT_EQ(run.Server().GetDisconnectReason(), 1);
        EXPECT_EQ(run.login->GetState(), 0);
        // The result 1 of the parked login is cleared, so a cancelled login does not look like one
        // with an answer.
        EXPECT_EQ(run.login->GetLobbyResult(), game::kLoginNothing);
        EXPECT_FALSE(run.Server().GetLobbyConnection().IsConnected());
    }
    {
        SCOPED_TRACE("42 then 2: the value is kept and the next code read");
        LoginRun run;
        // After 42 come the value's two bytes, high one first, giving 0x0102. Then 3 is the next
        // result code, and 7 is the length of the text behind it, the bytes 1 to 7.
        run.world.GetLoginServer().ScriptNext(Code({42, 0x01, 0x02, 3, 7, 1, 2, 3, 4, 5, 6, 7}));
        run.login->LoginToGameWithCredentials("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.LoginEnded());
        EXPECT_EQ(run.login->GetResult42Value(), 0x0102);
        EXPECT_EQ(run.login->GetGameResult(), 3);
    }
    {
        SCOPED_TRACE("an unknown code in environment 1 prints the failure line");
        // The fixture's usual environment is 3; the failure line is checked in environment 1.
        LoginRun run(1);
        run.world.GetLoginServer().ScriptNext(Code({5}));
        run.login->LoginToLobby("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.LoginEnded());
        EXPECT_EQ(run.login->GetLobbyResult(), 5);
        EXPECT_TRUE(Mentions(run.console, "Lobby Login Failure Result: 5"));
    }
}

TEST(LoginRunTest, TheSuggestedWorldIsTakenOnlyFromAnAllowedHost)
{
    auto& log = core::testing::CapturedLog::Start();
    LoginRun run;
    // This copy is the reference for the refused suggestion: the endpoint must still name the same
    // server afterwards.
    const game::ServiceEndpoint before = run.directory->GetWorldEndpoint();
    run.world.GetLoginServer().SetSuggestedWorld({25, "evil.example.org", 1, 2});
    run.login->LoginToLobby("tester", kTesterPassword, "", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    EXPECT_TRUE(run.directory->GetWorldEndpoint().IsSameServer(before));
    EXPECT_FALSE(run.directory->GetSuggestedWorld());
    EXPECT_TRUE(Mentions(log.Take(), "\"evil.example.org\" is not an allowed server host"));

    // A loopback host is taken as the next world.
    run.SetMainState(10);
    run.world.GetLoginServer().SetSuggestedWorld({25, "127.0.0.1", 40025, 50025});
    run.login->LoginToLobby("tester", kTesterPassword, "", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    EXPECT_EQ(run.directory->GetWorldEndpoint().number, 25);
    EXPECT_EQ(run.directory->GetWorldEndpoint().firstPort, 40025);
}

TEST(LoginRunTest, MaskedTextsOfResults52And63AreReadUnderTheKeyStream)
{
    {
        SCOPED_TRACE("52: the page is opened and the next code read");
        LoginRun run;
        // The zero byte is added as a character because a literal holding it would be cut there.
        // The address ends at this zero; the text behind it still counts towards the length but is
        // not opened.
        const std::string page = std::string("https://127.0.0.1/appeal") + '\0' + "ignored";
        // The length takes two bytes, high one first: 24 for the address, 1 for the zero and 7 for
        // the rest make 32. The closing 5 is the next result code and lies outside the masked
        // text.
        run.world.GetLoginServer().ScriptNext(
            MaskedCode({52, 0, static_cast<std::uint8_t>(page.size())}, page, {5}));
        run.login->LoginToLobby("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.LoginEnded());
        EXPECT_EQ(run.opened, (std::vector<std::string>{"https://127.0.0.1/appeal"}));
        EXPECT_EQ(run.login->GetLobbyResult(), 5);
        // The trace shows 90 and 96 twice, because the login goes back to reading a result code
        // once the page is open.
        EXPECT_EQ(run.login->DescribeTrace(), "10 > 13 > 14 > 15 > 30 > 80 > 90 > 96 > 220 > 230 > 90 > 96");
    }
    {
        SCOPED_TRACE("63: the exchange is read, the display name kept, the token exchanged");
        LoginRun run;
        std::string exchange;
        // Each of the five texts ends in a zero, which has to be added as a character, and eight
        // more bytes follow them. Together they are 6 + 9 + 20 + 4 + 8 + 8 = 55 bytes.
        for (const char* text : {"grant", "one-time", "https://127.0.0.1/r", "sig", "Display"})
            exchange += std::string(text) + '\0';
        exchange += std::string(8, '\x01');
        // Unlike 52, this code has a single length byte, so the exchange must stay at 255 bytes or
        // fewer; here it is 55.
        run.world.GetLoginServer().ScriptNext(MaskedCode({63, static_cast<std::uint8_t>(exchange.size())}, exchange, {5}));
        run.login->LoginToLobby("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.LoginEnded());
        EXPECT_EQ(run.exchanges, (std::vector<std::string>{"grant"}));
        EXPECT_EQ(run.loginStore.GetString("dn-"), "Display");
        EXPECT_EQ(run.login->GetLobbyResult(), 5);
    }
}

TEST(LoginRunTest, MoreCodesOfTheWorldAndTheLobby)
{
    {
        SCOPED_TRACE("environment 4: a world result's text that comes ticks after its length");
        LoginRun run(4);
        // The answer is result 3 and a text length of 5. The final true holds the five letters
        // back until ReleaseHeld, so the length arrives alone and the login has to wait in state
        // 94.
        run.world.GetLoginServer().ScriptNext({Answer::Code, {3, 5}, false, {}, {'H', 'e', 'l', 'l', 'o'}, true});
        run.login->LoginToGameWithCredentials("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.TickUntil([&] { return run.login->GetState() == 94; }));
        // Twenty ticks with no text must neither end the login nor let it go on with an incomplete
        // one.
        for (int i = 0; i < 20; ++i)
            run.Tick();
        EXPECT_EQ(run.login->GetState(), 94);
        run.world.GetLoginServer().ReleaseHeld();
        ASSERT_TRUE(run.LoginEnded());
        EXPECT_EQ(run.console, (std::vector<std::string>{"Game World Login Result: 3 (Hello)"}));
        EXPECT_EQ(run.login->GetGameResult(), 3);
    }
    {
        SCOPED_TRACE("15: start data, placed in the world directly");
        LoginRun run;
        // After the code come a two-byte length, 0 and 3, and then the three bytes of start data.
        run.world.GetLoginServer().ScriptNext(Code({15, 0, 3, 7, 8, 9}));
        run.login->LoginToGameWithCredentials("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.LoginEnded());
        EXPECT_EQ(run.login->GetGameResult(), 15);
        EXPECT_EQ(run.main, 30);
        EXPECT_EQ(run.startData, (std::vector<std::uint8_t>{7, 8, 9}));
    }
    {
        SCOPED_TRACE("49: the lobby step repeats until the watchdog");
        LoginRun run;
        run.world.GetLoginServer().ScriptNext(Code({49}));
        run.login->LoginToLobby("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.TickUntil([&] { return run.login->GetLobbyResult() == 49; }));
        // 200 ticks are 4 seconds, well inside an attempt's 10, so the login is still in its lobby
        // step and the watchdog has not yet acted.
        for (int i = 0; i < 200; ++i)
            run.Tick();
        EXPECT_EQ(run.login->GetState(), 96);
        EXPECT_EQ(run.login->GetLobbyResult(), 49);
    }
}

TEST(LoginRunTest, TheLoginMessageWaitsForPendingArchivesButNotFor57)
{
    LoginRun run;
    // 12 and 14 are waited for and 57 is not. 12 is left without a name on purpose, so the name
    // shown must come from 14, and 57 has one that must not appear.
    run.pendingArchives = {12, 14, 57};
    run.archiveNames = {{14, "sprites"}, {57, "unwaited"}};
    run.login->LoginToLobby("tester", kTesterPassword, "", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.login->GetState() == 80; }));
    // Fifty ticks show that 80 is where the login stays, not just a state it passes through.
    for (int i = 0; i < 50; ++i)
        run.Tick();
    EXPECT_EQ(run.login->GetState(), 80);
    // The first waited archive with a name is the one shown.
    std::string waiting;
    EXPECT_EQ(run.login->DescribePendingArchives(waiting), 2);
    EXPECT_EQ(waiting, "sprites");
    // Leaving 57 pending shows that it does not hold the message back, and gives its word no value
    // to send.
    run.pendingArchives = {57};
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    EXPECT_EQ(run.login->DescribePendingArchives(waiting), 0);
    EXPECT_EQ(waiting, "");
    const auto logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    const auto& table = game::ArchiveWordTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The fixture's word is 0xA0000000 plus the archive's number, so archive 12 sends
        // 0xA000000C. Negative table entries and the still pending 57 send 0.
        const std::uint32_t expected = table[i] < 0 || table[i] == 57 ? 0 : 0xA0000000u + static_cast<std::uint32_t>(table[i]);
        EXPECT_EQ(logins[0].archiveWords[i], expected) << i;
    }
    // The table must contain 57, or the loop above would not have tested the word of an archive
    // that is not waited for.
    EXPECT_EQ(std::count(table.begin(), table.end(), 57), 1);
}

TEST(LoginRunTest, SuggestedWorldRules)
{
    // Each row starts with world 1, or with 9 if one was chosen elsewhere, and the lobby suggests
    // 25. The suggestion is taken only in the first row; the last row ends at 1 although both 9
    // and 25 were on offer.
    const struct {
        const char* what;
        std::int32_t environment;
        bool keepWorld;
        bool autoSelectOff;
        bool chosenElsewhere;
        std::int32_t suggested;
        std::int32_t expectedWorld;  // the world endpoint's number afterwards
    } cases[] = {
        {"taken", 3, false, false, false, 25, 25},
        {"none (0xFFFF)", 3, false, false, false, -1, 1},
        {"keep-world flag", 3, true, false, false, 25, 1},
        {"environment 4", 4, false, false, false, 25, 1},
        {"a world chosen elsewhere", 3, false, false, true, 25, 9},
        {"automatic selection off: back to the default", 3, false, true, true, 25, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoginRun run(c.environment);
        run.login->SetKeepWorld(c.keepWorld);
        run.login->SetAutoWorldSelectOff(c.autoSelectOff);
        // World 9 only has to be set as the endpoint: its ports are not used, as the login goes to
        // the lobby.
        if (c.chosenElsewhere)
            run.directory->SetWorldEndpoint(9, "127.0.0.1", 1, 2);
        // A negative number stands for no suggestion and goes out with an empty host.
        run.world.GetLoginServer().SetSuggestedWorld({c.suggested, c.suggested < 0 ? "" : "127.0.0.1", 40025, 50025});
        run.login->LoginToLobby("tester", kTesterPassword, "", true);
        ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
        EXPECT_EQ(run.directory->GetWorldEndpoint().number, c.expectedWorld);
        // The flag stops the suggestion from being applied, not from being kept: the directory
        // still holds 25 while the endpoint stays at 1.
        if (c.keepWorld) {
            ASSERT_TRUE(run.directory->GetSuggestedWorld());
            EXPECT_EQ(run.directory->GetSuggestedWorld()->number, 25);
        }
    }
}

TEST(LoginRunTest, BrowserLoginAndTheBrowserRoadOfResult35)
{
    LoginRun run;
    // No user name or password is given, so the login takes the browser's states, 280 and 40 to
    // 70, before it joins the usual road at 80.
    run.login->LoginToWorld(3, "", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    EXPECT_EQ(run.login->DescribeTrace(), "10 > 13 > 14 > 15 > 30 > 280 > 40 > 50 > 60 > 70 > 80 > 90 > 96 > 140 > 150");
    EXPECT_EQ(run.opened, (std::vector<std::string>{testworld::kBrowserSignInAddress}));
    auto logins = run.world.GetLoginServer().GetLogins();
    // The browser road sends two login messages: one that starts the sign-on and one that logs in
    // once it is done.
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_TRUE(logins[0].browserStart);
    EXPECT_EQ(logins[0].error, "");
    EXPECT_TRUE(logins[1].browserLogin);
    EXPECT_EQ(logins[1].error, "");

    // A world login with the resume value the browser login gave; the server answers 35, and the
    // login takes the browser road from state 10 on the game connection.
    run.world.GetLoginServer().ScriptNext(Code({35}));
    run.login->ChangeWorld(3, "", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 30; }));
    EXPECT_EQ(run.login->GetGameResult(), 2);
    logins = run.world.GetLoginServer().GetLogins();
    // Two come from the lobby login, one is the world login answered with 35, and two are the
    // browser start and the browser login that follow: 2 + 1 + 2 = 5.
    ASSERT_EQ(logins.size(), 5u);
    EXPECT_EQ(logins[2].resumeValue, testworld::kTestResumeValue);
    EXPECT_EQ(logins[2].error, "");
    EXPECT_TRUE(logins[3].browserStart && logins[3].world);
    EXPECT_TRUE(logins[4].browserLogin && logins[4].world);
    EXPECT_EQ(logins[4].error, "");
}

TEST(LoginRunTest, AWrongPasswordIsRefusedByTheServer)
{
    LoginRun run;
    // Nothing is scripted here, so the result 3 comes from the server's own comparison of the
    // password.
    run.login->LoginToLobby("tester", "not-the-password", "", true);
    ASSERT_TRUE(run.LoginEnded());
    EXPECT_EQ(run.login->GetLobbyResult(), 3);
    EXPECT_EQ(run.main, 10);
}

TEST(LoginRunTest, ASilentServerIsTriedFourTimesOnAlternatePortsThenTheLoginEnds)
{
    LoginRun run;
    // One silent answer is needed for each of the four attempts; a missing one would let that
    // attempt succeed.
    for (int i = 0; i < 4; ++i)
        run.world.GetLoginServer().ScriptNext({Answer::Silence, {}, true, {}, {}, false});
    run.login->LoginToLobby("tester", kTesterPassword, "", true);
    std::vector<bool> ports;
    bool lastFlag = run.directory->GetLobbyEndpoint().useSecondPort;
    // The list opens with the port flag of the first attempt and grows only when the flag changes,
    // which is checked between ticks. Four entries thus mean three switches, and a further switch
    // after the last attempt would add a fifth.
    ports.push_back(lastFlag);
    ASSERT_TRUE(run.TickUntil([&] {
        const bool flag = run.directory->GetLobbyEndpoint().useSecondPort;
        if (flag != lastFlag)
            ports.push_back(lastFlag = flag);
        return run.login->GetState() == 0;
    }));
    EXPECT_EQ(run.login->GetLobbyResult(), game::kLoginTimedOut);
    ASSERT_FALSE(run.mainStates.empty());
    EXPECT_EQ(run.mainStates.back(), 10);
    EXPECT_EQ(ports, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(run.world.GetLoginServer().GetConnectionCount(), 4);
    // Each of the four attempts gets at least 10 seconds at 50 ticks a second, so 2,000 ticks in
    // all.
    EXPECT_GE(run.tick, 4u * 10 * 50);
}

TEST(LoginRunTest, AConnectionDroppedAfterTheOpeningEndsTheLoginWith22)
{
    LoginRun run;
    // The server closes the connection instead of answering, so the login ends with the failed
    // connection's result and not with the time-out of the silent server.
    run.world.GetLoginServer().ScriptNext({Answer::Close, {}, true, {}, {}, false});
    run.login->LoginToLobby("tester", kTesterPassword, "", true);
    ASSERT_TRUE(run.LoginEnded());
    EXPECT_EQ(run.login->GetLobbyResult(), game::kLoginConnectionFailed);
}

TEST(LoginRunTest, WithoutALoginKeyTheLoginEndsWith22)
{
    auto& log = core::testing::CapturedLog::Start();
    // Without a key the login ends before its message goes out, so the server records no login at
    // all.
    LoginRun run(3, std::nullopt);
    run.login->LoginToLobby("tester", kTesterPassword, "", true);
    ASSERT_TRUE(run.LoginEnded());
    EXPECT_EQ(run.login->GetLobbyResult(), game::kLoginConnectionFailed);
    EXPECT_TRUE(run.world.GetLoginServer().GetLogins().empty());
    EXPECT_TRUE(Mentions(log.Take(), "no login key"));
}

TEST(LoginRunTest, ABlockLongerThanTheModulusIsNotSent)
{
    auto& log = core::testing::CapturedLog::Start();
    LoginRun run;
    // A 1,024-bit modulus has 128 bytes. The password takes 100 of them, and with the block's
    // other contents the limit is passed.
    run.login->LoginToLobby("tester", std::string(100, 'p'), "", true);
    ASSERT_TRUE(run.LoginEnded());
    EXPECT_EQ(run.login->GetLobbyResult(), game::kLoginConnectionFailed);
    EXPECT_TRUE(run.world.GetLoginServer().GetLogins().empty());
    const auto lines = log.Take();
    EXPECT_TRUE(Mentions(lines, "does not fit the 1,024-bit login key"));
    // The refusal may name the key's size but must not quote the password that made the block too
    // long.
    EXPECT_FALSE(Mentions(lines, std::string(100, 'p')));
}

TEST(LoginRunTest, TheRememberedTokenLivesInTheCredentialStoreAndIsSentNextTime)
{
    LoginRun run;
    run.world.GetLoginServer().SetRememberedToken(0x0A0B0C0D);
    // The last argument false asks for the login to be remembered: the code goes out as kind 3,
    // and the token the server returns is kept.
    run.login->LoginToLobby("tester", kTesterPassword, "123456", false);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    // Kept under the account key in the credential store, not in a settings store.
    bool found = false;
    // The token is stored as decimal text, 168496141, so the search through each setting looks for
    // those digits and not for the raw bytes.
    for (const auto& [key, value] : run.loginStore.m_values)
        EXPECT_EQ(value.find(std::to_string(0x0A0B0C0D)), std::string::npos) << key;
    // The settings hold the account number under this key, and the token's key in the credential
    // store is built from it.
    const std::int64_t account = *run.loginStore.GetInt("atotp");
    if (auto token = run.credentials.Load("authenticator-" + std::to_string(account)))
        found = *token == std::to_string(0x0A0B0C0D);
    EXPECT_TRUE(found);

    // The next login without a code (and with a 5-character one) sends kind 0 with the token.
    run.SetMainState(10);
    run.login->LoginToLobby("tester", kTesterPassword, "12345", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 20; }));
    const auto logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0].authenticatorKind, 3);
    EXPECT_EQ(logins[1].authenticatorKind, 0);
    // Kind 0 fills all four bytes with the token, high byte first, where a code uses only three.
    EXPECT_EQ(logins[1].authenticatorBytes, (std::array<std::uint8_t, 4>{0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST(LoginRunTest, ThePasswordIsKeptForALostConnectionAndWipedOnTheTitleScreen)
{
    LoginRun run;
    run.login->LoginToGameWithCredentials("tester", kTesterPassword, "", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 30; }));
    EXPECT_TRUE(run.login->HasPassword());

    // The stream dies in the world: a reconnecting login with the previous key words and no
    // credentials part.
    run.Server().GetGameConnection().Reset();
    run.Server().OnConnectionLost();
    EXPECT_EQ(run.main, 35);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 30; }));
    const auto logins = run.world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].error, "");
    EXPECT_TRUE(logins[1].reconnect);
    EXPECT_TRUE(logins[1].hasPreviousKeys);
    EXPECT_FALSE(logins[1].hasCredentials);
    // 36 is passed between two waits, so it can only be found in the list of states the fixture
    // recorded.
    EXPECT_NE(std::find(run.mainStates.begin(), run.mainStates.end(), 36), run.mainStates.end());

    // The password outlived the lost connection; the move to 10 is what wipes it.
    run.SetMainState(10);
    EXPECT_FALSE(run.login->HasPassword());
}

TEST(LoginRunTest, AFailedHopReturnsToTheRememberedWorld)
{
    LoginRun run;
    run.login->LoginToGameWithCredentials("tester", kTesterPassword, "", true);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 30; }));
    const testworld::WorldPorts& ports = run.world.GetPorts();
    // The remembered endpoint and the hop flag have to be set before the state changes to 37,
    // because that change itself starts the login; there is no separate login call.
    run.directory->SetRememberedEndpoint(game::ServiceEndpoint{1, 0, "127.0.0.1", ports.game[0], ports.game[1], true});
    run.directory->SetHopFlag(true);
    // World 9 uses ports the test server listens on, so the hop does connect and is refused by the
    // scripted 7, not by a failed connection.
    run.directory->SetWorldEndpoint(9, "127.0.0.1", ports.game[2], ports.game[3]);
    run.world.GetLoginServer().ScriptNext(Code({7}));
    run.SetMainState(37);
    ASSERT_TRUE(run.LoginEnded());
    EXPECT_EQ(run.login->GetGameResult(), 7);
    // -2 means that no result is waiting. The hop has ended with 7, but it is handed over only
    // with the move to 35.
    EXPECT_EQ(run.login->TakeDroppedResult(), (std::array<std::int32_t, 3>{-2, -1, -1}));
    run.SetMainState(35);  // the client tick's move once the hop's result is in
    // The hop's result is kept for the scripts, once.
    EXPECT_EQ(run.login->TakeDroppedResult(), (std::array<std::int32_t, 3>{7, -1, -1}));
    // The read above emptied the kept result, so a second one finds -2 again.
    EXPECT_EQ(run.login->TakeDroppedResult(), (std::array<std::int32_t, 3>{-2, -1, -1}));
    EXPECT_EQ(run.directory->GetWorldEndpoint().number, 1);
    // The move to 35 puts world 1 back as the endpoint and goes straight on to 36 inside the same
    // call, so both are already visible before the next tick.
    EXPECT_EQ(run.main, 36);
    ASSERT_TRUE(run.TickUntil([&] { return run.main == 30; }));
}

}  // namespace
}  // namespace kor::logintest
