#pragma once

#include "console/window/ConsoleCanvas.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kor::hal {
class Clipboard;
}

namespace kor::ui {

// The console's single-line editor: the text (UTF-8), a byte cursor, an optional selection from an
// anchor, the held Shift, a horizontal scroll and the colours. It has no window: the console window
// routes keys to it, inserts typed characters and draws it with the input line's rectangle. Moves
// and deletions step over whole UTF-8 sequences so a line never holds half a character. Not locked:
// the console window serialises its users.
class LineEditor {
public:
    using DisplayFilter = std::function<std::string(std::string_view)>;

    struct DrawArea {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
    };

    LineEditor() { m_text.reserve(255); }

    // Replaces the text and drops the selection; the cursor is only clamped.
    void SetText(std::string_view text);
    // Clamps the cursor (and a set anchor) into the text; returns the cursor.
    std::int32_t ClampPositions();
    // Replaces the selection, then inserts at the cursor; returns the inserted length.
    std::int32_t Insert(std::string_view text);
    // True when a non-empty selection was erased; the anchor is dropped either way.
    bool DeleteSelection();
    void Backspace();
    void MoveToPrevWord();
    void MoveToNextWord();
    // Puts a non-empty selection on clipboard (null: nothing happens).
    void CopySelection(hal::Clipboard* clipboard) const;
    // One key press (virtual-key code) with Ctrl held or not; true when the key was used.
    bool OnKey(std::int32_t key, bool ctrlHeld, hal::Clipboard* clipboard);
    // Draws the line into the area; nowMs drives the cursor's blink; highlightLength leading bytes
    // are drawn again in the highlight colour; filter turns the text into the shown text (same length).
    void Draw(const DrawArea& area, ConsoleCanvas& canvas, std::uint64_t nowMs, std::int32_t highlightLength,
              const DisplayFilter& filter);

    const std::string& GetText() const { return m_text; }
    std::int32_t GetCursor() const { return m_cursor; }
    void SetCursor(std::int32_t cursor) { m_cursor = cursor; }
    std::int32_t GetAnchor() const { return m_anchor; }
    std::int32_t GetScroll() const { return m_scroll; }
    void SetShiftHeld(bool held) { m_shiftHeld = held; }
    bool IsShiftHeld() const { return m_shiftHeld; }
    void SetShowCursor(bool show) { m_showCursor = show; }
    // Empties the line: cursor 0, no selection, Shift released.
    void Reset();

    std::uint32_t m_textColour = 0xFFFFFFFF;
    std::uint32_t m_shadowColour = 0x000000FF;
    std::uint32_t m_selectedTextColour = 0x000000FF;
    std::uint32_t m_selectionColour = 0x8080FFA0;
    std::uint32_t m_highlightColour = 0xFF8080FF;

private:
    std::int32_t Length() const { return static_cast<std::int32_t>(m_text.size()); }
    std::int32_t PrevChar(std::int32_t index) const;
    std::int32_t NextChar(std::int32_t index) const;
    std::int32_t PrevWordStart(std::int32_t index) const;
    std::int32_t NextWordStart(std::int32_t index) const;
    void ApplySelectionRule();
    void MoveLeft();
    void MoveRight();
    void Erase(std::int32_t from, std::int32_t to);

    std::int32_t m_scroll = 0;
    std::int32_t m_cursor = 0;
    std::string m_text;
    std::int32_t m_anchor = -1;
    bool m_shiftHeld = false;
    bool m_showCursor = true;
};

}  // namespace kor::ui
