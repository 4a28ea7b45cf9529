#pragma once

#include "sk2client/services/GameSubsystem.h"

namespace kor::net {
class ServerConnection;
}

namespace kor {

class ShellHost;

// Part PlayerSlots: the player list with the client's side of it. Main thread.
SubsystemHandle MakePlayerListPart(ShellHost& host);

// Attaches the player update message's handler: it decodes into the PlayerSlots part's list when
// the client has one; a message that cannot be decoded is reported malformed.
void AttachPlayerUpdateHandler(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
