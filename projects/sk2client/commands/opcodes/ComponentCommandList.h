#pragma once

// A family's component commands as one constant table of (id-form opcode, active-form opcode,
// body), registered in both in-place forms with each body bound at compile time; and the bodies
// that read or write one field of a part record (a sprite or text part), none of which fails for a
// component without the part.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <iterator>
#include <utility>

namespace kor::opcode {

struct ComponentCommandRow {
    std::uint16_t byId;
    std::uint16_t active;
    ComponentCommandFn body;
};

// The record of part 0 (the main sprite, the text): pops the value and writes it when the
// component has the part, noting a local change of Kind (0: none).
template <class Record, Record* (ui::Component::*PartOf)(std::int32_t), void (*Write)(Record&, std::int32_t),
          std::int32_t Kind = 0>
const game::ScriptError& SetMainField(const shared_ptr<ui::Component>& component,
                                      const shared_ptr<ui::Interface>& owner, Client&, game::ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    if (Record* record = ((*component).*PartOf)(0)) {
        Write(*record, value);
        if (Kind != 0)
            RecordLocalChange(*component, owner.Get(), Kind, state);
    }
    return game::kScriptContinue;
}

// Pushes the field of part 0, Fallback without it.
template <class Record, Record* (ui::Component::*PartOf)(std::int32_t), std::int32_t (*Read)(const Record&),
          std::int32_t Fallback>
const game::ScriptError& GetMainField(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                      Client&, game::ScriptState& state)
{
    const Record* record = ((*component).*PartOf)(0);
    return PushIntResult(state, record ? Read(*record) : Fallback);
}

// A numbered part: the part number is on top, the value under it.
template <class Record, Record* (ui::Component::*PartOf)(std::int32_t), void (*Write)(Record&, std::int32_t)>
const game::ScriptError& SetPartField(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                      Client&, game::ScriptState& state)
{
    std::int32_t part = 0, value = 0;
    if (!PopInts(state, part, value))
        return StackFault();
    if (Record* record = ((*component).*PartOf)(part))
        Write(*record, value);
    return game::kScriptContinue;
}

// Pushes the field of the numbered part, -1 without it.
template <class Record, Record* (ui::Component::*PartOf)(std::int32_t), std::int32_t (*Read)(const Record&)>
const game::ScriptError& GetPartField(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                      Client&, game::ScriptState& state)
{
    std::int32_t part = 0;
    if (!PopInt(state, part))
        return StackFault();
    const Record* record = ((*component).*PartOf)(part);
    return PushIntResult(state, record ? Read(*record) : -1);
}

template <const auto& Commands, std::size_t... I>
void RegisterComponentCommandsAt(CommandTable& table, std::index_sequence<I...>)
{
    (RegisterInPlaceForms<Commands[I].body>(table, Commands[I].byId, Commands[I].active), ...);
}

template <const auto& Commands>
void RegisterComponentCommands(CommandTable& table)
{
    RegisterComponentCommandsAt<Commands>(table, std::make_index_sequence<std::size(Commands)>());
}

}  // namespace kor::opcode
