#pragma once

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"

#include <cstdint>

namespace kor::net::handlers {

// The answer of a handler whose reader may have run past the payload: such a message is dropped,
// with a line in the log.
HandlerResult Finish(Buffer& payload, std::int32_t opcode);

// Attaches a handler that reads its fields and applies them only when all were there: read answers
// false when the reader failed (before anything was applied).
template <class Read>
void Attach(ServerConnection& server, std::int32_t opcode, Read read)
{
    server.AttachHandler(opcode, [opcode, read](Buffer& payload, std::int32_t&, crypto::Isaac*) mutable {
        return read(payload) ? HandlerResult::Done : Finish(payload, opcode);
    });
}

}  // namespace kor::net::handlers
