#pragma once

#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/PendingQueueLocalChanges.h"

#include <functional>

namespace kor {

class Client;
class ShellHost;

// Fills the sides the running client has: the local changes, the client tick, its 15-bit random
// generator, the controller's keyboard modifiers, mouse buttons and mouse position, the window's
// focus, the wall clock and the language entry. The interfaces are bound by BindCommandInterfaces
// once their part exists; the delayed-script queue, the local player and the server-fed records
// stay empty. client, host and localChanges must outlive sides. Main thread.
void FillCommandSides(opcode::CommandSides& sides, Client& client, ShellHost& host,
                      opcode::LocalChangeRecorder& localChanges);
// Binds the interface manager's part when it exists; true once bound.
bool BindCommandInterfaces(opcode::CommandSides& sides, ShellHost& host);

}  // namespace kor
