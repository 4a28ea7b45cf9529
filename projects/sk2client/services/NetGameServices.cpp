/*
 * Makes the server connection part over the game protocol and leaves the other client parts to a
 * fallback service. The part is both the client's view of the connection and the host that the
 * connection asks for the main state. State changes arrive through OnMainStateChange, which hands
 * them to the connection and the tracker. Tick drives the connection, and Send wraps a message
 * body in a packet and queues it.
 */
#include "sk2client/services/NetGameServices.h"

#include "sk2client/app/ClientLog.h"
#include "sk2client/services/ShellSides.h"

#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/Containers.h"
#include "game/forgeline5/net/ServerConnection.h"

#include <string>

namespace kor {
namespace {

// The server connection as a client part. Which connection a message goes out on follows the
// kinds of ServerConnectionPart: the lobby or the game connection, or the active one.
class NetServerConnectionPart final : public ServerConnectionPart, private net::ServerConnectionHost {
public:
    NetServerConnectionPart() : m_server(*this)
    {
        m_services.tracker = &m_tracker;
        m_services.containers = &m_containers;
        game::AttachContainerHandlers(m_server, m_services);
        m_server.AttachStandIns();
    }

    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        // m_state is stored last, so GetMainState still answers the old state while these two
        // calls run.
        m_server.OnMainStateChanged(oldState, newState);
        m_tracker.OnMainStateChanged(oldState, newState);
        m_state = newState;
    }

    void Tick(bool readPackets) override { m_server.Tick(readPackets); }

    bool IsConnected(ConnectionKind kind) const override
    {
        auto& server = const_cast<net::ServerConnection&>(m_server);
        switch (kind) {
        case ConnectionKind::Lobby: return server.GetLobbyConnection().IsConnected();
        case ConnectionKind::Game: return server.GetGameConnection().IsConnected();
        // Fallback asks only whether some connection is active, while the other two kinds ask the
        // connection itself.
        case ConnectionKind::Fallback: return server.GetActiveConnection() != nullptr;
        }
        return false;
    }

    void Send(ConnectionKind kind, std::int32_t opcode, std::span<const std::uint8_t> body) override
    {
        // The opcode picks the message definition below, so one outside 0 to kClientMessageCount -
        // 1 is dropped first.
        if (opcode < 0 || opcode >= net::kClientMessageCount)
            return;
        net::Connection* connection = kind == ConnectionKind::Lobby  ? &m_server.GetLobbyConnection()
                                      : kind == ConnectionKind::Game ? &m_server.GetGameConnection()
                                                                     : m_server.GetActiveConnection();
        // Without a stream the message is dropped rather than kept for later, and the caller is
        // not told.
        if (!connection || !connection->HasStream())
            return;
        const net::ClientMessage& definition = net::GetClientMessage(opcode);
        shared_ptr<net::Packet> packet = net::OutgoingPacket::Create(definition, definition.sizeKind);
        // The body starts with its own length field for a variable-size message.
        if (packet->Writer().WriteBytes(body.data(), body.size()) != body.size())
            packet->Writer().MarkFailed();
        connection->Queue(std::move(packet));
    }

    std::int32_t GetGamePing() const override
    {
        return const_cast<net::ServerConnection&>(m_server).GetGameConnection().GetPing();
    }

private:
    std::int32_t GetMainState() const override { return m_state; }
    void SetMainState(std::int32_t state) override
    {
        // The client applies main states; the part has no way to ask it yet (no stream opens before
        // the login exists), so the request is logged.
        Log("server connection: main state " + std::to_string(state) + " asked for", kLogWarning);
    }
    bool IsLoginRunning() const override { return false; }
    bool IsLobbySessionConnected() const override { return false; }
    bool HasQueuedScriptWork() const override { return false; }

    std::int32_t m_state = 0;
    game::ChangeTracker m_tracker;
    game::KeyedTable m_containers;
    game::ContainerMessageServices m_services;
    // Declared last, so it is destroyed first, while the tracker, containers and services given to
    // its handlers still exist.
    net::ServerConnection m_server;
};

class NetGameServicesImpl final : public GameServices {
public:
    explicit NetGameServicesImpl(GameServices& fallback) : m_fallback(fallback) {}
    SubsystemHandle Create(ClientPart part) override
    {
        if (part == ClientPart::ServerConnection)
            return std::make_unique<NetServerConnectionPart>();
        return m_fallback.Create(part);
    }

private:
    // Held by reference, not owned: the fallback must outlive this object.
    GameServices& m_fallback;
};

}  // namespace

std::unique_ptr<GameServices> MakeNetGameServices(GameServices& fallback)
{
    return std::make_unique<NetGameServicesImpl>(fallback);
}

}  // namespace kor
