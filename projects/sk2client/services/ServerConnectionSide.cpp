#include "sk2client/services/ServerConnectionSide.h"

#include "sk2client/services/SceneManagerSide.h"

#include "sk2client/login/LobbySession.h"
#include "sk2client/services/CameraMessagesSide.h"
#include "sk2client/services/ChatMessagesSide.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/NpcListSide.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/SocialSide.h"
#include "sk2client/services/InterfaceMessagesSide.h"
#include "sk2client/services/ClientStateSide.h"
#include "sk2client/services/DataTable.h"
#include "sk2client/services/LogoutSide.h"
#include "sk2client/services/ScriptConsoleSide.h"
#include "sk2client/services/ServerTableMessages.h"
#include "sk2client/services/WorldMessagesSide.h"
#include "sk2client/services/WorldTextsSide.h"
#include "sk2client/services/ZoneMessagesSide.h"

#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/Containers.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "hal/platform/UrlOpener.h"
#include "sk2client/app/ClientLog.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kor {
namespace {

constexpr std::int32_t kCutscenePlayMessage = 187;
constexpr std::int32_t kWorldListMessage = 202;

// The server connection as a client part. Which connection a message goes out on follows the
// kinds of ServerConnectionPart: the lobby or the game connection, or the active one.
class NetServerConnectionPart final : public ServerConnectionPart, private net::ServerConnectionHost {
public:
    explicit NetServerConnectionPart(ShellHost& host) : m_host(host), m_server(*this)
    {
        m_services.tracker = &m_tracker;
        m_services.containers = &m_containers;
        m_services.definitionSize = [this](std::int32_t id) { return InventorySize(id); };
        m_services.changed = &LogInventory;
        game::AttachContainerHandlers(m_server, m_services);
        m_server.AttachHandler(kCutscenePlayMessage, [this](net::Buffer& payload, std::int32_t&, crypto::Isaac*) {
            return PlayCutscene(payload);
        });
        AttachNpcUpdateHandler(m_server, m_host);
        m_interfaceMessages.Attach(m_server);
        m_clientState.Attach(m_server);
        m_scriptConsole.Attach(m_server);
        m_logout.Attach(m_server);
        RegisterServerTableHandlers(m_server, m_serverTables);
        // The world list belongs to the server directory (the EndpointSet part, made before this one).
        m_server.AttachHandler(kWorldListMessage, [this](net::Buffer& payload, std::int32_t& size, crypto::Isaac*) {
            if (auto* endpoints = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet))
                endpoints->OnWorldListChunk(payload, size);
            return net::HandlerResult::Done;
        });
        AttachWorldMessageHandlers(m_server, m_host);
        AttachChatMessageHandlers(m_server, m_host);
        AttachSocialMessageHandlers(m_server, m_host);
        AttachZoneMessageHandlers(m_server, m_host);
        AttachCameraHandlers(m_server, m_host);
        m_server.AttachStandIns();
    }

    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_server.OnMainStateChanged(oldState, newState);
        m_tracker.OnMainStateChanged(oldState, newState);
        m_state = newState;
    }

    void Tick(bool readPackets) override
    {
        BindChangeLog();
        m_server.Tick(readPackets);
    }

    bool IsConnected(ConnectionKind kind) const override
    {
        auto& server = const_cast<net::ServerConnection&>(m_server);
        switch (kind) {
        case ConnectionKind::Lobby: return server.GetLobbyConnection().IsConnected();
        case ConnectionKind::Game: return server.GetGameConnection().IsConnected();
        case ConnectionKind::Fallback: return server.GetActiveConnection() != nullptr;
        }
        return false;
    }

    void Send(ConnectionKind kind, std::int32_t opcode, std::span<const std::uint8_t> body) override
    {
        if (opcode < 0 || opcode >= net::kClientMessageCount)
            return;
        // A named connection keeps the message in its queue while it has no stream: the flush of
        // the tick that finds the stream connected sends it, a reset of the connection drops it.
        net::Connection* connection = kind == ConnectionKind::Lobby  ? &m_server.GetLobbyConnection()
                                      : kind == ConnectionKind::Game ? &m_server.GetGameConnection()
                                                                     : m_server.GetActiveConnection();
        if (!connection)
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

    net::ServerConnection* GetServer() override { return &m_server; }

private:
    // Message 187 (fixed 2): the cutscene id's high byte, its low byte + 128; for the cutscene player
    // part, made after this one and released before it.
    net::HandlerResult PlayCutscene(net::Buffer& payload)
    {
        std::array<std::uint8_t, 2> body{};
        body[0] = payload.ReadUInt8();
        body[1] = payload.ReadUInt8();
        if (payload.HasFailed())
            return net::HandlerResult::Malformed;
        if (auto* cutscenes = m_host.PartAs<ClientCutscenePlayerPart>(ClientPart::CutscenePlayer))
            cutscenes->OnPlayMessage(body);
        return net::HandlerResult::Done;
    }

    // The container messages push onto the ChangeRings part's log, the one the interfaces' change
    // hooks read; onto this part's own while that part does not exist. Looked up every tick: the
    // part is made after this one and released before it.
    void BindChangeLog()
    {
        auto* rings = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
        game::ChangeTracker* shared = rings ? rings->GetSharedChangeLog() : nullptr;
        m_services.tracker = shared ? shared : &m_tracker;
    }

    const game::KeyedTable* GetContainers() const override { return &m_containers; }

    // One line per inventory message: the slots the inventory has now and how many hold an item.
    static void LogInventory(std::int32_t id, bool flag, const game::Container* inventory)
    {
        std::string text = "inventory " + std::to_string(id) + (flag ? " (second set)" : "");
        if (!inventory) {
            Log(text + " deleted", kLogInfo);
            return;
        }
        const std::vector<game::ContainerSlot>& slots = inventory->GetSlots();
        const auto filled = std::count_if(slots.begin(), slots.end(), [](const auto& slot) { return slot.object != -1; });
        Log(text + ": " + std::to_string(slots.size()) + " slots, " + std::to_string(filled) + " holding items",
            kLogInfo);
    }

    // The slot count of an inventory's definition; 0 while the definitions are not loaded or the
    // definition has not come yet (the inventory then grows only as far as the slots written).
    std::int32_t InventorySize(std::int32_t id) const
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
        if (!manager)
            return 0;
        const LoadResult* status = nullptr;
        const shared_ptr<config::InventoryType> found =
            config::FindDefinition<config::InventoryType>(manager, kInventoryConfigType, id, status);
        return found && status && status->IsReady() ? std::max(found->size, 0) : 0;
    }

    std::int32_t GetMainState() const override { return m_state; }
    // A lost connection moves the client's main state; the client tells this part of the change.
    void SetMainState(std::int32_t state) override { m_host.SetMainState(state); }
    // While a login step runs it owns the connections.
    bool IsLoginRunning() const override
    {
        const auto* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        return login && login->GetState() != 0;
    }
    bool IsLobbySessionConnected() const override
    {
        const game::LobbySession* session = m_host.GetLobbySession();
        return session && session->IsOpen();
    }
    bool HasQueuedScriptWork() const override { return false; }

    ShellHost& m_host;
    std::int32_t m_state = 0;
    game::ChangeTracker m_tracker;
    game::KeyedTable m_containers;
    game::ContainerMessageServices m_services;
    InterfaceMessagesSide m_interfaceMessages{m_host};
    ClientStateSide m_clientState{m_host};
    ScriptConsoleSide m_scriptConsole{m_host, m_clientState, &hal::OpenWithDesktop};
    DataTableList m_serverTables;
    LogoutSide m_logout{m_host};
    net::ServerConnection m_server;
};

}  // namespace

SubsystemHandle MakeServerConnectionPart(ShellHost& host)
{
    return std::make_unique<NetServerConnectionPart>(host);
}

}  // namespace kor
