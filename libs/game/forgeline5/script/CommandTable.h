#pragma once

#include "game/forgeline5/script/ScriptError.h"

#include <array>
#include <cstdint>

namespace kor {
class Client;
}  // namespace kor

namespace kor::game {
struct ScriptState;
}  // namespace kor::game

namespace kor::opcode {

inline constexpr std::uint32_t kOpcodeCount = 2236;
// The return instruction: at call depth 0 the interpreter ends the script before running it.
inline constexpr std::uint16_t kReturnOpcode = 1927;

// A command: reads its operand from the state's script at the state's pc.
using CommandHandler = const game::ScriptError& (*)(Client& client, game::ScriptState& state);
// The whole of a command that pops b, pops a (pushed first) and pushes one int made of them, and
// cannot fail otherwise: the interpreter calls it in place of the handler with no state to keep.
using IntBinaryFunction = std::int32_t (*)(std::int32_t a, std::int32_t b);

struct CommandEntry {
    CommandHandler handler = nullptr;
    std::uint16_t opcode = 0xFFFF;
    // The instruction's operand is a 32-bit big-endian integer in compiled scripts (else one byte).
    bool wideOperand = false;
    // Non-zero for a core instruction the interpreter runs in place (the handler stays the same
    // instruction); an entry installed with another handler has 0.
    std::uint8_t inlineKind = 0;
    // Set for a command whose handler does no more than this function (the handler still reports a
    // stack underflow).
    IntBinaryFunction intBinary = nullptr;
};

// The 2,236 entries indexed by opcode; unregistered entries hold the defaults above. Whoever
// changes entries after RegisterCommands calls NoteCommandsChanged: the interpreter's form of a
// script follows the table of the stamp it was made with.
struct CommandTable {
    std::array<CommandEntry, kOpcodeCount> entries{};
    std::uint32_t stamp = 1;
};

// The program's table, read by the interpreter and the decoder. Main thread writes it once.
extern CommandTable g_commandTable;

// Registers every opcode 0 to 2235 in table (the program's table by default), then lets the
// installer put the program's commands over the placeholders. Registering again writes the same
// values.
void RegisterCommands(CommandTable& table = g_commandTable);

// Marks the table changed (a new stamp).
inline void NoteCommandsChanged(CommandTable& table = g_commandTable) { ++table.stamp; }

// The program's commands: RegisterCommands calls it last. The program sets it once before it makes
// a runner; null (the default) leaves the placeholders. Main thread.
using CommandInstaller = void (*)(CommandTable& table);
void SetCommandInstaller(CommandInstaller installer);

// Whether entry still holds the stand-in of a command not built yet (which fails with status 5).
bool IsPlaceholder(const CommandEntry& entry);

}  // namespace kor::opcode
