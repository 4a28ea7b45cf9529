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
using ComponentHandle = shared_ptr<ui::Component>;
using InterfaceHandle = shared_ptr<ui::Interface>;

constexpr std::int32_t kNormalButton = 1;
constexpr std::int32_t kToggleButton = 4;
constexpr std::int32_t kFeedbackModes = 5;
constexpr std::int32_t kVisibilityModes = 2;
constexpr std::int32_t kFilterModes = 4;

constexpr const char* kNotButton = "%s: attempting to call function on a non-button object";
constexpr const char* kNotCheck = "%s: attempting to call function on a non-check object";
constexpr const char* kNotPanelOrGrid = "%s: attempting to call function on a non-Panel/Grid component";

ui::ButtonBase* AsButton(const ComponentHandle& component)
{
    return AsTyped<ui::ButtonBase>(*component, kButtonTypeCode);
}
ui::CheckBox* AsCheck(const ComponentHandle& component) { return AsTyped<ui::CheckBox>(*component, kCheckTypeCode); }
ui::Input* AsInput(const ComponentHandle& component) { return AsTyped<ui::Input>(*component, ui::Input::kTypeCode); }

const ScriptError& TypeError(const char* format, const char* command) { return game::MakeScriptError(format, command); }

// The behaviour or feedback mode changed: the press starts over as a deactivated button's does.
void RestartPress(ui::ButtonState& press, std::int32_t behaviour, std::int32_t feedback)
{
    if (behaviour != kToggleButton)
        press.checked = false;
    ui::ResetPressState(press);
    press.visualStyle = behaviour;
    press.behaviourKind = feedback;
}

// A toggle set from a script: only a toggle widget whose state differs changes; the graphics are
// resolved again in every case.
template <class Widget>
void SetToggled(Widget& widget, bool on)
{
    if (widget.m_press.visualStyle == kToggleButton && widget.m_press.checked != on) {
        widget.m_press.checked = on;
        ui::ResetPressState(widget.m_press);
    }
    widget.m_valueState = ui::kWidgetIdle;
}

const ScriptError& ButtonSetCanToggle(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    ui::ButtonBase* button = AsButton(component);
    if (!button)
        return TypeError(kNotButton, "cc_if_button_setcantoggle");
    const std::int32_t behaviour = flag == 1 ? kToggleButton : kNormalButton;
    if (behaviour != button->m_press.visualStyle)
        RestartPress(button->m_press, behaviour, button->m_press.behaviourKind);
    return game::kScriptContinue;
}

const ScriptError& ButtonGetCanToggle(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    const ui::ButtonBase* button = AsButton(component);
    if (!button)
        return TypeError(kNotButton, "cc_if_button_getcantoggle");
    return PushIntResult(state, button->m_press.visualStyle == kToggleButton);
}

const ScriptError& ButtonSetToggled(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    ui::ButtonBase* button = AsButton(component);
    if (!button)
        return TypeError(kNotButton, "cc_if_button_settoggled");
    SetToggled(*button, flag == 1);
    return game::kScriptContinue;
}

const ScriptError& ButtonGetToggled(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    const ui::ButtonBase* button = AsButton(component);
    if (!button)
        return TypeError(kNotButton, "cc_if_button_gettoggled");
    return PushIntResult(state, button->m_press.checked);
}

const ScriptError& ButtonSetLinkObjOptions(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                           ScriptState& state)
{
    std::int32_t second = 0, first = 0;
    if (!PopInts(state, second, first))
        return StackFault();
    ui::ButtonBase* button = AsButton(component);
    if (!button)
        return TypeError(kNotButton, "cc_if_button_setlinkobjoptions");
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
    if (mode < 0 || mode >= kFeedbackModes)
        return game::MakeScriptError(
            "%s: attempting to use an invalid feedback mode. Expected value in range [0;%d[ but received %d",
            "cc_if_setfeedbackmode", kFeedbackModes, mode);
    if (mode != button->m_press.behaviourKind)
        RestartPress(button->m_press, button->m_press.visualStyle, mode);
    return game::kScriptContinue;
}

const ScriptError& GetFeedbackMode(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    const ui::ButtonBase* button = AsButton(component);
    return PushIntResult(state, button ? button->m_press.behaviourKind : 0);
}

const ScriptError& CheckSet(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    ui::CheckBox* check = AsCheck(component);
    if (!check)
        return TypeError(kNotCheck, "cc_if_check_set");
    SetToggled(*check, flag == 1);
    return game::kScriptContinue;
}

const ScriptError& CheckGet(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ui::CheckBox* check = AsCheck(component);
    if (!check)
        return TypeError(kNotCheck, "cc_if_check_get");
    return PushIntResult(state, check->m_press.checked);
}

const ScriptError& CheckSetAlignment(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                     ScriptState& state)
{
    std::int32_t alignment = 0;
    if (!PopInt(state, alignment))
        return StackFault();
    ui::CheckBox* check = AsCheck(component);
    if (!check)
        return TypeError(kNotCheck, "cc_if_check_setalignment");
    if (alignment < -1 || alignment > 2)
        return game::MakeScriptError("%s: invalid alignment value received", "cc_if_check_setalignment");
    check->m_alignment = alignment;
    return game::kScriptContinue;
}

const ScriptError& CheckGetAlignment(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                     ScriptState& state)
{
    const ui::CheckBox* check = AsCheck(component);
    if (!check)
        return TypeError(kNotCheck, "cc_if_check_getalignment");
    return PushIntResult(state, check->m_alignment);
}

const ScriptError& CheckSetButtonSize(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    std::int32_t size = 0;
    if (!PopInt(state, size))
        return StackFault();
    ui::CheckBox* check = AsCheck(component);
    if (!check)
        return TypeError(kNotCheck, "cc_if_check_setbuttonsize");
    check->m_boxSize = static_cast<std::uint8_t>(size);
    return game::kScriptContinue;
}

const ScriptError& CheckGetButtonSize(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    const ui::CheckBox* check = AsCheck(component);
    if (!check)
        return TypeError(kNotCheck, "cc_if_check_getbuttonsize");
    return PushIntResult(state, check->m_boxSize);
}

const ScriptError& InputSetup(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t maxLength = 0, filter = 0, visibility = 0;
    if (!PopInts(state, maxLength, filter, visibility))
        return StackFault();
    ui::Input* field = AsInput(component);
    if (!field)
        return TypeError(kNotInputError, "cc_if_input_setup");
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
    if (!PopInts(state, second, first) || !PopString(state, text))
        return StackFault();
    ui::Input* field = AsInput(component);
    if (!field)
        return TypeError(kNotInputError, "cc_if_input_setemptytext");
    field->m_emptyText = std::move(text);
    field->m_emptyTextColour = static_cast<std::uint32_t>(first | second);
    return game::kScriptContinue;
}

template <std::int32_t ui::Input::*Field>
const ScriptError& InputGetMode(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ui::Input* field = AsInput(component);
    if (!field)
        return TypeError(kNotInputError, "cc_if_input_get");
    return PushIntResult(state, field->*Field);
}

const ScriptError& InputGetMaxLength(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                     ScriptState& state)
{
    const ui::Input* field = AsInput(component);
    if (!field)
        return TypeError(kNotInputError, "cc_if_input_getmaxlength");
    return PushIntResult(state, static_cast<std::int32_t>(field->m_maxLength));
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
        const auto stored = static_cast<std::uint8_t>(spacing);
        if (stored != panel->m_spacing) {
            panel->m_spacing = stored;
            panel->MarkLayoutDirty();
        }
        return game::kScriptContinue;
    }
    if (ui::Grid* grid = AsTyped<ui::Grid>(*component, ui::Grid::kTypeCode)) {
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
    std::int32_t spacing = 0;
    if (const ui::Panel* panel = AsTyped<ui::Panel>(*component, ui::Panel::kTypeCode))
        spacing = panel->m_spacing;
    else if (const ui::Grid* grid = AsTyped<ui::Grid>(*component, ui::Grid::kTypeCode))
        spacing = grid->m_spacing;
    else
        return TypeError(kNotPanelOrGrid, "cc_if_getchildspacing");
    return PushIntResult(state, spacing);
}

const ScriptError& PanelSetIsVertical(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    std::int32_t flag = 0;
    if (!PopInt(state, flag))
        return StackFault();
    ui::Panel* panel = AsTyped<ui::Panel>(*component, ui::Panel::kTypeCode);
    if (!panel)
        return TypeError(kNotPanelError, "cc_if_panel_setisvertical");
    if (panel->m_isVertical != (flag == 1)) {
        panel->m_isVertical = flag == 1;
        panel->MarkLayoutDirty();
    }
    return game::kScriptContinue;
}

}  // namespace

void RegisterButtonCheckInputPanelCommands(CommandTable& table)
{
    RegisterBothForms<&ButtonSetCanToggle>(table, 1874, 151);
    RegisterBothForms<&ButtonGetCanToggle>(table, 1437, 154);
    RegisterBothForms<&ButtonSetToggled>(table, 64, 1237);
    RegisterBothForms<&ButtonGetToggled>(table, 1174, 796);
    RegisterBothForms<&ButtonSetLinkObjOptions>(table, 686, 1122);
    RegisterBothForms<&ButtonGetLinkObjOptions>(table, 596, 2139);
    RegisterBothForms<&ButtonSetTextAreaOffsets>(table, 1975, 1612);
    RegisterBothForms<&ButtonGetTextAreaOffsets>(table, 359, 155);
    RegisterBothForms<&SetFeedbackMode>(table, 1512, 1059);
    RegisterBothForms<&GetFeedbackMode>(table, 2028, 548);
    RegisterBothForms<&CheckSet>(table, 1232, 2169);
    RegisterBothForms<&CheckGet>(table, 1170, 845);
    RegisterBothForms<&CheckSetAlignment>(table, 493, 146);
    RegisterBothForms<&CheckGetAlignment>(table, 996, 1363);
    RegisterBothForms<&CheckSetButtonSize>(table, 2046, 1229);
    RegisterBothForms<&CheckGetButtonSize>(table, 457, 1771);
    RegisterBothForms<&InputSetup>(table, 1220, 2142);
    RegisterBothForms<&InputSetEmptyText>(table, 780, 1594);
    RegisterBothForms<&InputGetMode<&ui::Input::m_filterMode>>(table, 453, 1998);
    RegisterBothForms<&InputGetMode<&ui::Input::m_visibilityMode>>(table, 1665, 948);
    RegisterBothForms<&InputGetMaxLength>(table, 1347, 1555);
    RegisterBothForms<&InputSetInteractionColours>(table, 1535, 2189);
    RegisterBothForms<&SetChildSpacing>(table, 1318, 2184);
    RegisterBothForms<&GetChildSpacing>(table, 789, 1630);
    RegisterBothForms<&PanelSetIsVertical>(table, 1255, 1533);
}

}  // namespace kor::opcode
