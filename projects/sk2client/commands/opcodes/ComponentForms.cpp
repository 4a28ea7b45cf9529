#include "sk2client/commands/opcodes/ComponentForms.h"

#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Interface.h"

namespace kor::opcode {
namespace {

const game::ScriptError& NoComponent() { return game::MakeScriptError("%s: no component", "component command"); }

struct FoundComponent {
    const shared_ptr<ui::Component>* component = nullptr;
    const shared_ptr<ui::Interface>* owner = nullptr;
};

// The component an id names, or nothing (id -1 is not looked up).
FoundComponent FindById(game::ScriptState& state, std::int32_t id)
{
    CommandSides* sides = GetCommandSides(state);
    if (id == -1 || !sides || !sides->interfaces)
        return {};
    const auto bits = static_cast<std::uint32_t>(id);
    const shared_ptr<ui::Interface>& owner =
        sides->interfaces->GetInterfaceList().GetInterface(static_cast<std::int32_t>(bits >> 16), false);
    if (!owner)
        return {};
    const std::size_t index = bits & 0xffff;
    if (index >= owner->m_components.size() || !owner->m_components[index].component)
        return {};
    return {&owner->m_components[index].component, &owner};
}

}  // namespace

const game::ScriptError& DispatchComponentById(Client& client, game::ScriptState& state, ComponentCommandFn body)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    const FoundComponent found = FindById(state, id);
    if (!found.component)
        return NoComponent();
    // Counted copies: a body may change the interface's table (a script can unload it).
    const shared_ptr<ui::Component> component = *found.component;
    const shared_ptr<ui::Interface> owner = *found.owner;
    const game::ScriptError& result = body(component, owner, client, state);
    if (result.code != game::ScriptError::kSuspend)
        return result;
    // The instruction runs again next tick with the stacks as the script left them.
    if (!PushInt(state, id))
        return StackFault();
    return game::kScriptSuspend;
}

const game::ScriptError& DispatchActiveComponent(Client& client, game::ScriptState& state, ComponentCommandFn body)
{
    const game::ScriptActiveComponent& slot = state.m_activeComponents[state.m_secondary ? 1 : 0];
    if (!slot.component)
        return NoComponent();
    const shared_ptr<ui::Component> component = slot.component;
    const shared_ptr<ui::Interface> owner = slot.owner;
    return body(component, owner, client, state);
}

namespace {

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
    const FoundComponent found = FindById(state, id);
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
    return body(component, HooksOf(*component), client, state);
}

void RecordLocalChange(const ui::Component& component, const ui::Interface* owner, std::int32_t kind,
                       game::ScriptState& state)
{
    if (component.m_subIndex != 0xffff || !owner || owner->m_scriptFlag)
        return;
    CommandSides* sides = GetCommandSides(state);
    if (sides && sides->localChanges)
        sides->localChanges->MarkLocalChange(kind, ui::PackComponentId(component.m_interfaceId,
                                                                        component.m_componentIndex));
}

}  // namespace kor::opcode
