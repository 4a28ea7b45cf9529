// The mini menu's script mode.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/InterfaceManager.h"

#include <cstdint>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// v: script mode on for 1, off for anything else; an open menu closes first. Without interfaces or
// a menu nothing changes.
const ScriptError& SetScriptMode(Client&, ScriptState& state)
{
    std::int32_t v = 0;
    if (!PopInt(state, v))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    if (ui::MiniMenuSide* menu = sides && sides->interfaces ? sides->interfaces->GetMiniMenu() : nullptr)
        menu->SetScripted(v == 1);
    return game::kScriptContinue;
}

}  // namespace

void RegisterMiniMenuEntryCommands(CommandTable& table) { Register(table, 216, &SetScriptMode); }

}  // namespace kor::opcode
