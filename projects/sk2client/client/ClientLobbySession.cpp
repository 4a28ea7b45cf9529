/*
 * Serves as the host of a lobby session: each question the session asks is passed on to the
 * client, its server connection part or the login side. Connections and launch values are looked
 * up at every call rather than cached, so the session sees the client's present state. A null or
 * empty answer tells it that something is not available.
 */
#include "sk2client/client/ClientLobbySession.h"

#include "game/forgeline5/net/ServerConnection.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/ShellSides.h"

namespace kor {

namespace {

// Launcher parameters of the session message.
constexpr std::int32_t kTextD = 29;
constexpr std::int32_t kNumberA = 7;
constexpr std::int32_t kPairHigh = 18;
constexpr std::int32_t kPairLow = 34;
constexpr std::int32_t kTextB = 32;
constexpr std::int32_t kTextC = 19;

net::ServerConnection* ServerOf(Client& client)
{
    // Null covers a missing part, a part of another type and a part that has no server yet.
    auto* part = dynamic_cast<ServerConnectionPart*>(client.GetPart(ClientPart::ServerConnection));
    return part ? part->GetServer() : nullptr;
}

}  // namespace

// The login side is borrowed and may be null; it must outlive this object. The session member is
// declared after both pointers' members, so they are set before it is built.
ClientLobbySession::ClientLobbySession(Client& client, game::LobbyLoginSide* loginSide)
    : m_client(client), m_loginSide(loginSide)
{
}

game::LobbyLaunchValues ClientLobbySession::LaunchValuesOf(const LaunchArguments& arguments)
{
    game::LobbyLaunchValues values;
    values.textD = arguments.GetText(kTextD);
    values.numberA = arguments.GetNumber(kNumberA);
    values.pairHigh = arguments.GetNumber(kPairHigh);
    values.pairLow = arguments.GetNumber(kPairLow);
    values.textB = arguments.GetText(kTextB);
    // Bytes B and A are the language (parameter 6) and product (parameter 5) entries.
    values.byteB = arguments.GetLanguage() ? static_cast<std::uint8_t>(arguments.GetLanguage()->identifier) : 0;
    // Only the low eight bits of the identifier are kept, and 0 stands for no entry.
    values.byteA = arguments.GetProduct() ? static_cast<std::uint8_t>(arguments.GetProduct()->identifier) : 0;
    values.textC = arguments.GetText(kTextC);
    return values;
}

std::int32_t ClientLobbySession::GetMainState() const { return m_client.GetMainState(); }

net::Connection* ClientLobbySession::GetLobbyConnection()
{
    net::ServerConnection* server = ServerOf(m_client);
    // Points into the server object, so it is valid only while that server exists.
    return server ? &server->GetLobbyConnection() : nullptr;
}

net::Connection* ClientLobbySession::GetGameConnection()
{
    net::ServerConnection* server = ServerOf(m_client);
    return server ? &server->GetGameConnection() : nullptr;
}

std::optional<game::LobbyEndpoint> ClientLobbySession::GetLobbyEndpoint()
{
    return m_loginSide ? m_loginSide->GetLobbyEndpoint() : std::nullopt;
}

void ClientLobbySession::ToggleLobbySecondPort()
{
    if (m_loginSide)
        m_loginSide->ToggleLobbySecondPort();
}

const net::RsaPublicKey* ClientLobbySession::GetLoginKey() { return m_loginSide ? m_loginSide->GetLoginKey() : nullptr; }

game::LobbyLaunchValues ClientLobbySession::GetLaunchValues() { return LaunchValuesOf(m_client.GetLaunchArguments()); }

game::PlayerUid ClientLobbySession::GetPlayerUid() { return m_client.GetPlayerUid(); }

void ClientLobbySession::WriteClientInfo(io::ByteWriter& writer)
{
    if (m_loginSide)
        m_loginSide->WriteClientInfo(writer);
}

}  // namespace kor
