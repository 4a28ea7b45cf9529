/*
 * Registers the handlers of zone-addressed messages and unpacks message 123, which bundles many of
 * them into one payload. Messages 77, 43 and 123 store a zone base in the server connection, and
 * readers of tile positions resolve their offsets against it, so the base has to be set before
 * them. One function object per reader serves both routes: attached to the connection under its
 * own opcode, and kept in a table indexed by sub-message id for 123.
 */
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

// A zone-addressed handler: its server message (-1 for none), its zone sub-message and the maker of
// its function object, in the order they are registered.
struct ZoneHandlerEntry {
    // A negative opcode leaves the handler reachable through 123 alone, and makes its log line
    // name the sub-message id instead.
    std::int32_t opcode;
    // Index into ZoneHandlerTable, so it must be below kZoneMessageCount and unique: a repeated id
    // would overwrite one handler and leave another slot empty.
    std::int32_t zoneId;
    zone::ZoneHandlerMaker make;
};

constexpr std::array<ZoneHandlerEntry, 18> kZoneHandlerEntries = {{
    {70, 16, zone::MakeZoneHandler<zone::ReadLocationAdd>},
    {46, 9, zone::MakeZoneHandler<zone::ReadLocationAddCustom>},
    {48, 5, zone::MakeZoneHandler<zone::ReadLocationRemove>},
    {34, 8, zone::MakeZoneHandler<zone::ReadLocationAnimate>},
    {106, 12, zone::MakeZoneHandler<zone::ReadTileProjectile>},
    {179, 0, zone::MakeZoneHandler<zone::ReadEntityProjectile>},
    {66, 10, zone::MakeZoneHandler<zone::ReadTileSpotAnim>},
    {117, 3, zone::MakeZoneHandler<zone::ReadGroundItemAdd>},
    {81, 2, zone::MakeZoneHandler<zone::ReadGroundItemRemove>},
    {102, 13, zone::MakeZoneHandler<zone::ReadGroundItemAddForOthers>},
    {126, 1, zone::MakeZoneHandler<zone::ReadGroundItemAmount>},
    {13, 4, zone::MakeZoneHandler<zone::ReadTileSound>},
    {-1, 11, zone::MakeZoneHandler<zone::ReadTileSoundEx>},
    {180, 7, zone::MakeZoneHandler<zone::ReadLocationPreload>},
    {130, 14, zone::MakeZoneHandler<zone::ReadTileText>},
    {207, 17, zone::MakeZoneHandler<zone::ReadTileProjectileOffset>},
    {209, 15, zone::MakeZoneHandler<zone::ReadEntityProjectileOffset>},
    {190, 6, zone::MakeZoneHandler<zone::ReadTileSpotAnimOffset>},
}};
// Checks the number of entries, not that their ids differ; the entries above use 0 to 17 once
// each.
static_assert(kZoneHandlerEntries.size() == kZoneMessageCount);

// The zone sub-messages' function objects with their declared sizes.
struct ZoneHandlerTable {
    // Slots start empty, and RunZoneUpdate treats an empty one as an unknown id.
    std::array<MessageHandler, kZoneMessageCount> handlers;
    std::array<std::int32_t, kZoneMessageCount> sizes{};
};

// A signed zone step after the byte's transform.
std::int32_t ZoneStep(Buffer& b, ByteForm form) { return static_cast<std::int8_t>(ReadByteAs(b, form)); }

// Steps count zones of 8 tiles from the region base: with base.x 3200, a dx of -1 gives 3192.
ZoneBase ZoneFrom(ZoneMessageSink& sink, std::int32_t level, std::int32_t dx, std::int32_t dz)
{
    const game::TilePosition base = sink.GetRegionBase();
    return {level, base.x + 8 * dx, base.z + 8 * dz};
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
    // Set before the loop because readers fetch the base from the connection on each call. It
    // stays in force after this message, even when a later sub-message fails.
    context.server->SetZoneBase(ZoneFrom(*context.sink, level, dx, dz));
    while (b.Remaining() > 0) {
        const std::uint8_t id = b.ReadUInt8();
        // Sub-messages carry no length of their own here, so after an unknown id the start of the
        // next one can't be found and the rest is given up.
        if (id >= kZoneMessageCount || !table.handlers[id]) [[unlikely]] {
            NetLogLine(kLogWarning, "server message 123: unknown zone sub-message %u, rest dropped", id);
            return HandlerResult::Malformed;
        }
        // A local copy, because the handler takes the size by non-const reference and the table is
        // shared between updates.
        std::int32_t size = table.sizes[id];
        table.handlers[id](b, size, keys);
        // The handler's result can be ignored: the zone readers return false just when the buffer
        // has failed. Sub-messages applied earlier in this update stay applied.
        if (b.HasFailed()) {
            NetLogLine(kLogWarning, "server message 123: zone sub-message %u cut by the update's end, rest dropped", id);
            return HandlerResult::Malformed;
        }
    }
    return HandlerResult::Done;
}

}  // namespace

// The handlers copy the context, which shares ownership of the sink but holds the connection as a
// plain pointer, so the connection must outlive them.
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
        // The base goes in first, since ClearZone below is given the base read back from the
        // connection.
        context.server->SetZoneBase(ZoneFrom(*context.sink, level, dx, dz));
        context.sink->ClearZone(context.server->GetZoneBase());
        return true;
    });
    // Shared because the handler for 123 is attached before the loop below fills the table; both
    // work on the same object.
    auto table = std::make_shared<ZoneHandlerTable>();
    server.AttachHandler(123, [context, table](Buffer& b, std::int32_t&, crypto::Isaac* keys) {
        return RunZoneUpdate(context, *table, b, keys);
    });
    for (const ZoneHandlerEntry& entry : kZoneHandlerEntries) {
        MessageHandler handler = entry.make(context, entry.opcode, entry.zoneId);
        if (entry.opcode >= 0)
            server.AttachHandler(entry.opcode, handler);
        const auto zoneId = static_cast<std::size_t>(entry.zoneId);
        table->sizes[zoneId] = ZoneMessages()[zoneId].sizeKind;
        // Moved last, after the connection has been given the handler under its opcode; moving
        // earlier would attach a moved-from object.
        table->handlers[zoneId] = std::move(handler);
    }
}

}  // namespace kor::net
