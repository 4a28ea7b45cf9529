#pragma once

#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/PendingQueueLocalChanges.h"

#include <functional>

namespace kor {

class Client;
class ShellHost;

// Fills the sides the running client has: the local changes, the client tick, its 15-bit random
// generator, the controller's keyboard modifiers, mouse buttons and mouse position, the window's
// focus, the wall clock and the language entry. The interfaces and the stat records are bound by
// BindCommandParts once their parts exist; the local player, the slot and member tables, the deep
// link ids and the members flag have no source in the client yet and stay empty. client, host and localChanges must outlive sides. Main thread.
void FillCommandSides(opcode::CommandSides& sides, Client& client, ShellHost& host,
                      opcode::LocalChangeRecorder& localChanges);
// Binds what later parts hold: the interface manager (with its delayed-script queue and its
// animation curves) and the local player's stat records. True once all are bound.
bool BindCommandParts(opcode::CommandSides& sides, ShellHost& host);

}  // namespace kor
