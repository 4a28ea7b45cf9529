// Measures of texts in the client's fonts (wrapped line count, widest wrapped line, the text from a
// wrapped line on, plain width, the font's metrics) through the text layout the interfaces draw
// with, and the sprite cache's keep list of a component. A font that is not loaded measures
// nothing: 0, the empty text, five 0 metrics.
#include "graphics/ui/text/FontMetrics.h"
#include "graphics/ui/text/TextLayout.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <optional>
#include <string>

namespace kor::opcode {
namespace text_measures {
namespace {

using game::ScriptError;
using game::ScriptState;
using graphics::TextLayout;

const graphics::FontMetrics* FontOf(ScriptState& state, std::int32_t fontId)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->fontMetrics ? sides->fontMetrics(fontId) : nullptr;
}

// A width of 0 or less does not wrap, as in the texts' own layout.
std::optional<std::int32_t> WrapLimit(std::int32_t width)
{
    return width > 0 ? std::optional<std::int32_t>(width) : std::nullopt;
}

const ScriptError& PushResult(ScriptState& state, std::int32_t value)
{
    return PushInt(state, value) ? game::kScriptContinue : StackFault();
}

const ScriptError& LineCount(Client&, ScriptState& state)
{
    std::int32_t font = 0, width = 0;
    std::string text;
    if (!PopString(state, text) || !PopInts(state, font, width))
        return StackFault();
    const graphics::FontMetrics* metrics = FontOf(state, font);
    if (!metrics)
        return PushResult(state, 0);
    TextLayout::LineList lines;
    return PushResult(state, TextLayout::BreakLines(lines, text, *metrics, WrapLimit(width), 0));
}

const ScriptError& WrappedWidth(Client&, ScriptState& state)
{
    std::int32_t font = 0, width = 0;
    std::string text;
    if (!PopString(state, text) || !PopInts(state, font, width))
        return StackFault();
    const graphics::FontMetrics* metrics = FontOf(state, font);
    return PushResult(state, metrics ? TextLayout::GetWrappedWidth(text, width, *metrics, 0) : 0);
}

// The rest of the text from the first byte of the chosen line, not that line alone.
const ScriptError& FromWrappedLine(Client&, ScriptState& state)
{
    std::int32_t line = 0, font = 0, width = 0;
    std::string text;
    if (!PopString(state, text) || !PopInts(state, line, font, width))
        return StackFault();
    const graphics::FontMetrics* metrics = FontOf(state, font);
    if (!metrics || line < 0)
        return PushStringResult(state, {});
    TextLayout::LineList lines;
    TextLayout::BreakLines(lines, text, *metrics, WrapLimit(width), 0);
    if (static_cast<std::size_t>(line) >= lines.Size())
        return PushStringResult(state, {});
    const char* first = lines[static_cast<std::size_t>(line)].data;
    if (first < text.data() || first > text.data() + text.size())
        return PushStringResult(state, {});
    const auto start = static_cast<std::size_t>(first - text.data());
    return PushStringResult(state, std::string_view(text).substr(start));
}

const ScriptError& WidthInFont(Client&, ScriptState& state)
{
    std::int32_t font = 0;
    std::string text;
    if (!PopString(state, text) || !PopInt(state, font))
        return StackFault();
    const graphics::FontMetrics* metrics = FontOf(state, font);
    return PushResult(state, metrics ? TextLayout::GetTextWidth(text, *metrics, false) : 0);
}

// M0, then M3, M4, M1, M2 in the font file's order: line height, ascent, descent, cap height,
// x-height.
const ScriptError& FontMetricValues(Client&, ScriptState& state)
{
    std::int32_t font = 0;
    if (!PopInt(state, font) || state.m_intCount + 5 > ScriptState::kStackSize)
        return StackFault();
    const graphics::FontMetrics* metrics = FontOf(state, font);
    const std::int32_t values[5] = {metrics ? metrics->lineHeight : 0, metrics ? metrics->ascent : 0,
                                    metrics ? metrics->descent : 0, metrics ? metrics->capHeight : 0,
                                    metrics ? metrics->xHeight : 0};
    for (std::int32_t value : values)
        PushInt(state, value);
    return game::kScriptContinue;
}

// The component's own reference (interface id high, index low, a half of 0xffff as -1); -1 for an
// id that finds no open component.
std::int32_t KeepReference(ScriptState& state, std::int32_t id)
{
    const FoundComponent found = FindComponentById(state, id);
    if (!found.component)
        return -1;
    const ui::Component& component = **found.component;
    const std::uint32_t high = component.m_interfaceId == 0xffff ? 0xffffffffu : component.m_interfaceId;
    const std::uint32_t low = component.m_componentIndex == 0xffff ? 0xffffffffu : component.m_componentIndex;
    return static_cast<std::int32_t>(high << 16 | low);
}

const ScriptError& KeepSprite(Client&, ScriptState& state)
{
    std::int32_t flag = 0, sprite = 0, component = 0;
    if (!PopInts(state, flag, sprite, component))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    if (sides && sides->keepSprite)
        sides->keepSprite(KeepReference(state, component), sprite, flag == 1);
    return game::kScriptContinue;
}

}  // namespace
}  // namespace text_measures

void RegisterTextMeasurementSpriteCommands(CommandTable& table)
{
    Register(table, 1541, &text_measures::LineCount);
    Register(table, 1755, &text_measures::WrappedWidth);
    Register(table, 588, &text_measures::FromWrappedLine);
    Register(table, 791, &text_measures::WidthInFont);
    Register(table, 52, &text_measures::FontMetricValues);
    Register(table, 598, &text_measures::KeepSprite);
}

}  // namespace kor::opcode
