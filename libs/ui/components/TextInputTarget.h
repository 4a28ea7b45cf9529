#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kor::graphics {
class EditableText;
struct FontMetrics;
}
namespace kor::hal {
class Clipboard;
}

namespace kor::ui {

class Component;
class TextInputTarget;
struct DrawContext;
struct FrameContext;
struct TextStyle;

// Key codes and modifier bits of the key events a focused target receives (Windows key numbers;
// a character event has key -1 and the character's code point).
namespace keys {
inline constexpr std::int32_t kCharacter = -1;
inline constexpr std::int32_t kBackspace = 8;
inline constexpr std::int32_t kTab = 9;
inline constexpr std::int32_t kEnter = 13;
inline constexpr std::int32_t kEscape = 27;
inline constexpr std::int32_t kEnd = 35;
inline constexpr std::int32_t kHome = 36;
inline constexpr std::int32_t kLeft = 37;
inline constexpr std::int32_t kUp = 38;
inline constexpr std::int32_t kRight = 39;
inline constexpr std::int32_t kDown = 40;
inline constexpr std::int32_t kDelete = 46;
inline constexpr std::int32_t kA = 65;
inline constexpr std::int32_t kC = 67;
inline constexpr std::int32_t kV = 86;
inline constexpr std::int32_t kX = 88;

inline constexpr std::int32_t kShift = 1;
inline constexpr std::int32_t kAlt = 2;
inline constexpr std::int32_t kCtrl = 4;
inline constexpr std::int32_t kWindows = 8;
}  // namespace keys

// The pointer as the input walk hands it to a widget for one tick, in interface units.
struct WidgetPointer {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool pressed = false;  // pressed this tick
    bool held = false;
    bool hovered = false;  // over the component (set by the walk)
    std::int32_t wheel = 0;  // wheel steps this tick
};

// The tick's pointer of frame (position truncated toward zero) with the walk's pressed, held and
// hovered for one component.
WidgetPointer MakeWidgetPointer(const FrameContext& frame, bool pressed, bool held, bool hovered);

// What the text widgets need of the interface manager besides layout and drawing: the keyboard
// focus, loaded fonts and the clipboard. The manager implements it beside InterfaceHost; the
// widgets' creators find it there. Main thread.
class WidgetHost {
public:
    virtual ~WidgetHost() = default;
    // Clears another focused target (its OnFocusLost runs), then offers the focus to target, which
    // keeps it when its OnFocusGained answers true.
    virtual void SetKeyboardFocus(TextInputTarget& target) = 0;
    // Forgets the focused target, then calls its OnFocusLost.
    virtual void ClearKeyboardFocus() = 0;
    // The focused target, or null.
    virtual TextInputTarget* GetKeyboardFocus() const = 0;
    // The loaded font's metrics, or empty while it is not loaded.
    virtual kor::shared_ptr<const graphics::FontMetrics> GetFont(std::int32_t fontId) = 0;
    // The desktop clipboard, or null when there is none.
    virtual hal::Clipboard* GetClipboard() = 0;
};

// The second base of the components that can hold the keyboard focus (input field, list, combo
// box). At most one target is focused; the interface manager keeps it and drives it each tick.
class TextInputTarget {
public:
    virtual ~TextInputTarget() = default;

    // The owning component, empty once it is gone.
    virtual kor::shared_ptr<Component> GetOwner() const { return m_targetOwner.Lock(); }
    // Whether this is component's own target.
    virtual bool BelongsTo(const Component* component) const;
    // Draws the open drop-down above every interface tree.
    virtual void DrawPopup(DrawContext*) {}
    // Once a tick for the focused target after the input walk; mouseFree: no open menu covers the
    // pointer.
    virtual void UpdatePopup(const WidgetPointer&, bool) {}
    virtual void OnFocusLost() = 0;
    // Whether (x, y) lies on the open drop-down.
    virtual bool ContainsPoint(std::int32_t, std::int32_t) const { return false; }
    // A key event (key -1: a character event); true when consumed.
    virtual bool HandleKey(std::int32_t, std::int32_t, std::int32_t) { return false; }
    // While true, keys and characters raise no key hooks of components.
    virtual bool CapturesKeyboard() const { return false; }
    // Whether the wheel over the drop-down may go on to the components beneath.
    virtual bool PassesWheel() const { return true; }
    // When a drop-down is open, makes (x, y) relative to it and answers true.
    virtual bool ToPopupCoords(std::int32_t&, std::int32_t&) const { return false; }
    // Whether the target accepts the focus.
    virtual bool OnFocusGained() = 0;

    // Set by the creator to the component's own control block.
    kor::weak_ptr<Component> m_targetOwner;
};

// The focused target as the interface manager keeps it: a weak reference to its component and the
// target itself, run through the focus life cycle. Main thread.
class KeyboardFocusSlot {
public:
    void Set(TextInputTarget& target);
    void Clear();
    // The focused target while its component lives; null otherwise.
    TextInputTarget* Get() const;

private:
    kor::weak_ptr<Component> m_component;
    TextInputTarget* m_target = nullptr;
};

// Copies the glyphs [min(a, b), max(a, b)) of text to the host's clipboard as UTF-8: an empty range,
// or one reaching beyond the glyphs, empties the clipboard's text. Nothing without a clipboard.
void CopyGlyphsToClipboard(WidgetHost* host, const graphics::EditableText& text, std::size_t a, std::size_t b);
// The clipboard's text for a paste: none without a clipboard, or when it holds no text or an empty one.
std::optional<std::string> TextToPaste(WidgetHost* host);

// What the text-editing widgets share. The line height of edited text: the style's, else its font's
// (0 without a font).
std::int32_t EditedLineHeight(const TextStyle& style, const graphics::EditableText& text);
// The style a line of edited text is drawn in: the widget's, aligned top left, one line.
TextStyle EditedLineStyle(const TextStyle& style);
// The caret's height in a row of rowHeight.
std::int32_t CaretHeight(std::int32_t rowHeight);
// One glyph left (step -1) or right (step 1), within 0 to count; the anchor follows unless the
// selection is being extended.
void StepCaret(int step, bool extend, std::size_t& caret, std::size_t& anchor, std::size_t count);

// A pooled text-input widget whose target refers to its own control block.
template <class Widget>
kor::shared_ptr<Widget> MakePooledTarget(WidgetHost* host)
{
    auto widget = ObjectPool<Widget>::MakeShared(host);
    kor::shared_ptr<Component> component = widget;
    widget->m_targetOwner = component;
    return widget;
}

}  // namespace kor::ui
