#pragma once

#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/net/MessageTables.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace kor::net {

// What a server message handler answers.
enum class HandlerResult : std::int32_t {
    Done = 0,       // applied and consumed
    Defer = 1,      // not yet: offered again next tick, nothing behind it is read
    Malformed = 3,  // given up; consumed like Done
};

// A server message handler: (receive buffer bounded to the payload with its cursor at the first
// payload byte, payload size, the connection's incoming key stream or null). Main thread; must not
// block; may queue client messages and change the main state.
using MessageHandler = std::function<HandlerResult(Buffer& payload, std::int32_t& size, crypto::Isaac* keys)>;

// What the server connection reads of the client around it. Main thread.
class ServerConnectionHost {
public:
    virtual ~ServerConnectionHost() = default;
    virtual std::int32_t GetMainState() const = 0;
    // Changes the main state; the client then notifies its listeners, this connection among them.
    virtual void SetMainState(std::int32_t state) = 0;
    // A login step runs (the login manager is in a state other than 0): it owns the connections.
    virtual bool IsLoginRunning() const = 0;
    // The lobby session is in its connected state (30).
    virtual bool IsLobbySessionConnected() const = 0;
    // Any of the script runner's request queues holds work: no message is read then.
    virtual bool HasQueuedScriptWork() const = 0;
};

// The zone that zone-addressed messages name their tiles in: an 8 x 8-tile box whose first tile is
// (x, z) on the level. Set by messages 77, 43 and 123 relative to the region base; it persists
// between messages and connections (level -1 until the first one).
struct ZoneBase {
    std::int32_t level = -1;
    std::int32_t x = 0;
    std::int32_t z = 0;

    bool operator==(const ZoneBase&) const = default;
};

// Attaches one group of handlers (for example the container messages) to a server connection.
class ServerConnection;
using HandlerGroup = void (*)(ServerConnection& connection, void* context);

// The client's single point of contact with the servers: the game and the lobby connection, the
// server message handlers, and the per-tick service of the connection the main state uses (read and
// dispatch up to 100 messages, keep-alive, flush, loss detection). Main thread only.
class ServerConnection {
public:
    static constexpr std::int32_t kMessagesPerTick = 100;
    static constexpr std::uint32_t kKeepAliveTicks = 50;  // the keep-alive goes out on the 51st
    static constexpr std::uint32_t kStuckDefers = 500;
    static constexpr std::int32_t kReasonGameLost = 100;
    static constexpr std::int32_t kReasonLobbyLost = 101;

    // Main states the connection acts on.
    static constexpr std::int32_t kStateLoginScreen = 10;
    static constexpr std::int32_t kStateLobby = 20;
    static constexpr std::int32_t kStateLobbySession = 23;
    static constexpr std::int32_t kStateGame = 30;
    static constexpr std::int32_t kStateGameLost = 35;

    // Creates both connections empty. Every server message but 58 must get a handler afterwards
    // through AttachHandler (asserted once per message); 58 is consumed without one.
    explicit ServerConnection(ServerConnectionHost& host);
    virtual ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Attaches the handler of a server message; attaching one twice, or one to 58, is a programmer
    // error (fatal).
    void AttachHandler(std::int32_t opcode, MessageHandler handler);
    // Attaches a consume-only handler to every message 0..214 but 58 that has none yet.
    void AttachStandIns();
    bool HasHandler(std::int32_t opcode) const
    {
        return opcode >= 0 && opcode < kServerMessageCount && m_handlers[static_cast<std::size_t>(opcode)];
    }
    // Calls the handler of a server message on a payload (the buffer bounded to it, cursor at its
    // start), as the dispatcher does; Done for a message without handler. For handlers that carry
    // other messages, and for tests.
    HandlerResult RunHandler(std::int32_t opcode, Buffer& payload, crypto::Isaac* keys)
    {
        if (!HasHandler(opcode))
            return HandlerResult::Done;
        std::int32_t size = static_cast<std::int32_t>(payload.Size());
        return m_handlers[static_cast<std::size_t>(opcode)](payload, size, keys);
    }

    // Once per client tick; processMessages false runs only the keep-alive, the flush and the loss
    // detection.
    void Tick(bool processMessages);
    void ProcessPackets(Connection& connection);
    // True when a message was consumed and another may follow in this tick.
    bool DispatchOne(Connection& connection);
    // The loss rule: in 30 the game connection is reset, reason 100, main state 35; in 20 (or 23
    // with the lobby session connected) the lobby connection, reason 101, main state 10.
    void OnConnectionLost();
    // Main-state listener: 10 resets the lobby then the game connection; 20 the game connection;
    // 30 the lobby connection, and then from 35 releases the retired game stream, else sets world
    // entered.
    virtual void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);

    // The connection a sender outside the login uses: the lobby connection in 20 and 23 while it is
    // connected, else the game connection while connected, else null (nothing is built then).
    Connection* GetActiveConnection();
    // Builds and queues a client message with the given body (after its length field, which this
    // writes) on the active connection. False when there is none (nothing built, no key word) or
    // the connection refused the message.
    bool Send(const ClientMessage& definition, std::span<const std::uint8_t> body);

    Connection& GetGameConnection() { return *m_game; }
    Connection& GetLobbyConnection() { return *m_lobby; }
    bool IsLastDispatchDeferred() const { return m_lastDispatchDeferred; }
    bool HasEnteredWorld() const { return m_worldEntered; }
    void SetWorldEntered(bool entered) { m_worldEntered = entered; }
    std::int32_t GetDisconnectReason() const { return m_disconnectReason; }
    void SetDisconnectReason(std::int32_t reason) { m_disconnectReason = reason; }
    // Raised when one message was deferred 500 times in a row; it still waits.
    bool IsDispatchStuck() const { return m_dispatchStuck; }
    const ZoneBase& GetZoneBase() const { return m_zoneBase; }
    void SetZoneBase(const ZoneBase& zone) { m_zoneBase = zone; }

private:
    void Service(Connection& connection, bool isGame, bool processMessages);
    void OnStreamClosed(Connection& connection, bool isGame);
    bool IsStillUsable(Connection& connection, std::int32_t state) const;

    ServerConnectionHost& m_host;
    std::unique_ptr<Connection> m_game;
    std::unique_ptr<Connection> m_lobby;
    std::array<MessageHandler, kServerMessageCount> m_handlers;
    std::uint32_t m_gameKeepAlive = 0;
    std::uint32_t m_lobbyKeepAlive = 0;
    bool m_lastDispatchDeferred = false;
    bool m_worldEntered = false;
    std::int32_t m_disconnectReason = 0;
    std::uint32_t m_deferCount = 0;
    bool m_dispatchStuck = false;
    ZoneBase m_zoneBase;
};

}  // namespace kor::net
