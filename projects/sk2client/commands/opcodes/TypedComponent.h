#pragma once

// What the typed component commands share: the class test, both forms registered at once and the
// room test of a getter that pushes several values.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "ui/components/Component.h"

#include <cstdint>

namespace kor::opcode {

// Type codes without a class constant of their own.
inline constexpr std::uint8_t kButtonTypeCode = 8;
inline constexpr std::uint8_t kCheckTypeCode = 9;

inline constexpr const char* kNotPanelError = "%s: attempting to call function on a non-panel object";
inline constexpr const char* kNotInputError = "%s: attempting to call function on a non-input object";

// A getter's push: continue, or the stack fault on a full stack.
inline const game::ScriptError& PushIntResult(game::ScriptState& state, std::int32_t value)
{
    return PushInt(state, value) ? game::kScriptContinue : StackFault();
}

// The component as class T when its type code is typeCode; the cast confirms the class, so a
// stand-in that borrows the code gets none.
template <class T>
T* AsTyped(ui::Component& component, std::uint8_t typeCode)
{
    return component.GetType() == typeCode ? dynamic_cast<T*>(&component) : nullptr;
}

// Whether n more ints fit on the stack.
inline bool HasRoom(const game::ScriptState& state, std::uint32_t n)
{
    return state.m_intCount + n <= game::ScriptState::kStackSize;
}

// The client's interface manager, or null.
inline ui::InterfaceManager* InterfacesOf(game::ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->interfaces : nullptr;
}

// Re-resolves the component's own box at once and, for a container, lays its children out again.
inline void ResolveAndLayOut(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>& owner,
                             game::ScriptState& state)
{
    if (ui::InterfaceManager* manager = InterfacesOf(state)) {
        manager->LayoutSingle(component, owner);
        if (component->IsContainer())
            manager->LayoutComponent(component, false, true);
    }
}

// The id form at byId and the active form at active, both in place.
template <ComponentCommandFn Body>
void RegisterBothForms(CommandTable& table, std::uint16_t byId, std::uint16_t active)
{
    Register(table, byId, &InPlaceByIdForm<Body>);
    Register(table, active, &InPlaceActiveForm<Body>);
}

}  // namespace kor::opcode
