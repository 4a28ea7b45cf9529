// The lobby session against the loopback game peer: the session message field by field (the RSA
// block recovered with the peer's private key, the XTEA region deciphered here), the keyed opening,
// the requests, and the retries across the endpoint's two ports.
#include "sk2client/login/LobbySession.h"
#include "sk2client/login/FillerRandom.h"

#include "core/io/ByteWriter.h"
#include "core/testing/WaitFor.h"
#include "game-peer/GamePeer.h"
#include "game-peer/PeerTestKey.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/net/LoginSeed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kor::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes HexBytes(const char* hex)
{
    Bytes out;
    for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

// The server's XTEA decipher over the whole blocks of bytes.
void PeerXteaDecipher(Bytes& bytes, const std::array<std::uint32_t, 4>& key)
{
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8)
        peer::XteaDecipherBlock(key, bytes.data() + at);
}

// Reads the server's view of a field list.
class FieldReader {
public:
    explicit FieldReader(const Bytes& bytes, std::size_t at = 0) : m_bytes(bytes), m_at(at) {}
    std::uint32_t Number(int width)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | m_bytes.at(m_at++);
        return value;
    }
    std::string Text()
    {
        std::string text;
        while (m_bytes.at(m_at) != 0)
            text += static_cast<char>(m_bytes.at(m_at++));
        ++m_at;
        return text;
    }
    Bytes Take(std::size_t n)
    {
        Bytes out(m_bytes.begin() + static_cast<long>(m_at), m_bytes.begin() + static_cast<long>(m_at + n));
        m_at += n;
        return out;
    }
    std::size_t At() const { return m_at; }

private:
    const Bytes& m_bytes;
    std::size_t m_at;
};

class SessionHost final : public LobbySessionHost {
public:
    SessionHost() : key{HexBytes(peer::kTestPublicExponentHex), HexBytes(peer::kTestModulusHex)}
    {
        launch = {"dtext", 0x12345, 0x0A0B0C0D, 0x01020304, "btext", 6, 5, "ctext"};
        uid.fill(0);
        for (std::size_t i = 0; i < uid.size(); ++i)
            uid[i] = static_cast<std::uint8_t>(0x30 + i);
    }

    std::int32_t GetMainState() const override { return mainState; }
    net::Connection* GetLobbyConnection() override { return &lobby; }
    net::Connection* GetGameConnection() override { return &game; }
    std::optional<LobbyEndpoint> GetLobbyEndpoint() override
    {
        portsAsked.push_back(secondPort ? 2 : 1);
        return LobbyEndpoint{"127.0.0.1", secondPort ? ports[1] : ports[0]};
    }
    void ToggleLobbySecondPort() override { secondPort = !secondPort; }
    const net::RsaPublicKey* GetLoginKey() override { return &key; }
    LobbyLaunchValues GetLaunchValues() override { return launch; }
    PlayerUid GetPlayerUid() override { return uid; }
    void WriteClientInfo(io::ByteWriter& writer) override
    {
        for (const std::uint8_t b : clientInfo)
            writer.WriteUInt8(b);
    }
    std::optional<std::uint32_t> NextKeyWord() override { return nextKey++; }
    std::uint16_t NextFiller() override { return static_cast<std::uint16_t>(0xF000 + fillers++); }

    std::int32_t mainState = 20;
    net::Connection lobby;
    net::Connection game;
    std::array<std::uint16_t, 2> ports{};
    bool secondPort = true;
    std::vector<int> portsAsked;
    net::RsaPublicKey key;
    LobbyLaunchValues launch;
    PlayerUid uid{};
    Bytes clientInfo = {0xC1, 0xC2, 0xC3};
    std::uint32_t nextKey = 0x1111;
    std::uint32_t fillers = 0;
};

// A refused port: one a peer listened on and gave back.
std::uint16_t ClosedPort()
{
    peer::GamePeer gone;
    return gone.GetPort();
}

class LobbySessionTest : public ::testing::Test {
protected:
    void EnterSession()
    {
        host.mainState = LobbySession::kMainStateSession;
        session.OnMainStateChanged(20, LobbySession::kMainStateSession);
    }
    // Waits for the peer's answer byte (it arrives on the peer's thread), then ticks once: ticks
    // count towards the attempt's time-out, so none are spent while waiting.
    void TickOnAnswer()
    {
        EXPECT_TRUE(core::testing::WaitFor([&] { return host.lobby.IsReadable() > 0; }));
        session.Tick();
    }
    peer::ClientFrame WaitFrame(std::size_t index)
    {
        EXPECT_TRUE(core::testing::WaitFor([&] { return peer.GetFrameCount() > index; }));
        const std::vector<peer::ClientFrame> frames = peer.GetFrames();
        return index < frames.size() ? frames[index] : peer::ClientFrame{};
    }

    peer::GamePeer peer;
    SessionHost host;
    LobbySession session{host};
};

// The session message carries every field where the server reads it; answer 2 opens the session
// with the key streams seeded from the key words (the incoming ones raised by the offset).
TEST_F(LobbySessionTest, TheSessionMessageCarriesEveryFieldAndAnswer2OpensAKeyedSession)
{
    ASSERT_NE(peer.GetPort(), 0);
    host.ports = {ClosedPort(), peer.GetPort()};
    EnterSession();
    EXPECT_EQ(session.GetState(), LobbySession::kStateConnect);
    EXPECT_EQ(session.GetSessionResult(), LobbySession::kResultPending);
    session.Tick();
    EXPECT_EQ(session.GetState(), LobbySession::kStateSend);
    session.Tick();
    ASSERT_EQ(session.GetState(), LobbySession::kStateAnswer);
    EXPECT_EQ(host.portsAsked, (std::vector<int>{2}));  // the second port first

    const peer::ClientFrame message = WaitFrame(0);
    ASSERT_EQ(message.opcode, 28);
    FieldReader body(message.body);
    EXPECT_EQ(body.Number(2), 945u);
    EXPECT_EQ(body.Number(2), 1u);
    const std::size_t rsaLength = body.Number(2);
    EXPECT_EQ(body.Number(1), 0u);
    const Bytes block = peer::RecoverWithTestKey(body.Take(rsaLength - 1));
    ASSERT_EQ(block.size(), 59u);
    FieldReader rsa(block);
    EXPECT_EQ(rsa.Number(1), 10u);
    std::array<std::uint32_t, 4> key{};
    for (std::uint32_t& word : key)
        word = rsa.Number(4);
    EXPECT_EQ(key, (std::array<std::uint32_t, 4>{0x1111, 0x1112, 0x1113, 0x1114}));
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(rsa.Number(4), (0xF000 + 2 * i) << 16 | (0xF001 + 2 * i));
    EXPECT_EQ(rsa.Number(2), 0xF014u);

    Bytes region(message.body.begin() + static_cast<long>(body.At()), message.body.end());
    PeerXteaDecipher(region, key);
    FieldReader fields(region);
    EXPECT_EQ(fields.Text(), "dtext");
    EXPECT_EQ(fields.Number(2), 0x2345u);
    EXPECT_EQ(fields.Number(4), 0x0A0B0C0Du);
    EXPECT_EQ(fields.Number(4), 0x01020304u);
    EXPECT_EQ(fields.Text(), "btext");
    EXPECT_EQ(fields.Number(1), 6u);
    EXPECT_EQ(fields.Number(1), 5u);
    const Bytes uid = fields.Take(24);
    EXPECT_EQ(uid, Bytes(host.uid.begin(), host.uid.end()));
    EXPECT_EQ(fields.Number(1), 1u);
    EXPECT_EQ(fields.Text(), "ctext");
    EXPECT_EQ(fields.Take(3), host.clientInfo);
    // Seven padding bytes close the region; the whole blocks were enciphered, the tail is plain.
    EXPECT_EQ(region.size() - fields.At(), LobbySession::kPaddingBytes);
    const std::size_t plainTail = region.size() % 8;
    EXPECT_EQ(Bytes(region.end() - static_cast<long>(plainTail), region.end()),
              Bytes(message.body.end() - static_cast<long>(plainTail), message.body.end()));

    std::array<std::uint32_t, 4> incoming = key;
    for (std::uint32_t& word : incoming)
        word += net::kIncomingSeedOffset;
    peer.SetKeySeeds(incoming, key);
    peer.SendBytes({2});
    TickOnAnswer();
    ASSERT_EQ(session.GetState(), LobbySession::kStateOpen);
    EXPECT_EQ(session.GetSessionResult(), 2);

    // Keyed both ways: a server message decodes under the incoming stream, a request under the
    // outgoing one. Request 2 with five characters: 6 + 7 bytes, one block enciphered, five plain.
    peer.SendFrames({{184, {7}}});
    std::optional<net::IncomingMessage> answer;
    ASSERT_TRUE(core::testing::WaitFor([&] { return (answer = host.lobby.ReadPacket()).has_value(); }));
    EXPECT_EQ(answer->opcode, 184);
    host.lobby.Consume();

    session.SendRequest2("abcde");
    EXPECT_EQ(session.GetRequestResult(2), LobbySession::kResultPending);
    ASSERT_TRUE(host.lobby.Flush());
    const peer::ClientFrame request = WaitFrame(1);
    ASSERT_FALSE(peer.HasDecodeError());
    ASSERT_EQ(request.opcode, 122);
    ASSERT_EQ(request.body.size(), 13u);
    Bytes deciphered = request.body;
    PeerXteaDecipher(deciphered, key);
    EXPECT_EQ(Bytes(deciphered.begin(), deciphered.begin() + 6), (Bytes{'a', 'b', 'c', 'd', 'e', 0}));
    EXPECT_EQ(Bytes(deciphered.begin() + 8, deciphered.end()), Bytes(request.body.begin() + 8, request.body.end()));
    // The padding is zeros, in the enciphered block and in the plain tail alike.
    EXPECT_EQ(Bytes(deciphered.begin() + 6, deciphered.end()), Bytes(LobbySession::kPaddingBytes, 0));

    // Byte C below 13 sets the marker flag, 13 does not; the choice goes plain.
    for (const std::uint8_t byteC : {std::uint8_t{13}, std::uint8_t{12}}) {
        SCOPED_TRACE(int{byteC});
        session.SetMarkerFlag(false);
        session.SendRequest1("a", "b", byteC, 4, "e");
        EXPECT_EQ(session.GetMarkerFlag(), byteC < 13);
    }
    session.SendChoice(9);
    ASSERT_TRUE(host.lobby.Flush());
    const peer::ClientFrame second = WaitFrame(3);
    ASSERT_EQ(second.opcode, 28);
    Bytes secondFields = second.body;
    PeerXteaDecipher(secondFields, key);
    FieldReader request1(secondFields);
    EXPECT_EQ(request1.Text(), "a");
    EXPECT_EQ(request1.Text(), "b");
    EXPECT_EQ(request1.Number(1), 12u);
    EXPECT_EQ(request1.Number(1), 4u);
    EXPECT_EQ(request1.Text(), "e");
    EXPECT_EQ(second.body.size(), request1.At() + LobbySession::kPaddingBytes);
    EXPECT_EQ(request1.Take(LobbySession::kPaddingBytes), Bytes(LobbySession::kPaddingBytes, 0));
    const peer::ClientFrame choice = WaitFrame(4);
    EXPECT_EQ(choice.opcode, 84);
    EXPECT_EQ(choice.body, Bytes{9});

    // Nine bytes of text fill two whole blocks, both enciphered; ten leave the last byte plain.
    session.SendRequest3("abcdefgh");
    session.SendRequest3("abcdefghi");
    ASSERT_TRUE(host.lobby.Flush());
    for (const std::size_t characters : {8u, 9u}) {
        SCOPED_TRACE(characters);
        const peer::ClientFrame check = WaitFrame(characters == 8 ? 5 : 6);
        ASSERT_EQ(check.opcode, 81);
        ASSERT_EQ(check.body.size(), characters + 1 + LobbySession::kPaddingBytes);
        Bytes text(check.body);
        PeerXteaDecipher(text, key);
        Bytes expected(std::string_view("abcdefghi").substr(0, characters).begin(),
                       std::string_view("abcdefghi").substr(0, characters).end());
        expected.resize(check.body.size(), 0);
        EXPECT_EQ(text, expected);
        if (characters == 9)
            EXPECT_EQ(check.body.back(), 0);
        else
            EXPECT_NE(Bytes(check.body.begin() + 8, check.body.end()), Bytes(expected.begin() + 8, expected.end()));
    }

    // The answers set the results; the session ends when its connection drops.
    session.SetRequestResult(LobbySession::RequestOfAnswer(184), 3);
    session.SetRequestResult(LobbySession::RequestOfAnswer(135), 1, "why");
    EXPECT_EQ(session.GetRequestResult(2), 3);
    EXPECT_EQ(session.GetRequestResult(4), 1);
    EXPECT_EQ(session.GetResultText(), "why");
    peer.CloseConnection();
    ASSERT_TRUE(core::testing::WaitFor([&] {
        host.lobby.IsReadable();
        return !host.lobby.IsConnected();
    }));
    session.Tick();
    EXPECT_EQ(session.GetState(), LobbySession::kStateIdle);
}

// Attempts alternate between the ports from the second one; after three retries the result is
// -5. An attempt ends when the port refuses or after 2,000 ticks without an answer.
TEST_F(LobbySessionTest, RetriesAlternatePortsAndGiveUpAfterThree)
{
    host.ports = {ClosedPort(), ClosedPort()};
    EnterSession();
    for (int tick = 0; tick < 20 && session.GetState() != LobbySession::kStateIdle; ++tick)
        session.Tick();
    EXPECT_EQ(host.portsAsked, (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(session.GetSessionResult(), LobbySession::kResultGaveUp);
    EXPECT_EQ(session.GetState(), LobbySession::kStateIdle);

    // A silent server: the attempt is given up on tick 2,001 and the other port tried.
    host.ports = {ClosedPort(), peer.GetPort()};
    host.portsAsked.clear();
    host.secondPort = true;
    EnterSession();
    session.Tick();
    session.Tick();
    ASSERT_EQ(session.GetState(), LobbySession::kStateAnswer);
    for (int tick = 2; tick < LobbySession::kAttemptTicks; ++tick)
        session.Tick();
    EXPECT_EQ(session.GetState(), LobbySession::kStateAnswer);
    session.Tick();
    EXPECT_EQ(session.GetRetries(), 1);
    EXPECT_EQ(host.portsAsked, (std::vector<int>{2, 1}));
}

// Any answer but 2 ends the session with that answer; requests outside an open session are dropped
// without a result change; leaving 23 for the login screen ends a session, for another state not.
TEST_F(LobbySessionTest, ARefusalEndsTheSessionAndRequestsNeedAnOpenOne)
{
    host.ports = {ClosedPort(), peer.GetPort()};
    EnterSession();
    session.SendRequest2("x");
    session.SendRequest3("x");
    EXPECT_EQ(session.GetRequestResult(2), LobbySession::kResultNone);
    EXPECT_EQ(session.GetRequestResult(3), LobbySession::kResultNone);
    session.Tick();
    session.Tick();
    peer.SendBytes({5});
    TickOnAnswer();
    ASSERT_EQ(session.GetState(), LobbySession::kStateIdle);
    EXPECT_EQ(session.GetSessionResult(), 5);
    EXPECT_FALSE(host.lobby.HasStream());

    EnterSession();
    session.OnMainStateChanged(23, 30);
    EXPECT_EQ(session.GetState(), LobbySession::kStateConnect);
    session.OnMainStateChanged(30, 10);
    EXPECT_EQ(session.GetState(), LobbySession::kStateIdle);
    // Request 4 has no session condition: no connection, yet pending, its text emptied.
    session.SetRequestResult(4, 7, "old");
    session.SendRequest4();
    EXPECT_EQ(session.GetRequestResult(4), LobbySession::kResultPending);
    EXPECT_EQ(session.GetResultText(), "");
}

// The default filler steps the login's shared 30-bit generator (the one the login block's filler
// byte comes from) and scales the new state's top 15 bits to 16.
TEST(LobbySessionFillerTest, TheDefaultFillerStepsTheSharedGenerator)
{
    SessionHost host;
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t state = util::NextFillerState();
        const std::uint32_t next = (state * 1103515245u + 1u) & ((1u << 30) - 1);
        EXPECT_EQ(host.LobbySessionHost::NextFiller(), static_cast<std::uint16_t>(((next >> 15) * 65535u) >> 15));
    }
}

}  // namespace
}  // namespace kor::game
