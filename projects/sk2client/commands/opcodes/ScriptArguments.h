#pragma once

#include "game/forgeline5/script/ScriptState.h"
#include "ui/components/HookTable.h"

#include <string_view>

namespace kor::opcode {

// Values a signature asks of each stack: "s" a string, "l" a long, any other character an int.
struct SignatureNeeds {
    std::uint32_t ints = 0;
    std::uint32_t strings = 0;
    std::uint32_t longs = 0;
};
SignatureNeeds CountSignature(std::string_view signature);

// Pops the arguments a signature (without a "Y" marker) describes, last character first, then the
// script id: -1 gives {-2, no arguments}. False, popping nothing, when a stack holds fewer values
// than needed or a string argument's slot holds no string.
bool BuildScriptRequest(std::string_view signature, game::ScriptState& state, ui::ScriptHook& out);

}  // namespace kor::opcode
