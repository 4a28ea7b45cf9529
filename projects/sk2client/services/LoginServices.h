#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kor {

// The signed-in account's record as the client reads it.
struct LocalPlayerRecord {
    std::string displayName;       // the name override; empty when none
    std::int32_t playerIndex = -1;  // the player slot of the account's entity; -1 none
};

// What the client uses of login, accounts and web services: the server-endpoint set's address for
// reports, the web sign-on state, the local player record and the store platform.
class LoginServices {
public:
    virtual ~LoginServices() = default;
    // Any thread. "scheme host:port" of the current server endpoint; empty without an endpoint set
    // or a current endpoint.
    virtual std::string GetReportBase() = 0;
    // Any thread. The login manager exists and its web sign-on flag is set.
    virtual bool IsWebSignOnActive() = 0;
    // Any thread. Nothing before the lobby data arrived.
    virtual std::optional<LocalPlayerRecord> GetLocalPlayerRecord() = 0;
    // Main thread. Starts the store-platform integration; false when it fails.
    virtual bool StartStorePlatform() = 0;
    // Any thread. The store-platform integration has started.
    virtual bool IsStorePlatformActive() = 0;
};

}  // namespace kor
