#pragma once

#include "game/forgeline5/net/ServerConnection.h"

namespace kor::net::testing {

// A client around a server connection that stays in the game world (main state 30) with nothing
// else going on: for benchmarks and fuzz targets that run handlers without a client.
class NullConnectionHost final : public ServerConnectionHost {
public:
    std::int32_t GetMainState() const override { return 30; }
    void SetMainState(std::int32_t) override {}
    bool IsLoginRunning() const override { return false; }
    bool IsLobbySessionConnected() const override { return false; }
    bool HasQueuedScriptWork() const override { return false; }
};

}  // namespace kor::net::testing
