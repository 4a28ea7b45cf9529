#pragma once

#include "game/forgeline5/net/handlers/WorldObjectMessages.h"

namespace kor {

class ShellHost;

// The world object and environment messages applied to the client's parts: the environment record
// becomes the override of part WorldHolder's holder (which lives as long as the client, so no world
// is needed). The world keeps no tagged objects yet: the object messages are read and change
// nothing, as with no world loaded. Main thread; host outlives it.
class WorldMessagesSide final : public net::WorldObjectMessageSink {
public:
    explicit WorldMessagesSide(ShellHost& host) : m_host(host) {}

    void SetObjectOverride(std::int32_t, net::ObjectOverride, std::optional<std::uint8_t>, bool) override {}
    void SetObjectScale(std::int32_t, std::optional<float>) override {}
    void FadeObjectValue(std::int32_t, std::int32_t, std::int32_t) override {}
    void FadeObjectFloat(std::int32_t, float, std::int32_t) override {}
    bool SetEnvironmentOverride(io::ByteReader& body) override;

private:
    ShellHost& m_host;
};

// Attaches the world message handlers over a side of their own.
void AttachWorldMessageHandlers(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
