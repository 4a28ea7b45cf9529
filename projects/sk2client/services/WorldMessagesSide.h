#pragma once

#include "game/forgeline5/net/handlers/EntityMarkerMessages.h"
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

// The NPC and tile-path messages applied to part NpcMap's NPCs and part FixedHolderB's tile paths.
// The NPCs keep no override tables and no overhead-text effects yet: the override entry is read and
// changes nothing, the overhead text shows without its effects. A missing part leaves the message
// without effect. Main thread; host outlives it.
class EntityMessagesSide final : public net::EntityMarkerMessageSink {
public:
    explicit EntityMessagesSide(ShellHost& host) : m_host(host) {}

    void SetNpcOverrideEntry(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void SetNpcOverheadText(std::int32_t npc, std::string_view text, std::int32_t colourEffect,
                            std::int32_t movementEffect) override;
    void RemoveTilePath(std::int32_t slot) override;
    net::TilePathAnswer SetTilePath(std::int32_t slot, std::int32_t id, io::ByteReader& body) override;

private:
    ShellHost& m_host;
};

// Attaches the world and entity message handlers over sides of their own.
void AttachWorldMessageHandlers(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
