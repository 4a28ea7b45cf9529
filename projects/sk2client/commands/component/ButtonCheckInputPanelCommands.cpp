// The typed commands of buttons, check boxes, input fields and the panel and grid spacing. Every
// typed command tests the class first and its arguments after, so a wrong component reports the
// type even with bad arguments.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/components/Arrangers.h"
#include "ui/components/Component.h"
#include "ui/components/Input.h"
#include "ui/components/Widgets.h"

#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Behaviours as ButtonState::visualStyle holds them; RestartPress and SetCanToggle write them
// there, and only the toggle value lets a script change the checked state.
constexpr std::int32_t kNormalButton = 1;
constexpr std::int32_t kToggleButton = 4;
// This is a count, so the valid feedback modes are 0 to 4.
constexpr std::int32_t kFeedbackModes = 5;
// This and the filter constant are the highest valid values, not counts: visibility runs from 0 to
// 2 and filter from 0 to 4. Their range tests therefore use > where the feedback test uses >=.
constexpr std::int32_t kVisibilityModes = 2;
constexpr std::int32_t kFilterModes = 4;

constexpr const char* kNotButton = TypedClass<ui::ButtonBase>::kTypeError;
constexpr const char* kNotPanelOrGrid = "%s: attempting to call function on a non-Panel/Grid component";

// The result is null for a component of another class, so callers test it before use. The handle
// itself is dereferenced here and must not be empty.
ui::ButtonBase* AsButton(const ComponentHandle& component) { return AsTyped<ui::ButtonBase>(*component); }
ui::Input* AsInput(const ComponentHandle& component) { return AsTyped<ui::Input>(*component); }

const ScriptError& TypeError(const char* format, const char* command) { return game::MakeScriptError(format, command); }

// The behaviour or feedback mode changed: the press starts over as a deactivated button's does.
void RestartPress(ui::ButtonState& press, std::int32_t behaviour, std::int32_t feedback)
{
    // Only a toggle carries a checked state. One that merely changes its feedback mode keeps it,
    // while a button that stops being a toggle loses it.
    if (behaviour != kToggleButton)
        press.checked = false;
    // The modes are written after the reset, so they stand whatever the reset does to the press.
    ui::ResetPressState(press);
    press.visualStyle = behaviour;
    press.behaviourKind = feedback;
}

const ScriptError& ButtonSetLinkObjOptions(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                           ScriptState& state)
{
    // The arguments are popped before the class is tested, so too short a stack is reported as a
    // stack fault even on a wrong component. When the class test fails, the arguments are already
    // off the stack.
    std::int32_t second = 0, first = 0;
    if (!PopInts(state, second, first))
        return StackFault();
    ui::ButtonBase* button = AsButton(component);
    if (!button)
        return TypeError(kNotButton, "cc_if_button_setlinkobjoptions");
    // Only exactly 1 turns a flag on; another value, such as 2 or -1, turns it off.
    button->m_showLinkedObject = first == 1;
    button->m_labelFromLinkedObject = second == 1;
    return game::kScriptContinue;
}

const ScriptError& ButtonGetLinkObjOptions(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                           ScriptState& state)
{
    const ui::ButtonBase* button = AsButton(component);
    if (!button)
        return TypeError(kNotButton, "cc_if_button_getlinkobjoptions");
    // Room for both results is tested before the first push, so a full stack never receives just
    // one of the pair.
    if (!HasRoom(state, 2))
        return StackFault();
    PushInt(state, button->m_showLinkedObject);
    PushInt(state, button->m_labelFromLinkedObject);
    return game::kScriptContinue;
}

const ScriptError& ButtonSetTextAreaOffsets(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                            ScriptState& state)
{
    std::int32_t d = 0, c = 0, b = 0, a = 0;
    if (!PopInts(state, d, c, b, a))
        return StackFault();
    ui::ButtonBase* button = AsButton(component);
    if (!button)
        return TypeError(kNotButton, "cc_if_button_settextareasizeoffsets");
    // The locals are put back into a, b, c, d order, the reverse of the pop list. Each value then
    // keeps only its low eight bits: 260 is stored as 4 and -1 as 255.
    const std::int32_t values[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k)
        button->m_textOffsets[k] = static_cast<std::uint8_t>(values[k]);
    return game::kScriptContinue;
}

const ScriptError& ButtonGetTextAreaOffsets(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                            ScriptState& state)
{
    const ui::ButtonBase* button = AsButton(component);
    if (!button)
        return TypeError(kNotButton, "cc_if_button_gettextareasizeoffsets");
    const std::uint8_t* offsets = button->m_textOffsets;
    // The first offset goes into the lowest byte: offsets 1, 2, 3, 4 pack to 0x04030201. Each byte
    // is widened to unsigned before the shift, because a byte of 128 or more shifted by 24 would
    // not fit a signed int.
    const std::uint32_t packed = std::uint32_t{offsets[0]} | std::uint32_t{offsets[1]} << 8 |
                                 std::uint32_t{offsets[2]} << 16 | std::uint32_t{offsets[3]} << 24;
    return PushPackedBytes(packed, state) ? game::kScriptContinue : StackFault();
}

// Only buttons have a feedback mode; on anything else the setter does nothing at all.
const ScriptError& SetFeedbackMode(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    std::int32_t mode = 0;
    if (!PopInt(state, mode))
        return StackFault();
    ui::ButtonBase* button = AsButton(component);
    if (!button)
        return game::kScriptContinue;
    // The mode is checked only once the component is known to be a button, so a bad mode on
    // another component passes without an error. Mode 4 is accepted and 5 refused.
    if (mode < 0 || mode >= kFeedbackModes)
        return game::MakeScriptError(
            "%s: attempting to use an invalid feedback mode. Expected value in range [0;%d[ but received %d",
            "cc_if_setfeedbackmode", kFeedbackModes, mode);
    // Setting the mode a button already has leaves its press alone, so a script may repeat the
    // call without interrupting the user. The behaviour is passed through unchanged.
    if (mode != button->m_press.behaviourKind)
        RestartPress(button->m_press, button->m_press.visualStyle, mode);
    return game::kScriptContinue;
}

const ScriptError& GetFeedbackMode(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    // A component that is not a button reads as 0, which a script cannot tell from a button in
    // mode 0.
    const ui::ButtonBase* button = AsButton(component);
    return PushIntResult(state, button ? button->m_press.behaviourKind : 0);
}

const ScriptError& InputSetup(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t maxLength = 0, filter = 0, visibility = 0;
    if (!PopInts(state, maxLength, filter, visibility))
        return StackFault();
    ui::Input* field = AsInput(component);
    if (!field)
        return TypeError(kNotInputError, "cc_if_input_setup");
    // Both modes are tested before the field is touched, so a refused call changes nothing. If
    // both are wrong, only the visibility mode is reported.
    if (visibility < 0 || visibility > kVisibilityModes)
        return game::MakeScriptError("%s: invalid value for visibility mode, must be between 0 and %d",
                                     "cc_if_input_setup", kVisibilityModes);
    if (filter < 0 || filter > kFilterModes)
        return game::MakeScriptError("%s: invalid value for filter mode, must be between 0 and %d",
                                     "cc_if_input_setup", kFilterModes);
    // A negative length is as long as the largest: the field's clamp takes it unsigned.
    field->Setup(visibility, filter, static_cast<std::uint32_t>(maxLength));
    return game::kScriptContinue;
}

const ScriptError& InputSetEmptyText(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                     ScriptState& state)
{
    std::int32_t second = 0, first = 0;
    std::string text;
    // The text is popped only after both integers were, so a failure there leaves the text where
    // it was.
    if (!PopInts(state, second, first) || !PopString(state, text))
        return StackFault();
    ui::Input* field = AsInput(component);
    if (!field)
        return TypeError(kNotInputError, "cc_if_input_setemptytext");
    field->m_emptyText = std::move(text);
    // The colour arrives in two parts that are merged bit by bit: 0x11223300 and 0x000000FF give
    // 0x112233FF. Bits set in both parts are not added up.
    field->m_emptyTextColour = static_cast<std::uint32_t>(first | second);
    return game::kScriptContinue;
}

const ScriptError& InputSetInteractionColours(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                              ScriptState& state)
{
    std::int32_t selection = 0, errorCaret = 0, caret = 0;
    if (!PopInts(state, selection, errorCaret, caret))
        return StackFault();
    ui::Input* field = AsInput(component);
    if (!field)
        return TypeError(kNotInputError, "cc_if_input_setinteractioncolours");
    // Moves a 24-bit colour up one byte and fills the low byte with 255: 0x112233 becomes
    // 0x112233FF. The unsigned arithmetic wraps, so bits above the 24th drop out and a negative
    // argument is still well defined.
    const auto opaque = [](std::int32_t rgb) { return static_cast<std::uint32_t>(rgb) * 256u + 255u; };
    field->m_caretColour = opaque(caret);
    field->m_errorCaretColour = opaque(errorCaret);
    field->m_selectionColour = opaque(selection);
    return game::kScriptContinue;
}

const ScriptError& SetChildSpacing(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    std::int32_t spacing = 0;
    if (!PopInt(state, spacing))
        return StackFault();
    if (ui::Panel* panel = AsTyped<ui::Panel>(*component, ui::Panel::kTypeCode)) {
        // The panel's spacing is compared after narrowing to a byte. A script that sets 260 on a
        // panel already at 4 therefore causes no new layout.
        const auto stored = static_cast<std::uint8_t>(spacing);
        if (stored != panel->m_spacing) {
            panel->m_spacing = stored;
            panel->MarkLayoutDirty();
        }
        return game::kScriptContinue;
    }
    if (ui::Grid* grid = AsTyped<ui::Grid>(*component, ui::Grid::kTypeCode)) {
        // The grid's spacing is compared and assigned without the narrowing to a byte. As with the
        // panel, only a real change marks the layout dirty, which spares a layout when a script
        // repeats a value.
        if (spacing != grid->m_spacing) {
            grid->m_spacing = spacing;
            grid->MarkLayoutDirty();
        }
        return game::kScriptContinue;
    }
    return TypeError(kNotPanelOrGrid, "cc_if_setchildspacing");
}

const ScriptError& GetChildSpacing(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    // The value comes from the component and not from the last call, so a panel given 260 answers
    // 4.
    std::int32_t spacing = 0;
    if (const ui::Panel* panel = AsTyped<ui::Panel>(*component, ui::Panel::kTypeCode))
        spacing = panel->m_spacing;
    else if (const ui::Grid* grid = AsTyped<ui::Grid>(*component, ui::Grid::kTypeCode))
        spacing = grid->m_spacing;
    else
        return TypeError(kNotPanelOrGrid, "cc_if_getchildspacing");
    return PushIntResult(state, spacing);
}

const ScriptError& SetCanToggle(ui::ButtonBase& button, std::int32_t flag)
{
    // A flag other than 1 selects the normal behaviour, so a button with some third behaviour also
    // becomes a normal one when the flag is 0.
    const std::int32_t behaviour = flag == 1 ? kToggleButton : kNormalButton;
    // The restart runs only on a change, since it drops the press in progress. The feedback mode
    // is carried over, and going from toggle to normal also clears the checked state.
    if (behaviour != button.m_press.visualStyle)
        RestartPress(button.m_press, behaviour, button.m_press.behaviourKind);
    return game::kScriptContinue;
}

// A toggle set from a script: only a toggle widget whose state differs changes; the graphics are
// resolved again in every case.
template <class Widget>
const ScriptError& SetToggled(Widget& widget, std::int32_t flag)
{
    const bool on = flag == 1;
    // Comparing with the current state keeps a press in progress alive when a script sets the same
    // state again. For a widget that is not a toggle the flag is ignored without an error.
    if (widget.m_press.visualStyle == kToggleButton && widget.m_press.checked != on) {
        widget.m_press.checked = on;
        ui::ResetPressState(widget.m_press);
    }
    widget.m_valueState = ui::kWidgetIdle;
    return game::kScriptContinue;
}

const ScriptError& SetAlignment(ui::CheckBox& check, std::int32_t alignment)
{
    // The valid values are -1, 0, 1 and 2; a refused one leaves the old alignment in place.
    if (alignment < -1 || alignment > 2)
        return game::MakeScriptError("%s: invalid alignment value received", "cc_if_check_setalignment");
    check.m_alignment = alignment;
    return game::kScriptContinue;
}

const ScriptError& SetVertical(ui::Panel& panel, std::int32_t flag)
{
    // The flag is reduced to true or false before the comparison, so going from 0 to 2 is no
    // change and causes no layout.
    if (panel.m_isVertical != (flag == 1)) {
        panel.m_isVertical = flag == 1;
        panel.MarkLayoutDirty();
    }
    return game::kScriptContinue;
}

// Readers of the typed getters.
template <class Widget>
std::int32_t Toggled(const Widget& widget)
{
    return widget.m_press.checked;
}
// Reads the field that SetCanToggle writes; the comparison yields 1 for a toggle and 0 for every
// other behaviour.
std::int32_t CanToggle(const ui::ButtonBase& button) { return button.m_press.visualStyle == kToggleButton; }
std::int32_t Alignment(const ui::CheckBox& check) { return check.m_alignment; }
std::int32_t BoxSize(const ui::CheckBox& check) { return check.m_boxSize; }
std::int32_t FilterMode(const ui::Input& field) { return field.m_filterMode; }
std::int32_t VisibilityMode(const ui::Input& field) { return field.m_visibilityMode; }
// This is the length the field holds after its own clamp, which may be smaller than the one a
// script passed to the setup command.
std::int32_t MaxLength(const ui::Input& field) { return static_cast<std::int32_t>(field.m_maxLength); }

const ScriptError& SetBoxSize(ui::CheckBox& check, std::int32_t size)
{
    // Only the low eight bits are kept, so 256 becomes 0 and -1 becomes 255.
    check.m_boxSize = static_cast<std::uint8_t>(size);
    return game::kScriptContinue;
}

}  // namespace

// Enters each command in the table with its pair of numbers. Functions that take a widget and one
// integer, or return one from a widget, go through TypedSetter or TypedGetter and hold no stack or
// class code. Those with several arguments or results, with two possible classes, or with their
// own answer to a wrong component are registered directly and do that work themselves. The pairs
// follow no pattern, so a new one cannot be worked out from its neighbours.
void RegisterButtonCheckInputPanelCommands(CommandTable& table)
{
    RegisterInPlaceForms<&TypedSetter<ui::ButtonBase, &SetCanToggle>>(table, 1874, 151);
    RegisterInPlaceForms<&TypedGetter<ui::ButtonBase, &CanToggle>>(table, 1437, 154);
    RegisterInPlaceForms<&TypedSetter<ui::ButtonBase, &SetToggled<ui::ButtonBase>>>(table, 64, 1237);
    RegisterInPlaceForms<&TypedGetter<ui::ButtonBase, &Toggled<ui::ButtonBase>>>(table, 1174, 796);
    RegisterInPlaceForms<&ButtonSetLinkObjOptions>(table, 686, 1122);
    RegisterInPlaceForms<&ButtonGetLinkObjOptions>(table, 596, 2139);
    RegisterInPlaceForms<&ButtonSetTextAreaOffsets>(table, 1975, 1612);
    RegisterInPlaceForms<&ButtonGetTextAreaOffsets>(table, 359, 155);
    RegisterInPlaceForms<&SetFeedbackMode>(table, 1512, 1059);
    RegisterInPlaceForms<&GetFeedbackMode>(table, 2028, 548);
    // The toggle templates are instantiated again for the check box, so buttons and check boxes
    // share one rule under separate commands.
    RegisterInPlaceForms<&TypedSetter<ui::CheckBox, &SetToggled<ui::CheckBox>>>(table, 1232, 2169);
    RegisterInPlaceForms<&TypedGetter<ui::CheckBox, &Toggled<ui::CheckBox>>>(table, 1170, 845);
    RegisterInPlaceForms<&TypedSetter<ui::CheckBox, &SetAlignment>>(table, 493, 146);
    RegisterInPlaceForms<&TypedGetter<ui::CheckBox, &Alignment>>(table, 996, 1363);
    RegisterInPlaceForms<&TypedSetter<ui::CheckBox, &SetBoxSize>>(table, 2046, 1229);
    RegisterInPlaceForms<&TypedGetter<ui::CheckBox, &BoxSize>>(table, 457, 1771);
    RegisterInPlaceForms<&InputSetup>(table, 1220, 2142);
    RegisterInPlaceForms<&InputSetEmptyText>(table, 780, 1594);
    RegisterInPlaceForms<&TypedGetter<ui::Input, &FilterMode>>(table, 453, 1998);
    RegisterInPlaceForms<&TypedGetter<ui::Input, &VisibilityMode>>(table, 1665, 948);
    RegisterInPlaceForms<&TypedGetter<ui::Input, &MaxLength>>(table, 1347, 1555);
    RegisterInPlaceForms<&InputSetInteractionColours>(table, 1535, 2189);
    RegisterInPlaceForms<&SetChildSpacing>(table, 1318, 2184);
    RegisterInPlaceForms<&GetChildSpacing>(table, 789, 1630);
    RegisterInPlaceForms<&TypedSetter<ui::Panel, &SetVertical>>(table, 1255, 1533);
}

}  // namespace kor::opcode
