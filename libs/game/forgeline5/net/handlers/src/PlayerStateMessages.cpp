/*
 * Decodes the small leading fields of the player messages and leaves the rest of the payload to
 * the sink, which reads on from the same buffer. The sink's bool decides the result: a refused
 * player update is malformed, while a refused appearance is deferred. Every closure shares
 * ownership of the sink, so it lives as long as any of them.
 */
#include "game/forgeline5/net/handlers/PlayerStateMessages.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/HandlerFields.h"

namespace kor::net {
namespace {

// Maps slots 0 to 255 to the keys -2 to -257, so a key is never -1 or a non-negative number.
std::int32_t ExtraPlayerKey(std::uint8_t byte) { return -2 - byte; }

HandlerResult AppearanceResult(bool applied) { return applied ? HandlerResult::Done : HandlerResult::Defer; }

}  // namespace

void AttachPlayerStateHandlers(ServerConnection& server, std::shared_ptr<PlayerStateMessageSink> sink)
{
    server.AttachHandler(30, [sink](Buffer& b, std::int32_t& size, crypto::Isaac*) {
        return sink->UpdatePlayers(b, size) ? HandlerResult::Done : HandlerResult::Malformed;
    });
    server.AttachHandler(160, [sink](Buffer& b, std::int32_t&, crypto::Isaac*) {
        const std::uint8_t slot = b.ReadUInt8();
        // Sign-extends the byte: 255 becomes -1, 127 stays 127.
        const std::int32_t parameter = static_cast<std::int8_t>(b.ReadUInt8());
        if (b.HasFailed())
            return handlers::Finish(b, 160);
        return AppearanceResult(sink->ApplyExtraPlayerAppearance(ExtraPlayerKey(slot), parameter, b));
    });
    server.AttachHandler(156, [sink](Buffer& b, std::int32_t&, crypto::Isaac*) {
        const std::int32_t parameter = static_cast<std::int8_t>(b.ReadUInt8());
        if (b.HasFailed())
            return handlers::Finish(b, 156);
        return AppearanceResult(sink->ApplyLocalPlayerAppearance(parameter, b));
    });
    handlers::Attach(server, 189, [sink](Buffer& b) {
        const std::uint8_t slot = b.ReadUInt8();
        // The comma yields true whatever the removal does; only a short payload gives false.
        return !b.HasFailed() && (sink->RemoveExtraPlayer(ExtraPlayerKey(slot)), true);
    });
}

}  // namespace kor::net
