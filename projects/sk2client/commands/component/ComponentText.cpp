// A component's text record: the text, font, colour, alpha, alignment, line height, line limit,
// shadow and option bits, and where characters lie in the wrapped text. Only text part 0 exists.
// A component without text ignores setters and answers getters with a fixed default; nothing here
// fails for the component's kind. Every command is registered in both forms.
#include "graphics/ui/text/TextLayout.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/Input.h"
#include "ui/components/Shapes.h"
#include "ui/components/Visuals.h"

#include <optional>
#include <string>
#include <type_traits>

namespace kor::opcode {
namespace text_parts {
namespace {

using game::ScriptError;
using game::ScriptState;
using Text = ui::TextStyle;

// Local-change kinds.
constexpr std::int32_t kTextChange = 3;
// The font and flag kinds belong to the commands on the component's own text; the commands that
// name a part change the same fields through SetPart, which takes no kind.
constexpr std::int32_t kFontChange = 15;
constexpr std::int32_t kFlagBit0Change = 19;
constexpr std::int32_t kFlagBit2Change = 21;
// This is the mask 4, the third-lowest bit of the record's flags.
constexpr std::uint8_t kFlagBit2 = 1 << 2;

// The other bits of the record stay as they were, because all the options share one byte. With
// flags 5, clearing bit 4 leaves 1, and setting bit 2 gives 7.
void SetFlag(Text& record, std::uint8_t bit, bool on)
{
    record.flags = static_cast<std::uint8_t>(on ? record.flags | bit : record.flags & ~bit);
}

// The type code picks the class; the cast confirms it, so a stand-in with a borrowed code gets none.
ui::Input* AsInput(ui::Component& component)
{
    return component.GetType() == ui::Input::kTypeCode ? dynamic_cast<ui::Input*>(&component) : nullptr;
}

// A text component keeps its text's colour and alpha in the component itself (its tint), where
// colour animations and the colour commands act too.
bool TintIsTextColour(const ui::Component& component)
{
    return component.GetType() == ui::Text::kTypeCode;
}

// An input field's text is its edit text whatever part is named; set through the field, so its
// caret, selection and history position start again.
bool StoreText(ui::Component& component, std::int32_t part, const std::string& text)
{
    // The field is tested before the part is looked up, so a write to an input succeeds for any
    // part number, and the caller then records a change.
    if (ui::Input* input = AsInput(component)) {
        input->SetText(text);
        return true;
    }
    // A part without a record gives false, which is how the callers know to record no local
    // change.
    Text* record = component.GetTextPart(part);
    if (record)
        record->text = text;
    return record != nullptr;
}

// Mirrors StoreText: an input answers with its edit text for any part number, and a missing record
// answers with an empty string rather than an error.
const ScriptError& PushText(ui::Component& component, std::int32_t part, ScriptState& state)
{
    if (ui::Input* input = AsInput(component))
        return PushStringResult(state, input->GetText());
    const Text* record = component.GetTextPart(part);
    // Both branches are string views, so the conditional makes no temporary copy of the record's
    // string.
    return PushStringResult(state, record ? std::string_view(record->text) : std::string_view());
}

// Field writers and readers.
void WriteFont(Text& r, std::int32_t v) { r.fontId = v; }
// Only the low eight bits are kept, so 256 is stored as 0 and -1 as 255, and ReadMaxLines later
// answers with that stored value.
void WriteMaxLines(Text& r, std::int32_t v) { r.maxLines = static_cast<std::uint8_t>(v); }
// Exactly 1 turns the bit on; 0, 2 and -1 all turn it off. The two flag writers below follow the
// same rule.
void WriteShadow(Text& r, std::int32_t v) { SetFlag(r, Text::kShadow, v == 1); }
void WriteFlagBit0(Text& r, std::int32_t v) { SetFlag(r, Text::kDefinitionFlag, v == 1); }
void WriteFlagBit2(Text& r, std::int32_t v) { SetFlag(r, kFlagBit2, v == 1); }
std::int32_t ReadFont(const Text& r) { return r.fontId; }
std::int32_t ReadMaxLines(const Text& r) { return r.maxLines; }
// The comparison turns the masked bit into 0 or 1, so scripts never see the bit's own value.
std::int32_t ReadShadow(const Text& r) { return (r.flags & Text::kShadow) != 0; }
std::int32_t ReadFlagBit0(const Text& r) { return (r.flags & Text::kDefinitionFlag) != 0; }

// These templates bind a field function to the shared command bodies at compile time, so a new
// field needs just a writer or reader and a table row. Kind is the local-change kind; the shadow
// and line-limit rows pass 0.
template <void (*Write)(Text&, std::int32_t), std::int32_t Kind>
constexpr ComponentCommandFn SetMain = &SetMainField<Text, &ui::Component::GetTextPart, Write, Kind>;
template <void (*Write)(Text&, std::int32_t)>
constexpr ComponentCommandFn SetPart = &SetPartField<Text, &ui::Component::GetTextPart, Write>;
template <std::int32_t (*Read)(const Text&)>
constexpr ComponentCommandFn GetPart = &GetPartField<Text, &ui::Component::GetTextPart, Read>;
// One handler serves two rows of the table, so a change to it alters both pairs of command
// numbers.
constexpr ComponentCommandFn GetFont = &GetMainField<Text, &ui::Component::GetTextPart, &ReadFont, -1>;

const ScriptError& SetText(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                           ScriptState& state)
{
    std::string text;
    // The text is popped before the component is touched, so a stack fault leaves the old text in
    // place.
    if (!PopString(state, text))
        return StackFault();
    // The change is recorded after the store and only when something took the text, so a component
    // without text leaves no trace.
    if (StoreText(*component, 0, text))
        RecordLocalChange(*component, owner.Get(), kTextChange, state);
    return game::kScriptContinue;
}

const ScriptError& GetText(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    return PushText(*component, 0, state);
}

const ScriptError& SetPartText(const ComponentHandle& component, const InterfaceHandle& owner, Client&,
                               ScriptState& state)
{
    std::int32_t part = 0;
    std::string text;
    // Both operands are taken before anything is stored, so a fault on either one changes nothing.
    if (!PopInt(state, part) || !PopString(state, text))
        return StackFault();
    if (StoreText(*component, part, text))
        RecordLocalChange(*component, owner.Get(), kTextChange, state);
    return game::kScriptContinue;
}

const ScriptError& GetPartText(const ComponentHandle& component, const InterfaceHandle&, Client&,
                               ScriptState& state)
{
    std::int32_t part = 0;
    if (!PopInt(state, part))
        return StackFault();
    return PushText(*component, part, state);
}

// Each value keeps only its low eight bits. A line height of 0 means "use the font's" to
// MeasureOf, so 256, which is stored as 0, also ends up as unset.
void StoreAlign(Text& record, std::int32_t lineHeight, std::int32_t vertical, std::int32_t horizontal)
{
    record.lineHeight = static_cast<std::uint8_t>(lineHeight);
    record.alignVertical = static_cast<std::uint8_t>(vertical);
    record.alignHorizontal = static_cast<std::uint8_t>(horizontal);
}

// Unlike the text setters, the alignment setters record no local change.
const ScriptError& SetAlign(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t lineHeight = 0, vertical = 0, horizontal = 0;
    if (!PopInts(state, lineHeight, vertical, horizontal))
        return StackFault();
    if (Text* record = component->GetTextPart(0))
        StoreAlign(*record, lineHeight, vertical, horizontal);
    return game::kScriptContinue;
}

const ScriptError& SetPartAlign(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    std::int32_t part = 0, lineHeight = 0, vertical = 0, horizontal = 0;
    if (!PopInts(state, part, lineHeight, vertical, horizontal))
        return StackFault();
    // The four operands are already off the stack here, so an unknown part drops them and the
    // script goes on with a balanced stack.
    if (Text* record = component->GetTextPart(part))
        StoreAlign(*record, lineHeight, vertical, horizontal);
    return game::kScriptContinue;
}

const ScriptError& GetPartAlign(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    std::int32_t part = 0;
    // Room for all three results is tested once, after the pop, so the slot the part number held
    // counts as free. A count of kStackSize - 3 just fits; one more is a fault.
    if (!PopInt(state, part) || state.m_intCount + 3 > ScriptState::kStackSize)
        return StackFault();
    const Text* record = component->GetTextPart(part);
    // The push order is the reverse of the operand list in SetAlign: horizontal, vertical, then
    // line height on top.
    PushInt(state, record ? record->alignHorizontal : 0);
    PushInt(state, record ? record->alignVertical : 0);
    PushInt(state, record ? record->lineHeight : 0);
    return game::kScriptContinue;
}

// Part 0's colour and alpha, which a text component keeps in itself (its tint): Field of the
// component or Look of the record, Mask the bits kept.
template <auto Field, auto Look, std::uint32_t Mask>
const ScriptError& GetPartLook(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t part = 0;
    if (!PopInt(state, part))
        return StackFault();
    const Text* record = component->GetTextPart(part);
    // A missing part answers -1, which no stored colour can equal, since SetPartLook keeps colours
    // within 0 to 0xffffff.
    if (!record)
        return PushIntResult(state, -1);
    // For a text component the record only proves that the part exists; the value comes from the
    // component itself.
    return PushIntResult(state,
                         static_cast<std::int32_t>(TintIsTextColour(*component) ? (*component).*Field : record->*Look));
}

template <auto Field, auto Look, std::uint32_t Mask>
const ScriptError& SetPartLook(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t part = 0, value = 0;
    if (!PopInts(state, part, value))
        return StackFault();
    Text* record = component->GetTextPart(part);
    if (!record)
        return game::kScriptContinue;
    // Both members must have the same type: only then is the conditional an lvalue that the
    // reference can bind to, so that the assignment below reaches the real field.
    auto& field = TintIsTextColour(*component) ? (*component).*Field : (*record).*Look;
    // The value goes through unsigned before masking, so negatives are well defined: a colour of
    // -1 becomes 0xffffff. An alpha of 300 keeps its low eight bits and becomes 44.
    field = static_cast<std::remove_reference_t<decltype(field)>>(static_cast<std::uint32_t>(value) & Mask);
    return game::kScriptContinue;
}

constexpr ComponentCommandFn GetPartColour = &GetPartLook<&ui::Component::m_colour, &Text::colour, 0xffffff>;
constexpr ComponentCommandFn SetPartColour = &SetPartLook<&ui::Component::m_colour, &Text::colour, 0xffffff>;
constexpr ComponentCommandFn GetPartAlpha = &GetPartLook<&ui::Component::m_alpha, &Text::alpha, 0xff>;
constexpr ComponentCommandFn SetPartAlpha = &SetPartLook<&ui::Component::m_alpha, &Text::alpha, 0xff>;

// What the measures of a component's text work on: the text as drawn, the metrics of its font
// (those the text is drawn with), and the line height that replaces the font's when set. No font:
// nothing to measure.
struct TextMeasure {
    // This is a view of a string owned elsewhere, so a measure is meant for use within one
    // command, before the text can change.
    std::string_view text;
    const graphics::FontMetrics* metrics = nullptr;
    std::optional<std::int32_t> lineSpacing;
};

// Gathers the inputs shared by GetCharIndex and GetCharPosition. Callers must test metrics before
// using the rest, because each early return leaves it null.
TextMeasure MeasureOf(ui::Component& component, ScriptState& state)
{
    TextMeasure measure;
    const Text* record = component.GetTextPart(0);
    CommandSides* sides = GetCommandSides(state);
    if (!record || !sides || !sides->fontMetrics)
        return measure;
    // The lookup result is stored untested; if it is null, the text is still filled in but both
    // callers skip the measuring.
    measure.metrics = sides->fontMetrics(record->fontId);
    if (ui::Input* input = AsInput(component))
        measure.text = input->GetText();
    else
        measure.text = record->text;
    // Zero leaves the optional empty, so the font's own spacing applies; a line height of 14 is
    // passed on as 14.
    if (record->lineHeight != 0)
        measure.lineSpacing = record->lineHeight;
    return measure;
}

const ScriptError& GetCharIndex(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                ScriptState& state)
{
    std::int32_t y = 0, x = 0;
    if (!PopInts(state, y, x))
        return StackFault();
    const TextMeasure measure = MeasureOf(*component, state);
    if (!measure.metrics)
        return PushIntResult(state, 0);
    // The text is wrapped at the component's current width, so the same point can give another
    // index after a resize. The layout takes x before y, the reverse of the pop order.
    return PushIntResult(state, graphics::TextLayout::GetCharIndexAt(measure.text, component->m_width, x, y,
                                                                  *measure.metrics, 0, measure.lineSpacing));
}

const ScriptError& GetCharPosition(const ComponentHandle& component, const InterfaceHandle&, Client&,
                                   ScriptState& state)
{
    std::int32_t index = 0;
    // One operand goes and two results come, so the stack can grow by one; the room is tested
    // before any measuring.
    if (!PopInt(state, index) || state.m_intCount + 2 > ScriptState::kStackSize)
        return StackFault();
    const TextMeasure measure = MeasureOf(*component, state);
    // Without metrics this default position is what gets pushed, so the script still receives its
    // two values.
    graphics::TextPosition position;
    if (measure.metrics)
        position = graphics::TextLayout::GetCaretPosition(measure.text, component->m_width, index, *measure.metrics,
                                                          0, measure.lineSpacing);
    // x goes first, which leaves y on top of the stack.
    PushInt(state, position.x);
    PushInt(state, position.y);
    return game::kScriptContinue;
}

// Each row pairs the command numbers of the two forms with one handler. Entries without an
// ampersand are constants that already hold the function pointer.
constexpr ComponentCommandRow kCommands[] = {
    {1627, 710, SetMain<&WriteFlagBit0, kFlagBit0Change>},
    {1804, 883, GetFont},
    {1980, 1670, GetFont},
    {1389, 1311, SetMain<&WriteFlagBit2, kFlagBit2Change>},
    {506, 2122, &SetText},
    {2019, 2227, &GetText},
    {1625, 1111, SetMain<&WriteFont, kFontChange>},
    {1518, 1793, &SetAlign},
    {1989, 1909, SetMain<&WriteShadow, 0>},
    {2081, 1027, &GetCharIndex},
    {687, 1138, &GetCharPosition},
    {384, 865, SetMain<&WriteMaxLines, 0>},
    {326, 165, &SetPartText},
    {178, 952, &GetPartText},
    {191, 1990, &SetPartAlign},
    {1522, 2083, &GetPartAlign},
    {286, 1326, GetPartColour},
    {2197, 1440, SetPartColour},
    {1388, 525, GetPartAlpha},
    {495, 85, SetPartAlpha},
    {227, 6, GetPart<&ReadFont>},
    {1136, 361, SetPart<&WriteFont>},
    {1402, 1727, GetPart<&ReadMaxLines>},
    {879, 378, SetPart<&WriteMaxLines>},
    {908, 1041, GetPart<&ReadFlagBit0>},
    {2130, 593, SetPart<&WriteFlagBit0>},
    {851, 613, GetPart<&ReadShadow>},
    {203, 2010, SetPart<&WriteShadow>},
};

}  // namespace
}  // namespace text_parts

// The table is a template argument, so it must stay a constexpr array with static storage. The
// text_parts qualifier keeps it apart from other tables called kCommands in this namespace.
void RegisterComponentTextCommands(CommandTable& table) { RegisterComponentCommands<text_parts::kCommands>(table); }

}  // namespace kor::opcode
