// The list commands: entries by id (with icons, enabled and visible states), the selection within
// its limit, the drop-down and row settings, the interaction colours, and filling a list (or its
// icons) from an enumeration definition.
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/script/EnumEntries.h"
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/EnumDatasource.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/List.h"

#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;
using ui::List;

// The script variable type of sprite ids (type code 'd'), the value type of icon enumerations.
constexpr std::int32_t kGraphicVarType = 23;
// The base of integer-keyed types.
constexpr std::uint32_t kIntegerBase = 0;

// The type code picks the class; the cast confirms it, so a stand-in with a borrowed code gets none.
List* AsList(const ComponentHandle& component)
{
    // The code comparison runs first, so only a component with the list code reaches the
    // dynamic_cast. The handle is dereferenced without a test and must already name a component,
    // and callers must test the result for null.
    return component->GetType() == List::kTypeCode ? dynamic_cast<List*>(component.Get()) : nullptr;
}

// The command name is a parameter because bodies run through OnList share the name "cc_if_list",
// while commands that do their own type test pass their full name.
const ScriptError& NotAList(const char* command)
{
    return game::MakeScriptError("%s: attempting to call function on a non-list object", command);
}

// Typed bodies: Body(list, state) once the component is known to be a list.
using ListBodyFn = const ScriptError& (*)(List& list, ScriptState& state);

// Adapts a ListBodyFn to the signature the component commands are registered with. The type test
// runs before the body pops anything, so on a non-list component the body's arguments are still on
// the stack when the failure is returned.
template <ListBodyFn Body>
const ScriptError& OnList(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    List* list = AsList(component);
    if (!list)
        return NotAList("cc_if_list");
    return Body(*list, state);
}

// Puts one body under two opcodes, one for the form that takes a component id and one for the
// active component. The body receives the list either way and cannot tell which form ran.
template <ListBodyFn Body>
void RegisterListCommand(CommandTable& table, std::uint16_t byId, std::uint16_t active)
{
    RegisterInPlaceForms<&OnList<Body>>(table, byId, active);
}

// Pops an entry id and gives its position, List::kNone when no entry has it.
bool PopEntry(List& list, ScriptState& state, std::uint16_t& index)
{
    // False means only that no id could be popped. An id that no entry has still returns true,
    // with List::kNone in index, so a caller that reads the entry must test for that first.
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return false;
    index = list.FindEntryIndex(id);
    return true;
}

// setenabled and setvisible: flag 1 enables or shows, anything else disables or hides.
template <bool Visible>
const ScriptError& SetEntryState(List& list, ScriptState& state)
{
    // The flag lies above the entry id on the stack, so it is popped first. The setters take the
    // opposite sense: flag 1 passes false to SetEntryHidden or SetEntryDisabled, while 0 or 2
    // passes true.
    std::int32_t flag = 0;
    std::uint16_t index = 0;
    if (!PopInt(state, flag) || !PopEntry(list, state, index))
        return StackFault();
    if (Visible)
        list.SetEntryHidden(index, flag != 1);
    else
        list.SetEntryDisabled(index, flag != 1);
    return game::kScriptContinue;
}

// The entry exists and has none of the flags in clear, or all of the flags in set.
template <std::uint8_t Clear, std::uint8_t Set>
const ScriptError& GetEntryState(List& list, ScriptState& state)
{
    // Two masks let one template answer three queries: Clear = kDisabled asks for enabled, Clear =
    // kHidden for visible, and Set = kSelected for selected. A mask of 0 makes its own test pass
    // for every entry.
    std::uint16_t index = 0;
    if (!PopEntry(list, state, index))
        return StackFault();
    // The kNone test has to stay first, because && stops there and the entries are then not
    // indexed with a position that does not exist. An unknown id therefore answers 0 instead of
    // failing.
    const bool answer = index != List::kNone && (list.GetEntries()[index].flags & Clear) == 0 &&
                        (list.GetEntries()[index].flags & Set) == Set;
    return PushIntResult(state, answer ? 1 : 0);
}

const ScriptError& SetSelectionLimit(List& list, ScriptState& state)
{
    // The limit goes through the list's own setter and not through SetByte, although its getter is
    // the plain GetByte on m_selectionLimit.
    std::int32_t limit = 0;
    if (!PopInt(state, limit))
        return StackFault();
    list.SetSelectionLimit(static_cast<std::uint8_t>(limit));
    return game::kScriptContinue;
}

const ScriptError& GetSelectionCount(List& list, ScriptState& state)
{
    // Gives the bound for GetSelected, whose n runs from 0 to this count less one.
    return PushIntResult(state, static_cast<std::int32_t>(list.GetSelection().size()));
}

// A negative n is refused like one past the selection.
const ScriptError& GetSelected(List& list, ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    const auto count = static_cast<std::int32_t>(list.GetSelection().size());
    // Both ends are tested before n becomes an unsigned index. With three selected entries 0 to 2
    // pass, while 3 and -1 fail; with an empty selection every n fails.
    if (n < 0 || n >= count)
        return game::MakeScriptError("%s: index exceeds the number of selected entries (%d > %d)",
                                     "cc_if_list_getselected", n, count);
    // The selection holds positions in the entry array, not ids, so the lookup takes two steps.
    // With a selection of {4, 1}, n = 0 reads entry 4 and pushes that entry's key.
    return PushIntResult(state, list.GetEntries()[list.GetSelection()[static_cast<std::size_t>(n)]].key);
}

const ScriptError& SetIsSelected(List& list, ScriptState& state)
{
    std::int32_t notify = 0, select = 0;
    std::uint16_t index = 0;
    // The entry id is popped last, after both flags. Each flag counts as on only when it is
    // exactly 1.
    if (!PopInts(state, notify, select) || !PopEntry(list, state, index))
        return StackFault();
    list.SetSelected(index, select == 1, notify == 1);
    return game::kScriptContinue;
}

// A single-selection list keeps its one selected entry.
const ScriptError& ClearSelection(List& list, ScriptState&)
{
    // A limit of 0 takes this exit as well. Keeping the selection is not a failure, so the script
    // simply continues.
    if (list.m_selectionLimit <= 1)
        return game::kScriptContinue;
    // A selection is held twice, as the kSelected flag on the entry and as a position in
    // m_selected, and both must change together. The flags go first because the positions are
    // needed to find them. The complement widens to int, hence the cast back to a byte.
    for (const std::uint16_t index : list.m_selected)
        list.m_entries[index].flags &= static_cast<std::uint8_t>(~List::kSelected);
    list.m_selected.clear();
    return game::kScriptContinue;
}

const ScriptError& Exists(List& list, ScriptState& state)
{
    // Only the id counts here: a disabled or hidden entry still exists and gives 1.
    std::uint16_t index = 0;
    if (!PopEntry(list, state, index))
        return StackFault();
    return PushIntResult(state, index != List::kNone ? 1 : 0);
}

const ScriptError& Clear(List& list, ScriptState&)
{
    // Removes the entries themselves whatever the selection limit is, where ClearSelection only
    // unmarks them.
    list.ClearEntries();
    return game::kScriptContinue;
}

// The enumeration an id names, or the invalid-enum failure.
shared_ptr<config::EnumType> PopEnumeration(ScriptState& state, std::int32_t& id, const ScriptError*& failure)
{
    // Callers dereference failure as soon as the result is null, so every path that returns null
    // must have set it. The id is handed back too, because callers print it in their own messages.
    if (!PopInt(state, id)) {
        failure = &StackFault();
        return nullptr;
    }
    return FindEnumeration(state, id, "cc_if_list", failure);
}

// Clears the list and adds the enumeration's entries: dense ones by key, then the keyed ones.
const ScriptError& SetEntries(List& list, ScriptState& state)
{
    std::int32_t id = 0;
    const ScriptError* failure = nullptr;
    const shared_ptr<config::EnumType> enumeration = PopEnumeration(state, id, failure);
    if (!enumeration)
        return *failure;
    // The source is validated before the list is touched, so a refused enumeration leaves the
    // present entries in place. It is built from a raw pointer; the local shared_ptr keeps the
    // enumeration alive while the source is in use.
    const game::EnumDefinitionEntries source(enumeration.Get());
    if (!source.IsValid())
        return game::MakeScriptError(
            "%s: enum %d cannot be used as a list datasource (input must be INT and output must be STRING)",
            "cc_if_list_setentries", id);
    list.SetEntries(source);
    return game::kScriptContinue;
}

const ScriptError& SetEntryIcons(List& list, ScriptState& state)
{
    std::int32_t id = 0;
    const ScriptError* failure = nullptr;
    const shared_ptr<config::EnumType> enumeration = PopEnumeration(state, id, failure);
    if (!enumeration)
        return *failure;
    const config::ScriptVarType* input = enumeration->GetInputType();
    const config::ScriptVarType* output = enumeration->GetOutputType();
    // The input is judged by its base, so any type built on the integer base passes, while the
    // output must be the sprite type itself. Each null test precedes the dereference it guards.
    if (!input || !input->GetBase() || input->GetBase()->GetId() != kIntegerBase || !output ||
        output->GetId() != kGraphicVarType)
        return game::MakeScriptError(
            "%s: enum %d cannot be used as a list icon datasource (input must be INT and output must be GRAPHIC)",
            "cc_if_list_setentryicons", id);
    // The enumeration's keys are used as entry ids. Nothing is cleared first, so this adds icons
    // to the list as it stands, unlike SetEntries, which replaces the content.
    ForEachEnumGraphic(*enumeration,
                       [&list](std::int32_t key, std::int32_t spriteId) { list.SetEntryIcon(key, spriteId); });
    return game::kScriptContinue;
}

const ScriptError& SetEntryIcon(List& list, ScriptState& state)
{
    // The icon is popped before the entry id, the reverse of the order SetEntryIcon takes them in.
    std::int32_t icon = 0, id = 0;
    if (!PopInts(state, icon, id))
        return StackFault();
    list.SetEntryIcon(id, icon);
    return game::kScriptContinue;
}

// The range checks come before the type test.
const ScriptError& SetIconScale(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    // Takes the component itself and not a List, because OnList would test the type before the
    // range. The scale is off the stack by the time either failure is returned.
    std::int32_t scale = 0;
    if (!PopInt(state, scale))
        return StackFault();
    // The bounds also make the later narrowing to a byte lossless. 0 is refused here, although the
    // row count below accepts it.
    if (scale < 1 || scale > 100)
        return game::MakeScriptError("%s: expected entryIconScale in range 1..100, received %d",
                                     "cc_if_list_setentryiconscale", scale);
    List* list = AsList(component);
    if (!list)
        return NotAList("cc_if_list_setentryiconscale");
    list->m_iconScale = static_cast<std::uint8_t>(scale);
    return game::kScriptContinue;
}

const ScriptError& SetDropDownRows(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    std::int32_t rows = 0;
    if (!PopInt(state, rows))
        return StackFault();
    // 0 is a valid row count. The message prints the same constant that the test uses, so the two
    // stay in step if the limit changes.
    if (rows < 0 || rows > List::kMaxDropDownRows)
        return game::MakeScriptError("%s: dropdown entry count is invalid, ensure it's in a [0..%d] range",
                                     "cc_if_list_setdropdownnumentries", List::kMaxDropDownRows);
    List* list = AsList(component);
    if (!list)
        return NotAList("cc_if_list_setdropdownnumentries");
    list->m_dropDownRows = static_cast<std::uint8_t>(rows);
    return game::kScriptContinue;
}

// The field is a pointer to member fixed at compile time, so one body can serve any byte setting
// that needs no range check. Only the low eight bits are stored: 300 becomes 44.
template <auto Field>
const ScriptError& SetByte(List& list, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    list.*Field = static_cast<std::uint8_t>(value);
    return game::kScriptContinue;
}

template <auto Field>
const ScriptError& GetByte(List& list, ScriptState& state)
{
    // Reads the selection limit, icon scale, drop-down rows and entry height, including those
    // whose setters do more than store a byte.
    return PushIntResult(state, list.*Field);
}

const ScriptError& IsDropDown(List& list, ScriptState& state) { return PushIntResult(state, list.IsDropDown() ? 1 : 0); }

const ScriptError& SetButtonParams(List& list, ScriptState& state)
{
    std::int32_t offset = 0, size = 0;
    if (!PopInts(state, offset, size))
        return StackFault();
    list.m_buttonSize = static_cast<std::uint8_t>(size);
    list.m_buttonOffset = static_cast<std::uint8_t>(offset);
    return game::kScriptContinue;
}

const ScriptError& GetButtonParams(List& list, ScriptState& state)
{
    // Room for both values is tested up front, so a nearly full stack receives neither instead of
    // only the first. This is also why the results of the two pushes are not looked at.
    if (state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    PushInt(state, list.m_buttonSize);
    PushInt(state, list.m_buttonOffset);
    return game::kScriptContinue;
}

// Disabled text and background, mouse-over text and background, selected text and background.
std::uint32_t List::*const kColours[] = {&List::m_disabledTextColour,  &List::m_disabledBackColour,
                                         &List::m_mouseOverTextColour, &List::m_mouseOverBackColour,
                                         &List::m_selectedTextColour,  &List::m_selectedBackColour};

const ScriptError& SetColours(List& list, ScriptState& state)
{
    // All six values must be present before the first is written. A short stack thus leaves every
    // colour as it was, and the pops in the loop cannot fail.
    if (!HasInts(state, std::size(kColours)))
        return StackFault();
    // The last colour pushed is on top, so the table is filled from index 5 down to 0. The
    // condition compares before it decrements, which keeps the unsigned index from wrapping inside
    // the body.
    for (std::size_t i = std::size(kColours); i-- > 0;) {
        std::int32_t colour = 0;
        PopInt(state, colour);
        list.*kColours[i] = static_cast<std::uint32_t>(colour);
    }
    return game::kScriptContinue;
}

const ScriptError& GetColours(List& list, ScriptState& state)
{
    // All six must fit, or none is pushed. They go out in table order, the order in which
    // SetColours expects to find them.
    if (state.m_intCount + std::size(kColours) > ScriptState::kStackSize)
        return StackFault();
    for (std::uint32_t List::*colour : kColours)
        PushInt(state, static_cast<std::int32_t>(list.*colour));
    return game::kScriptContinue;
}

// _cc_list_addentry on the active component: the icon is set only on an entry it added.
const ScriptError& AddEntryActive(Client&, ScriptState& state)
{
    // The state holds two active components, and m_secondary picks between them. The handle is
    // tested before anything is popped, and AsList relies on that test.
    const ComponentHandle& component = state.m_activeComponents[state.m_secondary ? 1 : 0].component;
    if (!component)
        return NoComponentError();
    std::int32_t icon = 0, id = 0;
    std::string text;
    if (!PopInts(state, icon, id) || !PopString(state, text))
        return StackFault();
    List* list = AsList(component);
    if (!list)
        return NotAList("_cc_list_addentry");
    // When AddEntry refuses, the icon is skipped and 0 is pushed. An icon of -1 means none: the
    // entry is still added and the result is 1.
    const bool added = list->AddEntry(text, id);
    if (added && icon != -1)
        list->SetEntryIcon(id, icon);
    return PushIntResult(state, added ? 1 : 0);
}

const ScriptError& AddEntryById(Client&, ScriptState& state)
{
    std::int32_t componentId = 0, id = 0;
    std::string text;
    // The component id lies on top of the entry's own arguments and must come off first. This form
    // has no icon argument.
    if (!PopInt(state, componentId) || !PopString(state, text) || !PopInt(state, id))
        return StackFault();
    // The lookup follows the pops, so the arguments are already gone when the component is
    // missing; AddEntryActive tests its component before popping.
    const FoundComponent found = FindComponentById(state, componentId);
    if (!found.component)
        return NoComponentError();
    List* list = AsList(*found.component);
    if (!list)
        return NotAList("_if_list_addentry");
    return PushIntResult(state, list->AddEntry(text, id) ? 1 : 0);
}

}  // namespace

// In each pair the by-id opcode comes first and the active one second. The two add commands have
// separate handlers because their arguments differ. SetIconScale and SetDropDownRows are
// registered without OnList because they make the type test themselves.
void RegisterListCommandsEnumDataSource(CommandTable& table)
{
    Register(table, 876, &AddEntryActive);
    Register(table, 1798, &AddEntryById);
    RegisterListCommand<&SetEntryState<false>>(table, 1284, 186);
    RegisterListCommand<&SetEntryState<true>>(table, 1958, 667);
    RegisterListCommand<&GetEntryState<List::kDisabled, 0>>(table, 473, 1910);
    RegisterListCommand<&GetEntryState<List::kHidden, 0>>(table, 842, 247);
    RegisterListCommand<&SetSelectionLimit>(table, 1439, 694);
    RegisterListCommand<&GetByte<&List::m_selectionLimit>>(table, 2049, 800);
    RegisterListCommand<&GetSelectionCount>(table, 1786, 1212);
    RegisterListCommand<&GetSelected>(table, 820, 497);
    RegisterListCommand<&SetIsSelected>(table, 968, 1420);
    RegisterListCommand<&GetEntryState<0, List::kSelected>>(table, 2225, 1936);
    RegisterListCommand<&ClearSelection>(table, 1370, 719);
    RegisterListCommand<&Exists>(table, 1435, 625);
    RegisterListCommand<&Clear>(table, 1536, 1423);
    RegisterListCommand<&SetEntries>(table, 129, 1419);
    RegisterListCommand<&SetEntryIcons>(table, 572, 636);
    RegisterListCommand<&SetEntryIcon>(table, 564, 621);
    RegisterInPlaceForms<&SetIconScale>(table, 1932, 1047);
    RegisterListCommand<&GetByte<&List::m_iconScale>>(table, 308, 350);
    RegisterInPlaceForms<&SetDropDownRows>(table, 1121, 955);
    RegisterListCommand<&GetByte<&List::m_dropDownRows>>(table, 2161, 1930);
    RegisterListCommand<&IsDropDown>(table, 1699, 798);
    RegisterListCommand<&SetByte<&List::m_entryHeight>>(table, 63, 2112);
    RegisterListCommand<&GetByte<&List::m_entryHeight>>(table, 1103, 338);
    RegisterListCommand<&SetButtonParams>(table, 1824, 101);
    RegisterListCommand<&GetButtonParams>(table, 1992, 867);
    RegisterListCommand<&SetColours>(table, 237, 1890);
    RegisterListCommand<&GetColours>(table, 369, 1056);
}

}  // namespace kor::opcode
