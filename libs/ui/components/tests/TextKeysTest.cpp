/*
 * Runs one table of keystrokes against the two widgets that edit text, the input field and the
 * combo box. Each row sets up a focused widget with text, caret, anchor and clipboard, sends a
 * single key through the fake host, then compares text, selection, clipboard and whether the key
 * was consumed. The setup order matters: the widget must be ready to take typing before text is
 * typed, and the caret and anchor are placed after it. Rows for the same key on both widgets show
 * where they agree and where they differ.
 */
#include "ui/components/Combo.h"
#include "ui/components/Input.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

#include <optional>

namespace kor::ui {
namespace {

using testing::FakeWidgetHost;

enum class Widget { Input, Combo };

// Rows fill these fields by position, so a field added or moved here changes the meaning of the
// whole table. The two last fields have defaults and most rows leave them out.
struct KeyCase {
    const char* name;
    Widget widget;
    const char* text;  // typed first
    // The selection lies between the two and either may be the larger; equal values mean nothing
    // is selected.
    std::size_t caret, anchor;
    std::int32_t key, modifiers;
    std::uint32_t character;  // 0: the key makes none
    // Nothing here means a clipboard without text, which is different from one holding an empty
    // string: copying an empty selection leaves "" behind.
    std::optional<std::string> clipboardBefore;
    const char* wantText;
    std::size_t wantCaret, wantAnchor;
    // False means the widget let the key pass, as with escape or a plain arrow in key mode 1.
    bool consumed;
    std::optional<std::string> clipboardAfter;
    // The rows with 1 and 2 expect the clipboard to stay as it was on copy or cut, while cutting
    // still removes the text and pasting still works.
    std::int32_t visibility = 0;
    std::int32_t keyMode = 0;
};

constexpr std::int32_t kCtrl = keys::kCtrl;
constexpr std::int32_t kShift = keys::kShift;
// A text that no row selects, so a clipboard still holding it shows that nothing was copied.
const std::optional<std::string> kOld = "old";
const std::optional<std::string> kNothing;

// The key table of the two editing targets: one keystroke on a focused widget holding text.
TEST(TextKeysTest, KeyTableOfBothEditors)
{
    // Pasting "xy" at 1 in "abc" gives "axybc" with the caret at 1 + 2 = 3. Cutting with caret 0
    // and anchor 2 removes "ab" and leaves both at 0, so the order of the two ends does not
    // matter. Shift+home with caret 2 and anchor 1 selects from 0 to 2: the anchor moves to the
    // old caret and the earlier anchor is forgotten. Rows with both a key and a character make
    // sure that the shortcut's own character is not typed as well.
    const KeyCase cases[] = {
        {"ctrl+shift+c copies nothing in a field", Widget::Input, "abc", 3, 0, keys::kC, kCtrl | kShift, 0, kOld,
         "abc", 3, 0, true, kOld},
        {"ctrl+shift+c copies in a combo box", Widget::Combo, "abc", 3, 0, keys::kC, kCtrl | kShift, 0, kOld, "abc",
         3, 0, true, "abc"},
        {"ctrl+a selects, its character dropped", Widget::Input, "abc", 1, 1, keys::kA, kCtrl, 'a', kNothing, "abc",
         3, 0, true, kNothing},
        {"ctrl+a in a combo box", Widget::Combo, "abc", 1, 1, keys::kA, kCtrl, 'a', kNothing, "abc", 3, 0, true,
         kNothing},
        {"ctrl+c copies the selection", Widget::Input, "abc", 2, 1, keys::kC, kCtrl, 'c', kOld, "abc", 2, 1, true,
         "b"},
        {"ctrl+v pastes at the caret", Widget::Input, "abc", 1, 1, keys::kV, kCtrl, 'v', "xy", "axybc", 3, 3, true,
         "xy"},
        {"ctrl+v pastes into a combo box", Widget::Combo, "abc", 1, 1, keys::kV, kCtrl, 'v', "xy", "axybc", 3, 3, true,
         "xy"},
        {"ctrl+x cuts", Widget::Input, "abc", 0, 2, keys::kX, kCtrl, 'x', kOld, "c", 0, 0, true, "ab"},
        {"ctrl+x cuts in a combo box", Widget::Combo, "abc", 0, 2, keys::kX, kCtrl, 'x', kOld, "c", 0, 0, true, "ab"},
        {"backspace, its character dropped", Widget::Input, "abc", 3, 3, keys::kBackspace, 0, 8, kNothing, "ab", 2,
         2, true, kNothing},
        {"backspace in a combo box", Widget::Combo, "abc", 3, 3, keys::kBackspace, 0, 8, kNothing, "ab", 2, 2, true,
         kNothing},
        {"delete removes the glyph after", Widget::Input, "abc", 1, 1, keys::kDelete, 0, 0, kNothing, "ac", 1, 1,
         true, kNothing},
        {"shift+tab inserts a tab", Widget::Input, "abc", 2, 2, keys::kTab, kShift, '\t', kNothing, "ab\tc", 3, 3,
         true, kNothing},
        {"tab in a combo box does nothing", Widget::Combo, "abc", 2, 2, keys::kTab, 0, 0, kNothing, "abc", 2, 2, true,
         kNothing},
        {"arrows pass in key mode 1", Widget::Input, "abc", 2, 2, keys::kLeft, 0, 0, kNothing, "abc", 2, 2, false,
         kNothing, 0, 1},
        {"alt keeps arrows in key mode 1", Widget::Input, "abc", 2, 2, keys::kLeft, keys::kAlt, 0, kNothing, "abc", 1,
         1, true, kNothing, 0, 1},
        {"shift+left extends", Widget::Input, "abc", 2, 2, keys::kLeft, kShift, 0, kNothing, "abc", 1, 2, true,
         kNothing},
        {"home", Widget::Input, "abc", 2, 1, keys::kHome, 0, 0, kNothing, "abc", 0, 0, true, kNothing},
        {"shift+home anchors at the old caret", Widget::Input, "abc", 2, 1, keys::kHome, kShift, 0, kNothing, "abc",
         0, 2, true, kNothing},
        {"end", Widget::Input, "abc", 1, 0, keys::kEnd, 0, 0, kNothing, "abc", 3, 3, true, kNothing},
        {"shift+end anchors at the old caret", Widget::Input, "abc", 1, 0, keys::kEnd, kShift, 0, kNothing, "abc", 3,
         1, true, kNothing},
        {"home in a combo box does nothing", Widget::Combo, "abc", 2, 2, keys::kHome, 0, 0, kNothing, "abc", 2, 2,
         true, kNothing},
        {"an empty selection empties the clipboard", Widget::Input, "abc", 1, 1, keys::kC, kCtrl, 0, kOld, "abc", 1,
         1, true, ""},
        {"no clipboard text changes nothing", Widget::Input, "abc", 1, 1, keys::kV, kCtrl, 0, kNothing, "abc", 1, 1,
         true, kNothing},
        {"a masked field copies nothing", Widget::Input, "abc", 0, 3, keys::kC, kCtrl, 0, kOld, "abc", 0, 3, true,
         kOld, 1},
        {"a hidden field cuts without copying", Widget::Input, "abc", 0, 3, keys::kX, kCtrl, 0, kOld, "", 0, 0, true,
         kOld, 2},
        {"a masked field still pastes", Widget::Input, "abc", 3, 3, keys::kV, kCtrl, 0, "de", "abcde", 5, 5, true,
         "de", 2},
        {"escape ends editing", Widget::Input, "abc", 1, 1, keys::kEscape, 0, 0, kNothing, "abc", 0, 0, false,
         kNothing},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each row keeps focus and clipboard from leaking into the next. It is
        // declared before the widget, so it is destroyed after it.
        FakeWidgetHost host;
        std::optional<std::string> clipboard;
        // Shared by both branches, as the widgets expose caret and anchor differently. The
        // clipboard is read from the host, so this must run after the keystroke.
        auto check = [&](const std::string& text, std::size_t caret, std::size_t anchor, bool consumed) {
            EXPECT_EQ(text, c.wantText);
            EXPECT_EQ(caret, c.wantCaret);
            EXPECT_EQ(anchor, c.wantAnchor);
            EXPECT_EQ(consumed, c.consumed);
            EXPECT_EQ(host.clipboard.m_text, c.clipboardAfter);
        };
        if (c.widget == Widget::Input) {
            auto field = MakeInput(&host);
            field->m_width = 400;
            field->m_height = 24;
            field->m_maxLength = 255;
            field->m_textStyle.fontId = 0;
            field->m_keyHandlingMode = c.keyMode;
            field->m_visibilityMode = c.visibility;
            // TypeText and Keystroke are given the host and not the widget, so focus decides where
            // their input goes.
            host.SetKeyboardFocus(*field);
            testing::TypeText(host, c.text);
            // Set after typing, because typing moves the caret.
            field->m_caret = c.caret;
            field->m_anchor = c.anchor;
            host.clipboard.m_text = c.clipboardBefore;
            const bool consumed = testing::Keystroke(host, c.key, c.modifiers, c.character);
            check(field->GetText(), field->GetCaret(), field->GetAnchor(), consumed);
        } else {
            auto combo = MakeCombo(&host);
            combo->m_width = 400;
            combo->m_height = 20;
            combo->SetActive(true);
            combo->m_textStyle.fontId = 0;
            combo->AddEntry("abc", 1);
            // The pointer at (5, 5) lies inside the 400 by 20 box placed at (0, 0), and this
            // update opens the list. No focus call is needed before typing, unlike for the input
            // field.
            combo->UpdateWidget({5, 5, true, true, true, 0}, 0, 0);
            // A combo box that stays closed ends the whole test here, so the rows after it do not
            // run.
            ASSERT_TRUE(combo->IsOpen());
            testing::TypeText(host, c.text);
            combo->m_caret = c.caret;
            combo->m_anchor = c.anchor;
            host.clipboard.m_text = c.clipboardBefore;
            const bool consumed = testing::Keystroke(host, c.key, c.modifiers, c.character);
            check(combo->GetText(), combo->m_caret, combo->m_anchor, consumed);
        }
    }
}

}  // namespace
}  // namespace kor::ui
