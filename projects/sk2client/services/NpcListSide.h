#pragma once

#include "sk2client/services/GameSubsystem.h"

#include <cstdint>

namespace kor::net {
class ServerConnection;
}

namespace kor {

class ShellHost;

// Part NpcMap: the NPC list with the client's side of it. Main thread.
SubsystemHandle MakeNpcListPart(ShellHost& host);

// Attaches the NPC update message's handler: it decodes into the NpcMap part's list when the
// client has one; a message that cannot be decoded is reported malformed.
void AttachNpcUpdateHandler(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
