#include "game/forgeline5/net/handlers/EntityMarkerMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"
#include "game/forgeline5/net/src/NetLog.h"

#include <string>

namespace kor::net {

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
