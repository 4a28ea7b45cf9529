#pragma once

#include "core/SharedPtr.h"
#include "sk2client/services/GameSubsystem.h"

#include <cstdint>

namespace kor::config {
class NpcType;
}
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

class ClientNpc;
class ShellHost;

// What an NPC shows of its base definition after ShowNpcDefinition.
enum class NpcShowing : std::uint8_t {
    Unchanged,  // bound to the shown definition already
    Bound,      // bound (again) to the shown definition
    Waiting,    // the transform's pick still loads: as it was
    Hidden,     // the transform picks no NPC: unbound, nothing shown
};

// Binds npc to shown, the definition its base definition shows now (base itself unless it
// transforms; null while the pick loads, or with hidden when it picks none): the name, size,
// movement set and model follow the shown definition, the combat level the base's. An NPC bound
// to another shown definition is unbound first, so that its model goes.
NpcShowing ShowNpcDefinition(ClientNpc& npc, const config::NpcType& base, const shared_ptr<config::NpcType>& shown,
                             bool hidden);

// Part NpcMap: the NPC list with the client's side of it. Main thread.
SubsystemHandle MakeNpcListPart(ShellHost& host);

// What the NPC list, the update decoding and the minimap read of an NPC's definition.
game::NpcDefinitionInfo NpcDefinitionInfoOf(const config::NpcType& type);

// Attaches the NPC update message's handler: it decodes into the NpcMap part's list when the
// client has one; a message that cannot be decoded is reported malformed.
void AttachNpcUpdateHandler(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
