#pragma once

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ZoneMessages.h"

#include <memory>

namespace kor::net::zone {

// What every zone-addressed handler reads beside its payload: the zone base in the server connection
// and the sink.
struct ZoneContext {
    ServerConnection* server = nullptr;
    std::shared_ptr<ZoneMessageSink> sink;

    const ZoneBase& Zone() const { return server->GetZoneBase(); }
    // The tile of a position byte: x offset in bits 4-6, z offset in bits 0-2.
    game::TilePosition TileOf(std::uint8_t position) const
    {
        const ZoneBase& zone = Zone();
        return {zone.level, zone.x + ((position >> 4) & 7), zone.z + (position & 7)};
    }
};

// A zone-addressed message's reader: reads exactly its own fields and applies them; false when the
// reader ran past the payload (before anything was applied).
using ZoneRead = bool (*)(const ZoneContext& context, Buffer& payload);

// Locations (ZoneLocationReads.cpp).
bool ReadLocationAdd(const ZoneContext& context, Buffer& b);
bool ReadLocationAddCustom(const ZoneContext& context, Buffer& b);
bool ReadLocationRemove(const ZoneContext& context, Buffer& b);
bool ReadLocationAnimate(const ZoneContext& context, Buffer& b);
bool ReadLocationPreload(const ZoneContext& context, Buffer& b);

// Ground items (ZoneLocationReads.cpp).
bool ReadGroundItemAdd(const ZoneContext& context, Buffer& b);
bool ReadGroundItemAddForOthers(const ZoneContext& context, Buffer& b);
bool ReadGroundItemRemove(const ZoneContext& context, Buffer& b);
bool ReadGroundItemAmount(const ZoneContext& context, Buffer& b);

// Projectiles, spot animations, sounds and texts (ZoneEffectReads.cpp).
bool ReadTileProjectile(const ZoneContext& context, Buffer& b);
bool ReadEntityProjectile(const ZoneContext& context, Buffer& b);
bool ReadTileProjectileOffset(const ZoneContext& context, Buffer& b);
bool ReadEntityProjectileOffset(const ZoneContext& context, Buffer& b);
bool ReadTileSpotAnim(const ZoneContext& context, Buffer& b);
bool ReadTileSpotAnimOffset(const ZoneContext& context, Buffer& b);
bool ReadTileSound(const ZoneContext& context, Buffer& b);
bool ReadTileSoundEx(const ZoneContext& context, Buffer& b);
bool ReadTileText(const ZoneContext& context, Buffer& b);

}  // namespace kor::net::zone
