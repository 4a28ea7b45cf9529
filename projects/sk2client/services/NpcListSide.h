#pragma once

#include "sk2client/services/GameSubsystem.h"

#include <cstdint>

namespace kor::net {
class ServerConnection;
}
namespace kor::config {
class NpcType;
}
namespace kor::game {
struct NpcDefinitionInfo;
}

namespace kor {

class ShellHost;

// Part NpcMap: the NPC list with the client's side of it. Main thread.
SubsystemHandle MakeNpcListPart(ShellHost& host);

// What the NPC list, the update decoding and the minimap read of an NPC's definition.
game::NpcDefinitionInfo NpcDefinitionInfoOf(const config::NpcType& type);

// Attaches the NPC update message's handler: it decodes into the NpcMap part's list when the
// client has one; a message that cannot be decoded is reported malformed.
void AttachNpcUpdateHandler(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
