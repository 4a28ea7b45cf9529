/*
 * Answers the network panel's questions by going from the shell host to a part, from the part to
 * its object, and reading that object's counters or state. Three local helpers do the lookups. A
 * missing link on the way ends in a neutral answer (false, 0, an empty name or a default view) and
 * not in an error.
 */
#include "sk2client/console/ProgramNetStatsSources.h"

#include "content/kx5/Kx5ContentClient.h"
#include "core/net/Socket.h"
#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

namespace kor {
namespace {

// The cast yields null for a loader client of another type, so callers handle that case and a
// missing part with one null test.
const Kx5ContentClient* NetPanelContentClient(ShellHost& host)
{
    auto* part = host.PartAs<ContentClientPart>(ClientPart::ContentClient);
    return part ? dynamic_cast<const Kx5ContentClient*>(part->GetLoaderClient()) : nullptr;
}

NetConnectionView NetPanelConnection(ShellHost& host, bool game)
{
    auto* part = host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    net::ServerConnection* server = part ? part->GetServer() : nullptr;
    if (!server)
        return {};
    net::Connection& connection = game ? server->GetGameConnection() : server->GetLobbyConnection();
    NetConnectionView view;
    const hal::Socket* stream = connection.GetStream();
    // A connection without a stream reports state 0, while its byte counts are still filled in
    // below.
    view.state = stream ? static_cast<std::int32_t>(stream->GetState()) : 0;
    view.sent = connection.GetBytesSent();
    view.received = connection.GetBytesReceived();
    // The ping is read only while connected; -1 marks that there is none.
    view.ping = view.state == NetConnectionView::kConnected ? connection.GetPing() : -1;
    return view;
}

game::LoginManager* NetPanelLogin(ShellHost& host)
{
    auto* part = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    return part ? part->GetManager() : nullptr;
}

}  // namespace

// The transport's last connection state reported it connected (no failed attempt, no error) and
// the client has not given up.
bool ProgramNetStatsSources::HasContentConnection() const
{
    const Kx5ContentClient* content = NetPanelContentClient(m_host);
    return content && content->GetConnectionAttempts() == 0 && content->GetConnectionCode() == 0 &&
           content->GetGiveUpReason().empty();
}

bool ProgramNetStatsSources::IsContentActive() const
{
    const Kx5ContentClient* content = NetPanelContentClient(m_host);
    return content && content->HasSeenData();
}

NetConnectionView ProgramNetStatsSources::GetGameConnection() const { return NetPanelConnection(m_host, true); }

NetConnectionView ProgramNetStatsSources::GetLobbyConnection() const { return NetPanelConnection(m_host, false); }

std::int32_t ProgramNetStatsSources::GetWaitingArchiveCount() const
{
    const game::LoginManager* login = NetPanelLogin(m_host);
    std::string name;
    // One call gives both the count and a name through its argument; the name is dropped here, and
    // GetFirstWaitingArchive drops the count.
    return login ? login->DescribePendingArchives(name) : 0;
}

std::string ProgramNetStatsSources::GetFirstWaitingArchive() const
{
    const game::LoginManager* login = NetPanelLogin(m_host);
    std::string name;
    if (login)
        login->DescribePendingArchives(name);
    return name;
}

float ProgramNetStatsSources::GetFps() const { return m_host.GetFps(); }

}  // namespace kor
