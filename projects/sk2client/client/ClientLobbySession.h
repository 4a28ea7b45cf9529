#pragma once

#include "sk2client/login/LobbySession.h"
#include "sk2client/services/GameSubsystem.h"

namespace kor {

class Client;
class LaunchArguments;

// The client's lobby session with what it needs of the client: the main state, the server
// connection's two connections, the launch arguments, the uid, and the login side (the lobby
// endpoint, the login key and the client information; without one, every attempt fails and the
// session ends with -5). A main-state listener of the client. Main thread.
class ClientLobbySession final : public MainStateListener, private game::LobbySessionHost {
public:
    ClientLobbySession(Client& client, game::LobbyLoginSide* loginSide);

    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        m_session.OnMainStateChanged(oldState, newState);
    }
    game::LobbySession& GetSession() { return m_session; }

    // The launch values of the session message from the launcher's parameters.
    static game::LobbyLaunchValues LaunchValuesOf(const LaunchArguments& arguments);

private:
    std::int32_t GetMainState() const override;
    net::Connection* GetLobbyConnection() override;
    net::Connection* GetGameConnection() override;
    std::optional<game::LobbyEndpoint> GetLobbyEndpoint() override;
    void ToggleLobbySecondPort() override;
    const net::RsaPublicKey* GetLoginKey() override;
    game::LobbyLaunchValues GetLaunchValues() override;
    game::PlayerUid GetPlayerUid() override;
    void WriteClientInfo(io::ByteWriter& writer) override;

    Client& m_client;
    game::LobbyLoginSide* m_loginSide;
    game::LobbySession m_session{*this};
};

}  // namespace kor
