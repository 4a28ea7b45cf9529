#pragma once

#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/ScriptState.h"

#include <cstdint>
#include <functional>

namespace kor::game {
class ScriptQueue;
}  // namespace kor::game

namespace kor::ui {
class InterfaceManager;
}  // namespace kor::ui

namespace kor::opcode {

// Where a component setter notes that a script changed a property the server also sets: the
// pending-update queue holds the server's values of that kind for that component back for 500 ms.
// Kinds: 6 colour, 7 hidden flag, 8 model angles and zoom, 9 shown object, 10 model offsets, 11
// position. Main thread.
class LocalChangeRecorder {
public:
    virtual ~LocalChangeRecorder() = default;
    virtual void MarkLocalChange(std::int32_t kind, std::int32_t componentId) = 0;
};

// What the commands reach beyond the script state; one per client, owned by the program and handed
// to its runner (ScriptRunner::m_commandSides). A null member means the client has no such part:
// the commands that need it fail with status 5. Main thread.
struct CommandSides {
    ui::InterfaceManager* interfaces = nullptr;
    LocalChangeRecorder* localChanges = nullptr;
    game::ScriptQueue* scriptQueue = nullptr;
    // The client tick now; the queue's pass of this tick is still to come while the queue's last pass
    // is below it.
    std::function<std::uint32_t()> tickNumber;
};

// The sides of the runner executing state, or null.
inline CommandSides* GetCommandSides(game::ScriptState& state)
{
    return state.m_runner ? state.m_runner->m_commandSides : nullptr;
}

}  // namespace kor::opcode
