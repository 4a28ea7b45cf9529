/*
 * Runs a command body on the component a script names, either by a packed id popped from its stack
 * or through the active slot that m_secondary picks. The four dispatchers stop with the
 * no-component error before the body is called, so a body can count on a component handle that is
 * set. The id forms pop the id first and put it back only when the body suspends, while the active
 * forms leave the stack to the body alone. The hook forms also pass the component's hook record.
 */
#include "sk2client/commands/opcodes/ComponentForms.h"

#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "ui/components/HookProperties.h"

namespace kor::opcode {
const game::ScriptError& NoComponentError() { return game::MakeScriptError("%s: no component", "component command"); }

namespace {

const game::ScriptError& NoComponent() { return NoComponentError(); }

}  // namespace

const game::ScriptError& DispatchComponentById(Client& client, game::ScriptState& state, ComponentCommandFn body,
                                               Handles handles)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    // The upper 16 bits pick the interface and the lower 16 the entry in its table: id 327683
    // (0x00050003) is entry 3 of interface 5.
    const FoundComponent found = FindComponentById(state, id);
    if (!found.component)
        return NoComponent();
    const game::ScriptError* result = nullptr;
    if (handles == Handles::Held) {
        // found points at the handles where the interface tables store them, so a body that
        // changes those tables needs these copies to keep both objects alive until it returns.
        const shared_ptr<ui::Component> component = *found.component;
        const shared_ptr<ui::Interface> owner = *found.owner;
        result = &body(component, owner, client, state);
    } else {
        result = &body(*found.component, *found.owner, client, state);
    }
    if (result->code != game::ScriptError::kSuspend)
        return *result;
    // The instruction runs again next tick with the stacks as the script left them.
    if (!PushInt(state, id))
        return StackFault();
    return game::kScriptSuspend;
}

const game::ScriptError& DispatchActiveComponent(Client& client, game::ScriptState& state, ComponentCommandFn body,
                                                 Handles handles)
{
    const game::ScriptActiveComponent& slot = state.m_activeComponents[state.m_secondary ? 1 : 0];
    if (!slot.component)
        return NoComponent();
    if (handles == Handles::InPlace)
        return body(slot.component, slot.owner, client, state);
    // Counted copies: the body may replace the slot while it runs.
    const shared_ptr<ui::Component> component = slot.component;
    const shared_ptr<ui::Interface> owner = slot.owner;
    return body(component, owner, client, state);
}

namespace {

// The returned pointer is not counted: the record belongs to the component, so the dispatchers
// hold a component handle of their own while the body uses it.
game::HookProperties* HooksOf(ui::Component& component)
{
    if (!component.m_hooks)
        component.m_hooks = game::HookProperties::Create();
    return component.m_hooks.get();
}

}  // namespace

const game::ScriptError& DispatchHookById(Client& client, game::ScriptState& state, HookSetterFn body)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const FoundComponent found = FindComponentById(state, id);
    if (!found.component)
        return NoComponent();
    const shared_ptr<ui::Component> component = *found.component;
    const game::ScriptError& result = body(component, HooksOf(*component), client, state);
    if (result.code != game::ScriptError::kSuspend)
        return result;
    if (!PushInt(state, id))
        return StackFault();
    return game::kScriptSuspend;
}

const game::ScriptError& DispatchHookActive(Client& client, game::ScriptState& state, HookSetterFn body)
{
    const game::ScriptActiveComponent& slot = state.m_activeComponents[state.m_secondary ? 1 : 0];
    if (!slot.component)
        return NoComponent();
    const shared_ptr<ui::Component> component = slot.component;
    // No id was popped here, so a suspending result goes back unchanged.
    return body(component, HooksOf(*component), client, state);
}

void RecordLocalChange(const ui::Component& component, const ui::Interface* owner, std::int32_t kind,
                       game::ScriptState& state)
{
    if (LocalChangeRecorder* changes = LocalChangesFor(component, owner, state))
        changes->MarkLocalChange(kind, ui::PackComponentId(component.m_interfaceId, component.m_componentIndex));
}

}  // namespace kor::opcode
