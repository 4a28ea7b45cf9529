#pragma once

#include <cstdint>
#include <string>

namespace kor::net {

class ServerConnection;

// A server endpoint as the world-hop and lobby-endpoint messages name it.
struct NamedEndpoint {
    std::int32_t number = 0;
    std::string host;
    std::uint16_t firstPort = 0;
    std::uint16_t secondPort = 0;
};

// What the logout, reset and server-switch messages need of the client. Main thread.
class LogoutSink {
public:
    virtual ~LogoutSink() = default;
    // The logout to the login screen; forget: the stored login too, unless something outside the
    // client signs the player in again.
    virtual void LogOutToLoginScreen(bool forget) = 0;
    // Back to the lobby or to the title screen, as the login manager's flag says.
    virtual void ReturnToLobbyOrTitle() = 0;
    // The full client reset: the logout, then main state 0 and a new game-world login.
    virtual void ResetClient() = 0;
    // The world hop: the current world remembered, the named one made current, main state 37.
    virtual void HopWorld(const NamedEndpoint& world, bool hopFlag) = 0;
    // The lobby endpoint replaced in place, or made.
    virtual void SetLobbyEndpoint(const NamedEndpoint& lobby) = 0;
};

// The logout reason that goes to the login screen; any other returns to the lobby or the title.
inline constexpr std::int32_t kLogoutToLoginScreen = 20;

// The two logouts, the client reset, the world hop and the lobby endpoint. The logouts keep their
// reason byte as the server connection's disconnect reason.
void RegisterLogoutHandlers(ServerConnection& server, LogoutSink& sink);

}  // namespace kor::net
