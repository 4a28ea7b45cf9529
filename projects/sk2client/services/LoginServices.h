#pragma once

#include "sk2client/services/PartFactory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor {

class LaunchArguments;
namespace game {
class LobbyLoginSide;
}
namespace hal {
class StorePlatform;
}

// The signed-in account's record as the client reads it.
struct LocalPlayerRecord {
    std::string displayName;       // the name override; empty when none
    std::int32_t playerIndex = -1;  // the player slot of the account's entity; -1 none
};

// A server endpoint as the client describes it to the endpoint set.
struct EndpointDescription {
    std::uint32_t number = 0;
    std::int32_t kind = 0;  // 0 game, 1 content, 2 web services
    std::string host;
    std::uint16_t firstPort = 0;
    std::uint16_t secondPort = 0;
    bool useSecondPort = true;
    bool operator==(const EndpointDescription&) const = default;
};

// What the client uses of login, accounts and web services: the server-endpoint set, the login
// manager's operations, the web sign-on state, the local player record and the store platform.
// Parts: ChatHistory, WorldSwitchStatus, AccountPageRequests, LoginManager, SocialLists,
// PlayerRelationLists, PlayerGroupState.
class LoginServices : public PartFactory {
public:
    // Any thread. "scheme host:port" of the current server endpoint; empty without an endpoint set
    // or a current endpoint.
    virtual std::string GetReportBase() = 0;
    // Any thread. The login manager exists and its web sign-on flag is set.
    virtual bool IsWebSignOnActive() = 0;
    // Any thread. Nothing before the lobby data arrived.
    virtual std::optional<LocalPlayerRecord> GetLocalPlayerRecord() = 0;
    // Main thread. Starts the store-platform integration; false when it fails or there is none.
    virtual bool StartStorePlatform() = 0;
    // Any thread. The store-platform integration has started.
    virtual bool IsStorePlatformActive() = 0;

    // Main thread. The server-endpoint set built from the four descriptions (part EndpointSet).
    virtual SubsystemHandle CreateEndpointSet(const LaunchArguments& arguments,
                                              const std::vector<EndpointDescription>& endpoints) = 0;
    // Main thread. A web sign-on token is held.
    virtual bool HasToken() = 0;
    // Main thread. The login manager exists and allows a token login.
    virtual bool AllowsTokenLogin() = 0;
    // Main thread. Game-world logins through the login manager.
    virtual void LoginToGame(const std::string& name) = 0;
    virtual void LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                            const std::string& world) = 0;
    // Main thread, shutdown: ends a running login (state 0, result codes -2, the device sign-in
    // stopped and its web request aborted).
    virtual void EndLogin() = 0;
    // Main thread, shutdown: closes the message-card session and takes the login screen's window
    // menu away.
    virtual void CloseMessageCards() = 0;
    virtual void RemoveLoginMenu() = 0;
    // Main thread. What the lobby session takes from the login (lobby endpoint, login key, client
    // information); null where there is none.
    virtual game::LobbyLoginSide* GetLobbyLoginSide() { return nullptr; }
    // Main thread. The store platform the client may run under; null where there is none.
    virtual hal::StorePlatform* GetStorePlatform() { return nullptr; }
};

}  // namespace kor
