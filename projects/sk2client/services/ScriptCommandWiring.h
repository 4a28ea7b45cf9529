#pragma once

#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/PendingQueueLocalChanges.h"

#include <cstdint>
#include <span>

namespace kor {

class Client;
class ShellHost;

// Fills the sides the running client has: the local changes, the client tick, its 15-bit random
// generator, the controller's keyboard modifiers, mouse buttons and mouse position, the window's
// focus, the wall clock, the language entry, the active connection and the game connection for
// client messages and the param, item and enumeration definitions. The interfaces and the stat records are bound by
// BindCommandParts once their parts exist; the local player, the slot and member tables, the deep
// link ids and the members flag have no source in the client yet and stay empty. client, host and localChanges must outlive sides. Main thread.
void FillCommandSides(opcode::CommandSides& sides, Client& client, ShellHost& host,
                      opcode::LocalChangeRecorder& localChanges);
// The enumeration definition of id through the definition manager's cache; empty before the
// definitions have loaded, for no such enumeration or when it cannot be read.
kor::shared_ptr<config::EnumType> FindEnumeration(ShellHost& host, std::int32_t id);
// Queues a client message on the active connection: in main states 20 and 23 the lobby connection
// when it is up, else the game connection when it is up, else the fallback one; false (nothing
// sent) when none is up or there is no connection part.
bool SendOnActiveConnection(ShellHost& host, std::int32_t opcode, std::span<const std::uint8_t> body);

// Binds what later parts hold: the interface manager (with its delayed-script queue and its
// animation curves), the local player's stat records, the game definitions, the player-variable
// store and the achievement lists. True once all are bound.
bool BindCommandParts(opcode::CommandSides& sides, ShellHost& host);

}  // namespace kor
