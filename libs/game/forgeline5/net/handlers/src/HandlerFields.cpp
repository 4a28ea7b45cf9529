/*
 * Turns the payload's failure flag into a handler result: an unfailed payload is done, a failed
 * one is logged with its opcode and reported as malformed.
 */
#include "game/forgeline5/net/handlers/HandlerFields.h"

#include "game/forgeline5/net/src/NetLog.h"

namespace kor::net::handlers {

HandlerResult Finish(Buffer& payload, std::int32_t opcode)
{
    if (!payload.HasFailed())
        return HandlerResult::Done;
    NetLogLine(kLogWarning, "server message %d: payload too short for its fields, dropped", opcode);
    return HandlerResult::Malformed;
}

}  // namespace kor::net::handlers
