#pragma once

#include "core/io/ByteReader.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kor::net {

class ServerConnection;

// A world marker the server asks for in one of the eight marker slots; the scene turns it into the
// marker and its companion once the local player and the target are there. Kind 1 on an NPC, 10
// on a player, 2 at a point (kinds 2-6 arrive as 2), any other as received. Fields the kind does not
// give keep -1 (the point: level -1, zeros).
struct WorldMarkerRequest {
    std::int32_t slot = -1;
    std::int32_t kind = 0;
    std::int32_t modelIndex = 0;
    std::int32_t value = 0;
    std::int32_t targetIndex = -1;
    std::int32_t secondValue = -1;
    std::int32_t level = -1;
    float x = 0.0f;  // fine units
    float height = 0.0f;
    float z = 0.0f;
    std::int32_t extraValue = -1;
};

// What the owner of the server's tile paths answers to one.
enum class TilePathAnswer : std::uint8_t { Done, Wait, Malformed };

// Where the NPC, world marker and tile-path messages put what they read. The handlers decode and bound the
// fields (slots and entries 0-7; beyond that the message is read and ignored); the sink finds the
// NPC by index (a missing one: nothing) and owns the tile-path slots. Main thread.
class EntityMarkerMessageSink {
public:
    virtual ~EntityMarkerMessageSink() = default;

    // Entry 0-7 of the NPC's two override tables.
    virtual void SetNpcOverrideEntry(std::int32_t npc, std::int32_t entry, std::int32_t first, std::int32_t second) = 0;
    virtual void SetNpcOverheadText(std::int32_t npc, std::string_view text, std::int32_t colourEffect,
                                    std::int32_t movementEffect) = 0;
    // World markers (slots 0-7): the slot's marker and companion go; the marker model list's entry
    // count (0 while it has not loaded: the message waits and comes again whole); the request.
    virtual void ClearWorldMarker(std::int32_t slot) = 0;
    virtual std::int32_t GetMarkerModelCount() = 0;
    virtual void SetWorldMarkerRequest(const WorldMarkerRequest& request) = 0;

    virtual void RemoveTilePath(std::int32_t slot) = 0;
    // Reads the path's points from body; Wait while the local player or the world is missing (the
    // message is offered again), Malformed when the points do not fit in the message.
    virtual TilePathAnswer SetTilePath(std::int32_t slot, std::int32_t id, io::ByteReader& body) = 0;
};

inline constexpr std::int32_t kEntityMarkerSlots = 8;

// Attaches the handlers of the NPC override, NPC overhead text, world marker and tile-path messages;
// the handlers share the sink. A payload too short for its fields is dropped (malformed) without a change.
void AttachEntityMarkerHandlers(ServerConnection& server, std::shared_ptr<EntityMarkerMessageSink> sink);

}  // namespace kor::net
