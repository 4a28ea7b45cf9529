#pragma once

// The forms' component lookup and the in-place forms, inline: the command families that never
// replace a slot or run a script inside a body include this and register InPlaceByIdForm and
// InPlaceActiveForm, which inline the lookup and the body into the table's handler.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentForms.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/Interface.h"

namespace kor::opcode {

// The handles a component body receives.
using ComponentHandle = shared_ptr<ui::Component>;
using InterfaceHandle = shared_ptr<ui::Interface>;

struct FoundComponent {
    const shared_ptr<ui::Component>* component = nullptr;
    const shared_ptr<ui::Interface>* owner = nullptr;
};

// The component a packed id names, or nothing: id -1 is not looked up; an interface that is not
// there, an index past its table and an empty entry find nothing.
inline FoundComponent FindComponentById(game::ScriptState& state, std::int32_t id)
{
    CommandSides* sides = GetCommandSides(state);
    if (id == -1 || !sides || !sides->interfaces) [[unlikely]]
        return {};
    const auto bits = static_cast<std::uint32_t>(id);
    ui::InterfaceRegistry& list = sides->interfaces->GetInterfaceList();
    const auto interfaceId = static_cast<std::int32_t>(bits >> 16);
    const shared_ptr<ui::Interface>* loaded = list.FindLoaded(interfaceId);
    const shared_ptr<ui::Interface>& owner = loaded ? *loaded : list.GetInterface(interfaceId, false);
    if (!owner) [[unlikely]]
        return {};
    const std::size_t index = bits & 0xffff;
    if (index >= owner->m_components.size() || !owner->m_components[index].component) [[unlikely]]
        return {};
    return {&owner->m_components[index].component, &owner};
}

const game::ScriptError& NoComponentError();

// Where RecordLocalChange notes a change of component: the client's recorder for a static component
// of an interface that is not local, else null. A setter that runs often reads it before its own
// work, so that the loads overlap it.
inline LocalChangeRecorder* LocalChangesFor(const ui::Component& component, const ui::Interface* owner,
                                            game::ScriptState& state)
{
    if (component.m_subIndex != 0xffff || !owner || owner->m_scriptFlag)
        return nullptr;
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->localChanges : nullptr;
}

template <ComponentCommandFn Body>
const game::ScriptError& InPlaceByIdForm(Client& client, game::ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id)) [[unlikely]]
        return StackFault();
    const FoundComponent found = FindComponentById(state, id);
    if (!found.component) [[unlikely]]
        return NoComponentError();
    const game::ScriptError& result = Body(*found.component, *found.owner, client, state);
    if (result.code != game::ScriptError::kSuspend) [[likely]]
        return result;
    return PushInt(state, id) ? game::kScriptSuspend : StackFault();
}

template <ComponentCommandFn Body>
const game::ScriptError& InPlaceActiveForm(Client& client, game::ScriptState& state)
{
    const game::ScriptActiveComponent& slot = state.m_activeComponents[state.m_secondary ? 1 : 0];
    if (!slot.component) [[unlikely]]
        return NoComponentError();
    return Body(slot.component, slot.owner, client, state);
}

// Registers Body's two in-place forms: by id at byId, on the active component at active.
template <ComponentCommandFn Body>
void RegisterInPlaceForms(CommandTable& table, std::uint16_t byId, std::uint16_t active)
{
    Register(table, byId, &InPlaceByIdForm<Body>);
    Register(table, active, &InPlaceActiveForm<Body>);
}

}  // namespace kor::opcode
