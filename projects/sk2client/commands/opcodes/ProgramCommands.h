#pragma once

#include "game/forgeline5/script/CommandTable.h"
#include "game/forgeline5/script/ScriptState.h"

#include <cstdint>

namespace kor::opcode {

// Puts every command built here over the machine's placeholders in table (each family registers
// its own opcodes, both forms of a component command).
void RegisterProgramCommands(CommandTable& table);
// Makes RegisterCommands (and so every runner made afterwards) install them. Main thread.
void InstallProgramCommands();

// The families.
void RegisterGeometryCommands(CommandTable& table);
void RegisterHookCommands(CommandTable& table);
void RegisterScriptQueueCommands(CommandTable& table);
void RegisterFixedAnswerCommands(CommandTable& table);
void RegisterIntegerArithmeticCommands(CommandTable& table);
void RegisterLongArithmeticCommands(CommandTable& table);
void RegisterArraySortStylesheetDeepLinkErrorReportCommands(CommandTable& table);
void RegisterInputStateWindowFocusCommands(CommandTable& table);
void RegisterCoordinateCommands(CommandTable& table);
void RegisterDateTimeCommands(CommandTable& table);
void RegisterStatSlotTableMemberTableCommands(CommandTable& table);
void RegisterStringCharacterCommands(CommandTable& table);
void RegisterEasingCommandsCurves(CommandTable& table);

// Writes handler for opcode (operand one byte).
inline void Register(CommandTable& table, std::uint16_t opcode, CommandHandler handler)
{
    table.entries[opcode] = CommandEntry{handler, opcode, false, 0};
}

// Pushes value's four bytes onto the int stack, least significant first, 255 as -1 and every
// other byte as 0..254. False, pushing nothing, when fewer than four slots are free.
bool PushPackedBytes(std::uint32_t value, game::ScriptState& state);

// Whether a component class has scrollbar settings: lists, inputs and combos (type codes 10, 11 and
// 13). The scrollbar commands fail "%s: attempting to call function on a component without
// scrollbars" for every other class.
constexpr bool HasScrollbarSettings(std::uint8_t typeCode) { return typeCode == 10 || typeCode == 11 || typeCode == 13; }

}  // namespace kor::opcode
