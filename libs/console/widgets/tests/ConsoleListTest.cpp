/*
 * Checks how a list reacts to keys, clicks, drags, the wheel and hover, and how it sizes, draws
 * and restores itself. Tests show a new list, drive it directly or through the panel, then read
 * the selected row, the first visible row and the queued events. With 25 items and ten rows in
 * view, the first visible row runs from 0 to 15, a limit that the key and wheel tests run into.
 */
#include "console/widgets/tests/ConsoleWidgetFixture.h"

#include <array>

namespace kor::ui {
namespace {

using Kind = RecordingConsoleCanvas::Kind;

// A "Matches" list drawn at (0, 0) in a 400-pixel view: it sits at (4, 4), its rows start at y 14,
// 19 high, between x 8 and 78; ten rows fit.
class ConsoleListTest : public ConsoleWidgetFixture {
protected:
    // Five pixels below the row's top edge, so inside it: row 3 covers y 71 to 90 and gives 76.
    static float RowY(int row) { return 14.0f + 19.0f * static_cast<float>(row) + 5.0f; }

    std::vector<std::int32_t> Codes()
    {
        std::vector<std::int32_t> codes;
        for (const Seen& s : TakeSeen())
            codes.push_back(s.code);
        return codes;
    }
};

TEST_F(ConsoleListTest, KeysMoveTheSelectionAndTheRowsShown)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> keys;
        std::int32_t selected, first;
    };
    // Down ten times ends on row 10, and the view moves just enough to show rows 1 to 10. A page
    // moves both numbers by ten before clamping: Page Up after End gives 24 - 10 and 15 - 10, and
    // three Page Downs select 10, 20, then 24. The vector made with (10, 40) holds ten copies of
    // key 40.
    const Case cases[] = {
        {"End", {35}, 24, 15},
        {"Down ten times", std::vector<std::uint32_t>(10, 40), 10, 1},
        {"Page Down", {34}, 10, 10},
        {"End, Page Up", {35, 33}, 14, 5},
        {"End, Home", {35, 36}, 0, 0},
        {"Up at the top", {38}, 0, 0},
        {"Down past the end", {35, 40}, 24, 15},
        {"Page Down past the end", {34, 34, 34}, 24, 15},
    };
    for (const Case& c : cases) {
        auto list = ShowList(Items(25));
        for (std::uint32_t key : c.keys)
            EXPECT_TRUE(list->OnKeyDown(key)) << c.name;
        EXPECT_EQ(list->GetSelectedIndex(), c.selected) << c.name;
        EXPECT_EQ(list->GetFirstVisible(), c.first) << c.name;

        panel->Draw(0, 0, 0, 0);
        std::vector<std::string> expected = {"Matches"};
        for (int row = c.first; row < c.first + 10; ++row)
            expected.push_back(Items(25)[static_cast<std::size_t>(row)]);
        EXPECT_EQ(ShownLines(), expected) << c.name;

        const auto quads = canvas.Of(Kind::Quad);
        const auto highlight = std::find_if(quads.begin(), quads.end(), [](const auto& q) { return q.colour == 0x8080FFFF; });
        ASSERT_NE(highlight, quads.end()) << c.name;
        const std::int32_t top = 14 + 19 * (c.selected - c.first);
        EXPECT_EQ((std::array<std::int32_t, 4>{highlight->x0, highlight->y0, highlight->x1, highlight->y1}),
                  (std::array<std::int32_t, 4>{8, top, 8 + 65, top + 19}))
            << c.name;
        // The thumb: 76 of the 190-pixel track, (190 - 76) x first / 15 down.
        const auto thumb = std::find_if(quads.begin(), quads.end(), [](const auto& q) { return q.colour == 0xFFFFFFFF; });
        ASSERT_NE(thumb, quads.end()) << c.name;
        // At first row 15 the thumb runs from 128 to 204, the bottom of the track. At first row 1,
        // 114 / 15 rounds down to 7, so it starts at 21.
        EXPECT_EQ(thumb->y0, 14 + 114 * c.first / 15) << c.name;
        EXPECT_EQ(thumb->y1 - thumb->y0, 76) << c.name;
        canvas.calls.clear();
    }
}

TEST_F(ConsoleListTest, EveryNewSelectionIsReportedOnceAndOtherKeysAreNotTaken)
{
    auto list = ShowList(Items(25));
    // Taking a key and reporting a change are separate: Up at the top and Down at the end are
    // taken but post nothing. Home on a new list does report row 0, although the index reads 0
    // afterwards as well.
    EXPECT_TRUE(list->OnKeyDown(36));
    EXPECT_EQ(Codes(), std::vector<std::int32_t>{kWidgetSelectionChanged}) << "row 0 is reported once";
    EXPECT_TRUE(list->OnKeyDown(38));
    EXPECT_TRUE(Codes().empty());
    EXPECT_TRUE(list->OnKeyDown(35));
    EXPECT_EQ(Codes(), std::vector<std::int32_t>{kWidgetSelectionChanged});
    EXPECT_TRUE(list->OnKeyDown(40));
    EXPECT_TRUE(Codes().empty());
    for (std::uint32_t key : {37u, 39u, 13u, 65u})
        EXPECT_FALSE(list->OnKeyDown(key)) << key;
}

TEST_F(ConsoleListTest, AClickActivatesTheRowUnderThePointer)
{
    auto list = ShowList(Items(25));
    panel->SetFocus(list);
    EXPECT_TRUE(panel->OnMouseDown(20, RowY(3)));
    EXPECT_TRUE(panel->OnMouseUp(20, RowY(3)));
    EXPECT_EQ(list->GetSelectedIndex(), 3);
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{kWidgetSelectionChanged, kWidgetActivated}));
}

TEST_F(ConsoleListTest, ADragScrollsByWholeRowsAndActivatesNothing)
{
    auto list = ShowList(Items(25));
    // End puts row 15 at the top, and the press comes at y 19. A move of 10 is less than a row's
    // 19; a move of 25 makes one whole row, so the view goes back to 14. The pointer at y 44 is
    // then over the second row shown, row 15.
    list->OnKeyDown(35);
    RunQueue();
    seen.clear();
    panel->SetFocus(list);
    EXPECT_TRUE(panel->OnMouseDown(20, RowY(0)));
    EXPECT_TRUE(panel->OnMouseMove(20, RowY(0) + 10));
    EXPECT_EQ(list->GetFirstVisible(), 15) << "less than a row";
    EXPECT_TRUE(panel->OnMouseMove(20, RowY(0) + 25));
    EXPECT_EQ(list->GetFirstVisible(), 14);
    EXPECT_EQ(list->GetSelectedIndex(), 15) << "the row under the pointer";
    // The release lands on a row, but after a scroll it does not count as a click.
    EXPECT_TRUE(panel->OnMouseUp(20, RowY(1)));
    for (std::int32_t code : Codes())
        EXPECT_NE(code, kWidgetActivated);

    // Moves without a press, or outside the rows, are not the list's.
    EXPECT_FALSE(list->OnMouseMove(20, RowY(2)));
    EXPECT_TRUE(list->OnMouseButton(20, RowY(2), true));
    EXPECT_FALSE(list->OnMouseMove(300, RowY(2)));
}

TEST_F(ConsoleListTest, TheWheelMovesAQuarterPageInsideTheRows)
{
    auto list = ShowList(Items(25));
    struct Case {
        float x, delta;
        bool taken;
        std::int32_t first;
    };
    // A quarter of ten rows rounds down to 2, and a negative delta goes down the list. The cases
    // share one list, each starting where the last stopped. A turn at the top is still taken; one
    // at x 300, outside the rows, is not.
    const Case cases[] = {{20, -1, true, 2}, {20, -1, true, 4}, {20, 1, true, 2}, {20, 1, true, 0},
                          {20, 1, true, 0},  {300, -1, false, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(list->OnWheel(c.x, RowY(1), c.delta), c.taken);
        EXPECT_EQ(list->GetFirstVisible(), c.first);
        EXPECT_EQ(list->GetSelectedIndex(), c.first);
    }
    list->OnKeyDown(35);
    EXPECT_TRUE(list->OnWheel(20, RowY(1), -1));
    EXPECT_EQ(list->GetFirstVisible(), 15);

    // Through the panel: the focused list takes the turn and the panel does not scroll.
    panel->SetFocus(list);
    EXPECT_TRUE(panel->OnWheel(20, RowY(1), 1));
    EXPECT_EQ(list->GetFirstVisible(), 13);
    EXPECT_EQ(panel->GetScrollY(), 0);
}

TEST_F(ConsoleListTest, HoverSelectsTheRowAndTakesTheFocus)
{
    auto list = ShowList(Items(25));
    // No focus is set beforehand: the hover itself gives it to the list. RowY(4) is 95, in the row
    // from 90 to 109.
    EXPECT_TRUE(panel->OnHover(20, RowY(4)));
    EXPECT_EQ(panel->GetFocus(), list);
    EXPECT_EQ(list->GetSelectedIndex(), 4);
    EXPECT_TRUE(panel->HasFocusTaker());
    EXPECT_FALSE(list->OnHover(300, RowY(4)));
}

TEST_F(ConsoleListTest, SizeFollowsRowsTitleAndView)
{
    struct Case {
        const char* name;
        int items;
        std::int32_t viewHeight, height, visibleRows;
    };
    // Each row adds 19, the title 10, and 4 come on top. In a view of 60 the rows get 29, which
    // shows one whole row but is not cut down to 19. In a view of 20 no row fits.
    const Case cases[] = {
        {"", 3, 400, 3 * 19 + 4, 3},
        {"Matches", 3, 400, 10 + 3 * 19 + 4, 3},
        {"", 25, 400, 10 * 19 + 4, 10},
        {"", 25, 60, 29 + 4, 1},
        {"", 25, 20, 4, 0},
    };
    for (const Case& c : cases) {
        auto list = ShowList(Items(c.items), 0, 0, c.name, c.viewHeight);
        std::int32_t w = 0, h = 0;
        ASSERT_TRUE(list->Measure(w, h));
        EXPECT_EQ(h, c.height) << c.name << " " << c.items << " in " << c.viewHeight;
        EXPECT_EQ(list->GetVisibleRows(), c.visibleRows) << c.name << " " << c.items << " in " << c.viewHeight;
        EXPECT_EQ(w, *c.name ? 80 : 6 * 8 + 4 + 8);
    }
}

TEST_F(ConsoleListTest, AnEmptyListSelectsRowZeroAndHighlightsNothing)
{
    auto list = ShowList({});
    // Index 0 stands here without an item behind it, so the selected text is empty and no
    // highlight is drawn.
    for (std::uint32_t key : {35u, 40u, 34u, 38u, 33u, 36u}) {
        EXPECT_TRUE(list->OnKeyDown(key));
        EXPECT_EQ(list->GetSelectedIndex(), 0);
        EXPECT_EQ(list->GetSelectedText(), "");
    }
    panel->OnHover(20, 14);
    EXPECT_EQ(list->GetSelectedIndex(), 0);
    panel->Draw(0, 0, 0, 0);
    for (const auto& quad : canvas.Of(Kind::Quad))
        EXPECT_NE(quad.colour, 0x8080FFFFu);
    EXPECT_EQ(ShownLines(), std::vector<std::string>{"Matches"});
}

TEST_F(ConsoleListTest, RestoreReadsLeadingDigitsAndClampsToTheItems)
{
    struct Case {
        const char* text;
        std::int32_t selected;
    };
    // Reading stops at the first character that is not a digit, so "a7" and "-3" give 0. With 8
    // items the last row is 7, which caps 99 and also the twenty-digit number, too large for 64
    // bits. Saving writes the row selected, not the text read: "7a" comes back as "7".
    const Case cases[] = {{"7a", 7}, {"a7", 0}, {"", 0}, {"3", 3}, {"99", 7}, {"-3", 0}, {"99999999999999999999", 7}};
    for (const Case& c : cases) {
        auto list = ShowList(Items(8));
        ConsoleWidgetState state;
        state.text = c.text;
        EXPECT_TRUE(list->RestoreState(state));
        EXPECT_EQ(list->GetSelectedIndex(), c.selected) << c.text;
        ConsoleWidgetState saved;
        list->SaveState(saved);
        EXPECT_EQ(saved.text, std::to_string(c.selected));
    }
}

}  // namespace
}  // namespace kor::ui
