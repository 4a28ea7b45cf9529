#pragma once

// What the typed component commands share: the class test, the typed getters and setters and the
// room test of a getter that pushes several values.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "ui/components/Component.h"

#include <cstdint>

namespace kor::ui {
class ButtonBase;
class CheckBox;
class Grid;
class Input;
class Panel;
}  // namespace kor::ui

namespace kor::opcode {

// Type codes without a class constant of their own.
inline constexpr std::uint8_t kButtonTypeCode = 8;
inline constexpr std::uint8_t kCheckTypeCode = 9;

inline constexpr const char* kNotPanelError = "%s: attempting to call function on a non-panel object";
inline constexpr const char* kNotInputError = "%s: attempting to call function on a non-input object";

// The class a typed command needs: its type code and the failure on any other component.
template <class T>
struct TypedClass;
template <>
struct TypedClass<ui::ButtonBase> {
    static constexpr std::uint8_t kTypeCode = kButtonTypeCode;
    static constexpr const char* kTypeError = "%s: attempting to call function on a non-button object";
};
template <>
struct TypedClass<ui::CheckBox> {
    static constexpr std::uint8_t kTypeCode = kCheckTypeCode;
    static constexpr const char* kTypeError = "%s: attempting to call function on a non-check object";
};
template <>
struct TypedClass<ui::Input> {
    static constexpr std::uint8_t kTypeCode = 11;
    static constexpr const char* kTypeError = kNotInputError;
};
template <>
struct TypedClass<ui::Panel> {
    static constexpr std::uint8_t kTypeCode = 20;
    static constexpr const char* kTypeError = kNotPanelError;
};
template <>
struct TypedClass<ui::Grid> {
    static constexpr std::uint8_t kTypeCode = 21;
    static constexpr const char* kTypeError = "%s: attempting to call function on a non-grid object";
};

// The component as class T when its type code is typeCode; the cast confirms the class, so a
// stand-in that borrows the code gets none.
template <class T>
T* AsTyped(ui::Component& component, std::uint8_t typeCode)
{
    return component.GetType() == typeCode ? dynamic_cast<T*>(&component) : nullptr;
}

// The component as its typed class, or null.
template <class T>
T* AsTyped(ui::Component& component)
{
    return AsTyped<T>(component, TypedClass<T>::kTypeCode);
}

// A typed getter: Read's value of the component as T (a function of const T&), after T's type test.
template <class T, auto Read>
const game::ScriptError& TypedGetter(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                     Client&, game::ScriptState& state)
{
    const T* typed = AsTyped<T>(*component);
    if (!typed)
        return game::MakeScriptError(TypedClass<T>::kTypeError, "typed getter");
    return PushIntResult(state, Read(*typed));
}

// A typed setter of one int: Write's answer (a function of T& and the value) after T's type test,
// so a wrong component fails before the value is looked at.
template <class T, auto Write>
const game::ScriptError& TypedSetter(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                     Client&, game::ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    T* typed = AsTyped<T>(*component);
    if (!typed)
        return game::MakeScriptError(TypedClass<T>::kTypeError, "typed setter");
    return Write(*typed, value);
}

// A setter of one int on any component: Write (a function of Component& and the value).
template <auto Write>
const game::ScriptError& ComponentSetter(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&,
                                         Client&, game::ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    Write(*component, value);
    return game::kScriptContinue;
}

// An integer field of every component, stored as the low bits of the popped int that fit it.
template <class Field, Field ui::Component::*Member>
const game::ScriptError& SetComponentField(const shared_ptr<ui::Component>& component,
                                           const shared_ptr<ui::Interface>&, Client&, game::ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    (*component).*Member = static_cast<Field>(value);
    return game::kScriptContinue;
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

}  // namespace kor::opcode
