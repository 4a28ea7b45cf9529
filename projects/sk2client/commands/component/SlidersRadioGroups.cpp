// The sliders' range, value, labels and look, set directly or from an enumeration; the radio groups'
// options, selection limits and look.
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/script/EnumEntries.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/EnumDatasource.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Slider.h"

#include <string>

namespace kor::opcode {
// The family's own namespace keeps its helpers apart from the other families' in a unity batch.
namespace slider_radio_commands {
namespace {

using game::ScriptError;
using game::ScriptState;
using ComponentHandle = shared_ptr<ui::Component>;
using InterfaceHandle = shared_ptr<ui::Interface>;

// The %s is filled with the command's name, so handlers can share one text and still say which
// command failed.
constexpr const char* kNotSlider = "%s: attempting to call function on a non-slider object";
constexpr const char* kNotRadioGroup = "%s: attempting to call function on a non-radiogroup object";

// 12 and 17 are the type codes that AsTyped matches the component against. The callers take a null
// result as the wrong kind of component and must test for it before using the pointer.
ui::Slider* AsSlider(ui::Component& component) { return AsTyped<ui::Slider>(component, 12); }
ui::RadioGroup* AsRadioGroup(ui::Component& component) { return AsTyped<ui::RadioGroup>(component, 17); }

const ScriptError& GetValue(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ui::Slider* slider = AsSlider(*component);
    // The wording here ends in "component" where kNotSlider says "object", so folding this into
    // the shared constant would change the text a script author sees.
    if (!slider)
        return game::MakeScriptError("%s: attempting to call function on a non-slider component",
                                     "cc_if_slider_getvalue");
    return PushIntResult(state, slider->m_value);
}

// (notify, value): a value off the range or off a whole tick is passed over without a failure.
const ScriptError& SetValue(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t notify = 0, value = 0;
    // The operands come off before the component's kind is looked at. A short stack is therefore
    // reported ahead of a wrong component, and a call on the wrong kind has still used up its
    // operands.
    if (!PopInts(state, notify, value))
        return StackFault();
    ui::Slider* slider = AsSlider(*component);
    if (!slider)
        return game::MakeScriptError(kNotSlider, "cc_if_slider_setvalue");
    // Exactly 1 asks for notification; 0, 2 or -1 all count as no. The script continues whatever
    // the slider made of the value, so a caller that needs to know has to read the value back.
    slider->SetValue(value, notify == 1);
    return game::kScriptContinue;
}

const ScriptError& GetMinMax(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ui::Slider* slider = AsSlider(*component);
    if (!slider)
        return game::MakeScriptError(kNotSlider, "cc_if_slider_getminmax");
    // Room for both results is checked before the first push, so a full stack fails without
    // leaving a lone minimum behind.
    if (!HasRoom(state, 2))
        return StackFault();
    // The minimum goes first and the maximum last; scripts depend on this order when they take the
    // pair off again.
    PushInt(state, slider->m_minimum);
    PushInt(state, slider->m_maximum);
    return game::kScriptContinue;
}

// One body serves both m_scale and m_tick. The error text picks its command name by comparing
// Field with m_scale, so anything else reports itself as gettick; a third field would need its own
// case there.
template <std::int32_t ui::Slider::*Field>
const ScriptError& GetSliderField(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                  ScriptState& state)
{
    const ui::Slider* slider = AsSlider(*component);
    if (!slider)
        return game::MakeScriptError(kNotSlider, Field == &ui::Slider::m_scale ? "cc_if_slider_getscale"
                                                                               : "cc_if_slider_gettick");
    return PushIntResult(state, slider->*Field);
}

// (tick, scale, value, max, min)
const ScriptError& Setup(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t tick = 0, scale = 0, value = 0, maximum = 0, minimum = 0;
    if (!PopInts(state, tick, scale, value, maximum, minimum))
        return StackFault();
    ui::Slider* slider = AsSlider(*component);
    if (!slider)
        return game::MakeScriptError(kNotSlider, "cc_if_slider_setup");
    // The arguments run in exactly the reverse of the order they were popped in. All five are
    // 32-bit integers, so a swapped pair would compile without complaint and configure the wrong
    // range.
    if (!slider->Setup(minimum, maximum, value, scale, tick))
        return game::MakeScriptError(
            "%s: could not setup slider with the provided params, see log for more information", "cc_if_slider_setup");
    return game::kScriptContinue;
}

// (thumb height, thumb width, notch size, track offset y, track offset x, track height), 16 bits each.
const ScriptError& SetSliderLook(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    std::int32_t thumbHeight = 0, thumbWidth = 0, notch = 0, offsetY = 0, offsetX = 0, trackHeight = 0;
    if (!PopInts(state, thumbHeight, thumbWidth, notch, offsetY, offsetX, trackHeight))
        return StackFault();
    ui::Slider* slider = AsSlider(*component);
    if (!slider)
        return game::MakeScriptError(kNotSlider, "cc_if_slider_setvisualparams");
    // The casts keep the low 16 bits and nothing is range-checked: 65536 is stored as 0 and -1 as
    // 65535. The fields are written directly, without a call on the slider that could react to the
    // change.
    slider->m_thumbHeight = static_cast<std::uint16_t>(thumbHeight);
    slider->m_thumbWidth = static_cast<std::uint16_t>(thumbWidth);
    slider->m_notchSize = static_cast<std::uint16_t>(notch);
    slider->m_trackOffsetY = static_cast<std::uint16_t>(offsetY);
    slider->m_trackOffsetX = static_cast<std::uint16_t>(offsetX);
    slider->m_trackHeight = static_cast<std::uint16_t>(trackHeight);
    return game::kScriptContinue;
}

// Whether the enumeration's keys are 0, 1, ... in its order.
bool HasDenseKeys(const config::EnumType& enumeration)
{
    // Holds the key the next entry must have, and moves on by one for each match.
    std::int32_t expected = 0;
    bool dense = true;
    // Keys 0, 1, 3 fail at the third entry, where 3 is compared with 2; keys 1, 0 fail at once,
    // because order counts too. The callback returns nothing and so cannot end the walk, but once
    // dense is false it stays false. An enumeration without entries leaves dense true and passes.
    enumeration.ForEachEntry([&](std::int32_t key, const Variant&) { dense = dense && key == expected++; });
    return dense;
}

// The checks narrow step by step: a slider, a known enumeration, dense keys, the right types, and
// last the slider's own acceptance. Each has its own message, so their order decides which one a
// script sees when several apply.
const ScriptError& SetupFromEnum(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    static constexpr const char* kName = "cc_if_slider_setupenum";
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    ui::Slider* slider = AsSlider(*component);
    if (!slider)
        return game::MakeScriptError(kNotSlider, kName);
    // FindEnumeration reports through this pointer. It is dereferenced when the returned handle is
    // null, so the two must go together: no enumeration means failure has been set.
    const ScriptError* failure = nullptr;
    const shared_ptr<config::EnumType> enumeration = FindEnumeration(state, id, kName, failure);
    if (!enumeration)
        return *failure;
    // Keys are tested before types, so an enumeration that has gaps and also the wrong types is
    // reported as non-contiguous.
    if (!HasDenseKeys(*enumeration))
        return game::MakeScriptError(
            "%s: enum %d cannot be used as a slider datasource - input values must be contiguous", kName, id);
    // The entries are built on the raw pointer. The enumeration handle lives to the end of the
    // function and so keeps the object alive while the slider reads from source.
    const game::EnumDefinitionEntries source(enumeration.Get());
    if (!source.IsValid())
        return game::MakeScriptError(
            "%s: enum %d cannot be used as a slider datasource - input type must be INT and output type must be STRING",
            kName, id);
    // A refusal by the slider itself becomes a script failure here, with the id as the only
    // detail.
    if (!slider->SetupFromEnum(source))
        return game::MakeScriptError("%s: could not setup slider using enum %d", kName, id);
    return game::kScriptContinue;
}

const ScriptError& GetValueLabel(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    const ui::Slider* slider = AsSlider(*component);
    if (!slider)
        return game::MakeScriptError(kNotSlider, "cc_if_slider_getvaluelabel");
    return PushStringResult(state, slider->GetValueLabel());
}

// (label spacing, button size, spacing, columns), 8 bits each; no columns at all is refused before
// the component is looked at, a column count of 256 keeps its low bits (0).
const ScriptError& SetRadioLook(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    static constexpr const char* kName = "cc_if_radiogroup_setvisualparams";
    std::int32_t labelSpacing = 0, buttonSize = 0, spacing = 0, columns = 0;
    if (!PopInts(state, labelSpacing, buttonSize, spacing, columns))
        return StackFault();
    if (columns == 0)
        return game::MakeScriptError("%s: attempting to set num columns to 0", kName);
    ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, kName);
    // Each cast keeps the low 8 bits, so 300 is stored as 44 and -1 as 255.
    group->m_labelSpacing = static_cast<std::uint8_t>(labelSpacing);
    group->m_buttonSize = static_cast<std::uint8_t>(buttonSize);
    group->m_spacing = static_cast<std::uint8_t>(spacing);
    group->m_columns = static_cast<std::uint8_t>(columns);
    return game::kScriptContinue;
}

// (max, min), 8 bits each; a minimum of 0 is stored as 1 (and a maximum of 0 or 1 with it as 1).
const ScriptError& SetSelectionLimits(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    static constexpr const char* kName = "cc_if_radiogroup_setselectionlimits";
    std::int32_t maxValue = 0, minValue = 0;
    if (!PopInts(state, maxValue, minValue))
        return StackFault();
    ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, kName);
    // Narrowing comes before the comparison, so the check and the message both work on the bytes
    // that would be stored. A maximum of 256 with a minimum of 1 becomes 0 against 1 and is
    // refused, with max=0 in the text.
    const auto maximum = static_cast<std::uint8_t>(maxValue);
    const auto minimum = static_cast<std::uint8_t>(minValue);
    // The refusal comes before either field is written, so the group keeps its earlier limits.
    if (maximum < minimum)
        return game::MakeScriptError("%s: the provided selection limits (min=%d max=%d) are invalid", kName,
                                     static_cast<std::int32_t>(minimum), static_cast<std::int32_t>(maximum));
    // What is stored always has a minimum of at least 1 and a maximum no lower than it. Passing
    // min 0 with max 0 gives 1 and 1, min 0 with max 5 gives 1 and 5, and min 2 with max 4 is
    // stored unchanged. The options' selected state is not touched here.
    group->m_minSelected = minimum == 0 ? 1 : minimum;
    group->m_maxSelected = minimum == 0 && maximum <= 1 ? 1 : maximum;
    return game::kScriptContinue;
}

// (notify, selected, value): 0 for a value no option has; 1 otherwise, also when the limits refused.
const ScriptError& SetOptionSelected(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                     ScriptState& state)
{
    std::int32_t notify = 0, selected = 0, value = 0;
    if (!PopInts(state, notify, selected, value))
        return StackFault();
    ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, "cc_if_radiogroup_setoptionselected");
    // The script knows options by value, the group's methods by index; a negative index means no
    // option has the value. That is answered with a plain 0 and does not stop the script, unlike
    // in RemoveOption.
    const std::int32_t index = group->FindOption(value);
    if (index < 0)
        return PushIntResult(state, 0);
    // Only a selected of exactly 1 selects; any other number deselects. The outcome is not passed
    // on, so a script that must know whether the change took effect has to query the option
    // afterwards.
    group->SetOptionSelected(static_cast<std::size_t>(index), selected == 1, notify == 1, false);
    return PushIntResult(state, 1);
}

// The option with value, or null.
ui::RadioOption* FindRadioOption(ui::RadioGroup& group, std::int32_t value)
{
    const std::int32_t index = group.FindOption(value);
    return index < 0 ? nullptr : &group.m_options[static_cast<std::size_t>(index)];
}

// (value): Read of the option, 0 for a missing one.
template <bool (*Read)(const ui::RadioOption&)>
const ScriptError& ReadOption(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    ui::RadioGroup* group = AsRadioGroup(*component);
    // The instantiations share this text, because the template is not told which command it is
    // running for. The message therefore names a group of queries and not one command.
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, "cc_if_radiogroup option query");
    const ui::RadioOption* option = FindRadioOption(*group, value);
    // The null test must stand first, since Read takes a reference. A missing option and one that
    // fails the test both give 0; the Exists form is what tells them apart.
    return PushIntResult(state, option && Read(*option) ? 1 : 0);
}

// The same checked flag that NthSelected walks, so this query and the n-th selected lookups agree
// on what is selected.
bool IsSelected(const ui::RadioOption& option) { return option.button.checked; }
bool IsEnabled(const ui::RadioOption& option) { return option.m_enabled; }
// Being constant, it makes the answer of ReadOption depend on the lookup alone.
bool Exists(const ui::RadioOption&) { return true; }

// (enabled, value)
const ScriptError& SetOptionEnabled(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    std::int32_t enabled = 0, value = 0;
    if (!PopInts(state, enabled, value))
        return StackFault();
    ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, "cc_if_radiogroup_setoptionenabled");
    ui::RadioOption* option = FindRadioOption(*group, value);
    // The flag is written straight into the option. Its checked state and the group's selected
    // count stay as they were, so disabling a selected option does not deselect it.
    if (option)
        option->m_enabled = enabled == 1;
    return PushIntResult(state, option ? 1 : 0);
}

// (label, value)
const ScriptError& AddOption(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    static constexpr const char* kName = "cc_if_radiogroup_addoption";
    std::int32_t value = 0;
    std::string label;
    // The value is popped first, and the label is not touched if that fails. When the label is
    // what is missing, the value has already been taken off.
    if (!PopInt(state, value) || !PopString(state, label))
        return StackFault();
    ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, kName);
    // Values identify options within a group, so a second option with the same value is refused
    // and fails the script. The label has been moved from by then, which is why the message quotes
    // just the value.
    if (!group->AddOption(value, std::move(label)))
        return game::MakeScriptError("%s: could not add option to radiogroup - option %d already exists", kName,
                                     value);
    return game::kScriptContinue;
}

// Removing a value that no option has is a script failure, where SetOptionSelected and
// SetOptionEnabled merely answer 0. A script that is unsure can ask with the Exists query first.
const ScriptError& RemoveOption(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    static constexpr const char* kName = "cc_if_radiogroup_removeoption";
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, kName);
    if (!group->RemoveOption(value))
        return game::MakeScriptError("%s: could not remove option from radiogroup - option %d does not exist", kName,
                                     value);
    return game::kScriptContinue;
}

const ScriptError& SetOptionsFromEnum(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    // WithEnumTextEntries receives the command name and the wrong-types message together, so the
    // enumeration checks are left to it. The name is used again below for the errors raised here.
    static constexpr EnumDatasourceTexts kTexts{"cc_if_radiogroup_setoptions",
                                                "%s: enum %d cannot be used as a radiogroup datasource - input type "
                                                "must be INT and output type must be STRING"};
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, kTexts.name);
    // Carries the group's verdict out of the callback. It starts false, so it becomes true only if
    // the callback ran and the group accepted the entries.
    bool filled = false;
    // Two failures are kept apart: a returned error means the enumeration could not be used, while
    // a false filled afterwards means the group turned its entries down.
    if (const ScriptError* failure = WithEnumTextEntries(
            state, id, kTexts, [&](const ui::EnumEntrySource& source) { filled = group->SetOptionsFromSource(source); }))
        return *failure;
    if (!filled)
        return game::MakeScriptError("%s: could not setup radiogroup using enum %d", kTexts.name, id);
    return game::kScriptContinue;
}

const ScriptError& GetSelectedCount(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    const ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, "cc_if_radiogroup_getselectedcount");
    // The group's stored count is returned without counting the options again. NthSelected bounds
    // its index by the same field, so a script can loop from 0 up to this number.
    return PushIntResult(state, group->m_selectedCount);
}

// Every option and every change report goes; the count with them.
const ScriptError& ClearOptions(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState&)
{
    // Nothing is popped, so a component of the wrong kind is the one failure this command can
    // raise.
    ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group)
        return game::MakeScriptError(kNotRadioGroup, "cc_if_radiogroup_clearoptions");
    group->ClearOptions();
    group->ClearEvents();
    return game::kScriptContinue;
}

// (n): the n-th selected option in value order (n its low 8 bits, below the selected count); null
// when fewer options are selected than the count says. Fails on another kind or an n past the count.
const ui::RadioOption* NthSelected(const ComponentHandle& component, ScriptState& state, const char* name,
                                   const ScriptError*& failure)
{
    // Callers must look at failure and not at the returned pointer, because null has two meanings:
    // with failure set the call went wrong, without it no matching option was found.
    std::int32_t popped = 0;
    if (!PopInt(state, popped)) {
        failure = &StackFault();
        return nullptr;
    }
    const ui::RadioGroup* group = AsRadioGroup(*component);
    if (!group) {
        failure = &game::MakeScriptError(kNotRadioGroup, name);
        return nullptr;
    }
    // Narrowed before the bounds check, so 256 asks for entry 0 and -1 for entry 255. The message
    // then shows the narrowed number, not the one the script passed.
    const auto n = static_cast<std::uint8_t>(popped);
    // With nothing selected the count is 0 and even n = 0 is refused, so scripts should check the
    // selected count before asking.
    if (n >= group->m_selectedCount) {
        failure = &game::MakeScriptError(
            "%s: attempting to retrieve selected data for an invalid index (received %d, expected [0..%d[)", name,
            static_cast<std::int32_t>(n), static_cast<std::int32_t>(group->m_selectedCount));
        return nullptr;
    }
    // Counts the selected options passed so far; the short-circuit keeps unselected ones from
    // advancing it. With the second and fourth options selected and n = 1, the second compares 0
    // with 1 and moves seen on, and the fourth compares 1 with 1 and is returned.
    std::uint8_t seen = 0;
    for (const ui::RadioOption& option : group->m_options)
        if (option.button.checked && seen++ == n)
            return &option;
    return nullptr;
}

const ScriptError& GetSelectedValue(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    const ScriptError* failure = nullptr;
    const ui::RadioOption* option = NthSelected(component, state, "cc_if_radiogroup_getselectedvalue", failure);
    if (failure)
        return *failure;
    // The -1 stands for the case where the count allowed n but the walk ran out of selected
    // options; the script carries on.
    return PushIntResult(state, option ? option->m_value : -1);
}

const ScriptError& GetSelectedLabel(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    const ScriptError* failure = nullptr;
    const ui::RadioOption* option = NthSelected(component, state, "cc_if_radiogroup_getselectedlabel", failure);
    if (failure)
        return *failure;
    // Both branches are made views so that the conditional has one type, and the label is not
    // copied to build it. The view points into the group's option, which nothing changes before
    // the push.
    return PushStringResult(state, option ? std::string_view(option->label) : std::string_view());
}

// A handler above can be run by scripts only if it has a row here. The templates have one row per
// instantiation: two for GetSliderField and three for ReadOption. A new field or query therefore
// needs a new row, not a new function body.
constexpr ComponentCommandRow kSliderRadioCommands[] = {
    {2210, 61, &GetValue},
    {1489, 604, &SetValue},
    {1191, 2116, &GetMinMax},
    {135, 39, &GetSliderField<&ui::Slider::m_scale>},
    {1672, 1289, &GetSliderField<&ui::Slider::m_tick>},
    {1744, 333, &Setup},
    {470, 1358, &SetSliderLook},
    {2077, 1945, &SetupFromEnum},
    {749, 2228, &GetValueLabel},
    {2057, 732, &SetRadioLook},
    {476, 1629, &SetSelectionLimits},
    {922, 2153, &SetOptionSelected},
    {940, 1269, &ReadOption<&IsSelected>},
    {232, 327, &SetOptionEnabled},
    {1840, 932, &ReadOption<&IsEnabled>},
    {657, 1757, &AddOption},
    {978, 1057, &RemoveOption},
    {1452, 100, &ReadOption<&Exists>},
    {1714, 2030, &SetOptionsFromEnum},
    {84, 752, &GetSelectedCount},
    {94, 1634, &ClearOptions},
    {751, 269, &GetSelectedValue},
    {1218, 1920, &GetSelectedLabel},
};

}  // namespace
}  // namespace slider_radio_commands

// This stands outside the unnamed namespace so that other source files can link to it. The rows
// are passed as a template argument, which is why the table must be a constant with static
// storage.
void RegisterSlidersRadioGroups(CommandTable& table) { RegisterComponentCommands<slider_radio_commands::kSliderRadioCommands>(table); }

}  // namespace kor::opcode
