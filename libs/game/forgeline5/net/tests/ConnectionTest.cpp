// The stream connection and the server connection's tick against the loopback peer: framing edge
// cases, key words, client frames as the peer decodes them, flushing, loss detection.
#include "game/forgeline5/net/tests/PeerFixture.h"

#include "core/net/SocketHandle.h"
#include "core/testing/CapturedLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kor::net {
namespace {

using core::testing::WaitFor;
using testing::PeerFixture;
using testing::SeededKeys;

// A key stream whose next words are the given ones, in order.
std::unique_ptr<crypto::Isaac> KeysFrom(std::vector<std::uint32_t> words)
{
    auto keys = std::make_unique<crypto::Isaac>();
    keys->Seed({1, 2, 3, 4});
    keys->count = static_cast<std::uint32_t>(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        keys->results[words.size() - 1 - i] = words[i];
    return keys;
}

class FramingTest : public PeerFixture {
protected:
    Connection& Game() { return server.GetGameConnection(); }
    std::optional<IncomingMessage> ReadWhenDelivered(std::uint64_t bytes)
    {
        WaitDelivered(Game(), bytes);
        return Game().ReadPacket();
    }
};

TEST_F(FramingTest, OpcodeBytesDecodeUnderTheIncomingKeyWords)
{
    ConnectTo(Game(), false);
    // Opcode 100 under the word 0x37 is the byte 0x9B.
    Game().SetKeyStreams(nullptr, KeysFrom({0x37, 0x90, 0x05}));
    std::vector<std::uint8_t> bytes = {0x9B};
    bytes.resize(1 + 25, 0xEE);
    peer.SendBytes(bytes);
    auto message = ReadWhenDelivered(26);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->opcode, 100);
    EXPECT_EQ(message->size, 25);
    Game().Consume();
    // A raw byte below 128 that decodes to 128 or more opens a two-byte opcode: 0x10 - 0x90 = 0x80,
    // then 0xDB - 0x05 = 0xD6: opcode 214 (fixed 3).
    peer.SendBytes({0x10, 0xDB, 1, 2, 3});
    message = ReadWhenDelivered(5);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->opcode, 214);
    EXPECT_EQ(message->size, 3);
}

TEST_F(FramingTest, ASplitTwoByteOpcodeTakesNoWordBeforeItsSecondByte)
{
    ConnectTo(Game());
    const std::vector<std::uint8_t> whole = peer.Encode({150, {9, 8}});  // message 150: one-byte length
    ASSERT_EQ(whole.size(), 5u);
    const std::uint32_t before = Game().GetIncomingKeys()->count;
    peer.SendBytes({whole[0]});
    EXPECT_FALSE(ReadWhenDelivered(1));
    EXPECT_EQ(Game().GetIncomingKeys()->count, before);
    peer.SendBytes({whole[1]});
    WaitDelivered(Game(), 1);
    EXPECT_FALSE(Game().ReadPacket());  // the length byte is still missing
    EXPECT_EQ(Game().GetIncomingKeys()->count, before - 2);
    peer.SendBytes({whole.begin() + 2, whole.end()});
    auto message = ReadWhenDelivered(3);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->opcode, 150);
    EXPECT_EQ(message->size, 2);
    EXPECT_EQ(Game().GetIncomingKeys()->count, before - 2);
}

TEST_F(FramingTest, OpcodesAtTheTableEnd)
{
    ConnectTo(Game(), false);
    server.AttachStandIns();
    // 0x80 0xD6 is 214, the last message.
    peer.SendBytes({0x80, 0xD6, 1, 2, 3});
    auto message = ReadWhenDelivered(5);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->opcode, 214);
    Game().Consume();
    // 0x80 0xD7 is 215: recorded as the last opcode, and the connection counts as lost.
    peer.SendBytes({0x80, 0xD7, 0x09});
    WaitDelivered(Game(), 3);
    server.Tick(true);
    EXPECT_EQ(Game().GetLastOpcode(), 215);
    EXPECT_EQ(host.state, 35);
    EXPECT_EQ(server.GetDisconnectReason(), 100);
    EXPECT_FALSE(Game().HasStream());
}

TEST_F(FramingTest, LengthsAndFixedBodies)
{
    ConnectTo(Game());
    // Message 14 (one-byte length) of length 0 returns at once.
    peer.SendFrames({{14, {}}});
    auto message = ReadWhenDelivered(2);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->size, 0);
    Game().Consume();
    // Message 41 (fixed 35) waits for all of its bytes; its opcode is read once.
    const std::vector<std::uint8_t> whole = peer.Encode({41, std::vector<std::uint8_t>(35, 0x41)});
    peer.SendBytes({whole.begin(), whole.end() - 1});
    EXPECT_FALSE(ReadWhenDelivered(35));
    const std::uint32_t keys = Game().GetIncomingKeys()->count;
    EXPECT_FALSE(Game().ReadPacket());
    peer.SendBytes({whole.back()});
    message = ReadWhenDelivered(1);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->opcode, 41);
    EXPECT_EQ(message->size, 35);
    EXPECT_EQ(Game().GetIncomingKeys()->count, keys);
    EXPECT_EQ(Game().GetReceiveBuffer().Size(), 35u);
}

class ClientFrameTest : public PeerFixture {
protected:
    void SetUp() override
    {
        PeerFixture::SetUp();
        ConnectTo(Game());
    }
    Connection& Game() { return server.GetGameConnection(); }
    std::vector<peer::ClientFrame> FramesWhenCounted(std::size_t count)
    {
        EXPECT_TRUE(WaitFor([&] { return peer.GetFrameCount() >= count || peer.HasDecodeError(); }));
        return peer.GetFrames();
    }
};

TEST_F(ClientFrameTest, LengthFieldsAndBodiesReachThePeer)
{
    std::vector<std::uint8_t> big(300), small(44);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(server.Send(GetClientMessage(14), big));    // two-byte length: 01 2C
    EXPECT_TRUE(server.Send(GetClientMessage(0), small));   // one-byte length: 2C
    EXPECT_TRUE(server.Send(GetClientMessage(1), std::vector<std::uint8_t>{0, 0, 1, 44}));
    ASSERT_TRUE(Game().Flush());
    const auto frames = FramesWhenCounted(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].opcode, 14);
    EXPECT_EQ(frames[0].body, big);
    EXPECT_EQ(frames[1].opcode, 0);
    EXPECT_EQ(frames[1].body.size(), 44u);
    EXPECT_EQ(frames[2].body, (std::vector<std::uint8_t>{0, 0, 1, 44}));
    EXPECT_FALSE(peer.HasDecodeError());
}

TEST_F(ClientFrameTest, ARefusedPacketTakesNoWordAndTheNextDecodes)
{
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    const std::uint32_t before = Game().GetOutgoingKeys()->count;
    // Message 1 is fixed 4: three bytes are refused.
    EXPECT_FALSE(server.Send(GetClientMessage(1), std::vector<std::uint8_t>{1, 2, 3}));
    // A packet abandoned half-built and one whose length field was never finished.
    shared_ptr<Packet> unfinished = BeginMessage(GetClientMessage(0));
    unfinished->Writer().WriteUInt8(5);
    EXPECT_FALSE(Game().Queue(unfinished));
    // A message longer than the stream's send buffer could never be written: refused as well.
    EXPECT_FALSE(server.Send(GetClientMessage(14), std::vector<std::uint8_t>(Connection::kSendBufferBytes - 2)));
    EXPECT_EQ(Game().GetOutgoingKeys()->count, before);
    EXPECT_EQ(Game().GetQueuedCount(), 0u);
    EXPECT_EQ(log.Take().size(), 3u);
    EXPECT_TRUE(server.Send(GetClientMessage(1), std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_TRUE(Game().Flush());
    const auto frames = FramesWhenCounted(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 1);
    EXPECT_EQ(frames[0].body, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(ClientFrameTest, KeepAliveOnEveryFiftyFirstServicedTickPerConnection)
{
    for (int tick = 1; tick <= 50; ++tick)
        server.Tick(true);
    Game().Flush();
    EXPECT_EQ(peer.GetFrameCount(), 0u);
    server.Tick(true);
    auto frames = FramesWhenCounted(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, kKeepAliveMessage);
    EXPECT_TRUE(frames[0].body.empty());
    for (int tick = 1; tick <= 50; ++tick)
        server.Tick(false);  // a reduced tick still counts
    EXPECT_EQ(peer.GetFrameCount(), 1u);
    server.Tick(false);
    frames = FramesWhenCounted(2);
    EXPECT_EQ(frames.size(), 2u);

    // The lobby connection counts its own ticks from 0.
    peer::GamePeer lobbyPeer;
    server.GetLobbyConnection().Connect("127.0.0.1", lobbyPeer.GetPort());
    host.state = 20;
    for (int tick = 1; tick <= 51; ++tick)
        server.Tick(true);
    ASSERT_TRUE(WaitFor([&] { return lobbyPeer.GetFrameCount() == 1; }));
    EXPECT_EQ(lobbyPeer.GetFrames()[0].opcode, kKeepAliveMessage);
}

TEST_F(ClientFrameTest, AFlushWritesTheWholePacketsThatFitAndKeepsTheRest)
{
    const std::vector<std::uint8_t> body(4000, 0x5A);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(server.Send(GetClientMessage(14), body));
    EXPECT_EQ(Game().GetQueuedBytes(), 3 * 4003);
    EXPECT_TRUE(Game().Flush());
    EXPECT_EQ(Game().GetQueuedCount(), 1u);
    EXPECT_EQ(Game().GetQueuedBytes(), 4003);
    EXPECT_EQ(FramesWhenCounted(2).size(), 2u);
    EXPECT_TRUE(Game().Flush());
    EXPECT_EQ(Game().GetQueuedCount(), 0u);
    const auto frames = FramesWhenCounted(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].body, body);
    EXPECT_EQ(Game().GetBytesSent(), 3u * 4003u);
}

TEST_F(ClientFrameTest, WithoutAConnectedConnectionNothingIsBuilt)
{
    host.state = 30;
    peer.CloseConnection();
    ASSERT_TRUE(WaitFor([&] { return peer.IsIdle(); }));
    ASSERT_TRUE(WaitFor([&] {
        Game().IsReadable();
        return !Game().IsConnected();
    }));
    const std::uint32_t before = Game().GetOutgoingKeys()->count;
    EXPECT_EQ(server.GetActiveConnection(), nullptr);
    EXPECT_FALSE(server.Send(GetClientMessage(1), std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Game().GetOutgoingKeys()->count, before);
    EXPECT_EQ(Game().GetQueuedCount(), 0u);
}

class LossTest : public PeerFixture {};

TEST_F(LossTest, APeerCloseIsFoundByTheReadinessTest)
{
    ConnectTo(server.GetGameConnection());
    peer.CloseConnection();
    ASSERT_TRUE(WaitFor([&] { return peer.IsIdle(); }));
    Connection& game = server.GetGameConnection();
    ASSERT_TRUE(WaitFor([&] { return game.IsReadable() == 0 && !game.IsConnected(); }));
    EXPECT_EQ(game.GetStream()->GetError().ioError, hal::kErrorPeerClosed);
    EXPECT_EQ(game.GetStream()->GetReceivedCount(), 0u);
}

TEST_F(LossTest, ALostStreamEndsTheStateThatUsesIt)
{
    struct Case {
        std::int32_t state;
        bool loginRunning;
        std::int32_t reason;
        std::int32_t nextState;
    };
    const Case cases[] = {{30, false, 100, 35}, {20, false, 101, 10}, {20, true, 0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        peer::GamePeer other;
        testing::FakeConnectionHost localHost;
        ServerConnection local(localHost);
        localHost.listener = &local;
        localHost.state = c.state;
        localHost.loginRunning = c.loginRunning;
        Connection& used = c.state == 30 ? local.GetGameConnection() : local.GetLobbyConnection();
        used.Connect("127.0.0.1", other.GetPort());
        ASSERT_TRUE(WaitFor([&] { return other.IsClientConnected(); }));
        local.Tick(true);
        EXPECT_EQ(localHost.state, c.state);
        other.CloseConnection();
        ASSERT_TRUE(WaitFor([&] { return other.IsIdle(); }));
        // The tick that finds the stream closed reports the loss.
        ASSERT_TRUE(WaitFor([&] {
            local.Tick(true);
            return !used.IsConnected();
        }));
        EXPECT_EQ(localHost.state, c.nextState);
        EXPECT_EQ(local.GetDisconnectReason(), c.reason);
    }
}

TEST_F(LossTest, ConnectionEdgeCases)
{
    Connection connection;
    // Without a stream: a flush fails, a reset only zeroes the counters, no ping, no message.
    EXPECT_FALSE(connection.Flush());
    connection.Reset();
    EXPECT_EQ(connection.GetPing(), -1);
    EXPECT_FALSE(connection.ReadPacket());

    // A connect that fails drops the key streams all the same.
    connection.SetKeyStreams(SeededKeys({1, 1, 1, 1}), SeededKeys({2, 2, 2, 2}));
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);  // nothing listens there now
    connection.Connect("127.0.0.1", ntohs(address.sin_port));
    EXPECT_EQ(connection.GetOutgoingKeys(), nullptr);
    EXPECT_EQ(connection.GetIncomingKeys(), nullptr);
    EXPECT_FALSE(connection.IsConnected());

    // Connected: an empty queue flushes; Read(10) with 4 bytes leaves the cursor at 4.
    connection.Connect("127.0.0.1", peer.GetPort());
    ASSERT_TRUE(connection.IsConnected());
    EXPECT_TRUE(connection.Flush());
    peer.SendBytes({1, 2, 3, 4});
    WaitDelivered(connection, 4);
    EXPECT_EQ(connection.Read(10).Position(), 4u);
    peer.SendBytes(std::vector<std::uint8_t>(10, 9));
    WaitDelivered(connection, 10);
    EXPECT_EQ(connection.Read(10).Position(), 0u);
    EXPECT_EQ(connection.GetBytesReceived(), 14u);

    // Queued packets and a stream that closed: the flush fails and keeps them.
    ASSERT_TRUE(connection.Queue(BeginMessage(GetClientMessage(3))));
    connection.GetStream()->Close();
    EXPECT_FALSE(connection.Flush());
    EXPECT_EQ(connection.GetQueuedCount(), 1u);
    connection.Reset();
    EXPECT_FALSE(connection.HasStream());
    EXPECT_EQ(connection.GetQueuedCount(), 0u);
    EXPECT_EQ(connection.GetBytesReceived(), 0u);

    // Close sets the stream aside, still open.
    connection.Connect("127.0.0.1", peer.GetPort());
    ASSERT_TRUE(connection.IsConnected());
    connection.Close();
    EXPECT_FALSE(connection.HasStream());
    EXPECT_TRUE(connection.HasRetiredStream());
    EXPECT_FALSE(connection.ReadPacket());
    EXPECT_EQ(connection.GetPing(), -1);
}

TEST_F(LossTest, MainStateChangesResetTheConnections)
{
    ConnectTo(server.GetGameConnection(), false);
    peer::GamePeer lobbyPeer;
    server.GetLobbyConnection().Connect("127.0.0.1", lobbyPeer.GetPort());
    host.state = 23;
    host.SetMainState(30);  // from 23: the lobby goes, world entered
    EXPECT_FALSE(server.GetLobbyConnection().HasStream());
    EXPECT_TRUE(server.HasEnteredWorld());
    server.SetWorldEntered(false);
    server.GetGameConnection().Close();
    host.state = 35;
    host.SetMainState(30);  // from 35: the retired game stream goes, world entered unchanged
    EXPECT_FALSE(server.GetGameConnection().HasRetiredStream());
    EXPECT_FALSE(server.HasEnteredWorld());
    server.GetGameConnection().Connect("127.0.0.1", peer.GetPort());
    host.SetMainState(20);
    EXPECT_FALSE(server.GetGameConnection().HasStream());
}

}  // namespace
}  // namespace kor::net
