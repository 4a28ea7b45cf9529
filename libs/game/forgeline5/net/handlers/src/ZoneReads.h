#pragma once

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ZoneMessages.h"
#include "game/forgeline5/net/src/NetLog.h"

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

// The function object of a zone-addressed message, its reader inlined: a payload too short for its
// fields is dropped with a line in the log. Instantiated beside each reader (below), so that the
// reader folds into it.
template <ZoneRead Read>
MessageHandler MakeZoneHandler(const ZoneContext& context, std::int32_t opcode, std::int32_t zoneId)
{
    return [context, opcode, zoneId](Buffer& payload, std::int32_t&, crypto::Isaac*) {
        if (Read(context, payload)) [[likely]]
            return HandlerResult::Done;
        if (opcode >= 0)
            NetLogLine(kLogWarning, "server message %d: payload too short for its fields, dropped", opcode);
        else
            NetLogLine(kLogWarning, "zone sub-message %d: payload too short for its fields, dropped", zoneId);
        return HandlerResult::Malformed;
    };
}

using ZoneHandlerMaker = MessageHandler (*)(const ZoneContext& context, std::int32_t opcode, std::int32_t zoneId);

extern template MessageHandler MakeZoneHandler<ReadLocationAdd>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadLocationAddCustom>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadLocationRemove>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadLocationAnimate>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadLocationPreload>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadGroundItemAdd>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadGroundItemAddForOthers>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadGroundItemRemove>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadGroundItemAmount>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadTileProjectile>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadEntityProjectile>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadTileProjectileOffset>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadEntityProjectileOffset>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadTileSpotAnim>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadTileSpotAnimOffset>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadTileSound>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadTileSoundEx>(const ZoneContext&, std::int32_t, std::int32_t);
extern template MessageHandler MakeZoneHandler<ReadTileText>(const ZoneContext&, std::int32_t, std::int32_t);

}  // namespace kor::net::zone
