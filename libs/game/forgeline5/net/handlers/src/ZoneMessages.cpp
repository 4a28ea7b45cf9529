#include "game/forgeline5/net/handlers/ZoneMessages.h"

#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/MessageTables.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/handlers/src/ZoneReads.h"
#include "game/forgeline5/net/src/NetLog.h"

#include <array>

namespace kor::net {
namespace {

using zone::ZoneContext;
using zone::ZoneRead;

// A zone-addressed handler: its server message (-1 for none), its zone sub-message and its reader,
// in the order they are registered.
struct ZoneHandlerEntry {
    std::int32_t opcode;
    std::int32_t zoneId;
    ZoneRead read;
};

constexpr std::array<ZoneHandlerEntry, 18> kZoneHandlerEntries = {{
    {70, 16, zone::ReadLocationAdd},
    {46, 9, zone::ReadLocationAddCustom},
    {48, 5, zone::ReadLocationRemove},
    {34, 8, zone::ReadLocationAnimate},
    {106, 12, zone::ReadTileProjectile},
    {179, 0, zone::ReadEntityProjectile},
    {66, 10, zone::ReadTileSpotAnim},
    {117, 3, zone::ReadGroundItemAdd},
    {81, 2, zone::ReadGroundItemRemove},
    {102, 13, zone::ReadGroundItemAddForOthers},
    {126, 1, zone::ReadGroundItemAmount},
    {13, 4, zone::ReadTileSound},
    {-1, 11, zone::ReadTileSoundEx},
    {180, 7, zone::ReadLocationPreload},
    {130, 14, zone::ReadTileText},
    {207, 17, zone::ReadTileProjectileOffset},
    {209, 15, zone::ReadEntityProjectileOffset},
    {190, 6, zone::ReadTileSpotAnimOffset},
}};
static_assert(kZoneHandlerEntries.size() == kZoneMessageCount);

using ZoneHandlerTable = std::array<MessageHandler, kZoneMessageCount>;

// A signed zone step after the byte's transform.
std::int32_t ZoneStep(Buffer& b, ByteForm form) { return static_cast<std::int8_t>(ReadByteAs(b, form)); }

ZoneBase ZoneFrom(ZoneMessageSink& sink, std::int32_t level, std::int32_t dx, std::int32_t dz)
{
    const game::TilePosition base = sink.GetRegionBase();
    return {level, base.x + 8 * dx, base.z + 8 * dz};
}

// The handler of a zone-addressed message: a payload too short for its fields is dropped with a
// line in the log.
MessageHandler MakeZoneHandler(const ZoneContext& context, const ZoneHandlerEntry& entry)
{
    return [context, entry](Buffer& payload, std::int32_t&, crypto::Isaac*) {
        if (entry.read(context, payload))
            return HandlerResult::Done;
        if (entry.opcode >= 0)
            NetLogLine(kLogWarning, "server message %d: payload too short for its fields, dropped", entry.opcode);
        else
            NetLogLine(kLogWarning, "zone sub-message %d: payload too short for its fields, dropped", entry.zoneId);
        return HandlerResult::Malformed;
    };
}

// 123: the zone base (dz +128, dx negated, level), then sub-messages, each an id byte and its
// fields, to the payload's end.
HandlerResult RunZoneUpdate(const ZoneContext& context, const ZoneHandlerTable& table, Buffer& b, crypto::Isaac* keys)
{
    const std::int32_t dz = ZoneStep(b, ByteForm::Add128);
    const std::int32_t dx = ZoneStep(b, ByteForm::Negated);
    const std::int32_t level = b.ReadUInt8();
    if (b.HasFailed()) {
        NetLogLine(kLogWarning, "server message 123: zone base cut short, dropped");
        return HandlerResult::Malformed;
    }
    context.server->SetZoneBase(ZoneFrom(*context.sink, level, dx, dz));
    while (b.Remaining() > 0) {
        const std::uint8_t id = b.ReadUInt8();
        const ServerMessage* definition = FindZoneMessage(id);
        if (!definition || !table[id]) {
            NetLogLine(kLogWarning, "server message 123: unknown zone sub-message %u, rest dropped", id);
            return HandlerResult::Malformed;
        }
        std::int32_t size = definition->sizeKind;
        table[id](b, size, keys);
        if (b.HasFailed()) {
            NetLogLine(kLogWarning, "server message 123: zone sub-message %u cut by the update's end, rest dropped", id);
            return HandlerResult::Malformed;
        }
    }
    return HandlerResult::Done;
}

}  // namespace

void RegisterZoneHandlers(ServerConnection& server, std::shared_ptr<ZoneMessageSink> sink)
{
    const ZoneContext context{&server, sink};

    // 77: level, dx and dz negated.
    handlers::Attach(server, 77, [context](Buffer& b) {
        const std::int32_t level = b.ReadUInt8();
        const std::int32_t dx = ZoneStep(b, ByteForm::Negated);
        const std::int32_t dz = ZoneStep(b, ByteForm::Negated);
        return !b.HasFailed() && (context.server->SetZoneBase(ZoneFrom(*context.sink, level, dx, dz)), true);
    });
    // 43: dx +128, level +128, dz 128-; then the zone's piles and location changes go.
    handlers::Attach(server, 43, [context](Buffer& b) {
        const std::int32_t dx = ZoneStep(b, ByteForm::Add128);
        const std::int32_t level = ReadByteAs(b, ByteForm::Add128);
        const std::int32_t dz = ZoneStep(b, ByteForm::Sub128);
        if (b.HasFailed())
            return false;
        context.server->SetZoneBase(ZoneFrom(*context.sink, level, dx, dz));
        context.sink->ClearZone(context.server->GetZoneBase());
        return true;
    });
    auto table = std::make_shared<ZoneHandlerTable>();
    server.AttachHandler(123, [context, table](Buffer& b, std::int32_t&, crypto::Isaac* keys) {
        return RunZoneUpdate(context, *table, b, keys);
    });
    for (const ZoneHandlerEntry& entry : kZoneHandlerEntries) {
        MessageHandler handler = MakeZoneHandler(context, entry);
        if (entry.opcode >= 0)
            server.AttachHandler(entry.opcode, handler);
        (*table)[static_cast<std::size_t>(entry.zoneId)] = std::move(handler);
    }
}

}  // namespace kor::net
