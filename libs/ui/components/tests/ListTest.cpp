#include "ui/components/List.h"

#include "core/io/ByteReader.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::FakeWidgetHost;

// Press and release over (px, py) of a list at (0, 0).
void Click(List& list, std::int32_t px, std::int32_t py)
{
    list.UpdateWidget({px, py, true, true, true, 0}, 0, 0);
    list.UpdateWidget({px, py, false, false, true, 0}, 0, 0);
}

std::vector<SelectionEvent> TakeEvents(List& list)
{
    std::vector<SelectionEvent> events(list.GetEvents().begin(), list.GetEvents().end());
    list.ClearEvents();
    return events;
}

// A plain list 100 x 100, rows 10 high, no margins, with entries "e0".."e<n-1>" keyed by index.
class ListTest : public ::testing::Test {
protected:
    kor::shared_ptr<List> MakeFilled(int count, std::uint8_t limit)
    {
        auto list = MakeList(&host);
        list->m_width = 100;
        list->m_height = 100;
        list->m_selectionLimit = limit;
        list->SetActive(true);
        for (std::uint8_t& m : list->m_bodyMargins)
            m = 0;
        for (int i = 0; i < count; ++i)
            list->AddEntry("e" + std::to_string(i), i);
        return list;
    }

    FakeWidgetHost host;
};

TEST_F(ListTest, DecodeKeysSelectionAndACutKeyList)
{
    testing::ListPayload payload;
    payload.texts = {"one", "caf\xe9", "three"};
    payload.keys = {0, 1, 9};
    payload.selected = {7, 2};
    payload.transparency = 5;
    for (int version : {6, 9}) {
        const auto bytes = testing::WritePayload(payload, version);
        io::ByteReader reader(bytes.data(), bytes.size());
        auto list = MakeList(&host);
        list->Decode(reader, version);
        ASSERT_FALSE(reader.HasFailed());
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(list->GetEntries()[1].text, "caf\xc3\xa9");
        EXPECT_EQ(list->FindEntryIndex(9), 2);
        EXPECT_EQ(list->FindEntryIndex(2), List::kNone);
        EXPECT_EQ(list->GetSelection(), (std::vector<std::uint16_t>{2}));
        EXPECT_EQ(list->m_alpha, 250);
    }

    // Keys that differ from the first one on: each key finds its own entry, and nothing else is found.
    payload.keys = {4, 5, 6};
    const auto keyed = testing::WritePayload(payload, 9);
    io::ByteReader keyedReader(keyed.data(), keyed.size());
    auto keyedList = MakeList(&host);
    keyedList->Decode(keyedReader, 9);
    for (std::uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(keyedList->FindEntryIndex(4 + i), i);
    EXPECT_EQ(keyedList->FindEntryIndex(-1), List::kNone);
    EXPECT_EQ(keyedList->FindEntryIndex(0), List::kNone);
    payload.keys = {0, 1, 9};

    // Nothing selected with limit 1: the first entry is.
    payload.selected.clear();
    auto bytes = testing::WritePayload(payload, 9);
    io::ByteReader plain(bytes.data(), bytes.size());
    auto list = MakeList(&host);
    list->Decode(plain, 9);
    EXPECT_EQ(list->GetSelection(), (std::vector<std::uint16_t>{0}));

    // A key count that differs ends the payload after it: keys stay -1, indices act as keys.
    payload.keys = {5, 6};
    bytes = testing::WritePayload(payload, 9);
    bytes.push_back(0xee);  // what the record holds next
    io::ByteReader cut(bytes.data(), bytes.size());
    auto cutList = MakeList(&host);
    cutList->Decode(cut, 9);
    EXPECT_FALSE(cut.HasFailed());
    EXPECT_EQ(cut.Remaining(), 1u);
    ASSERT_EQ(cutList->GetEntries().size(), 3u);
    EXPECT_EQ(cutList->GetEntries()[0].key, -1);
    EXPECT_EQ(cutList->FindEntryIndex(1), 1);
    EXPECT_TRUE(cutList->GetSelection().empty());
}

// A count the bytes left cannot hold (each text takes its terminator at least) fails the payload
// without making that many entries.
TEST_F(ListTest, CountBeyondThePayloadMakesNoEntries)
{
    // Active, drop-down rows, selection limit, entry height, button size and offset, 60,000 entries.
    const std::uint8_t bytes[] = {1, 3, 1, 20, 10, 0, 0xEA, 0x60, 'a', 0, 0};
    io::ByteReader reader(bytes, sizeof bytes);
    auto list = MakeList(&host);
    list->Decode(reader, 6);
    EXPECT_TRUE(reader.HasFailed());
    EXPECT_TRUE(list->GetEntries().empty());
    EXPECT_TRUE(list->GetSelection().empty());
}

TEST_F(ListTest, SingleSelectionAlwaysHoldsOneEntry)
{
    auto list = MakeFilled(3, 1);
    EXPECT_EQ(list->GetSelection(), (std::vector<std::uint16_t>{0}));
    Click(*list, 50, 5);  // the selected row again
    EXPECT_TRUE(TakeEvents(*list).empty());
    EXPECT_EQ(list->GetSelection(), (std::vector<std::uint16_t>{0}));
    Click(*list, 50, 25);
    EXPECT_EQ(TakeEvents(*list), (std::vector<SelectionEvent>{{0, 0}, {2, 1}}));
    EXPECT_EQ(list->GetSelection(), (std::vector<std::uint16_t>{2}));

    list->SetEntryDisabled(1, true);
    Click(*list, 50, 15);
    EXPECT_EQ(TakeEvents(*list), (std::vector<SelectionEvent>{{1, 3}}));
}

TEST_F(ListTest, MultipleSelectionLimitAndRemoval)
{
    auto list = MakeFilled(4, 2);
    Click(*list, 50, 5);
    Click(*list, 50, 15);
    Click(*list, 50, 25);
    EXPECT_EQ(TakeEvents(*list), (std::vector<SelectionEvent>{{0, 1}, {1, 1}, {2, 2}}));
    EXPECT_EQ(list->GetSelection(), (std::vector<std::uint16_t>{0, 1}));

    // While the limit is reached the other rows show in the disabled text colour.
    testing::RecordingWidgetDraw draw;
    list->m_bodySprite.spriteId = 1;
    list->Draw(&draw.context, 0, 0, 0);
    const auto& text = draw.text;
    ASSERT_EQ(text.draws.size(), 4u);
    EXPECT_EQ(text.draws[0].styleColour, list->m_selectedTextColour >> 8);
    EXPECT_EQ(text.draws[2].styleColour, list->m_disabledTextColour >> 8);
    EXPECT_EQ(text.draws[3].styleColour, list->m_disabledTextColour >> 8);

    // Deselecting the first of three moves the last into its place.
    auto three = MakeFilled(4, 3);
    for (std::uint16_t i : {0, 1, 2})
        three->SetSelected(i, true, false);
    three->SetSelected(0, false, true);
    EXPECT_EQ(three->GetSelection(), (std::vector<std::uint16_t>{2, 1}));
    EXPECT_EQ(TakeEvents(*three), (std::vector<SelectionEvent>{{0, 0}}));

    // Selecting an entry already selected changes nothing and reports nothing.
    three->SetSelected(1, true, true);
    EXPECT_EQ(three->GetSelection(), (std::vector<std::uint16_t>{2, 1}));
    EXPECT_TRUE(TakeEvents(*three).empty());
}

TEST_F(ListTest, KeysHiddenRowsAndLookups)
{
    auto list = MakeFilled(3, 1);
    EXPECT_TRUE(list->m_keyIndex.empty());
    EXPECT_TRUE(list->AddEntry("seven", 7));
    EXPECT_FALSE(list->AddEntry("again", 7));
    EXPECT_EQ(list->FindEntryIndex(7), 3);
    EXPECT_EQ(list->FindEntryIndex(3), List::kNone);
    EXPECT_EQ(list->FindEntryIndex(1), 1);

    auto five = MakeFilled(5, 1);
    five->SetEntryHidden(1, true);
    five->SetEntryHidden(2, true);
    EXPECT_EQ(five->EntryOfVisibleRow(2), 4);
    EXPECT_EQ(five->EntryOfVisibleRow(3), List::kNone);
    five->UpdateWidget({50, 25, false, false, true, 0}, 0, 0);
    EXPECT_EQ(five->GetHovered(), 4);
}

TEST_F(ListTest, DropDownOpensWithEntriesUpwardWhenMoreRowsFitAbove)
{
    auto empty = MakeFilled(0, 1);
    empty->m_dropDownRows = 5;
    empty->m_height = 20;
    empty->UpdateWidget({5, 5, true, true, true, 0}, 0, 0);
    EXPECT_FALSE(empty->IsOpen());
    EXPECT_EQ(host.GetKeyboardFocus(), nullptr);

    auto list = MakeFilled(8, 1);
    list->m_dropDownRows = 5;
    list->m_height = 20;
    list->UpdateWidget({5, 5, true, true, true, 0}, 0, 0);
    ASSERT_TRUE(list->IsOpen());
    EXPECT_EQ(host.GetKeyboardFocus(), list.Get());

    list->PlacePopup(0, 100, 0, 1000);  // room below
    EXPECT_EQ(list->m_popupY, 122);
    EXPECT_EQ(list->m_shownRows, 5);
    list->PlacePopup(0, 700, 0, 740);  // 1 row below, 5 above
    EXPECT_EQ(list->m_shownRows, 5);
    EXPECT_EQ(list->m_popupY, 700 - 50 - 2);

    // A click on the fourth row selects it and closes the drop-down.
    list->PlacePopup(0, 100, 0, 1000);
    list->m_openProgress = 1;
    list->UpdatePopup({50, 122 + 35, true, true, false, 0}, true);
    EXPECT_EQ(list->GetSelection(), (std::vector<std::uint16_t>{3}));
    EXPECT_FALSE(list->IsOpen());
    EXPECT_EQ(host.GetKeyboardFocus(), nullptr);
}

TEST_F(ListTest, EntryHeightZeroHasNoRows)
{
    auto list = MakeFilled(4, 1);
    list->m_entryHeight = 0;
    list->m_dropDownRows = 5;
    list->PlacePopup(0, 100, 0, 1000);
    EXPECT_EQ(list->m_shownRows, 0);
    list->m_dropDownRows = 0;
    list->UpdateWidget({50, 25, false, false, true, 3}, 0, 0);
    EXPECT_EQ(list->GetHovered(), List::kNone);
    EXPECT_EQ(list->ScrollBy(10), 0);
    EXPECT_EQ(list->m_scrollOffset, 0);
}

}  // namespace
}  // namespace kor::ui
