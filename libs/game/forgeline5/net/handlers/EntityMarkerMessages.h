#pragma once

#include "core/io/ByteReader.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kor::net {

class ServerConnection;

// What the owner of the server's tile paths answers to one.
enum class TilePathAnswer : std::uint8_t { Done, Wait, Malformed };

// Where the NPC and tile-path messages put what they read. The handlers decode and bound the
// fields (slots and entries 0-7; beyond that the message is read and ignored); the sink finds the
// NPC by index (a missing one: nothing) and owns the tile-path slots. Main thread.
class EntityMarkerMessageSink {
public:
    virtual ~EntityMarkerMessageSink() = default;

    // Entry 0-7 of the NPC's two override tables.
    virtual void SetNpcOverrideEntry(std::int32_t npc, std::int32_t entry, std::int32_t first, std::int32_t second) = 0;
    virtual void SetNpcOverheadText(std::int32_t npc, std::string_view text, std::int32_t colourEffect,
                                    std::int32_t movementEffect) = 0;
    virtual void RemoveTilePath(std::int32_t slot) = 0;
    // Reads the path's points from body; Wait while the local player or the world is missing (the
    // message is offered again), Malformed when the points do not fit in the message.
    virtual TilePathAnswer SetTilePath(std::int32_t slot, std::int32_t id, io::ByteReader& body) = 0;
};

inline constexpr std::int32_t kEntityMarkerSlots = 8;

// Attaches the handlers of the NPC override, NPC overhead text and tile-path messages; the handlers
// share the sink. A payload too short for its fields is dropped (malformed) without a change.
void AttachEntityMarkerHandlers(ServerConnection& server, std::shared_ptr<EntityMarkerMessageSink> sink);

}  // namespace kor::net
