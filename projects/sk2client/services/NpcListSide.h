#pragma once

#include "core/SharedPtr.h"
#include "sk2client/services/GameSubsystem.h"

#include <cstdint>

namespace kor::config {
class DefinitionSource;
class NpcType;
class VariableProvider;
}
namespace kor::net {
class ServerConnection;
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
// movement set and model follow the shown definition, the combat level the base's, the icon the
// base's when the shown one names none. An NPC bound to another shown definition, or whose shown
// definition's variable state moved into another override entry since it was bound (read through
// variables and source; not read without a source), is unbound first, so that its model goes. A
// transform that picks none leaves the state at the largest int32, so that the next pick binds.
NpcShowing ShowNpcDefinition(ClientNpc& npc, const config::NpcType& base, const shared_ptr<config::NpcType>& shown,
                             bool hidden, const config::VariableProvider* variables = nullptr,
                             config::DefinitionSource* source = nullptr);
// Whether base (null: not loaded) shows a definition now: one that does not transform always; one
// that does while its transform picks a definition that is loaded.
bool ShowsDefinitionNow(const config::NpcType* base, const config::VariableProvider* variables,
                        config::DefinitionSource& source);

// Part NpcMap: the NPC list with the client's side of it. Main thread.
SubsystemHandle MakeNpcListPart(ShellHost& host);

// What the NPC list, the update decoding and the minimap read of an NPC's definition.
game::NpcDefinitionInfo NpcDefinitionInfoOf(const config::NpcType& type);

// Attaches the NPC update message's handler: it decodes into the NpcMap part's list when the
// client has one; a message that cannot be decoded is reported malformed.
void AttachNpcUpdateHandler(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
