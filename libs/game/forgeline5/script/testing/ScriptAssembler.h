#pragma once

#include "game/forgeline5/script/CommandTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::game::testing {

// Writes compiled client scripts from a small text form, one statement a line ('#' starts a
// comment; texts are UTF-8 and written as Windows-1252):
//   .name TEXT               the script's name (default empty)
//   .locals I S L            local counts;  .args I S L  argument counts
//   LABEL:                   a jump target (the next instruction)
//   OP [OPERAND]             OP an instruction name (push_int_local, branch, ...) or an opcode
//                            number; OPERAND a number or a label (offset = target - pc - 1); the
//                            width comes from the command table (RegisterCommands first)
//   const_int V | const_long V | const_string TEXT | const_kind K
//                            opcode 2074 with kind 0, 1, 2 or a bare kind byte K
//   push_var D ID [FLAG] | pop_var D ID [FLAG]      byte domain, uint16 id, flag byte
//   push_varbit ID [FLAG] | pop_varbit ID [FLAG]    uint16 id, flag byte
//   switch CASE:LABEL ...    opcode 1904 with a new switch table (offsets from this instruction)
//   .table CASE:OFFSET ...   a switch table of raw offsets (no instruction)
// Failures (an unknown name or label) are reported through the error text and an empty result.
struct AssembledScript {
    std::vector<std::uint8_t> bytes;
    std::uint32_t instructionCount = 0;
};

// What a mutator changes in the written file: each breaks one structural rule.
struct ScriptMutations {
    std::optional<std::uint32_t> instructionCount;  // trailer count instead of the true one
    std::optional<std::uint16_t> switchLength;      // L instead of the true one
    std::size_t cutInstructionBytes = 0;            // bytes removed from the end of the instructions
    bool unterminatedName = false;                  // the name without its zero byte
};

AssembledScript AssembleScript(std::string_view text, std::string* error = nullptr,
                               const ScriptMutations& mutations = {});

// The opcode of an instruction name, or -1.
std::int32_t OpcodeOfName(std::string_view name);

// Replaces the program table's entry of an opcode for the seam's lifetime (tests and later
// command families install their handlers this way).
class ScopedCommandHandler {
public:
    ScopedCommandHandler(std::uint16_t opcode, opcode::CommandHandler handler, bool wideOperand = false,
                         opcode::IntBinaryFunction intBinary = nullptr);
    ~ScopedCommandHandler();
    ScopedCommandHandler(const ScopedCommandHandler&) = delete;
    ScopedCommandHandler& operator=(const ScopedCommandHandler&) = delete;

private:
    std::uint16_t m_opcode;
    opcode::CommandEntry m_saved;
};

}  // namespace kor::game::testing
