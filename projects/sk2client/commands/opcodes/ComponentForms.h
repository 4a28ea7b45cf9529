#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/script/ScriptError.h"
#include "game/forgeline5/script/ScriptState.h"

#include <cstdint>

namespace kor {
class Client;
}  // namespace kor

namespace kor::game {
class HookProperties;
}  // namespace kor::game

namespace kor::ui {
class Component;
class Interface;
}  // namespace kor::ui

// The two forms of every component command: by id (the script pushes the component id last) and
// on the active component (the instruction's operand 1 picks the secondary slot, anything else the
// primary). A form that finds no component ends the script with status 5 before the body runs:
// id -1, an interface that is not there or has no components, an index outside its table, an empty
// table entry or an empty active slot.
namespace kor::opcode {

using ComponentCommandFn = const game::ScriptError& (*)(const shared_ptr<ui::Component>& component,
                                                         const shared_ptr<ui::Interface>& owner, Client& client,
                                                         game::ScriptState& state);
using HookSetterFn = const game::ScriptError& (*)(const shared_ptr<ui::Component>& component,
                                                   game::HookProperties* hooks, Client& client,
                                                   game::ScriptState& state);

// Whether a form hands the body counted copies of the handles it found: needed by the bodies that
// can replace an active slot or change an interface's table (creating and deleting components,
// focus, anything that runs a script at once); the others get the handles where they stand (and
// are registered through the inline forms of ComponentLookup.h).
enum class Handles : bool { InPlace, Held };

// The id form: pops the id, finds the component (loading its interface on first use) and runs body;
// a body that suspends gets the id pushed back.
const game::ScriptError& DispatchComponentById(Client& client, game::ScriptState& state, ComponentCommandFn body,
                                               Handles handles = Handles::Held);
// The active form: the body works on the slot's component and interface.
const game::ScriptError& DispatchActiveComponent(Client& client, game::ScriptState& state, ComponentCommandFn body,
                                                 Handles handles = Handles::Held);
// The hook forms: as above, with the component's hook record, made the first time.
const game::ScriptError& DispatchHookById(Client& client, game::ScriptState& state, HookSetterFn body);
const game::ScriptError& DispatchHookActive(Client& client, game::ScriptState& state, HookSetterFn body);

// The table's handlers: one plain function per form and body, bound at compile time (nothing is
// made per call).
template <ComponentCommandFn Body, Handles H = Handles::Held>
const game::ScriptError& ByIdForm(Client& client, game::ScriptState& state)
{
    return DispatchComponentById(client, state, Body, H);
}
template <ComponentCommandFn Body, Handles H = Handles::Held>
const game::ScriptError& ActiveForm(Client& client, game::ScriptState& state)
{
    return DispatchActiveComponent(client, state, Body, H);
}
template <HookSetterFn Body>
const game::ScriptError& HookByIdForm(Client& client, game::ScriptState& state)
{
    return DispatchHookById(client, state, Body);
}
template <HookSetterFn Body>
const game::ScriptError& HookActiveForm(Client& client, game::ScriptState& state)
{
    return DispatchHookActive(client, state, Body);
}

// Notes a script change of a property the server also sets (kind as in LocalChangeRecorder): only
// for a static component of an interface that is not local, and only where the client keeps the
// queue.
void RecordLocalChange(const ui::Component& component, const ui::Interface* owner, std::int32_t kind,
                       game::ScriptState& state);

}  // namespace kor::opcode
