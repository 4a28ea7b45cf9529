/*
 * Drives a panel of labels and lists through its calls and checks what it draws on a recording
 * canvas, what it posts to a hand-run queue, and its scroll, focus and drag state. Events travel
 * as queued tasks: TakeSeen runs the queue, the recorded callbacks note what reaches them, and the
 * notes are handed back and emptied. Scrolling and hit positions need a layout, so AddLabels and
 * ShowList add the widgets, fix the view height and draw once before a test goes on. The expected
 * pixels follow from the 8-pixel bytes and 10-pixel text of the fake font, so a change to a margin
 * or line step shifts many of them together.
 */
#include "console/widgets/tests/ConsoleWidgetFixture.h"

namespace kor::ui {
namespace {

using Kind = RecordingConsoleCanvas::Kind;

class ConsolePanelTest : public ConsoleWidgetFixture {
protected:
    // Ten 24 x 15 labels in the root's column: content 32 x 178, a 100-pixel view at (0, 0).
    std::vector<kor::shared_ptr<ConsoleLabel>> AddLabels(int count = 10, std::int32_t viewHeight = 100)
    {
        std::vector<kor::shared_ptr<ConsoleLabel>> labels;
        for (int i = 0; i < count; ++i) {
            labels.push_back(kor::MakeShared<ConsoleLabel>("abc"));
            panel->AddWidget(labels.back());
        }
        // A width of -1 leaves the width to the content. Label n starts at 4 + 17n (15 high plus a
        // gap of 2), so ten labels end in 4 + 170 + 4 = 178, and a 100-pixel view can scroll by at
        // most 78.
        panel->SetFixedSize(-1, viewHeight);
        // Must follow the size: this draw gives the labels the rectangles that focus scrolling
        // reads later.
        panel->Draw(0, 0, 0, 0);
        return labels;
    }
};

TEST_F(ConsolePanelTest, ShownIsPostedAtTheFirstDrawAndAgainAfterASkippedFrame)
{
    auto list = MakeConsoleList(Items(3));
    auto label = kor::MakeShared<ConsoleLabel>("hello");
    panel->AddWidget(list);
    panel->AddWidget(label);
    Record(*list);
    Record(*label);
    panel->SetFixedSize(-1, 400);
    // Each widget receives its own event, so receiver and sender are the same, and the order is
    // that of the children.
    const std::vector<Seen> shown = {{list.Get(), list.Get(), kWidgetShown}, {label.Get(), label.Get(), kWidgetShown}};

    panel->Draw(0, 0, 0, 0);
    EXPECT_EQ(TakeSeen(), shown);
    // The first draw ran in frame 2, so 3 is the next frame and the widgets count as still shown.
    // Going from 3 to 5 leaves out frame 4, which makes them newly shown.
    frame = 3;
    panel->Draw(0, 0, 0, 0);
    EXPECT_TRUE(TakeSeen().empty());
    frame = 5;
    panel->Draw(0, 0, 0, 0);
    EXPECT_EQ(TakeSeen(), shown);
}

TEST_F(ConsolePanelTest, WithoutAFontNothingIsDrawnOrPosted)
{
    auto list = MakeConsoleList(Items(3));
    panel->AddWidget(list);
    Record(*list);
    canvas.hasFont = false;
    panel->Draw(0, 0, 100, 100);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_TRUE(queue.empty());
    std::int32_t w = 0, h = 0;
    EXPECT_FALSE(panel->MeasureText("abc", 0, w, h));
}

// Root 88 x 214 at (100, 100); the list's rows start at y 114, 19 high, x 108 to 178.
TEST_F(ConsolePanelTest, PressesOutsideAndOnEmptySpace)
{
    auto list = ShowList(Items(25), 100, 100);

    // Focus is set first so that the press outside has something to clear.
    panel->SetFocus(list);
    EXPECT_FALSE(panel->OnMouseDown(10, 10));
    EXPECT_FALSE(panel->GetFocus());
    EXPECT_FALSE(panel->IsDragging());

    // (101, 101) lies in the root's border, left of and above the list, so the press starts a drag
    // of the panel.
    EXPECT_TRUE(panel->OnMouseDown(101, 101));
    EXPECT_TRUE(panel->IsDragging());
    // Focusing the list in mid-drag gives the release a possible receiver. (120, 120) is over row
    // 0, yet the release just ends the drag and the list gets no event.
    panel->SetFocus(list);
    EXPECT_FALSE(panel->OnMouseUp(120, 120));
    EXPECT_FALSE(panel->IsDragging());
    EXPECT_TRUE(TakeSeen().empty());
    EXPECT_EQ(list->GetSelectedIndex(), 0);
}

TEST_F(ConsolePanelTest, HoverChangesNothingWhileAButtonIsHeld)
{
    auto list = ShowList(Items(25), 100, 100);
    // Row 3 covers y 171 to 190; this is 176, five pixels into it.
    const float rowThree = 114 + 19 * 3 + 5;

    buttonHeld = true;
    EXPECT_FALSE(panel->OnHover(120, rowThree));
    EXPECT_FALSE(panel->GetFocus());
    EXPECT_EQ(list->GetSelectedIndex(), 0);
    EXPECT_TRUE(TakeSeen().empty());

    buttonHeld = false;
    EXPECT_TRUE(panel->OnHover(120, rowThree));
    EXPECT_EQ(panel->GetFocus(), list);
    EXPECT_EQ(list->GetSelectedIndex(), 3);
    EXPECT_FALSE(panel->OnHover(500, 500));
}

TEST_F(ConsolePanelTest, WheelScrollsTwentyPixelsAUnitInsideTheViewOnly)
{
    AddLabels();
    struct Case {
        float x, y, delta;
        bool taken;
        std::int32_t scrollY;
    };
    // The cases share one panel, so each starts at the scroll the last one left: 20, then 20 + 40
    // = 60, then back to 40. There -5 asks for 140 and stops at 78. The last two miss the view,
    // one below its height of 100, the other right of its width of 32.
    const Case cases[] = {
        {5, 5, -1, true, 20}, {5, 5, -2, true, 60},  {5, 5, 1, true, 40},    {5, 5, -5, true, 78},
        {5, 5, 10, true, 0},  {5, 150, -1, false, 0}, {50, 5, -1, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panel->OnWheel(c.x, c.y, c.delta), c.taken) << c.x << "," << c.y << " " << c.delta;
        EXPECT_EQ(panel->GetScrollY(), c.scrollY) << c.x << "," << c.y << " " << c.delta;
    }
}

TEST_F(ConsolePanelTest, DragScrollStaysInsideTheContent)
{
    AddLabels();
    EXPECT_TRUE(panel->OnMouseDown(1, 1));
    // The pointer goes up 30 pixels, from 1 to -29, and the content follows it, so the scroll
    // grows by 30.
    EXPECT_TRUE(panel->OnMouseMove(1, -29));
    EXPECT_EQ(panel->GetScrollY(), 30);
    EXPECT_TRUE(panel->OnMouseMove(1, -300));
    EXPECT_EQ(panel->GetScrollY(), 78);
    EXPECT_TRUE(panel->OnMouseMove(1, 200));
    EXPECT_EQ(panel->GetScrollY(), 0);
    EXPECT_FALSE(panel->OnMouseUp(1, 200));
}

TEST_F(ConsolePanelTest, ContentSmallerThanTheViewNeverScrolls)
{
    const auto labels = AddLabels(1, 200);
    // One label makes content of 4 + 17 + 4 = 25 pixels in a 200-pixel view. The four ways to move
    // it are a drag, the wheel, focusing and an explicit clamp; SetScroll alone keeps the value it
    // is given, so the last two start from an offset that has to be brought back.
    const std::function<void()> moves[] = {
        [&] {
            panel->OnMouseDown(1, 1);
            panel->OnMouseMove(-50, -50);
            panel->OnMouseUp(-50, -50);
        },
        [&] { panel->OnWheel(5, 5, -3); },
        [&] {
            panel->SetScroll(30, 30);
            panel->SetFocus(labels[0]);
        },
        [&] {
            panel->SetScroll(30, 30);
            panel->ClampScroll();
        },
    };
    for (const auto& move : moves) {
        // Focusing the widget that already has focus does not scroll, so the focus is dropped to
        // make the SetFocus case count.
        panel->ClearFocus();
        move();
        EXPECT_EQ(panel->GetScrollX(), 0);
        EXPECT_EQ(panel->GetScrollY(), 0);
    }
}

TEST_F(ConsolePanelTest, EscapeAndTabAreTakenWithoutFocus)
{
    // 27 is Escape and 9 is Tab; the panel takes both itself, while other keys need a focused
    // widget.
    EXPECT_TRUE(panel->OnKeyDown(27));
    EXPECT_TRUE(panel->OnKeyDown(9));
    EXPECT_FALSE(panel->OnKeyDown(65));
    EXPECT_FALSE(panel->OnChar('a'));
    EXPECT_FALSE(panel->OnKeyUp(65));
    EXPECT_FALSE(panel->HasFocusTaker());
}

TEST_F(ConsolePanelTest, SetFocusScrollsOnlyToANewDrawnWidget)
{
    const auto labels = AddLabels();
    // Never drawn: an all-zero rectangle focuses without scrolling.
    auto fresh = kor::MakeShared<ConsoleLabel>("new");
    panel->SetScroll(0, 40);
    panel->SetFocus(fresh);
    EXPECT_EQ(panel->GetFocus(), fresh);
    EXPECT_EQ(panel->GetScrollY(), 40);

    // Focusing aims 14 pixels above the widget: 4 - 14 = -10, which is clamped to 0.
    panel->SetFocus(labels[0]);
    EXPECT_EQ(panel->GetScrollY(), 0) << "scrolled up to the top, then clamped";
    panel->SetScroll(0, 40);
    panel->SetFocus(labels[0]);
    EXPECT_EQ(panel->GetScrollY(), 40) << "the focused widget again";

    panel->SetFocus(labels[1]);
    // Label 1 starts at 4 + 17 = 21, so the same 14 pixels leave a scroll of 7 with no clamping.
    EXPECT_EQ(panel->GetScrollY(), 21 - 14);
}

TEST_F(ConsolePanelTest, TabWalksFocusableSiblingsBothWays)
{
    auto first = MakeConsoleList(Items(2));
    auto second = MakeConsoleList(Items(2));
    panel->AddWidget(kor::MakeShared<ConsoleLabel>("a"));
    panel->AddWidget(first);
    panel->AddWidget(kor::MakeShared<ConsoleLabel>("b"));
    panel->AddWidget(second);
    panel->SetFocus(first);
    panel->OnKeyDown(9);
    EXPECT_EQ(panel->GetFocus(), second);
    // Tab passes over the labels and wraps from the last list to the first; with Shift it wraps
    // the other way.
    panel->OnKeyDown(9);
    EXPECT_EQ(panel->GetFocus(), first);
    shiftHeld = true;
    panel->OnKeyDown(9);
    EXPECT_EQ(panel->GetFocus(), second);

    // A focused widget no longer among its parent's children stays focused.
    panel->GetRoot()->Clear();
    panel->OnKeyDown(9);
    EXPECT_EQ(panel->GetFocus(), second);
}

TEST_F(ConsolePanelTest, ScrollbarThumbFollowsTheFirstShownItem)
{
    struct Case {
        ConsoleRect rect;
        bool vertical;
        std::int32_t total, visible, first;
        std::vector<std::array<std::int32_t, 4>> quads;
    };
    // The thumb starts at first / total of the track and is visible / total long. On a track from
    // 20 to 220, 45 of 100 gives 20 + 90 = 110 and a length of 20; first = 90 ends exactly at 220.
    // When all the items fit, not even the track is drawn.
    const Case cases[] = {
        {{10, 20, 14, 220}, true, 100, 10, 45, {{10, 20, 14, 220}, {10, 110, 14, 130}}},
        {{0, 0, 200, 4}, false, 100, 10, 45, {{0, 0, 200, 4}, {90, 0, 110, 4}}},
        {{10, 20, 14, 220}, true, 100, 10, 90, {{10, 20, 14, 220}, {10, 200, 14, 220}}},
        {{10, 20, 14, 220}, true, 10, 10, 0, {}},
        {{10, 20, 14, 220}, true, 5, 10, 0, {}},
    };
    for (const Case& c : cases) {
        canvas.calls.clear();
        panel->DrawScrollbar(c.rect, c.vertical, c.total, c.visible, c.first);
        const auto quads = canvas.Of(Kind::Quad);
        ASSERT_EQ(quads.size(), c.quads.size()) << c.total << "/" << c.visible << "/" << c.first;
        for (std::size_t i = 0; i < quads.size(); ++i) {
            EXPECT_EQ((std::array<std::int32_t, 4>{quads[i].x0, quads[i].y0, quads[i].x1, quads[i].y1}), c.quads[i]);
            EXPECT_EQ(quads[i].colour, i == 0 ? 0x000000FFu : 0xFFFFFFFFu);
        }
    }
}

TEST_F(ConsolePanelTest, BevelLightensAndDarkensTheCurrentColour)
{
    struct Case {
        std::uint32_t colour;
        bool sunken;
        std::uint32_t light, dark;
    };
    // Light is 1.2 times each channel, capped at 255, and dark is 0.6 times: 0x70 is 112, giving
    // 134 (0x86) and 67 (0x43). Sunken swaps the two, and alpha stays as it was.
    const Case cases[] = {
        {0x707070FF, false, 0x868686FF, 0x434343FF},
        {0xE0E0E0FF, false, 0xFFFFFFFF, 0x868686FF},
        {0x70707080, true, 0x43434380, 0x86868680},
    };
    panel->SetScroll(5, 7);
    for (const Case& c : cases) {
        canvas.calls.clear();
        panel->SetColour(c.colour);
        panel->DrawBevel(10, 20, 30, 40, c.sunken);
        const auto quads = canvas.Of(Kind::Quad);
        ASSERT_EQ(quads.size(), 4u);
        // Width 30 and height 40 at (10, 20), less the scroll of (5, 7), span (5, 13) to (35, 53).
        // The top and left edges lie inside that box, the bottom and right ones a pixel beyond it;
        // the bottom runs to 36 to fill the corner.
        const std::array<std::int32_t, 4> places[] = {{5, 13, 35, 14}, {5, 13, 6, 53}, {5, 53, 36, 54}, {35, 13, 36, 53}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ((std::array<std::int32_t, 4>{quads[i].x0, quads[i].y0, quads[i].x1, quads[i].y1}), places[i]);
            EXPECT_EQ(quads[i].colour, i < 2 ? c.light : c.dark) << std::hex << c.colour;
        }
    }
}

TEST_F(ConsolePanelTest, TextIsDrawnOnOneLineOrBrokenAndCutInABox)
{
    struct Case {
        const char* text;
        std::int32_t maxWidth, maxHeight;
        std::vector<std::string> lines;
    };
    // 40 pixels hold five bytes, and n lines need 12n - 2 pixels of height. So 15 has room for one
    // line and 24 for two, and the last line that fits gives up three bytes for the dots when text
    // is left over.
    const Case cases[] = {
        {"abcdefghij", 0, 0, {"abcdefghij"}},
        {"abcdefghij", 40, 100, {"abcde", "fghij"}},
        {"abcdefghij", 40, 15, {"ab..."}},
        {"abcdefghijklmno", 40, 24, {"abcde", "fg..."}},
        {"", 40, 100, {}},
    };
    panel->FontChanged(-5);
    for (const Case& c : cases) {
        canvas.calls.clear();
        panel->DrawText(10, 20, c.text, c.maxWidth, c.maxHeight, 0);
        const auto lines = canvas.Of(Kind::Line);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.text << " " << c.maxWidth << "x" << c.maxHeight;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.lines[i]);
            EXPECT_EQ(lines[i].x0, 10);
            EXPECT_EQ(lines[i].y0, 25 + static_cast<std::int32_t>(i) * 12);
        }
    }
}

TEST_F(ConsolePanelTest, MeasureTextWrapsOnlyPastThePositiveWidth)
{
    struct Case {
        std::int32_t maxWidth, width, height;
    };
    // Ten bytes are 80 wide, and a limit of 0 means no wrapping. Once wrapped, the width reported
    // is the limit itself, even 30, which is no multiple of 8; the heights 22 and 34 are two and
    // three lines at a step of 12.
    for (const Case& c : {Case{0, 80, 10}, Case{100, 80, 10}, Case{40, 40, 22}, Case{30, 30, 34}}) {
        std::int32_t w = 0, h = 0;
        ASSERT_TRUE(panel->MeasureText("abcdefghij", c.maxWidth, w, h));
        EXPECT_EQ(w, c.width) << c.maxWidth;
        EXPECT_EQ(h, c.height) << c.maxWidth;
    }
}

TEST_F(ConsolePanelTest, AWidgetWithoutItsPanelDoesNothing)
{
    auto list = ShowList(Items(25));
    auto label = kor::MakeShared<ConsoleLabel>("abc");
    panel->AddWidget(label);
    panel->Draw(0, 0, 0, 0);
    // The test still holds both widgets, and they do not keep the panel alive.
    panel.Reset();

    std::int32_t w = 0, h = 0;
    EXPECT_FALSE(list->Measure(w, h));
    EXPECT_FALSE(list->OnHover(20, 30));
    // The selection belongs to the list, so the Down key (40) still moves it from 0 to 1, but
    // without a panel nothing is posted.
    EXPECT_TRUE(list->OnKeyDown(40));
    EXPECT_EQ(list->GetSelectedIndex(), 1);
    canvas.calls.clear();
    list->Draw(0, 0);
    label->Draw(0, 0);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_TRUE(label->Measure(w, h));
    EXPECT_EQ(w, 24);
    EXPECT_TRUE(queue.empty());
}

TEST_F(ConsolePanelTest, AnEventForADestroyedWidgetIsDropped)
{
    auto list = MakeConsoleList(Items(5));
    panel->AddWidget(list);
    Record(*list);
    list->OnKeyDown(40);
    // Shows first that the event does arrive while the list lives, so that the empty result at the
    // end means something.
    EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{list.Get(), list.Get(), kWidgetSelectionChanged}}));

    list->OnKeyDown(40);
    ASSERT_EQ(queue.size(), 1u);
    // The panel holds its widgets, so both references must go before the list is destroyed. The
    // task still in the queue must neither keep the list alive nor call its callback.
    panel.Reset();
    list.Reset();
    EXPECT_TRUE(TakeSeen().empty());
}

}  // namespace
}  // namespace kor::ui
