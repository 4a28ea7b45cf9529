/*
 * Opens the lobby session as a state machine driven by Tick, then sends requests over it. Entering
 * the session main state arms it; Tick then connects, sends the session message and waits for a
 * one-byte answer, and a failed step goes through Retry. The key drawn for each session message is
 * shared state: it enciphers that message's tail, seeds the connection's key streams once the
 * answer is good, and enciphers later request fields. Requests 1 to 4 each have a result slot, set
 * to pending on sending and filled through SetRequestResult.
 */
#include "sk2client/login/LobbySession.h"

#include "sk2client/login/FillerRandom.h"
#include "sk2client/login/SecureRandom.h"

#include "core/crypto/Isaac.h"
#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/net/LoginSeed.h"
#include "game/forgeline5/net/MessageTables.h"

#include <memory>
#include <string>
#include <vector>

namespace kor::game {

namespace {

// The RSA block before encryption: the mark, four key words, ten filler words, one filler u16.
constexpr std::size_t kRsaPlainBytes = 59;
// The block adds up as 1 + 4 x 4 + 10 x 4 + 2 = 59 bytes.
constexpr std::size_t kFillerWords = 10;

void LogLobbySession(const std::string& text, int level = kLogWarning) { core::Logger::Get().Write(text, level); }

// Appends the padding (zeros: the server reads nothing from it, and the plain tail shows it as it
// is) and enciphers the whole 8-byte blocks of [regionStart, end) in place.
void PadAndEncipher(io::ByteWriter& writer, std::size_t regionStart, const std::array<std::uint32_t, 4>& key)
{
    for (std::size_t i = 0; i < LobbySession::kPaddingBytes; ++i)
        writer.WriteUInt8(0);
    // A position below the start would make the unsigned size wrap to a huge value.
    if (writer.HasFailed() || writer.Position() < regionStart)
        return;
    const std::size_t size = writer.Position() - regionStart;
    // The cipher works on a Buffer, so the region is copied out and back. Its size does not
    // change: of 21 bytes, 16 are enciphered and the last 5 stay as they were.
    net::Buffer region(size);
    region.Assign({writer.Data() + regionStart, size});
    region.XteaEncrypt(key, 0, size);
    std::copy(region.Data(), region.Data() + size, writer.Data() + regionStart);
}

}  // namespace

std::optional<std::uint32_t> LobbySessionHost::NextKeyWord() { return util::SecureRandom::ForThread().Next(); }

std::uint16_t LobbySessionHost::NextFiller()
{
    // The shift keeps the top 15 of the 30 state bits, and the product stays within 32 bits. The
    // largest state gives 32767 x 65535 >> 15 = 65533.
    return static_cast<std::uint16_t>(((util::NextFillerState() >> 15) * 65535u) >> 15);
}

LobbySession::LobbySession(LobbySessionHost& host) : m_host(host) {}

// Main states other than these two leave the session as it is, so an open one survives them.
void LobbySession::OnMainStateChanged(std::int32_t, std::int32_t newState)
{
    if (newState == kMainStateSession) {
        m_state = kStateConnect;
        m_retries = 0;
        m_tickCounter = 0;
        m_sessionResult = kResultPending;
        m_requestResults.fill(kResultNone);
    } else if (newState == kMainStateLogin) {
        m_state = kStateIdle;
    }
}

void LobbySession::Tick()
{
    if (m_state == kStateIdle)
        return;
    net::Connection* connection = m_host.GetLobbyConnection();
    // An open session is only watched for a lost connection. Losing it leads to idle, not to a
    // retry; the session main state must be entered again to reopen it.
    if (m_state == kStateOpen) {
        if (!connection || !connection->IsConnected())
            m_state = kStateIdle;
        return;
    }
    // The counter spans the connect, send and answer steps of one attempt together. After Retry
    // the switch below runs the connect step in this same tick, or does nothing if Retry gave up.
    if (++m_tickCounter > kAttemptTicks)
        Retry();
    // Retry calls into the host, so the pointer is fetched again, not kept from before.
    connection = m_host.GetLobbyConnection();
    switch (m_state) {
    case kStateConnect:
        if (connection) {
            // A fresh stream with nothing queued: the session message goes first.
            connection->Reset();
            if (const std::optional<LobbyEndpoint> endpoint = m_host.GetLobbyEndpoint())
                connection->Connect(endpoint->host, endpoint->port);
            else
                LogLobbySession("lobby session: the client has no lobby endpoint");
            connection->ClearQueue();
        }
        // The state advances even without a connection or endpoint; the send step then finds
        // nothing connected and uses up an attempt through Retry.
        m_state = kStateSend;
        break;
    case kStateSend:
        if (!connection || !connection->IsConnected()) {
            Retry();
        } else if (SendSessionMessage(*connection) && connection->Flush()) {
            m_state = kStateAnswer;
        } else {
            Retry();
        }
        break;
    case kStateAnswer:
        if (!connection || !connection->IsConnected()) {
            Retry();
        } else if (connection->IsReadable() > 0) {
            // Only the answer byte is read here; anything behind it is left to the connection.
            net::Buffer& answer = connection->Read(1);
            if (answer.Size() == 1)
                OnAnswer(*connection, answer.Data()[0]);
        }
        break;
    default: break;
    }
}

void LobbySession::OnAnswer(net::Connection& connection, std::uint8_t answer)
{
    // The raw answer is kept as the session result, also for a refusal. A refusal is final: it
    // goes to idle without using the remaining attempts.
    m_sessionResult = answer;
    if (answer != kAnswerOpen) {
        LogLobbySession("lobby session refused with " + std::to_string(answer), kLogInfo);
        connection.Reset();
        m_state = kStateIdle;
        return;
    }
    // The two directions must not share a key stream, so the incoming one is seeded with every key
    // word raised by a fixed offset, wrapping at 32 bits.
    std::array<std::uint32_t, 4> incoming = m_key;
    for (std::uint32_t& word : incoming)
        word += net::kIncomingSeedOffset;
    auto outgoingKeys = std::make_unique<crypto::Isaac>();
    outgoingKeys->Seed(m_key);
    auto incomingKeys = std::make_unique<crypto::Isaac>();
    incomingKeys->Seed(incoming);
    // The key streams are in place before the state becomes open, and TakesRequests refuses
    // requests until then, so none leaves without them.
    connection.SetKeyStreams(std::move(outgoingKeys), std::move(incomingKeys));
    connection.ClearQueue();
    if (!connection.Flush()) {
        Retry();
        return;
    }
    LogLobbySession("lobby session open", kLogInfo);
    m_state = kStateOpen;
}

void LobbySession::Retry()
{
    if (net::Connection* connection = m_host.GetLobbyConnection())
        connection->Reset();
    // The first attempt is not counted as a retry, so there are kMaxRetries + 1 attempts in all
    // before giving up.
    if (m_retries >= kMaxRetries) {
        LogLobbySession("lobby session: no answer after " + std::to_string(m_retries + 1) + " attempts");
        m_sessionResult = kResultGaveUp;
        m_state = kStateIdle;
        return;
    }
    // The host is told to switch ports before each new attempt, so successive attempts alternate.
    m_host.ToggleLobbySecondPort();
    ++m_retries;
    m_tickCounter = 0;
    m_state = kStateConnect;
}

bool LobbySession::SendSessionMessage(net::Connection& connection)
{
    const net::RsaPublicKey* loginKey = m_host.GetLoginKey();
    if (!loginKey) {
        LogLobbySession("lobby session: no login key is configured");
        return false;
    }
    // Every attempt draws a new key straight into m_key, replacing the previous one. If a draw
    // fails, nothing is sent and the caller retries.
    for (std::uint32_t& word : m_key) {
        const std::optional<std::uint32_t> drawn = m_host.NextKeyWord();
        if (!drawn) {
            LogLobbySession("lobby session: the secure random source gave no key word");
            return false;
        }
        word = *drawn;
    }

    net::Buffer rsa(kRsaPlainBytes + 3 + 256);
    io::ByteWriter plain = io::ByteWriter::Fixed(kRsaPlainBytes);
    plain.WriteUInt8(kRsaBlockMark);
    for (const std::uint32_t word : m_key)
        plain.WriteUInt32(word);
    for (std::size_t i = 0; i < kFillerWords; ++i) {
        // The high half is drawn in its own statement because the operands of | have no fixed
        // evaluation order. Draws of 0x1234 and 0x5678 give 0x12345678.
        const std::uint32_t high = m_host.NextFiller();
        plain.WriteUInt32(high << 16 | m_host.NextFiller());
    }
    plain.WriteUInt16(m_host.NextFiller());
    rsa.Assign(plain.Written());
    // The position marks the end of the plain block here; after encryption it is read again as the
    // number of bytes to copy into the message.
    rsa.SetPosition(kRsaPlainBytes);
    if (!rsa.RsaEncrypt(*loginKey))
        return false;

    const net::ClientMessage* definition = net::FindLoginMessage(kSessionMessage);
    if (!definition)
        return false;
    shared_ptr<net::Packet> packet = net::MakeLoginPacket(*definition, definition->sizeKind);
    io::ByteWriter& writer = packet->Writer();
    writer.WriteUInt16(kRevision);
    writer.WriteUInt16(kSubRevision);
    writer.WriteBytes(rsa.Data(), rsa.Position());

    // Everything from here on is enciphered with m_key. The revisions and the RSA block must stay
    // in front of the region, since the receiver needs the key inside that block to decipher the
    // rest.
    const std::size_t regionStart = writer.Position();
    const LobbyLaunchValues launch = m_host.GetLaunchValues();
    writer.WriteStringCp1252(launch.textD);
    writer.WriteUInt16(static_cast<std::uint16_t>(launch.numberA));
    writer.WriteUInt32(static_cast<std::uint32_t>(launch.pairHigh));
    writer.WriteUInt32(static_cast<std::uint32_t>(launch.pairLow));
    writer.WriteStringCp1252(launch.textB);
    writer.WriteUInt8(launch.byteB);
    writer.WriteUInt8(launch.byteA);
    const PlayerUid uid = m_host.GetPlayerUid();
    writer.WriteBytes(uid.data(), uid.size());
    // The flag byte tells the reader whether a string follows; an empty textC is sent as a lone 0.
    writer.WriteUInt8(launch.textC.empty() ? 0 : 1);
    if (!launch.textC.empty())
        writer.WriteStringCp1252(launch.textC);
    m_host.WriteClientInfo(writer);
    PadAndEncipher(writer, regionStart, m_key);
    net::EndMessage(*packet);
    // Dropping whatever is queued keeps the session message first on the stream.
    connection.ClearQueue();
    return connection.Queue(std::move(packet));
}

net::Connection* LobbySession::RequestConnection()
{
    const std::int32_t state = m_host.GetMainState();
    net::Connection* lobby = m_host.GetLobbyConnection();
    // The lobby connection is preferred in these two main states. Otherwise, or when it is down,
    // requests go over the game connection, and null means neither is connected.
    if ((state == 20 || state == kMainStateSession) && lobby && lobby->IsConnected())
        return lobby;
    net::Connection* game = m_host.GetGameConnection();
    return game && game->IsConnected() ? game : nullptr;
}

void LobbySession::SendEnciphered(std::int32_t opcode, std::int32_t request, const io::ByteWriter& fields)
{
    // Requests are numbered from 1, so request 2 uses slot 1. There is no range check here;
    // callers must pass 1 to 4.
    m_requestResults[static_cast<std::size_t>(request - 1)] = kResultPending;
    net::Connection* connection = RequestConnection();
    if (!connection)
        return;
    const net::ClientMessage& definition = net::GetClientMessage(opcode);
    shared_ptr<net::Packet> packet = net::BeginMessage(definition);
    io::ByteWriter& writer = packet->Writer();
    // The region starts after what BeginMessage has set up, so only the fields and their padding
    // are enciphered.
    const std::size_t regionStart = writer.Position();
    writer.WriteBytes(fields.Written().data(), fields.Position());
    PadAndEncipher(writer, regionStart, m_key);
    net::EndMessage(*packet);
    connection->Queue(std::move(packet));
}

bool LobbySession::TakesRequests() const
{
    // Both conditions are needed because the session can stay open after the main state has moved
    // on.
    return m_host.GetMainState() == kMainStateSession && m_state == kStateOpen;
}

void LobbySession::SendRequest1(std::string_view textA, std::string_view textB, std::uint8_t byteC,
                                std::uint8_t byteD, std::string_view textE)
{
    if (!TakesRequests())
        return;
    io::ByteWriter fields = io::ByteWriter::Growable();
    fields.WriteStringCp1252(textA);
    fields.WriteStringCp1252(textB);
    fields.WriteUInt8(byteC);
    fields.WriteUInt8(byteD);
    fields.WriteStringCp1252(textE);
    // Set before the send, so it holds even when no connection takes the request.
    if (byteC < kMarkerBelow)
        m_markerFlag = true;
    SendEnciphered(kRequest1Message, 1, fields);
}

void LobbySession::SendTextRequest(std::int32_t opcode, std::int32_t request, std::string_view text)
{
    if (!TakesRequests())
        return;
    io::ByteWriter fields = io::ByteWriter::Growable();
    fields.WriteStringCp1252(text);
    SendEnciphered(opcode, request, fields);
}

// Unlike the other senders this one does not ask TakesRequests, and it has no fields to encipher.
// The old text is cleared so that it cannot be taken for the new answer's.
void LobbySession::SendRequest4()
{
    m_requestResults[3] = kResultPending;
    m_resultText.clear();
    if (net::Connection* connection = RequestConnection())
        connection->Queue(net::BeginMessage(net::GetClientMessage(kRequest4Message)));
}

// The choice goes as a single byte outside the XTEA cipher and has no result slot, so nothing is
// marked pending.
void LobbySession::SendChoice(std::uint8_t choice)
{
    if (!TakesRequests())
        return;
    if (net::Connection* connection = RequestConnection()) {
        shared_ptr<net::Packet> packet = net::BeginMessage(net::GetClientMessage(kChoiceMessage));
        packet->Writer().WriteUInt8(choice);
        connection->Queue(std::move(packet));
    }
}

// Two different server messages answer request 4. The 0 for an unrelated message falls outside the
// range SetRequestResult accepts, so passing it on changes nothing.
std::int32_t LobbySession::RequestOfAnswer(std::int32_t serverMessage)
{
    switch (serverMessage) {
    case 200: return 1;
    case 184: return 2;
    case 194: return 3;
    case 205:
    case 135: return 4;
    default: return 0;
    }
}

void LobbySession::SetRequestResult(std::int32_t request, std::int32_t value, std::string_view text)
{
    if (request < 1 || request > 4)
        return;
    m_requestResults[static_cast<std::size_t>(request - 1)] = value;
    // Only request 4 keeps a text; for the others the argument is ignored.
    if (request == 4)
        m_resultText = text;
}

std::int32_t LobbySession::GetRequestResult(std::int32_t request) const
{
    return request >= 1 && request <= 4 ? m_requestResults[static_cast<std::size_t>(request - 1)] : kResultNone;
}

}  // namespace kor::game
