/*
 * Decodes messages that change an NPC's override entries and overhead text, place or clear world
 * markers, and set or remove tile paths, then passes them to a shared sink. The first two use the
 * plain Attach form with a true or false result. Markers and tile paths use the full handler form
 * because they may have to answer Defer when the sink is not ready for them.
 */
#include "game/forgeline5/net/handlers/EntityMarkerMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/src/NetLog.h"

#include <string>

namespace kor::net {
namespace {

constexpr std::int32_t kWorldMarkerMessage = 11;
// The size includes the first byte with slot and kind, which is why the length test below skips
// one less.
constexpr std::size_t kWorldMarkerBytes = 14;

// Message 11 after its model index: the kind's fields and the value. False when the payload ran out.
bool ReadWorldMarkerFields(Buffer& b, WorldMarkerRequest& request)
{
    const std::int32_t kind = request.kind;
    if (kind == 1 || kind == 10) {
        request.targetIndex = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16));
        request.secondValue = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16));
        // These kinds use four bytes fewer than the tile kinds; skipping them puts the value at
        // the same place in the message.
        b.Skip(4);
    } else if (kind >= 2 && kind <= 6) {
        // Where on the tile: the centre, then the middles of its west, east, south and north edges.
        static constexpr std::int32_t kOffsets[5][2] = {{256, 256}, {0, 256}, {512, 256}, {256, 0}, {256, 512}};
        request.level = b.ReadUInt8();
        const auto tileX = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16));
        const auto tileZ = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16));
        const std::int32_t height = b.ReadUInt8();
        request.extraValue = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16));
        // Kind 4 on tile 10 uses the offset pair {512, 256}, so x is 10 * 512 + 512 = 5632, the
        // east edge.
        request.x = static_cast<float>(tileX * 512 + kOffsets[kind - 2][0]);
        request.height = static_cast<float>(height * 8);
        request.z = static_cast<float>(tileZ * 512 + kOffsets[kind - 2][1]);
        // Once the offset is worked into x and z, the tile kinds no longer differ, so the sink
        // sees 2 for all of 2 to 6.
        request.kind = 2;
    }
    request.value = ReadSignedOrdered(b, kBigEndian32);
    return !b.HasFailed();
}

}  // namespace

void AttachEntityMarkerHandlers(ServerConnection& server, std::shared_ptr<EntityMarkerMessageSink> sink)
{
    using handlers::Attach;

    Attach(server, 159, [sink](Buffer& b) {
        const auto npc = static_cast<std::int32_t>(ReadOrdered(b, kBigEndian16Add));
        const std::int32_t second = ReadSignedOrdered(b, kLittleEndian16);
        const std::int32_t first = ReadSignedOrdered(b, kLittleEndian32);
        const std::int32_t entry = ReadByteAs(b, ByteForm::Sub128);
        if (b.HasFailed())
            return false;
        // The tables have eight entries; a later one is read and ignored.
        if (entry < kEntityMarkerSlots)
            sink->SetNpcOverrideEntry(npc, entry, first, second);
        return true;
    });
    Attach(server, 210, [sink, text = std::string()](Buffer& b) mutable {
        const std::int32_t colour = ReadByteAs(b, ByteForm::Negated);
        const auto npc = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16));
        b.ReadStringInto(text);
        const std::int32_t movement = ReadByteAs(b, ByteForm::Sub128);
        return !b.HasFailed() && (sink->SetNpcOverheadText(npc, text, colour, movement), true);
    });
    server.AttachHandler(kWorldMarkerMessage, [sink](Buffer& b, std::int32_t&, crypto::Isaac*) {
        const std::uint8_t first = b.ReadUInt8();
        if (b.HasFailed())
            return handlers::Finish(b, kWorldMarkerMessage);
        WorldMarkerRequest request;
        // Three bits give slots 0 to 7, so no range check is needed: 0x62 is slot 3 with kind 2.
        request.slot = first >> 5;
        request.kind = first & 0x1F;
        // A marker's message is whole before its slot is touched.
        const std::size_t fields = b.Position();
        if (request.kind != 0 && !b.Skip(kWorldMarkerBytes - 1))
            return handlers::Finish(b, kWorldMarkerMessage);
        // The skip above was just a length test, so the position goes back to the model index for
        // the real reads.
        b.SetPosition(fields);
        // The old marker goes first in each case: kind 0 is a plain removal, and a model index out
        // of range leaves the slot empty.
        sink->ClearWorldMarker(request.slot);
        if (request.kind == 0)
            return HandlerResult::Done;
        const std::int32_t models = sink->GetMarkerModelCount();
        // Without a model list the index cannot be judged, so the message is deferred instead of
        // being dropped as out of range.
        if (models <= 0)
            return HandlerResult::Defer;
        request.modelIndex = b.ReadUInt8();
        if (b.HasFailed())
            return handlers::Finish(b, kWorldMarkerMessage);
        // An index past the list stores nothing.
        if (request.modelIndex >= models)
            return HandlerResult::Done;
        if (!ReadWorldMarkerFields(b, request))
            return handlers::Finish(b, kWorldMarkerMessage);
        sink->SetWorldMarkerRequest(request);
        return HandlerResult::Done;
    });
    server.AttachHandler(49, [sink](Buffer& b, std::int32_t&, crypto::Isaac*) {
        const std::int32_t slot = b.ReadUInt8();
        const std::int32_t id = b.ReadSmartId();
        if (b.HasFailed())
            return handlers::Finish(b, 49);
        // Eight slots; a later one is read and ignored.
        if (slot >= kEntityMarkerSlots)
            return HandlerResult::Done;
        if (id == -1) {
            sink->RemoveTilePath(slot);
            return HandlerResult::Done;
        }
        // The sink reads the rest of the payload from the buffer itself, so its answer, not
        // HasFailed, decides the result. Wait becomes Defer, and Malformed leaves the switch to be
        // logged.
        switch (sink->SetTilePath(slot, id, b)) {
        case TilePathAnswer::Done: return HandlerResult::Done;
        case TilePathAnswer::Wait: return HandlerResult::Defer;
        case TilePathAnswer::Malformed: break;
        }
        NetLogLine(kLogWarning, "server message 49: tile path of slot %d does not fit in its message, dropped", slot);
        return HandlerResult::Malformed;
    });
}

}  // namespace kor::net
