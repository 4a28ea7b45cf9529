/*
 * Passes five server messages that end, reset or redirect a session on to the sink. A handler with
 * fields reads them all, checks the failure flag once, and only then touches the sink or the
 * connection, so a short payload has no effect there. The closures hold plain pointers, so the
 * sink and the connection must outlive the attached handlers.
 */
#include "game/forgeline5/net/handlers/LogoutMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"

namespace kor::net {

void RegisterLogoutHandlers(ServerConnection& server, LogoutSink& sink)
{
    using handlers::Attach;
    LogoutSink* out = &sink;
    ServerConnection* connection = &server;

    Attach(server, 19, [out, connection](Buffer& b) {
        const std::int32_t reason = b.ReadUInt8();
        if (b.HasFailed())
            return false;
        // Stored before the sink is called, so the connection already holds the reason while the
        // logout runs.
        connection->SetDisconnectReason(reason);
        if (reason == kLogoutToLoginScreen)
            out->LogOutToLoginScreen(false);
        else
            out->ReturnToLobbyOrTitle();
        return true;
    });
    Attach(server, 32, [out, connection](Buffer& b) {
        const std::int32_t reason = b.ReadUInt8();
        if (b.HasFailed())
            return false;
        connection->SetDisconnectReason(reason);
        out->LogOutToLoginScreen(true);
        return true;
    });
    server.AttachHandler(137, [out](Buffer&, std::int32_t&, crypto::Isaac*) {
        out->ResetClient();
        return HandlerResult::Done;
    });
    // The endpoint lives in the closure and is refilled by each message; a failed read may leave
    // it half written, but it is then not handed out.
    Attach(server, 167, [out, world = NamedEndpoint()](Buffer& b) mutable {
        world.number = b.ReadUInt16();
        b.ReadStringInto(world.host);
        world.firstPort = b.ReadUInt16();
        world.secondPort = b.ReadUInt16();
        // Only the value 1 sets the flag; 0 and 2 to 255 all give false.
        const bool flag = b.ReadUInt8() == 1;
        if (b.HasFailed())
            return false;
        out->HopWorld(world, flag);
        return true;
    });
    Attach(server, 206, [out, lobby = NamedEndpoint()](Buffer& b) mutable {
        b.ReadStringInto(lobby.host);
        lobby.number = b.ReadUInt16();
        lobby.firstPort = b.ReadUInt16();
        lobby.secondPort = b.ReadUInt16();
        if (b.HasFailed())
            return false;
        out->SetLobbyEndpoint(lobby);
        return true;
    });
}

}  // namespace kor::net
