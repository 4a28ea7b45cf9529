/*
 * Edits a single line of UTF-8 text and draws it with a cursor, selection and horizontal scroll.
 * The cursor and the anchor are byte offsets into the text; the selection is the range between
 * them, and an anchor of -1 means there is none. Key presses go through OnKey, which moves, erases
 * or copies, while new text enters through Insert or SetText. Draw turns the offsets into pixel
 * widths and adjusts the scroll so the cursor stays in view.
 */
#include "console/window/LineEditor.h"

#include "hal/platform/Clipboard.h"

#include <algorithm>

namespace kor::ui {
namespace {

constexpr std::int32_t kKeyBackspace = 8;
constexpr std::int32_t kKeyShift = 16;
constexpr std::int32_t kKeySpace = 32;
constexpr std::int32_t kKeyEnd = 35;
constexpr std::int32_t kKeyHome = 36;
constexpr std::int32_t kKeyLeft = 37;
constexpr std::int32_t kKeyRight = 39;
constexpr std::int32_t kKeyDelete = 46;
constexpr std::int32_t kKeyA = 65;
constexpr std::int32_t kKeyC = 67;
constexpr std::int32_t kKeyX = 88;

// UTF-8 continuation bytes have the form 10xxxxxx. In the two bytes C3 A9, C3 masks to C0 and
// starts a character, while A9 masks to 80 and continues it.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
// Matches ASCII bytes only, which never occur inside a multi-byte UTF-8 character, so the word
// scans can go byte by byte and still stop between characters.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

void LineEditor::SetText(std::string_view text)
{
    m_anchor = -1;
    m_text.assign(text);
    // The cursor keeps its offset and does not jump to the end; it is only pulled back if the new
    // text is shorter.
    m_cursor = std::clamp(m_cursor, 0, Length());
}

std::int32_t LineEditor::ClampPositions()
{
    m_cursor = std::clamp(m_cursor, 0, Length());
    // -1 has to bypass the clamp, which would turn it into 0 and select everything from the start
    // to the cursor.
    if (m_anchor != -1)
        m_anchor = std::clamp(m_anchor, 0, Length());
    return m_cursor;
}

// m_scroll is left alone; with the cursor back at 0, the next Draw brings it to 0.
void LineEditor::Reset()
{
    m_cursor = 0;
    m_text.clear();
    m_anchor = -1;
    m_shiftHeld = false;
}

// Replaces the selection, if there is one, and leaves the cursor after the new text. The result is
// the number of bytes inserted, not characters.
std::int32_t LineEditor::Insert(std::string_view text)
{
    DeleteSelection();
    ClampPositions();
    m_text.insert(static_cast<std::size_t>(m_cursor), text);
    m_cursor += static_cast<std::int32_t>(text.size());
    return static_cast<std::int32_t>(text.size());
}

void LineEditor::Erase(std::int32_t from, std::int32_t to)
{
    from = std::clamp(from, 0, Length());
    // Clamping against from makes a reversed range erase nothing, where the subtraction below
    // would otherwise wrap to a huge count. Cursor and anchor are not adjusted; callers do that.
    to = std::clamp(to, from, Length());
    m_text.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// Returns true only when the anchor and cursor differed, so callers can fall back to deleting a
// single character. An anchor equal to the cursor is simply dropped. Whenever an anchor was set,
// the shift state is cleared too, so the next move does not start a new selection.
bool LineEditor::DeleteSelection()
{
    if (m_anchor == -1)
        return false;
    m_shiftHeld = false;
    if (m_anchor == m_cursor) {
        m_anchor = -1;
        return false;
    }
    const std::int32_t start = std::min(m_anchor, m_cursor);
    Erase(start, std::max(m_anchor, m_cursor));
    m_cursor = std::min(start, Length());
    m_anchor = -1;
    return true;
}

std::int32_t LineEditor::PrevChar(std::int32_t index) const
{
    index = std::clamp(index, 0, Length());
    if (index == 0)
        return 0;
    // Steps back one byte, then on to the lead byte. In "aé" (61 C3 A9), index 3 goes to 2, a
    // continuation byte, and ends at 1.
    --index;
    while (index > 0 && IsContinuation(m_text[static_cast<std::size_t>(index)]))
        --index;
    return index;
}

std::int32_t LineEditor::NextChar(std::int32_t index) const
{
    index = std::clamp(index, 0, Length());
    if (index == Length())
        return index;
    ++index;
    while (index < Length() && IsContinuation(m_text[static_cast<std::size_t>(index)]))
        ++index;
    return index;
}

std::int32_t LineEditor::PrevWordStart(std::int32_t index) const
{
    index = std::clamp(index, 0, Length());
    // Spaces go first, then the word before them: in "foo bar" followed by two spaces, index 9
    // drops to 7 and then to 4, the start of "bar".
    while (index > 0 && IsSpace(m_text[static_cast<std::size_t>(index - 1)]))
        --index;
    while (index > 0 && !IsSpace(m_text[static_cast<std::size_t>(index - 1)]))
        --index;
    return index;
}

std::int32_t LineEditor::NextWordStart(std::int32_t index) const
{
    index = std::clamp(index, 0, Length());
    // The reverse order of PrevWordStart: the rest of the word, then the spaces, so index 1 in
    // "foo bar" passes 3 and stops at 4.
    while (index < Length() && !IsSpace(m_text[static_cast<std::size_t>(index)]))
        ++index;
    while (index < Length() && IsSpace(m_text[static_cast<std::size_t>(index)]))
        ++index;
    return index;
}

void LineEditor::Backspace()
{
    if (DeleteSelection())
        return;
    ClampPositions();
    if (m_cursor > 0) {
        const std::int32_t start = PrevChar(m_cursor);
        Erase(start, m_cursor);
        m_cursor = start;
    }
}

// Call this before moving the cursor: with shift held and no anchor yet, the old cursor position
// becomes the fixed end of the selection. Without shift, the selection is dropped.
void LineEditor::ApplySelectionRule()
{
    if (!m_shiftHeld)
        m_anchor = -1;
    else if (m_anchor == -1)
        m_anchor = m_cursor;
}

void LineEditor::MoveToPrevWord()
{
    ApplySelectionRule();
    m_cursor = PrevWordStart(m_cursor);
}

void LineEditor::MoveToNextWord()
{
    ApplySelectionRule();
    m_cursor = NextWordStart(m_cursor);
}

void LineEditor::MoveLeft()
{
    if (m_shiftHeld) {
        if (m_anchor == -1)
            m_anchor = m_cursor;
        m_cursor = PrevChar(m_cursor);
    } else if (m_anchor != -1) {
        // Without shift, an existing selection collapses to its left edge and no character step is
        // taken. With anchor 2 and cursor 6 the cursor lands on 2; MoveRight would put it on 6.
        m_cursor = std::clamp(std::min(m_cursor, m_anchor), 0, Length());
        m_anchor = -1;
    } else {
        m_cursor = PrevChar(m_cursor);
    }
}

void LineEditor::MoveRight()
{
    if (m_shiftHeld) {
        if (m_anchor == -1)
            m_anchor = m_cursor;
        m_cursor = NextChar(m_cursor);
    } else if (m_anchor != -1) {
        m_cursor = std::clamp(std::max(m_cursor, m_anchor), 0, Length());
        m_anchor = -1;
    } else {
        m_cursor = NextChar(m_cursor);
    }
}

void LineEditor::CopySelection(hal::Clipboard* clipboard) const
{
    // An empty selection returns early, so whatever the clipboard holds is not replaced by an
    // empty string.
    if (!clipboard || m_anchor == -1 || m_anchor == m_cursor)
        return;
    const std::int32_t start = std::clamp(std::min(m_anchor, m_cursor), 0, Length());
    const std::int32_t end = std::clamp(std::max(m_anchor, m_cursor), 0, Length());
    if (end > start)
        clipboard->SetText(std::string_view(m_text).substr(static_cast<std::size_t>(start),
                                                           static_cast<std::size_t>(end - start)));
}

// The result says whether the key belongs to the editor, not whether anything changed: space and a
// plain A return true yet leave the text alone. Shift is recorded but reported as false.
bool LineEditor::OnKey(std::int32_t key, bool ctrlHeld, hal::Clipboard* clipboard)
{
    ClampPositions();
    switch (key) {
    case kKeyBackspace:
        if (ctrlHeld) {
            // The word move finds the start of the range to erase, and the cursor already stands
            // there afterwards, so it needs no correction.
            const std::int32_t remembered = m_cursor;
            MoveToPrevWord();
            if (m_cursor != remembered)
                Erase(m_cursor, remembered);
        } else {
            Backspace();
        }
        return true;
    case kKeyShift:
        m_shiftHeld = true;
        return false;
    case kKeySpace:
        return true;
    case kKeyEnd:
        ApplySelectionRule();
        m_cursor = Length();
        return true;
    case kKeyHome:
        ApplySelectionRule();
        m_cursor = 0;
        return true;
    case kKeyLeft:
        if (ctrlHeld)
            MoveToPrevWord();
        else
            MoveLeft();
        return true;
    case kKeyRight:
        if (ctrlHeld)
            MoveToNextWord();
        else
            MoveRight();
        return true;
    case kKeyDelete:
        if (ctrlHeld) {
            const std::int32_t remembered = m_cursor;
            MoveToNextWord();
            if (m_cursor != remembered) {
                Erase(remembered, m_cursor);
                // Erase does not move the cursor, so it is put back by hand. In "foo bar" from 0,
                // the move reaches 4, four bytes go, and the cursor returns to 0 before "bar".
                m_cursor = remembered;
            }
        } else if (!DeleteSelection() && m_cursor < Length()) {
            Erase(m_cursor, NextChar(m_cursor));
        }
        return true;
    case kKeyA:
        if (ctrlHeld) {
            m_cursor = Length();
            m_anchor = 0;
            // Clearing shift lets a following plain arrow collapse the selection instead of
            // extending it.
            m_shiftHeld = false;
        }
        return true;
    case kKeyC:
        if (ctrlHeld)
            CopySelection(clipboard);
        return true;
    case kKeyX:
        if (ctrlHeld) {
            // Copying comes first because it reads the selected bytes from m_text, which
            // DeleteSelection removes.
            CopySelection(clipboard);
            DeleteSelection();
        }
        return true;
    default:
        return (key >= 32 && key <= 126) || (key >= 129 && key <= 191);
    }
}

void LineEditor::Draw(const DrawArea& area, ConsoleCanvas& canvas, std::uint64_t nowMs,
                      std::int32_t highlightLength, const DisplayFilter& filter)
{
    // The cursor and anchor are offsets into m_text but are applied to this string, so a filter
    // that changes the byte length shifts where they appear.
    const std::string shown = filter && !m_text.empty() ? filter(m_text) : m_text;
    const auto widthOf = [&](std::int32_t bytes) {
        if (bytes <= 0 || static_cast<std::size_t>(bytes) > shown.size())
            return 0;
        return canvas.GetTextWidth(std::string_view(shown).substr(0, static_cast<std::size_t>(bytes)), false);
    };
    const std::int32_t cursorWidth = widthOf(m_cursor);
    const std::int32_t textWidth = canvas.GetTextWidth(shown, false);

    const std::int32_t avail = area.right - area.x;
    // Scrolling starts when the cursor comes within a fifth of either edge, and jumps so that it
    // lands two fifths in, which avoids scrolling on every key. With avail 100 and margin 20, a
    // cursor at 90 unscrolled gives m_scroll 30 and shows at 60. Going back with m_scroll 60 and
    // the cursor at 70, it becomes 30 and shows at 40.
    const std::int32_t margin = avail / 5;
    if (m_scroll > 0 && cursorWidth - m_scroll < margin) {
        m_scroll = textWidth < avail || cursorWidth - 2 * margin < 1 ? 0 : cursorWidth - 2 * margin;
    } else if (avail - margin < cursorWidth - m_scroll) {
        m_scroll = 2 * margin + cursorWidth - avail;
        if (m_scroll < 1)
            m_scroll = 0;
    }

    // The clip must be put back on the way out, so do not add a return between here and
    // RestoreClip.
    const graphics::ClipRect saved = canvas.GetClip();
    canvas.NarrowClip(area.x, area.y, area.x + avail, area.bottom + 1);

    const std::int32_t top = area.y + canvas.GetAscent() - canvas.GetLineAdvance();
    const std::int32_t left = area.x - m_scroll;
    const std::string_view view(shown);
    const bool hasSelection = m_anchor != -1 && m_anchor != m_cursor;
    if (!hasSelection) {
        canvas.DrawLine(view, left, top, m_textColour, m_shadowColour, ConsoleCanvas::Align::Left, false);
    } else {
        const auto size = static_cast<std::int32_t>(shown.size());
        // Clamped to the shown string, since the filter may have made it shorter than m_text and
        // substr throws on a start past the end.
        const std::int32_t s = std::clamp(std::min(m_anchor, m_cursor), 0, size);
        const std::int32_t e = std::clamp(std::max(m_anchor, m_cursor), 0, size);
        const std::int32_t quadLeft = area.x + widthOf(s) - m_scroll;
        const std::int32_t quadRight = area.x + widthOf(e) - m_scroll;
        const auto piece = [&](std::int32_t from, std::int32_t to) {
            return view.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        };
        canvas.DrawLine(piece(0, s), left, top, m_textColour, m_shadowColour, ConsoleCanvas::Align::Left, false);
        // Filled before the selected piece is drawn, so that the text lies on top of the selection
        // colour.
        canvas.FillQuad(quadLeft, top, quadRight, area.bottom, m_selectionColour);
        canvas.DrawLine(piece(s, e), quadLeft, top, m_selectedTextColour, 0, ConsoleCanvas::Align::Left, false);
        canvas.DrawLine(piece(e, size), quadRight, top, m_textColour, m_shadowColour, ConsoleCanvas::Align::Left,
                        false);
    }
    // Redraws the prefix over the text already there. A length equal to the whole string draws no
    // highlight.
    if (highlightLength > 0 && static_cast<std::size_t>(highlightLength) < shown.size())
        canvas.DrawLine(view.substr(0, static_cast<std::size_t>(highlightLength)), left, top, m_highlightColour,
                        m_shadowColour, ConsoleCanvas::Align::Left, false);
    // Blinks from the clock alone: visible at 12300 ms, hidden at 12700 ms.
    if (m_showCursor && nowMs % 1000 < 500) {
        const std::int32_t cx = area.x + cursorWidth - m_scroll;
        canvas.FillQuad(cx, area.y + 1, cx + 1, area.bottom - 1, m_textColour);
    }
    canvas.RestoreClip(saved);
}

}  // namespace kor::ui
