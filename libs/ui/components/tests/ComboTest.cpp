/*
 * Exercises the combo box from decoding through typing, selecting and popup placement. Input takes
 * two paths: mouse ticks go straight to UpdateWidget or UpdatePopup, while typed text goes through
 * the fake host to whichever box has the keyboard focus, so a box must be opened before typing.
 * Entries are the full sorted list and rows are the part of it that matches the typed text.
 * Selections queue events, which the tests drain to see what was reported.
 */
#include "ui/components/Combo.h"

#include "core/io/ByteReader.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::FakeWidgetHost;

std::vector<std::string> Texts(const Combo& combo)
{
    std::vector<std::string> out;
    for (const auto& entry : combo.GetEntries())
        out.push_back(entry.text);
    return out;
}

// Rows hold positions into the entry list, so each goes through EntryOfRow; a row number equals an
// entry index only while nothing is narrowed away.
std::vector<std::string> Rows(const Combo& combo)
{
    std::vector<std::string> out;
    for (std::size_t row = 0; row < combo.RowCount(); ++row)
        out.push_back(combo.GetEntries()[combo.EntryOfRow(row)].text);
    return out;
}

// Copies first, since clearing empties the list that GetEvents exposes.
std::vector<SelectionEvent> TakeComboEvents(Combo& combo)
{
    std::vector<SelectionEvent> events(combo.GetEvents().begin(), combo.GetEvents().end());
    combo.ClearEvents();
    return events;
}

// A combo box 200 x 20 at (0, 0), font 0 (8 px a character).
class ComboTest : public ::testing::Test {
protected:
    // Entries go in through AddEntry, which keeps them sorted, so an index used in a test refers
    // to the sorted order and not to the order of the initializer list.
    kor::shared_ptr<Combo> MakeBox(std::initializer_list<std::pair<const char*, std::int32_t>> entries)
    {
        auto combo = MakeCombo(&host);
        combo->m_width = 200;
        combo->m_height = 20;
        combo->m_textStyle.fontId = 0;
        combo->SetActive(true);
        for (const auto& [text, key] : entries)
            combo->AddEntry(text, key);
        return combo;
    }

    // A click takes two ticks, a press and then a release at the same point inside the box.
    // ASSERT_TRUE leaves only this helper, so a calling test carries on after a failure here.
    void OpenBox(Combo& combo)
    {
        combo.UpdateWidget({5, 5, true, true, true, 0}, 0, 0);
        combo.UpdateWidget({5, 5, false, false, true, 0}, 0, 0);
        ASSERT_TRUE(combo.IsOpen());
    }

    FakeWidgetHost host;
};

// The selected index 1 refers to the payload's order, where it is "a". Sorting moves that entry to
// index 0 and the selection follows it, without queuing an event.
TEST_F(ComboTest, DecodedEntriesAreSortedAndKeepTheirSelection)
{
    testing::ComboPayload payload;
    payload.texts = {"b", "a", "c"};
    payload.keys = {10, 20, 30};
    payload.selected = 1;
    const auto bytes = testing::WritePayload(payload, 9);
    io::ByteReader reader(bytes.data(), bytes.size());
    auto combo = MakeCombo(&host);
    combo->Decode(reader, 9);
    ASSERT_FALSE(reader.HasFailed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(Texts(*combo), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(combo->GetSelectedEntry().text, "a");
    EXPECT_EQ(combo->FindEntryIndex(30), 2);
    EXPECT_TRUE(combo->GetEvents().empty());

    payload.keys = {1};
    auto cutBytes = testing::WritePayload(payload, 9);
    // One key is given for three texts. The extra byte must stay unread, which shows that decoding
    // ends exactly at the end of the payload.
    cutBytes.push_back(0x77);
    io::ByteReader cut(cutBytes.data(), cutBytes.size());
    auto cutBox = MakeCombo(&host);
    cutBox->Decode(cut, 9);
    EXPECT_FALSE(cut.HasFailed());
    EXPECT_EQ(cut.Remaining(), 1u);
    EXPECT_EQ(cutBox->GetEntries().size(), 3u);
    EXPECT_EQ(cutBox->FindEntryIndex(-1), Combo::kNone);
}

// A count the bytes left cannot hold (each text takes its terminator at least) fails the payload
// without making that many entries.
TEST_F(ComboTest, CountBeyondThePayloadMakesNoEntries)
{
    // Active, shown rows, entry height, button size and offset, 60,000 entries.
    const std::uint8_t bytes[] = {1, 5, 20, 10, 0, 0xEA, 0x60, 'a', 0, 0};
    // Only three bytes follow the count, enough for three empty texts at most.
    io::ByteReader reader(bytes, sizeof bytes);
    auto combo = MakeCombo(&host);
    combo->Decode(reader, 9);
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_TRUE(combo->GetEntries().empty());
    EXPECT_EQ(combo->RowCount(), 0u);
}

TEST_F(ComboTest, AddingAndRemovingKeepKeysAndSelection)
{
    auto combo = MakeBox({{"b", 1}, {"c", 2}, {"d", 3}});
    combo->Select(1, false);
    // "a" sorts to the front, so each older entry moves up by one and the selection stays on "c",
    // now at index 2.
    EXPECT_TRUE(combo->AddEntry("a", 9));
    // Keys are unique: a second entry under key 9 is refused although its text differs.
    EXPECT_FALSE(combo->AddEntry("z", 9));
    EXPECT_EQ(combo->FindEntryIndex(9), 0);
    EXPECT_EQ(combo->FindEntryIndex(1), 1);
    EXPECT_EQ(combo->FindEntryIndex(2), 2);
    EXPECT_EQ(combo->FindEntryIndex(3), 3);
    EXPECT_EQ(combo->GetSelectedEntry().text, "c");

    EXPECT_TRUE(combo->RemoveEntry(2));  // the selected one: the one before takes over
    EXPECT_EQ(combo->GetSelectedEntry().text, "b");
    EXPECT_EQ(combo->FindEntryIndex(3), 2);
    combo->Select(0, false);
    EXPECT_TRUE(combo->RemoveEntry(9));  // the selected first one: none
    EXPECT_EQ(combo->m_selectedIndex, Combo::kNone);
    EXPECT_FALSE(combo->RemoveEntry(9));
}

TEST_F(ComboTest, NotifiedSelectionsWithinATickCollapse)
{
    auto combo = MakeBox({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    combo->Select(0, false);
    combo->Select(1, true);
    combo->Select(2, true);
    combo->Select(3, true);
    // The silent selection keeps its own event {1, 0}. The three notified ones replace one
    // another, leaving only the last, key 4 with its notify mark 1.
    EXPECT_EQ(TakeComboEvents(*combo), (std::vector<SelectionEvent>{{1, 0}, {4, 1}}));
}

TEST_F(ComboTest, TypingNarrowsAndDeletingRebuilds)
{
    auto combo = MakeBox({{"Apple", 1}, {"apricot", 2}, {"Banana", 3}, {"avocado", 4}});
    OpenBox(*combo);
    EXPECT_EQ(Rows(*combo).size(), 4u);
    testing::TypeText(host, "A");
    // Typing ignores ASCII case: "A" also keeps "apricot" and "avocado".
    EXPECT_EQ(Rows(*combo), (std::vector<std::string>{"Apple", "apricot", "avocado"}));
    testing::TypeText(host, "p");
    EXPECT_EQ(Rows(*combo), (std::vector<std::string>{"Apple", "apricot"}));
    testing::Keystroke(host, keys::kBackspace, 0, 8);
    // The text is "A" again, but the rows differ from those that typing it gave: after a deletion
    // only "Apple" is expected.
    EXPECT_EQ(Rows(*combo), (std::vector<std::string>{"Apple"}));
    EXPECT_EQ(combo->m_highlighted, 0);

    // Up and Down move the highlight around the rows.
    testing::Keystroke(host, keys::kBackspace, 0, 8);
    // With the text empty again, all four entries are back. From row 0, Up wraps to row 3 and Down
    // returns to 0.
    ASSERT_EQ(Rows(*combo).size(), 4u);
    testing::Keystroke(host, keys::kUp);
    EXPECT_EQ(combo->m_highlighted, 3);
    testing::Keystroke(host, keys::kDown);
    EXPECT_EQ(combo->m_highlighted, 0);

    // A non-ASCII character narrows to the entries starting with it (code points, not bytes).
    auto accents = MakeBox({{"\xc3\xa9" "cru", 1}, {"eagle", 2}, {"\xc3\x89" "cho", 3}});
    OpenBox(*accents);
    testing::TypeText(host, "\xc3\xa9");
    // The dropped entry starts with the same byte 0xC3 but is another code point. The literal is
    // split because "c" is a hex digit and would otherwise be read as part of the \xa9 escape.
    EXPECT_EQ(Rows(*accents), (std::vector<std::string>{"\xc3\xa9" "cru"}));
    testing::TypeText(host, "c");
    EXPECT_EQ(Rows(*accents), (std::vector<std::string>{"\xc3\xa9" "cru"}));
}

TEST_F(ComboTest, LongOrWideTextIsRefused)
{
    auto narrow = MakeBox({{"x", 1}});
    OpenBox(*narrow);
    testing::TypeText(host, std::string(25, 'w'));  // 8 px each on 200: the 25th reaches the width
    EXPECT_EQ(narrow->GetText(), std::string(24, 'w'));
    EXPECT_TRUE(narrow->m_error);
    // The refusal mark lasts until the next keystroke; a cursor move is enough to clear it.
    testing::Keystroke(host, keys::kLeft);
    EXPECT_FALSE(narrow->m_error);

    auto wide = MakeBox({{"x", 1}});
    // 101 characters take 808 px, well within 2000, so here it is the limit of 100 characters that
    // refuses the last one.
    wide->m_width = 2000;
    // The first box still has the focus; dropping it closes that box before the second one opens.
    host.ClearKeyboardFocus();
    OpenBox(*wide);
    testing::TypeText(host, std::string(101, 'w'));
    EXPECT_EQ(wide->GetText().size(), 100u);
    EXPECT_TRUE(wide->m_error);
}

TEST_F(ComboTest, ClosingSelectsHighlightedOrExactlyTypedEntries)
{
    auto combo = MakeBox({{"Apple", 1}, {"Banana", 2}, {"Bananas", 3}});
    OpenBox(*combo);
    // Two rows still match, "Banana" and "Bananas"; the exact text decides for the first, key 2.
    testing::TypeText(host, "Banana");
    host.ClearKeyboardFocus();  // focus loss commits the exact text
    EXPECT_FALSE(combo->IsOpen());
    EXPECT_EQ(combo->GetSelectedEntry().text, "Banana");
    EXPECT_EQ(combo->GetText(), "Banana");
    EXPECT_EQ(TakeComboEvents(*combo), (std::vector<SelectionEvent>{{2, 1}}));

    OpenBox(*combo);
    testing::TypeText(host, "ban");
    EXPECT_FALSE(testing::Keystroke(host, keys::kEnter, 0, '\r'));
    EXPECT_EQ(combo->GetSelectedEntry().text, "Banana");  // highlighted: the first narrowed row
    // "Banana" was already selected, so choosing it again queues nothing.
    EXPECT_TRUE(TakeComboEvents(*combo).empty());
    EXPECT_EQ(host.GetKeyboardFocus(), nullptr);
}

TEST_F(ComboTest, RowsPopupAndEntryHeight)
{
    auto combo = MakeBox({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}, {"g", 7}});
    combo->m_shownRows = 2;
    OpenBox(*combo);
    EXPECT_EQ(combo->m_shownRows, 5);  // kept as it stands: every tick makes it 5
    combo->PlacePopup(0, 100, 1000);
    // Below the box with a gap of 2: 100 + 20 + 2 = 122.
    EXPECT_EQ(combo->m_popupY, 122);
    combo->PlacePopup(0, 960, 1000);
    // Below, the popup would end at 960 + 20 + 2 + 50 = 1032, past the 1000 available, so it goes
    // above the box. The 50 is five rows of 10.
    EXPECT_EQ(combo->m_popupY, 960 - 50 - 2);

    // A click on the third row selects it and closes.
    combo->PlacePopup(0, 100, 1000);
    // 25 px into the popup is row 25 / 10 = 2, the third.
    combo->UpdatePopup({50, 122 + 25, true, true, false, 0}, true);
    EXPECT_EQ(combo->GetSelectedEntry().text, "c");
    EXPECT_FALSE(combo->IsOpen());

    // An entry height of 0 has no rows to hit or scroll.
    combo->m_entryHeight = 0;
    OpenBox(*combo);
    // A click and a scroll of 3 arrive in one tick; with no row to hit, nothing is selected and
    // the popup stays open.
    combo->UpdatePopup({50, 122, true, true, false, 3}, true);
    EXPECT_TRUE(combo->IsOpen());
    EXPECT_EQ(combo->ScrollBy(10), 0);
}

}  // namespace
}  // namespace kor::ui
