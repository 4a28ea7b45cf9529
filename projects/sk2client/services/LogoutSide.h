#pragma once

#include "game/forgeline5/net/handlers/LogoutMessages.h"

namespace kor {

class ShellHost;

// The logout, reset and server-switch messages applied to the client: the logouts through the
// login commands' side (the same steps as the logout command), the endpoints in the server
// directory (hosts only from its allow-list), each step noted in the log. Parts are looked up at
// each message. Main thread; host outlives it.
class LogoutSide final : public net::LogoutSink {
public:
    explicit LogoutSide(ShellHost& host) : m_host(host) {}

    void Attach(net::ServerConnection& server) { net::RegisterLogoutHandlers(server, *this); }

    void LogOutToLoginScreen(bool forget) override;
    void ReturnToLobbyOrTitle() override;
    void ResetClient() override;
    void HopWorld(const net::NamedEndpoint& world, bool hopFlag) override;
    void SetLobbyEndpoint(const net::NamedEndpoint& lobby) override;

private:
    ShellHost& m_host;
};

}  // namespace kor
