#pragma once

#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/EntityEffectMessages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::net {

// The lists message 46 attaches to the locations it places; shared by the change and its pair.
struct LocationCustomData {
    std::uint32_t serial = 0;
    std::vector<std::int32_t> values;
    std::vector<std::int32_t> shortsA;
    std::vector<std::int32_t> shortsB;
};

// A coloured text over a tile until the client's tick passes its end tick.
struct TileTextFields {
    std::int32_t level = 0;
    float fineX = 0.0f;  // the tile's corner
    float fineZ = 0.0f;
    float height = 0.0f;
    std::string text;  // UTF-8
    std::int32_t endTick = 0;
    std::uint32_t colour = 0xFF;  // 0xRRGGBBAA, alpha 255
};

// A sound at a tile's corner as the audio manager plays it: category 8, placement 0.
struct TileSoundFields {
    std::int32_t soundId = 0;
    std::int32_t repeat = 0;
    std::int32_t volume = 0;
    std::int32_t group = 6;
    std::int32_t distance = 0;  // fine units
    game::TilePosition tile;
    std::int32_t fineX = 0;
    std::int32_t fineZ = 0;
    std::int32_t rate = 256;
    std::int32_t priority = 0;
};

// Where the zone-addressed messages put what they read: the scene manager's region, the ground
// item map, the location-change list, the current world, the effect lists, the audio manager, the
// tile texts and the location definitions stand behind it. Main thread.
class ZoneMessageSink {
public:
    virtual ~ZoneMessageSink() = default;

    // Scene: the current region's base tile (x, z, level unused) and kind.
    virtual game::TilePosition GetRegionBase() = 0;
    virtual std::int32_t GetRegionKind() = 0;
    // World: whether one is loaded.
    virtual bool HasWorld() = 0;

    // Clear zone: piles in the zone box get their removal notice and leave the ground item map;
    // location changes loading or queued in the box are dropped; the location-change list hears the
    // region again; the world's scenery cell of the zone's first tile resets the box.
    virtual void ClearZone(const ZoneBase& zone) = 0;

    // Locations. The minimap redraws the change's square; a removal cancels the changes loading or
    // queued for its slot; Add queues the change on the location-change list.
    virtual void InvalidateMiniMapSquare(const LocationChangeFields& change) = 0;
    virtual void CancelLocationSlot(const LocationChangeFields& change) = 0;
    virtual void AddLocationChange(const LocationChangeFields& change,
                                   const std::shared_ptr<const LocationCustomData>& custom) = 0;
    // Loads the models of the definition's entries of that shape ahead of use.
    virtual void PreloadLocation(std::int32_t locationId, std::int32_t shape) = 0;

    // Ground items: the ground item map's region bounds (inclusive), the local player's index.
    virtual bool IsInsideRegionBounds(const game::TilePosition& tile) = 0;
    virtual std::int32_t GetLocalPlayerIndex() = 0;
    virtual void AddGroundItem(const game::TilePosition& tile, std::int32_t item, std::int32_t amount) = 0;
    virtual void RemoveGroundItem(const game::TilePosition& tile, std::int32_t item) = 0;
    // Every entry of the pile at exactly the tile with the item and the old amount.
    virtual void ChangeGroundItemAmount(const game::TilePosition& tile, std::int32_t item, std::int32_t oldAmount,
                                        std::int32_t newAmount) = 0;

    // Effects, as the entity effect messages give them.
    virtual void SpawnProjectile(const ProjectileFields& fields) = 0;
    virtual void PlaySpotAnimAtTile(const game::TilePosition& tile, std::int32_t fineX, std::int32_t fineZ,
                                    const SpotAnimFields& fields) = 0;
    virtual void PlayTileSound(const TileSoundFields& sound) = 0;
    virtual void AddTileText(const TileTextFields& text) = 0;
};

// Attaches the zone base, clear zone and zone update messages (77, 43, 123) and every zone-addressed
// handler, each to its server message and a copy to its zone sub-message (zone sub-message 11
// alone). The zone base lives in the server connection. A standalone message too short for its
// fields is dropped (malformed); a zone update stops with malformed at an unknown sub-message id or
// a sub-message cut by its end, the earlier ones applied.
void RegisterZoneHandlers(ServerConnection& server, std::shared_ptr<ZoneMessageSink> sink);

}  // namespace kor::net
