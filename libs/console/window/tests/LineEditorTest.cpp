/*
 * Checks how LineEditor turns key codes into changes of text, cursor and selection, and what it
 * then sends to the canvas. The editing rules are a table of short key scripts, each run on a new
 * editor and compared with the expected end state. Separate tests cover copying, the result of
 * OnKey, horizontal scrolling and drawing. Positions are byte offsets, and shift is state kept
 * inside the editor: it lasts from its key event until it is cleared or text is typed.
 */
#include "console/window/LineEditor.h"
#include "console/window/testing/RecordingConsoleCanvas.h"
#include "hal/platform/Clipboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kor::ui {
namespace {

constexpr std::int32_t kEditBackspace = 8, kShift = 16, kEnd = 35, kHome = 36, kLeft = 37, kRight = 39, kDelete = 46;

struct EditCase {
    const char* name;
    // The scripts capture the helper set by reference, so a case must not outlive the test body
    // that declares it.
    std::function<void(LineEditor&, hal::MemoryClipboard&)> steps;
    std::string text;
    std::int32_t cursor;
    // The end of the selection that stays put while the cursor moves, or -1 when nothing is
    // selected. It may lie on either side of the cursor.
    std::int32_t anchor;
};

TEST(LineEditorTest, KeysEditTheLineAsTheTableSays)
{
    const auto set = [](LineEditor& e, const char* text) {
        e.SetText(text);
        // The size counts bytes, not characters, so the text with the two-byte character puts the
        // cursor at 3.
        e.SetCursor(static_cast<std::int32_t>(std::string(text).size()));
    };
    const EditCase cases[] = {
        {"shift+left selects one byte",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "abc");
             e.OnKey(kShift, false, &c);
             e.OnKey(kLeft, false, &c);
         },
         "abc", 2, 3},
        {"left collapses to the selection's left end",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "abcd");
             e.OnKey(kShift, false, &c);
             e.OnKey(kLeft, false, &c);
             e.OnKey(kLeft, false, &c);
             e.SetShiftHeld(false);
             // The selection runs from 2 to 4, so a plain left lands on 2 and does not step on to
             // 1.
             e.OnKey(kLeft, false, &c);
         },
         "abcd", 2, -1},
        {"right collapses to the selection's right end",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "abcd");
             e.OnKey(kHome, false, &c);
             e.OnKey(kShift, false, &c);
             e.OnKey(kRight, false, &c);
             e.SetShiftHeld(false);
             // The selection runs from 0 to 1; a plain right stays at 1 instead of moving to 2.
             e.OnKey(kRight, false, &c);
         },
         "abcd", 1, -1},
        {"typing over a selection replaces it and forgets shift",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "hello");
             e.OnKey(kShift, false, &c);
             e.OnKey(kLeft, false, &c);
             e.OnKey(kLeft, false, &c);
             // Replaces bytes 3 to 5, so "hello" becomes "help" with the cursor at 4. The left
             // that follows gives 3 and no anchor; were shift still in force, it would leave an
             // anchor at 4.
             e.Insert("p");
             e.OnKey(kLeft, false, &c);
         },
         "help", 3, -1},
        {"ctrl+a then backspace empties",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "status all");
             e.SetCursor(3);
             // Selects the whole line wherever the cursor stands, here at 3, so the backspace
             // removes more than one character.
             e.OnKey(65, true, &c);
             e.OnKey(kEditBackspace, false, &c);
         },
         "", 0, -1},
        {"ctrl+backspace removes the word before the cursor",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "set  value");
             // From 10 the cut goes back to the start of "value" at 5. Both spaces before the word
             // stay.
             e.OnKey(kEditBackspace, true, &c);
         },
         "set  ", 5, -1},
        {"ctrl+delete removes the spaces up to the next word",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "  next");
             e.SetCursor(0);
             // With spaces at the cursor only those go; the deletion stops where the word begins.
             e.OnKey(kDelete, true, &c);
         },
         "next", 0, -1},
        {"delete at the end changes nothing",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "abc");
             e.OnKey(kDelete, false, &c);
         },
         "abc", 3, -1},
        {"backspace at 0 changes nothing",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "abc");
             e.OnKey(kHome, false, &c);
             e.OnKey(kEditBackspace, false, &c);
         },
         "abc", 0, -1},
        {"backspace takes a whole two-byte character",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "a\xC2\xB0");
             // The cursor goes from 3 to 1, because removing only the last byte would leave a
             // broken UTF-8 sequence.
             e.OnKey(kEditBackspace, false, &c);
         },
         "a", 1, -1},
        {"ctrl+x cuts the selection",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "cut me");
             e.OnKey(kHome, false, &c);
             e.OnKey(kShift, false, &c);
             // Moving by a word passes the space as well: the cursor goes from 0 to 4, so "cut "
             // is selected and "me" remains.
             e.OnKey(kRight, true, &c);
             e.OnKey(88, true, &c);
         },
         "me", 0, -1},
        {"end with shift extends from the anchor",
         [&](LineEditor& e, hal::MemoryClipboard& c) {
             set(e, "abc");
             e.SetCursor(1);
             e.OnKey(kShift, false, &c);
             // The anchor is the cursor position from before the move, 1, and the cursor goes to
             // the end at 3.
             e.OnKey(kEnd, false, &c);
         },
         "abc", 3, 1},
    };
    for (const EditCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new editor and clipboard for each row keep shift, selection or copied text from
        // leaking into the next one.
        LineEditor editor;
        hal::MemoryClipboard clipboard;
        testCase.steps(editor, clipboard);
        EXPECT_EQ(editor.GetText(), testCase.text);
        EXPECT_EQ(editor.GetCursor(), testCase.cursor);
        EXPECT_EQ(editor.GetAnchor(), testCase.anchor);
    }
}

TEST(LineEditorTest, CopyNeedsASelectionAndKeysReportUse)
{
    LineEditor editor;
    hal::MemoryClipboard clipboard;
    editor.SetText("copy this");
    editor.OnKey(67, true, &clipboard);
    EXPECT_FALSE(clipboard.m_text.has_value());
    // The count shows that the clipboard was not even set to an empty text.
    EXPECT_EQ(clipboard.m_setCount, 0);

    editor.OnKey(65, true, &clipboard);
    editor.OnKey(67, true, &clipboard);
    EXPECT_EQ(clipboard.m_text, "copy this");

    // Shift is reported as not used even though it changes the selection state, and a key can be
    // reported as used without ctrl, as 90 and 150 are.
    EXPECT_FALSE(editor.OnKey(kShift, false, &clipboard));
    EXPECT_FALSE(editor.OnKey(17, false, &clipboard));
    EXPECT_TRUE(editor.OnKey(90, false, &clipboard));
    EXPECT_TRUE(editor.OnKey(150, false, &clipboard));
    EXPECT_FALSE(editor.OnKey(200, false, &clipboard));
}

TEST(LineEditorTest, ScrollKeepsTheCursorAwayFromTheEdges)
{
    RecordingConsoleCanvas canvas;
    LineEditor editor;
    const LineEditor::DrawArea area{0, 0, 100, 12};
    const std::int32_t margin = 100 / 5;
    editor.SetText(std::string(40, 'x'));
    // At 8 pixels a byte the text is 320 pixels wide in an area of 100, so the end can only be
    // shown scrolled.
    editor.SetCursor(40);
    for (int step = 0; step <= 40; ++step) {
        SCOPED_TRACE(step);
        // Drawing is what brings the scroll up to date with the cursor, so it has to come before
        // the scroll is read.
        editor.Draw(area, canvas, 0, 0, nullptr);
        const std::int32_t shown = editor.GetCursor() * RecordingConsoleCanvas::kAdvance - editor.GetScroll();
        EXPECT_LE(shown, 100 - margin);
        // The left margin holds only while something is scrolled out on the left. At scroll 0 the
        // cursor may go right up to the edge, as it must to reach offset 0.
        if (editor.GetScroll() > 0) {
            EXPECT_GE(shown, margin);
        }
        editor.OnKey(kLeft, false, nullptr);
    }
    EXPECT_EQ(editor.GetScroll(), 0);

    // A text that fits goes back to no scroll once the cursor is in the left fifth.
    editor.SetText("short");
    editor.SetCursor(5);
    editor.Draw(area, canvas, 0, 0, nullptr);
    editor.SetCursor(0);
    editor.Draw(area, canvas, 0, 0, nullptr);
    EXPECT_EQ(editor.GetScroll(), 0);
}

TEST(LineEditorTest, DrawsSelectionHighlightAndBlinkingCursor)
{
    LineEditor editor;
    editor.SetText("abcdef");
    editor.SetCursor(6);
    // Counts calls of every kind in the given colour, so a highlight drawn as a quad would be
    // noticed too.
    const auto countColour = [](const RecordingConsoleCanvas& canvas, std::uint32_t colour) {
        int n = 0;
        for (const auto& call : canvas.calls)
            n += call.colour == colour;
        return n;
    };

    RecordingConsoleCanvas plain;
    editor.Draw({10, 20, 200, 32}, plain, 250, 6, nullptr);
    EXPECT_EQ(countColour(plain, editor.m_highlightColour), 0) << "a highlight as long as the text draws nothing";
    ASSERT_EQ(plain.Of(RecordingConsoleCanvas::Kind::Line).size(), 1u);
    EXPECT_EQ(plain.Of(RecordingConsoleCanvas::Kind::Line)[0].y0, 20 + 8 - 12);
    const auto cursor = plain.Of(RecordingConsoleCanvas::Kind::Quad);
    ASSERT_EQ(cursor.size(), 1u);
    // Six characters of 8 pixels put the cursor 48 to the right of the area's left edge at 10.
    EXPECT_EQ(cursor[0].x0, 10 + 48);
    EXPECT_EQ(cursor[0].clip.right, 200) << "the clip is narrowed to the input area";
    EXPECT_FALSE(plain.clip.IsSet()) << "and put back";

    RecordingConsoleCanvas highlighted;
    // Time 750 falls in the dark half of the blink, and a highlight of 2 draws the first two
    // characters again after the full line.
    editor.Draw({10, 20, 200, 32}, highlighted, 750, 2, nullptr);
    const auto lines = highlighted.Of(RecordingConsoleCanvas::Kind::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "ab");
    EXPECT_EQ(lines[1].colour, editor.m_highlightColour);
    EXPECT_TRUE(highlighted.Of(RecordingConsoleCanvas::Kind::Quad).empty()) << "the cursor is off in the second half";

    RecordingConsoleCanvas selected;
    // Sets shift without a key event; the two lefts then select bytes 4 to 6.
    editor.SetShiftHeld(true);
    editor.OnKey(kLeft, false, nullptr);
    editor.OnKey(kLeft, false, nullptr);
    // The function replaces the shown text only. It returns as many bytes as it gets, so the
    // selection offsets still fit the masked text.
    editor.Draw({10, 20, 200, 32}, selected, 750, 0, [](std::string_view t) { return std::string(t.size(), '*'); });
    const auto parts = selected.Of(RecordingConsoleCanvas::Kind::Line);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, "****");
    EXPECT_EQ(parts[1].text, "**");
    EXPECT_EQ(parts[1].colour, editor.m_selectedTextColour);
    EXPECT_EQ(parts[1].shadow, 0u);
    const auto quad = selected.Of(RecordingConsoleCanvas::Kind::Quad);
    // The blinking cursor is off at 750, so the only quad is the selection background, from 4 * 8
    // = 32 to 6 * 8 = 48 past the left edge.
    ASSERT_EQ(quad.size(), 1u);
    EXPECT_EQ(quad[0].x0, 10 + 32);
    EXPECT_EQ(quad[0].x1, 10 + 48);
    EXPECT_EQ(quad[0].colour, editor.m_selectionColour);
}

}  // namespace
}  // namespace kor::ui
