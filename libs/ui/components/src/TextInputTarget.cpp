/*
 * Holds the shared parts of editable text widgets: which target has the keyboard, clipboard
 * transfer, and line and caret measures. The focus slot pairs a raw target pointer with a weak
 * reference to its owning component, and the pointer is used only while that component can be
 * locked. Focus changes call back into the targets, so the slot is updated before they are told.
 */
#include "ui/components/TextInputTarget.h"

#include "core/text/String.h"
#include "graphics/ui/text/EditableText.h"
#include "graphics/ui/text/TextMarkup.h"
#include "hal/platform/Clipboard.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/Component.h"
#include "ui/components/FrameContext.h"
#include "ui/components/Visuals.h"

#include <algorithm>

namespace kor::ui {

WidgetPointer MakeWidgetPointer(const FrameContext& frame, bool pressed, bool held, bool hovered)
{
    return {TruncToInt32(frame.pointerX), TruncToInt32(frame.pointerY), pressed, held, hovered, frame.wheelSteps};
}

// The cast crosses from the component to its text input side, so this compares the same subobject.
// A null component gives false.
bool TextInputTarget::BelongsTo(const Component* component) const
{
    return component && dynamic_cast<const TextInputTarget*>(component) == this;
}

void KeyboardFocusSlot::Set(TextInputTarget& target)
{
    if (Get() == &target)
        return;
    // The previous target hears of its loss before the new one is stored.
    Clear();
    m_component = target.GetOwner();
    m_target = &target;
    // The callback may itself move the focus, so a refusal empties the slot only if it still names
    // this target.
    if (!target.OnFocusGained() && m_target == &target) {
        m_component = {};
        m_target = nullptr;
    }
}

void KeyboardFocusSlot::Clear()
{
    TextInputTarget* target = Get();
    // The component is held while its target hears of the loss.
    const kor::shared_ptr<Component> owner = m_component.Lock();
    // Emptied before the callback, so that a focus set inside OnFocusLost is not wiped afterwards.
    m_component = {};
    m_target = nullptr;
    if (target)
        target->OnFocusLost();
}

TextInputTarget* KeyboardFocusSlot::Get() const
{
    return m_target && m_component.Lock() ? m_target : nullptr;
}

void CopyGlyphsToClipboard(WidgetHost* host, const graphics::EditableText& text, std::size_t a, std::size_t b)
{
    hal::Clipboard* clipboard = host ? host->GetClipboard() : nullptr;
    if (!clipboard)
        return;
    // Caret and anchor may come in either order. An empty or out-of-range selection passes on an
    // empty string.
    const std::size_t from = std::min(a, b);
    const std::size_t to = std::max(a, b);
    kor::String utf8;
    if (from != to && to <= text.glyphs.size())
        graphics::TextMarkup::EncodeUtf8(utf8, text.glyphs.data() + from, text.glyphs.data() + to);
    CopyTextToClipboard(*clipboard, std::string_view(utf8.data(), utf8.size()));
}

std::optional<std::string> TextToPaste(WidgetHost* host)
{
    hal::Clipboard* clipboard = host ? host->GetClipboard() : nullptr;
    if (!clipboard)
        return std::nullopt;
    std::optional<std::string> text = clipboard->GetText();
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

std::int32_t EditedLineHeight(const TextStyle& style, const graphics::EditableText& text)
{
    // A line height of 0 means the font decides, and without a font the result is 0.
    if (style.lineHeight != 0)
        return style.lineHeight;
    return text.font ? text.font->lineHeight : 0;
}

TextStyle EditedLineStyle(const TextStyle& style)
{
    TextStyle line = style;
    line.alignHorizontal = 0;
    line.alignVertical = 0;
    line.maxLines = 1;
    return line;
}

std::int32_t CaretHeight(std::int32_t rowHeight)
{
    // Truncates: a row of 16 gives 14.4, so a caret of 14.
    return static_cast<std::int32_t>(static_cast<float>(rowHeight) * 0.9f);
}

// Only the sign of step counts. Without extend the anchor follows even when the caret is stopped
// at an end, which collapses the selection.
void StepCaret(int step, bool extend, std::size_t& caret, std::size_t& anchor, std::size_t count)
{
    if (step < 0 && caret > 0)
        --caret;
    else if (step > 0 && caret < count)
        ++caret;
    if (!extend)
        anchor = caret;
}

}  // namespace kor::ui
