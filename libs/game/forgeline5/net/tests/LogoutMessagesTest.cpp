// The logout, reset and server-switch handlers: what each asks of the client and the disconnect
// reason they keep.
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/LogoutMessages.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Calls = std::vector<std::string>;
using peer::PeerFields;

class RecordingLogoutSink final : public LogoutSink {
public:
    // The flag is part of the text because messages 19 and 32 both arrive here and differ only in
    // it.
    void LogOutToLoginScreen(bool forget) override { calls.push_back(forget ? "logout forget" : "logout"); }
    void ReturnToLobbyOrTitle() override { calls.push_back("return"); }
    void ResetClient() override { calls.push_back("reset"); }
    void HopWorld(const NamedEndpoint& world, bool hopFlag) override
    {
        calls.push_back("hop " + Describe(world) + (hopFlag ? " flag" : ""));
    }
    void SetLobbyEndpoint(const NamedEndpoint& lobby) override { calls.push_back("lobby " + Describe(lobby)); }

    static std::string Describe(const NamedEndpoint& e)
    {
        // Puts the number first for both kinds of endpoint, though message 167 sends it before the
        // host and message 206 after it.
        return std::to_string(e.number) + " " + e.host + " " + std::to_string(e.firstPort) + " " +
               std::to_string(e.secondPort);
    }
    Calls calls;
};

class LogoutMessagesTest : public testing::HandlerFixture {
protected:
    // The handlers have to call this very object, since the tests read its list after each run.
    void SetUp() override { RegisterLogoutHandlers(server, sink); }
    RecordingLogoutSink sink;
};

TEST_F(LogoutMessagesTest, EachMessageAsksForItsStepAndKeepsTheReason)
{
    struct Case {
        std::int32_t opcode;
        Bytes payload;
        Calls calls;
        std::int32_t reason;
    };
    // The rows share one server and must run in this order. Message 19 picks its step by the
    // reason byte: 20 logs out, 5 returns to the lobby or title. Message 32 then stores 3, and the
    // rows after it expect 3 because resets, world hops and lobby endpoints leave the reason
    // alone. Moved to the front, those rows would find a different reason. The last byte of
    // message 167 is the hop flag, 1 in the first hop and 0 in the second.
    const Case cases[] = {
        {19, {20}, {"logout"}, 20},
        {19, {5}, {"return"}, 5},
        {32, {3}, {"logout forget"}, 3},
        {137, {}, {"reset"}, 3},
        {167,
         PeerFields().Field(7, "q0 q1").String("w7.example").Field(43594, "q0 q1").Field(443, "q0 q1").Byte(1).Take(),
         {"hop 7 w7.example 43594 443 flag"},
         3},
        {167, PeerFields().Field(8, "q0 q1").String("w8.example").Field(1, "q0 q1").Field(2, "q0 q1").Byte(0).Take(),
         {"hop 8 w8.example 1 2"},
         3},
        {206,
         PeerFields().String("lobby.example").Field(1101, "q0 q1").Field(40001, "q0 q1").Field(50001, "q0 q1").Take(),
         {"lobby 1101 lobby.example 40001 50001"},
         3},
    };
    for (const Case& c : cases) {
        // The calls are emptied for each row, while the disconnect reason on the server carries
        // over.
        EXPECT_EQ(RunRecorded(c.opcode, c.payload, sink.calls), std::make_pair(HandlerResult::Done, c.calls))
            << c.opcode;
        // Checked after every row, so a handler that overwrites the reason fails at its own
        // opcode.
        EXPECT_EQ(server.GetDisconnectReason(), c.reason) << c.opcode;
    }
    // A cut endpoint changes nothing.
    EXPECT_EQ(RunRecorded(206, PeerFields().String("lobby.example").Field(1, "q0 q1").Take(), sink.calls),
              std::make_pair(HandlerResult::Malformed, Calls{}));
}

}  // namespace
}  // namespace kor::net
