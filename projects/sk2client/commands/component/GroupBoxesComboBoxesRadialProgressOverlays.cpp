// The group boxes' header layout; the combo boxes' entries, selection and look; the radial progress
// overlays' bounds, value and timer (in thousandths).
#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/EnumDatasource.h"
#include "sk2client/commands/opcodes/TypedComponent.h"
#include "ui/components/Combo.h"
#include "ui/components/GroupBox.h"
#include "ui/components/RadialProgressOverlay.h"

#include <string>

namespace kor::opcode {
// The family's own namespace keeps its helpers apart from the other families' in a unity batch.
namespace box_combo_overlay_commands {
namespace {

using game::ScriptError;
using game::ScriptState;
using ComponentHandle = shared_ptr<ui::Component>;
using InterfaceHandle = shared_ptr<ui::Interface>;

// Each of these formats has a single %s, which the handler fills with its own command name. The
// handlers that take arguments pop them before they test the component's type, so a stack fault is
// reported ahead of a type mismatch, and the arguments are already consumed when one of these
// messages is raised.
constexpr const char* kNotGroupBox = "%s: attempting to call function on a non-groupbox object";
constexpr const char* kNotCombo = "%s: attempting to call function on a non-combo object";
constexpr const char* kNotOverlay = "%s: attempting to call function on a non-radial progress overlay object";

// Gives null when the component is not a group box. Callers must test the result before using it,
// and they turn null into the matching message above.
ui::GroupBox* AsGroupBox(ui::Component& component)
{
    return AsTyped<ui::GroupBox>(component, ui::GroupBox::kTypeCode);
}
ui::Combo* AsCombo(ui::Component& component) { return AsTyped<ui::Combo>(component, ui::Combo::kTypeCode); }
// The three casts differ only in the class and its kTypeCode, and the two must name the same
// class, since the code is what vouches for the cast.
ui::RadialProgressOverlay* AsOverlay(ui::Component& component)
{
    return AsTyped<ui::RadialProgressOverlay>(component, ui::RadialProgressOverlay::kTypeCode);
}

// (alignment, offset y, offset x, height, width): the box's children are laid out again at once.
const ScriptError& SetHeaderLayout(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    std::int32_t alignment = 0, offsetY = 0, offsetX = 0, height = 0, width = 0;
    // The names run in the reverse of the order in which GetHeaderLayout pushes its results, so a
    // change to the order in one handler has to be mirrored in the other.
    if (!PopInts(state, alignment, offsetY, offsetX, height, width))
        return StackFault();
    ui::GroupBox* box = AsGroupBox(*component);
    if (!box)
        return game::MakeScriptError(kNotGroupBox, "cc_if_groupbox_setheaderlayout");
    // The sizes and offsets keep only their low 8 bits: a width of 300 is stored as 44 and an
    // offset of -1 as 255. The alignment below is assigned without that narrowing.
    box->m_headerWidth = static_cast<std::uint8_t>(width);
    box->m_headerHeight = static_cast<std::uint8_t>(height);
    box->m_headerOffsetX = static_cast<std::uint8_t>(offsetX);
    box->m_headerOffsetY = static_cast<std::uint8_t>(offsetY);
    box->m_headerAlignment = alignment;
    // The new fields are written first, so that the layout run below works from them. With no
    // interface manager to be had, the box is still marked but no layout is run here, and the
    // command succeeds all the same.
    box->MarkLayoutDirty();
    if (ui::InterfaceManager* manager = InterfacesOf(state))
        manager->LayoutComponent(component, false, true);
    return game::kScriptContinue;
}

// Takes no arguments and pushes five ints, width first and alignment last, so the alignment ends
// on top of the stack.
const ScriptError& GetHeaderLayout(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    const ui::GroupBox* box = AsGroupBox(*component);
    if (!box)
        return game::MakeScriptError(kNotGroupBox, "cc_if_groupbox_getheaderlayout");
    // Room for all five results is checked before the first push. That is why the PushInt results
    // below can be ignored, and why a stack that is too full gives a fault with nothing pushed
    // instead of a partial layout.
    if (!HasRoom(state, 5))
        return StackFault();
    PushInt(state, box->m_headerWidth);
    PushInt(state, box->m_headerHeight);
    PushInt(state, box->m_headerOffsetX);
    PushInt(state, box->m_headerOffsetY);
    PushInt(state, box->m_headerAlignment);
    return game::kScriptContinue;
}

// Pushes the key of the selected entry, not its position in the list.
const ScriptError& GetSelectedValue(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                    ScriptState& state)
{
    const ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo_getselectedvalue");
    // The bounds test covers both an empty list and an index that points at no entry. With three
    // entries, index 2 gives the third entry's key and index 3 gives -1. A script cannot tell that
    // -1 from an entry whose key really is -1.
    const std::size_t selected = combo->m_selectedIndex;
    return PushIntResult(state, selected < combo->m_entries.size() ? combo->m_entries[selected].key : -1);
}

// (notify, value): 1 when an entry has the value (and is now selected), else 0.
const ScriptError& Select(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t notify = 0, value = 0;
    if (!PopInts(state, notify, value))
        return StackFault();
    ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo_select");
    // Entries are looked up by value, while the combo selects by position, so the value is turned
    // into an index first. When nothing matches, the command returns before Select and the current
    // selection stays.
    const std::uint16_t index = combo->FindEntryIndex(value);
    if (index == ui::Combo::kNone)
        return PushIntResult(state, 0);
    // Only a notify argument of exactly 1 asks for notification; 0, 2 and -1 all count as no.
    combo->Select(index, notify == 1);
    return PushIntResult(state, 1);
}

// Uses the same lookup as Select, but through a const combo, so a script can test for a value
// without moving the selection.
const ScriptError& HasEntry(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    const ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo_hasentry");
    return PushIntResult(state, combo->FindEntryIndex(value) != ui::Combo::kNone ? 1 : 0);
}

// (text, value): 0, changing nothing, for a value already there.
const ScriptError& AddEntry(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0;
    // The int is popped first, and the string stack is only checked here, not popped. The check
    // has to pass before the string count is lowered below. If it fails, or if the component is
    // not a combo, the value is already gone but the text is still on its stack.
    if (!PopInt(state, value) || !TopStringsAreStrings(state, 1))
        return StackFault();
    ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo_addentry");
    // The text is read in its slot: the entry's own copy is the only one made.
    game::ScriptValue& text = state.m_stringStack[--state.m_stringCount];
    // The count has already been lowered, so the slot lies just past the live strings while it is
    // read. Nothing may push a string between taking the reference and clearing the slot, or the
    // text would be overwritten.
    const bool added = combo->AddEntry(text.GetString(), value);
    // Clears the popped slot so that it does not hold on to the text. This happens for a refused
    // duplicate too, as the string was consumed either way.
    text = game::ScriptValue();
    return PushIntResult(state, added ? 1 : 0);
}

// Pushes 1 when an entry with the value was removed and 0 when the combo reports that it removed
// none; a missing value is not a script error.
const ScriptError& RemoveEntry(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo_removeentry");
    return PushIntResult(state, combo->RemoveEntry(value) ? 1 : 0);
}

const ScriptError& SetEntriesFromEnum(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                      ScriptState& state)
{
    // The command name is kept with the datasource complaint so that the type check below and the
    // enum helper report under the same name.
    static constexpr EnumDatasourceTexts kTexts{
        "cc_if_combo_setentries",
        "%s: enum %d cannot be used as a combo datasource (input must be INT and output must be STRING)"};
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, kTexts.name);
    // The helper checks the enum and hands its entries to the lambda as a source for the combo. It
    // returns null on success, otherwise a pointer to the error to pass on. The lambda holds a
    // bare combo pointer, which relies on the component handle outliving the call.
    const ScriptError* failure =
        WithEnumTextEntries(state, id, kTexts, [combo](const ui::EnumEntrySource& source) { combo->SetEntries(source); });
    return failure ? *failure : game::kScriptContinue;
}

// Touches neither script stack, so its state parameter is left unnamed.
const ScriptError& ClearEntries(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState&)
{
    ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo_clearentries");
    combo->ClearEntries();
    return game::kScriptContinue;
}

const ScriptError& ReserveEntries(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                  ScriptState& state)
{
    std::int32_t count = 0;
    if (!PopInt(state, count))
        return StackFault();
    ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo_reserveentries");
    combo->ReserveEntries(count);
    return game::kScriptContinue;
}

// These two readers share one signature so that either can be the template argument of ReadCombo.
// The count is cast from the container's size type to the script's int.
std::int32_t EntryCount(const ui::Combo& combo) { return static_cast<std::int32_t>(combo.m_entries.size()); }
std::int32_t EntryHeight(const ui::Combo& combo) { return combo.m_entryHeight; }

// The reader is fixed at compile time, which gives each getter a function of its own for the
// command table. The error text is shared by the instantiations, so it does not say which getter
// failed.
template <std::int32_t (*Read)(const ui::Combo&)>
const ScriptError& ReadCombo(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo getter");
    return PushIntResult(state, Read(*combo));
}

// One byte field of the combo, its low 8 bits.
template <auto Field>
const ScriptError& SetComboByte(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo setter");
    // Field is a pointer to a member of Combo, so one body serves several setters. An entry height
    // of 300 is stored as 44, and the height getter then reports 44, not the number the script
    // passed.
    combo->*Field = static_cast<std::uint8_t>(value);
    return game::kScriptContinue;
}

// (selected highlight, error caret, caret, selected background, selected text, mouse-over background,
// mouse-over text); the disabled text goes back to its grey.
const ScriptError& SetComboColours(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    std::int32_t highlight = 0, errorCaret = 0, caret = 0, selectedBack = 0, selectedText = 0, overBack = 0,
                 overText = 0;
    if (!PopInts(state, highlight, errorCaret, caret, selectedBack, selectedText, overBack, overText))
        return StackFault();
    ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo_setvisualparams");
    // The cast keeps all 32 bits, so a colour with its top bit set, which a script holds as a
    // negative int, comes through intact: -1 becomes 0xffffffff.
    const auto colour = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };
    combo->m_mouseOverTextColour = colour(overText);
    combo->m_mouseOverBackColour = colour(overBack);
    combo->m_selectedTextColour = colour(selectedText);
    combo->m_selectedBackColour = colour(selectedBack);
    // This is the one colour here with no argument behind it: seven values are popped and eight
    // fields written. Any other disabled colour set earlier is lost on each call.
    combo->m_disabledTextColour = 0x777777ff;
    combo->m_caretColour = colour(caret);
    combo->m_errorCaretColour = colour(errorCaret);
    combo->m_selectionColour = colour(highlight);
    return game::kScriptContinue;
}

// (offset, size), 8 bits each.
const ScriptError& SetDropDownButton(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                     ScriptState& state)
{
    std::int32_t offset = 0, size = 0;
    if (!PopInts(state, offset, size))
        return StackFault();
    ui::Combo* combo = AsCombo(*component);
    if (!combo)
        return game::MakeScriptError(kNotCombo, "cc_if_combo_setdropdownbuttonparams");
    combo->m_buttonOffset = static_cast<std::uint8_t>(offset);
    combo->m_buttonSize = static_cast<std::uint8_t>(size);
    return game::kScriptContinue;
}

// A value in thousandths, truncated toward zero (a value past the int range or not a number gives
// the int minimum rather than undefined behaviour).
std::int32_t Thousandths(float seconds) { return math::TruncateToInt(seconds * 1000.0f); }

// (flags, duration)
const ScriptError& StartTimer(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t flags = 0, duration = 0;
    if (!PopInts(state, flags, duration))
        return StackFault();
    ui::RadialProgressOverlay* overlay = AsOverlay(*component);
    if (!overlay)
        return game::MakeScriptError(kNotOverlay, "cc_if_radialprogressoverlay_start");
    // The overlay takes duration before flags, the reverse of the pop order. Both are ints, so the
    // compiler would not notice a swap.
    overlay->Start(duration, flags);
    return game::kScriptContinue;
}

// (flags, upper, lower)
const ScriptError& SetBounds(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t flags = 0, upper = 0, lower = 0;
    if (!PopInts(state, flags, upper, lower))
        return StackFault();
    ui::RadialProgressOverlay* overlay = AsOverlay(*component);
    if (!overlay)
        return game::MakeScriptError(kNotOverlay, "cc_if_radialprogressoverlay_set");
    // The arguments are passed in the reverse of the pop order, lower bound first. As all three
    // are ints, a mix-up would still compile.
    overlay->Set(lower, upper, flags);
    return game::kScriptContinue;
}

// Pushes nothing: a refused value surfaces as a script error, not as a 0 result.
const ScriptError& SetOverlayValue(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    static constexpr const char* kName = "cc_if_radialprogressoverlay_setvalue";
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    ui::RadialProgressOverlay* overlay = AsOverlay(*component);
    if (!overlay)
        return game::MakeScriptError(kNotOverlay, kName);
    // The overlay itself decides whether the value is in range. The message prints the script's
    // number as given, so the stored float bounds are scaled to match it: a start of 0.5 and an
    // end of 2.5 appear as [500,2500].
    if (!overlay->SetValue(value))
        return game::MakeScriptError("%s: could not set the current value as its out of range (%d vs [%d,%d])",
                                     kName, value, Thousandths(overlay->m_startTime),
                                     Thousandths(overlay->m_endTime));
    return game::kScriptContinue;
}

// The fraction left after scaling is dropped, not rounded, so a stored time of 0.0009 reads as 0.
const ScriptError& GetOverlayValue(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    const ui::RadialProgressOverlay* overlay = AsOverlay(*component);
    if (!overlay)
        return game::MakeScriptError(kNotOverlay, "cc_if_radialprogressoverlay_getvalue");
    return PushIntResult(state, Thousandths(overlay->m_currentTime));
}

const ScriptError& GetValueRange(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                 ScriptState& state)
{
    const ui::RadialProgressOverlay* overlay = AsOverlay(*component);
    if (!overlay)
        return game::MakeScriptError(kNotOverlay, "cc_if_radialprogressoverlay_getvaluerange");
    // As in GetHeaderLayout, room is checked once for both values, so the script gets the whole
    // range or a fault. The start is pushed first and the end lies on top.
    if (!HasRoom(state, 2))
        return StackFault();
    PushInt(state, Thousandths(overlay->m_startTime));
    PushInt(state, Thousandths(overlay->m_endTime));
    return game::kScriptContinue;
}

// The scale here is 10000, not the 1000 used for times, so a progress of 0.25 is pushed as 2500.
// The same truncation applies.
const ScriptError& GetProgress(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    const ui::RadialProgressOverlay* overlay = AsOverlay(*component);
    if (!overlay)
        return game::MakeScriptError(kNotOverlay, "cc_if_radialprogressoverlay_getprogress");
    return PushIntResult(state, math::TruncateToInt(overlay->GetProgress() * 10000.0f));
}

// Each row ties two opcodes to one handler, so a handler is given its component and interface
// ready-made and need not know which opcode was run. No opcode appears twice in the table, and a
// new row must keep it so.
constexpr ComponentCommandRow kBoxComboOverlayCommands[] = {
    {943, 104, &SetHeaderLayout},
    {467, 1286, &GetHeaderLayout},
    {945, 532, &GetSelectedValue},
    {1004, 1794, &Select},
    {1545, 1940, &HasEntry},
    {1935, 1501, &AddEntry},
    {173, 2234, &RemoveEntry},
    {882, 1101, &SetEntriesFromEnum},
    {1201, 544, &ClearEntries},
    {2143, 1622, &ReserveEntries},
    {1745, 818, &ReadCombo<&EntryCount>},
    {1208, 949, &ReadCombo<&EntryHeight>},
    {815, 1557, &SetComboByte<&ui::Combo::m_entryHeight>},
    {987, 2230, &SetComboColours},
    {1043, 407, &SetDropDownButton},
    {824, 302, &SetComboByte<&ui::Combo::m_shownRows>},
    {980, 652, &StartTimer},
    {1976, 1012, &SetBounds},
    {303, 334, &SetOverlayValue},
    {1058, 442, &GetOverlayValue},
    {70, 909, &GetValueRange},
    {630, 41, &GetProgress},
};

}  // namespace
}  // namespace box_combo_overlay_commands

// Stands outside the family's namespaces so that other source files can link to it. The table of
// rows is passed as a template argument, which requires it to stay a compile-time constant with
// static storage.
void RegisterGroupBoxesComboBoxesRadialProgressOverlays(CommandTable& table)
{
    RegisterComponentCommands<box_combo_overlay_commands::kBoxComboOverlayCommands>(table);
}

}  // namespace kor::opcode
