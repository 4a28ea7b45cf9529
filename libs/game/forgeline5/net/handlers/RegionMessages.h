#pragma once

#include "game/forgeline5/net/Buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::net {

class ServerConnection;

// A region by map set (message 45): the squares to load and the base tile the other messages
// count from.
struct MapSetRegion {
    std::int32_t mapSet = 0;
    std::int32_t baseX = 0;
    std::int32_t baseZ = 0;
    // Square bounds: the corners' tiles divided by 64.
    std::int32_t firstSquareX = 0;
    std::int32_t firstSquareZ = 0;
    std::int32_t secondSquareX = 0;
    std::int32_t secondSquareZ = 0;
};

// A built region (message 15): kind 4 to 7, its origin on level 0 in tiles and its chunk map, for
// each level 0-3, each of width columns, each of height rows: -1 or a 26-bit chunk reference.
struct BuiltRegion {
    std::int32_t kind = 4;
    std::int32_t baseX = 0;
    std::int32_t baseZ = 0;
    std::int32_t originX = 0;
    std::int32_t originZ = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> chunks;
};

// Where the region messages put what they read: the player list, the NPC list, the marked entities,
// the pending location changes, the world holder, the minimap, the image cache and the scene
// manager stand behind it. Main thread.
class RegionMessageSink {
public:
    virtual ~RegionMessageSink() = default;

    // Reads the player list's initialisation block at the payload's position and leaves it on the
    // next byte boundary (the payload fails when the block is cut short).
    virtual void InitLocalPlayer(Buffer& payload, std::int32_t size) = 0;
    // The scene manager's region size in tiles (256 at start).
    virtual std::int32_t GetRegionSize() = 0;
    virtual void SetNpcCoordinateBits(std::int32_t bits) = 0;
    virtual bool HasWorld() = 0;
    // Whether the current world's map data is the map set's (none while definitions load).
    virtual bool IsWorldOfMapSet(std::int32_t mapSet) = 0;
    // Entities leave the current world and the NPCs go at the next NPC update; a region by map set
    // also empties the marked entities and the pending location changes.
    virtual void DropWorldEntities(bool alsoMarkedAndPending) = 0;
    virtual void CreateWorld(const MapSetRegion& region) = 0;
    // Kinds 5 and 7: the current world takes the chunk map; false when nothing was installed.
    virtual bool SetMapData(const BuiltRegion& region) = 0;
    // False when the world cannot be made (the message is offered again).
    virtual bool CreateWorldFromPacket(const BuiltRegion& region) = 0;
    // Cached images expire 300 seconds from now.
    virtual void RenewImageExpiry() = 0;
    virtual void ResetMiniMap() = 0;
    virtual void SetSceneBase(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ) = 0;
    // Unless the game camera is in mode 6: focuses it on the local player's entity.
    virtual void FocusCamera() = 0;
};

// Attaches the region messages 45 (by map set) and 15 (built). A wrong marker or kind byte, or a
// payload too short for its fields or its chunk map, is dropped (malformed) before any change; a
// built region whose world cannot be made is deferred.
void AttachRegionHandlers(ServerConnection& server, std::shared_ptr<RegionMessageSink> sink);

}  // namespace kor::net
