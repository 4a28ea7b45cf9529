// The echo message's reply as the peer decodes it: the connection it goes out on and the byte
// orders of its two values.
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ScriptConsoleMessages.h"
#include "game/forgeline5/net/testing/FrameRateConsoleSink.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "game-peer/PeerFields.h"

#include <gtest/gtest.h>

namespace kor::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

class EchoReplyTest : public testing::PeerFixture {
protected:
    void SetUp() override
    {
        PeerFixture::SetUp();
        RegisterScriptConsoleHandlers(server, sink);
    }
    HandlerResult Echo(std::uint32_t a, std::uint32_t b)
    {
        const Bytes payload = peer::PeerFields().Field(a, "q0 q1 q2 q3").Field(b, "q0 q1 q2 q3").Take();
        buffer.Assign(payload);
        return server.RunHandler(139, buffer, nullptr);
    }

    testing::FrameRateConsoleSink sink;
    Buffer buffer{64};
};

TEST_F(EchoReplyTest, RepliesOnTheGameConnectionInTheWorldWithItsOrders)
{
    ConnectTo(server.GetGameConnection(), false);
    // A lobby connection also exists; in a game world the game connection answers.
    peer::GamePeer lobbyPeer;
    server.GetLobbyConnection().Connect("127.0.0.1", lobbyPeer.GetPort());
    host.state = 30;
    sink.frameRate = 300;  // limited to 255, sent + 128
    EXPECT_EQ(Echo(0x01020304, 0x01020304), HandlerResult::Done);
    server.GetGameConnection().Flush();
    ASSERT_TRUE(core::testing::WaitFor([&] { return peer.GetFrameCount() >= 1; }));
    const std::vector<peer::ClientFrame> frames = peer.GetFrames();
    EXPECT_EQ(frames[0].opcode, kEchoReplyMessage);
    EXPECT_EQ(frames[0].body, (Bytes{0x02, 0x01, 0x04, 0x03, 127, 0x03, 0x04, 0x01, 0x02}));
    EXPECT_EQ(lobbyPeer.GetFrameCount(), 0u);
}

TEST_F(EchoReplyTest, NothingIsSentWithoutAConnection)
{
    host.state = 20;
    EXPECT_EQ(Echo(1, 2), HandlerResult::Done);
    EXPECT_EQ(server.GetGameConnection().GetQueuedCount(), 0u);
    EXPECT_EQ(server.GetLobbyConnection().GetQueuedCount(), 0u);
}

}  // namespace
}  // namespace kor::net
