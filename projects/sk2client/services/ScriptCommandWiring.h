#pragma once

#include "sk2client/commands/opcodes/CommandSides.h"

#include <functional>

namespace kor {

class Client;
class ShellHost;

namespace game {
class PendingUpdateQueue;
}  // namespace game

// Local changes of the commands marked in the client's pending-update queue (found again at each
// mark: the queue's part may be made after the runner's). No queue: nothing is held back.
class PendingQueueLocalChanges final : public opcode::LocalChangeRecorder {
public:
    explicit PendingQueueLocalChanges(std::function<game::PendingUpdateQueue*()> queue) : m_queue(std::move(queue)) {}
    void MarkLocalChange(std::int32_t kind, std::int32_t componentId) override;

private:
    std::function<game::PendingUpdateQueue*()> m_queue;
};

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
