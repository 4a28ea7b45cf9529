/*
 * Runs the client's game and lobby connections and hands their incoming messages to handlers
 * registered by opcode. The host's main state decides which connection a Tick services; that
 * service step reads messages, sends the keep-alive and flushes the output. Handlers may change
 * the main state, so it is read again after dispatch before the connection is used further. A lost
 * connection is reset and reported to the host as a new main state, with the reason stored first.
 * Real handlers must be attached before AttachStandIns, which fills the slots still empty.
 */
#include "game/forgeline5/net/ServerConnection.h"

#include "game/forgeline5/net/src/NetLog.h"

#include "heap/Assert.h"

namespace kor::net {
namespace {

constexpr std::int32_t kDiscardedMessage = 58;

}  // namespace

ServerConnection::ServerConnection(ServerConnectionHost& host)
    : m_host(host), m_game(std::make_unique<Connection>()), m_lobby(std::make_unique<Connection>())
{
}

ServerConnection::~ServerConnection() = default;

void ServerConnection::AttachHandler(std::int32_t opcode, MessageHandler handler)
{
    KOR_ASSERT(opcode >= 0 && opcode < kServerMessageCount, "server message %d out of range", opcode);
    // The slot stays empty on purpose: DispatchOne consumes a message that has no handler.
    KOR_ASSERT(opcode != kDiscardedMessage, "server message 58 is consumed without a handler");
    KOR_ASSERT(!m_handlers[static_cast<std::size_t>(opcode)], "server message %d attached twice", opcode);
    KOR_ASSERT(handler, "server message %d: empty handler", opcode);
    m_handlers[static_cast<std::size_t>(opcode)] = std::move(handler);
}

void ServerConnection::AttachStandIns()
{
    for (std::int32_t opcode = 0; opcode < kServerMessageCount; ++opcode) {
        // Opcode 58 is skipped because AttachHandler would assert on it, and filled slots because
        // a second attach would.
        if (opcode != kDiscardedMessage && !m_handlers[static_cast<std::size_t>(opcode)])
            AttachHandler(opcode, [](Buffer&, std::int32_t&, crypto::Isaac*) { return HandlerResult::Done; });
    }
}

void ServerConnection::Tick(bool processMessages)
{
    const std::int32_t state = m_host.GetMainState();
    if (state == kStateGame)
        Service(*m_game, true, processMessages);
    else if (state == kStateLobby || (state == kStateLobbySession && m_host.IsLobbySessionConnected()))
        Service(*m_lobby, false, processMessages);
}

bool ServerConnection::IsStillUsable(Connection& connection, std::int32_t state) const
{
    if (state == kStateLobbySession)
        return m_host.IsLobbySessionConnected();
    return connection.IsConnected();
}

void ServerConnection::Service(Connection& connection, bool isGame, bool processMessages)
{
    if (!connection.IsConnected()) {
        OnStreamClosed(connection, isGame);
        return;
    }
    const std::int32_t state = m_host.GetMainState();
    if (processMessages)
        ProcessPackets(connection);
    // A handler or a lost connection moved the client to another state, so this connection may
    // already be reset and gets no keep-alive.
    if (m_host.GetMainState() != state)
        return;
    if (!IsStillUsable(connection, state)) {
        // Found closed while reading: reported in this tick.
        if (!connection.IsConnected())
            OnStreamClosed(connection, isGame);
        return;
    }
    std::uint32_t& keepAlive = isGame ? m_gameKeepAlive : m_lobbyKeepAlive;
    // Counts serviced ticks. The test is "greater than", so the message goes out one tick after
    // the limit is reached, and the flush below sends it in the same tick.
    if (++keepAlive > kKeepAliveTicks) {
        connection.Queue(BeginMessage(GetClientMessage(kKeepAliveMessage)));
        keepAlive = 0;
    }
    if (!connection.Flush())
        OnConnectionLost();
}

void ServerConnection::OnStreamClosed(Connection& connection, bool isGame)
{
    if (isGame) {
        connection.Reset();
        // Set before the state change, so the reason is in place for code that reacts to the new
        // state.
        m_disconnectReason = kReasonGameLost;
        m_host.SetMainState(kStateGameLost);
    } else if (!m_host.IsLoginRunning()) {
        OnConnectionLost();
    }
}

void ServerConnection::ProcessPackets(Connection& connection)
{
    // Queued script work holds back all messages for this tick. It is checked once, not between
    // messages.
    if (m_host.HasQueuedScriptWork())
        return;
    for (std::int32_t i = 0; i < kMessagesPerTick; ++i) {
        if (!DispatchOne(connection))
            break;
    }
}

// Returns true when the caller may go on to the next message, and false when there is none, the
// stream is faulty or the handler deferred.
bool ServerConnection::DispatchOne(Connection& connection)
{
    const std::optional<IncomingMessage> message = connection.ReadPacket();
    if (!message) {
        if (connection.TakeProtocolFault())
            OnConnectionLost();
        return false;
    }
    const MessageHandler& handler = m_handlers[static_cast<std::size_t>(message->opcode)];
    if (!handler) {
        connection.Consume();
        m_deferCount = 0;
        return true;
    }
    Buffer& payload = connection.GetReceiveBuffer();
    // A copy, because the handler takes the size by reference and may change it; the log line
    // below still needs the original.
    std::int32_t size = message->size;
    HandlerResult result = handler(payload, size, connection.GetIncomingKeys());
    if (result == HandlerResult::Defer) {
        m_lastDispatchDeferred = true;
        // Equality rather than "at least" logs the warning once per run of deferrals. The message
        // is not consumed, so it can be tried again on a later tick.
        if (++m_deferCount == kStuckDefers) {
            m_dispatchStuck = true;
            NetLogLine(kLogWarning, "server message %d deferred %u times in a row; dispatch is stuck",
                       message->opcode, kStuckDefers);
        }
        return false;
    }
    // Handlers need not check for short payloads themselves: Done with a failed buffer is turned
    // into Malformed here.
    if (result == HandlerResult::Done && payload.HasFailed()) {
        NetLogLine(kLogWarning, "server message %d (%d bytes) read past its payload; dropped as malformed",
                   message->opcode, message->size);
        result = HandlerResult::Malformed;
    }
    if (result == HandlerResult::Done)
        m_lastDispatchDeferred = false;
    m_deferCount = 0;
    m_dispatchStuck = false;
    connection.Consume();
    return true;
}

void ServerConnection::OnConnectionLost()
{
    const std::int32_t state = m_host.GetMainState();
    // Goes by the state at this moment, so a call made after the client has left the game or lobby
    // does nothing.
    if (state == kStateGame) {
        m_game->Reset();
        m_disconnectReason = kReasonGameLost;
        m_host.SetMainState(kStateGameLost);
    } else if (state == kStateLobby || (state == kStateLobbySession && m_host.IsLobbySessionConnected())) {
        m_lobby->Reset();
        m_disconnectReason = kReasonLobbyLost;
        m_host.SetMainState(kStateLoginScreen);
    }
}

void ServerConnection::OnMainStateChanged(std::int32_t oldState, std::int32_t newState)
{
    if (newState == kStateLoginScreen) {
        m_lobby->Reset();
        m_game->Reset();
    } else if (newState == kStateLobby) {
        m_game->Reset();
    } else if (newState == kStateGame) {
        m_lobby->Reset();
        // Coming back from the lost state is a reconnect: the retired stream is released and the
        // world does not count as newly entered.
        if (oldState == kStateGameLost)
            m_game->ReleaseRetiredStream();
        else
            m_worldEntered = true;
    }
}

Connection* ServerConnection::GetActiveConnection()
{
    const std::int32_t state = m_host.GetMainState();
    // The lobby comes first in the lobby states; otherwise a connected game connection is used,
    // even in a lobby state.
    if ((state == kStateLobby || state == kStateLobbySession) && m_lobby->IsConnected())
        return m_lobby.get();
    if (m_game->IsConnected())
        return m_game.get();
    return nullptr;
}

bool ServerConnection::Send(const ClientMessage& definition, std::span<const std::uint8_t> body)
{
    Connection* connection = GetActiveConnection();
    if (!connection)
        return false;
    shared_ptr<Packet> packet = BeginMessage(definition);
    packet->Writer().WriteBytes(body.data(), body.size());
    // The writer must stand past the opcode byte, the length bytes and the body. A 10-byte body
    // with size kind -2 needs position 13; anything less means the body did not fit.
    if (packet->Writer().Position() < 1 + body.size() + (definition.sizeKind < 0 ? -definition.sizeKind : 0))
        packet->Writer().MarkFailed();
    EndMessage(*packet);
    return connection->Queue(std::move(packet));
}

}  // namespace kor::net
