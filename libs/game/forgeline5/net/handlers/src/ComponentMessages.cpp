/*
 * Forwards the registration of the component handlers to AttachComponentHandlersOf with the same
 * server and sink.
 */
#include "game/forgeline5/net/handlers/ComponentMessages.h"

#include "game/forgeline5/net/handlers/ComponentMessageHandlers.h"

namespace kor::net {

void AttachComponentHandlers(ServerConnection& server, ComponentMessageSink& sink)
{
    AttachComponentHandlersOf(server, sink);
}

}  // namespace kor::net
