// The option commands: option texts, the option name, per-option cursors, the click-option text, the
// two option filters (the first hides options from the mini menu, the second defers them to its
// last pass) and the option trigger. Scripts address options 1 to 10; a definition may carry up to
// 15, which the getter still reads.
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Component.h"

#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Script commands that read and edit a component's option data or choose one of its options.
// Handlers that take operands pop them first and return a stack fault if that fails; only then do
// they test the option number and touch the component. Setters ignore a number outside 1 to 10,
// while the trigger reports it as an error. The filter commands are templates whose Deferral
// argument picks the fields of one record that both filters share. The function at the end binds
// the handlers to their opcodes.
constexpr std::int32_t kLastOption = 10;

// Options count from 1 but are stored from 0. A number that passes gives n - 1 in 0 to 9, which
// the callers use unchecked as a vector index or a shift count.
bool IsScriptOption(std::int32_t n) { return n >= 1 && n <= kLastOption; }

const ScriptError& SetOption(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t n = 0;
    std::string text;
    if (!PopInt(state, n) || !PopString(state, text))
        return StackFault();
    // The operands are already popped here, so an ignored call still leaves the stacks balanced.
    if (!IsScriptOption(n))
        return game::kScriptContinue;
    std::vector<std::string>& options = component->m_data.m_options.Edit();
    // Grows only as far as needed and never shrinks, so options past n survive. Setting option 4
    // on an empty list makes four entries, the first three being empty strings.
    if (options.size() < static_cast<std::size_t>(n))
        options.resize(static_cast<std::size_t>(n));
    options[static_cast<std::size_t>(n - 1)] = std::move(text);
    return game::kScriptContinue;
}

// Any option the component has, the definition's 11 to 15 included.
const ScriptError& GetOption(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    // Widened before the subtraction, because the smallest 32-bit n minus 1 would overflow. No
    // range test is made here: 0 is passed on as -1.
    return PushStringResult(state, component->m_data.GetOption(std::int64_t{n} - 1));
}

const ScriptError& ClearOptions(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState&)
{
    component->m_data.m_options.clear();
    return game::kScriptContinue;
}

const ScriptError& SetOptionName(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    component->m_data.SetOptionName(name);
    return game::kScriptContinue;
}

const ScriptError& GetOptionName(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    return PushStringResult(state, component->m_data.GetOptionName());
}

const ScriptError& SetOptionCursor(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    std::int32_t cursor = 0, n = 0;
    if (!PopInts(state, cursor, n))
        return StackFault();
    if (!IsScriptOption(n))
        return game::kScriptContinue;
    std::vector<std::int32_t>& cursors = component->m_data.m_optionCursors.Edit();
    // New slots are filled with -1 instead of the default 0, so a skipped option does not appear
    // to have cursor 0. Setting option 3 on an empty list gives -1, -1, cursor.
    if (cursors.size() < static_cast<std::size_t>(n))
        cursors.resize(static_cast<std::size_t>(n), -1);
    cursors[static_cast<std::size_t>(n - 1)] = cursor;
    return game::kScriptContinue;
}

// This text is kept apart from the option list, so it takes no option number and ClearOptions
// leaves it alone.
const ScriptError& SetClickOptionText(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    std::string text;
    if (!PopString(state, text))
        return StackFault();
    component->m_data.m_text2 = std::move(text);
    return game::kScriptContinue;
}

// One of the two filters of the record: Deferral false the exclusion filter, true the deferral one.
struct FilterFields {
    std::uint32_t ui::OptionFilters::*mask;
    std::string ui::OptionFilters::*text;
    bool ui::OptionFilters::*invert;
    bool ui::OptionFilters::*exact;
};

template <bool Deferral>
constexpr FilterFields kFilter = Deferral ? FilterFields{&ui::OptionFilters::secondMask, &ui::OptionFilters::secondText,
                                                         &ui::OptionFilters::secondInvert, &ui::OptionFilters::secondExact}
                                          : FilterFields{&ui::OptionFilters::firstMask, &ui::OptionFilters::firstText,
                                                         &ui::OptionFilters::firstInvert, &ui::OptionFilters::firstExact};

template <bool Deferral>
const ScriptError& ClearFilter(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState&)
{
    // A missing record already counts as an empty filter, so none is made. The invert and exact
    // flags keep their values until SetFilterText next writes them, and the other filter is
    // untouched.
    if (ui::OptionFilters* filters = component->m_data.m_filters.get()) {
        filters->*kFilter<Deferral>.mask = 0;
        (filters->*kFilter<Deferral>.text).clear();
    }
    return game::kScriptContinue;
}

// The record is made only when the call stores something an empty filter lacks.
template <bool Deferral>
const ScriptError& SetFilterBit(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t flag = 0, n = 0;
    if (!PopInts(state, flag, n))
        return StackFault();
    if (!IsScriptOption(n) || (flag == 0 && !component->m_data.m_filters))
        return game::kScriptContinue;
    std::uint32_t& mask = component->m_data.EnsureExtra().*kFilter<Deferral>.mask;
    // Option 1 is bit 0 and option 10 is bit 9 (0x200).
    const std::uint32_t bit = 1u << (n - 1);
    // The bit is cleared first and then set if asked, so the other options keep theirs. With mask
    // 0b0101, option 2 and flag 1 give 0b0111; option 3 and flag 0 give 0b0001.
    mask = (mask & ~bit) | (flag != 0 ? bit : 0u);
    return game::kScriptContinue;
}

template <bool Deferral>
const ScriptError& GetFilterBit(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    const ui::OptionFilters* filters = component->m_data.m_filters.get();
    // The order of the tests matters: the range test keeps the shift count valid and the null test
    // guards the record. Failing either one reads as 0.
    const bool set = IsScriptOption(n) && filters && ((filters->*kFilter<Deferral>.mask >> (n - 1)) & 1u) != 0;
    return PushIntResult(state, set ? 1 : 0);
}

template <bool Deferral>
const ScriptError& SetFilterText(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t exact = 0, invert = 0;
    std::string text;
    if (!PopInts(state, exact, invert) || !PopString(state, text))
        return StackFault();
    // Without a record an empty text drops the two flags as well. With one, the empty text and
    // both flags are stored.
    if (text.empty() && !component->m_data.m_filters)
        return game::kScriptContinue;
    ui::OptionFilters& filters = component->m_data.EnsureExtra();
    filters.*kFilter<Deferral>.text = std::move(text);
    filters.*kFilter<Deferral>.invert = invert != 0;
    filters.*kFilter<Deferral>.exact = exact != 0;
    return game::kScriptContinue;
}

template <bool Deferral>
const ScriptError& GetFilterText(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ui::OptionFilters* filters = component->m_data.m_filters.get();
    // Room for both integers is checked before the text is pushed, so a nearly full stack faults
    // with nothing pushed and the two pushes below need no check of their own.
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    if (!PushString(state, filters ? std::string_view(filters->*kFilter<Deferral>.text) : std::string_view()))
        return StringsOverBudget();
    // Invert goes first and exact ends on top, matching the order in which SetFilterText pops
    // them.
    PushInt(state, filters && filters->*kFilter<Deferral>.invert ? 1 : 0);
    PushInt(state, filters && filters->*kFilter<Deferral>.exact ? 1 : 0);
    return game::kScriptContinue;
}

// Chooses option n of component as the mini menu would (hook 38 at once, then the option message
// when the server enables it); the range is checked before the component.
const ScriptError& TriggerOption(const ComponentHandle& component, std::int32_t n, ScriptState& state)
{
    if (!IsScriptOption(n))
        return game::MakeScriptError("%s: Op ID out of range : %d", "cc_if_triggerop");
    CommandSides* sides = GetCommandSides(state);
    // Both callers may pass an empty handle, and this is where it is reported.
    if (!component || !sides || !sides->interfaces)
        return game::MakeScriptError("%s: cannot trigger op %d - missing component", "cc_if_triggerop");
    // The component marks a missing sub-index with 0xffff, whereas ChooseOption is given -1; a
    // sub-index of 7 passes through as 7.
    const std::int32_t subIndex = component->m_subIndex == 0xffff ? -1 : component->m_subIndex;
    sides->interfaces->ChooseOption(component, component->GetPackedId(), subIndex, n, {}, false);
    return game::kScriptContinue;
}

const ScriptError& TriggerOptionById(Client&, ScriptState& state)
{
    std::int32_t n = 0, subIndex = 0, id = 0;
    if (!PopInts(state, n, subIndex, id))
        return StackFault();
    // Stays empty when a lookup fails, leaving the error to TriggerOption.
    ComponentHandle component;
    if (subIndex != -1) {
        CommandSides* sides = GetCommandSides(state);
        // The upper bound keeps the 16-bit cast exact: 65536 would otherwise become 0 and address
        // another component. It also excludes 0xffff, the marker for no sub-index.
        if (sides && sides->interfaces && id != -1 && subIndex >= 0 && subIndex < 0xffff)
            component = sides->interfaces->GetInterfaceList().GetComponent(id, static_cast<std::uint16_t>(subIndex));
    } else if (const FoundComponent found = FindComponentById(state, id); found.component) {
        component = *found.component;
    }
    return TriggerOption(component, n, state);
}

const ScriptError& TriggerOptionActive(Client&, ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    // A counted copy: the option's hook runs at once and may replace the slot.
    const ComponentHandle component = state.m_activeComponents[state.m_secondary ? 1 : 0].component;
    return TriggerOption(component, n, state);
}

}  // namespace

void RegisterComponentOptionCommands(CommandTable& table)
{
    RegisterInPlaceForms<&SetOption>(table, 2166, 2033);
    RegisterInPlaceForms<&GetOption>(table, 175, 794);
    RegisterInPlaceForms<&ClearOptions>(table, 1751, 854);
    RegisterInPlaceForms<&SetOptionName>(table, 2207, 1772);
    RegisterInPlaceForms<&GetOptionName>(table, 1709, 1378);
    RegisterInPlaceForms<&SetOptionCursor>(table, 539, 277);
    // False selects the first filter and true the second; a mixed-up argument would compile and
    // silently edit the other one.
    RegisterInPlaceForms<&ClearFilter<false>>(table, 31, 229);
    RegisterInPlaceForms<&SetFilterBit<false>>(table, 2017, 1198);
    RegisterInPlaceForms<&GetFilterBit<false>>(table, 1623, 263);
    RegisterInPlaceForms<&SetFilterText<false>>(table, 697, 2219);
    RegisterInPlaceForms<&GetFilterText<false>>(table, 2202, 2099);
    RegisterInPlaceForms<&ClearFilter<true>>(table, 1977, 2054);
    RegisterInPlaceForms<&SetFilterBit<true>>(table, 1797, 2198);
    RegisterInPlaceForms<&GetFilterBit<true>>(table, 670, 950);
    RegisterInPlaceForms<&SetFilterText<true>>(table, 360, 1660);
    RegisterInPlaceForms<&GetFilterText<true>>(table, 1617, 734);
    RegisterInPlaceForms<&SetClickOptionText>(table, 1883, 910);
    // The trigger commands find their own component, so they take no component parameter and are
    // registered directly under one opcode each.
    Register(table, 1331, &TriggerOptionById);
    Register(table, 376, &TriggerOptionActive);
}

}  // namespace kor::opcode
