#pragma once

// A family's component commands as one constant table of (id-form opcode, active-form opcode,
// body), registered in both in-place forms with each body bound at compile time.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"

#include <cstdint>
#include <iterator>
#include <utility>

namespace kor::opcode {

struct ComponentCommandRow {
    std::uint16_t byId;
    std::uint16_t active;
    ComponentCommandFn body;
};

template <const auto& Commands, std::size_t... I>
void RegisterComponentCommandsAt(CommandTable& table, std::index_sequence<I...>)
{
    ((Register(table, Commands[I].byId, &InPlaceByIdForm<Commands[I].body>),
      Register(table, Commands[I].active, &InPlaceActiveForm<Commands[I].body>)),
     ...);
}

template <const auto& Commands>
void RegisterComponentCommands(CommandTable& table)
{
    RegisterComponentCommandsAt<Commands>(table, std::make_index_sequence<std::size(Commands)>());
}

}  // namespace kor::opcode
