#pragma once

#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/EnumType.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>

// What the definition commands read: the runner's definitions (null: every lookup reads its type's
// empty definition), its enumerations and its database index cache (null: no index).
namespace kor::opcode {

inline config::DefinitionManager* GetDefinitions(game::ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->definitions : nullptr;
}

inline game::DbIndexCache* GetDbIndexes(game::ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->dbIndexes : nullptr;
}

// The definition of (config type, id), the type's empty one where there is none.
template <class Def>
shared_ptr<Def> GetDefinitionOrEmpty(game::ScriptState& state, std::int32_t type, std::int32_t id)
{
    return config::DefinitionOrEmpty<Def>(GetDefinitions(state), type, id);
}

// The enumeration of id as the sides answer it; the type's empty one where none comes.
inline shared_ptr<config::EnumType> EnumerationOrEmpty(game::ScriptState& state, std::int32_t id)
{
    CommandSides* sides = GetCommandSides(state);
    shared_ptr<config::EnumType> found = sides && sides->enumeration ? sides->enumeration(id) : nullptr;
    return found ? found : config::EmptyDefinitionOf<config::EnumType>();
}

}  // namespace kor::opcode
