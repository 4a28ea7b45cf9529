#include "ui/components/Scrollbar.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

// A vertical bar 16 x 100 at (0, 0), buttons 10, handle edges 0; the pointer at (px, py).
struct BarCase {
    Scrollbar bar;
    Scrollbar::Box box{0, 0, 16, 100};

    Scrollbar::Result Tick(float px, float py, bool pressed, bool held, std::int32_t s, std::int32_t c,
                           std::int32_t step = 10)
    {
        return bar.HandleInput({pressed, held, px, py}, box, box, s, c, step);
    }
};

TEST(ScrollbarTest, GeometryOfAVerticalBar)
{
    BarCase b;
    const auto at = [&](std::int32_t s) { return b.bar.ComputeGeometry(0, 0, 16, 100, s, 400); };
    const Scrollbar::Geometry g = at(0);
    ASSERT_TRUE(g.visible);
    EXPECT_TRUE(g.vertical);
    EXPECT_EQ(g.trackLength, 80);
    EXPECT_EQ(g.handleY, 10);
    EXPECT_EQ(g.handleH, 20);
    EXPECT_EQ(g.handleW, 16);
    EXPECT_EQ(g.buttonW, 16);
    EXPECT_EQ(g.buttonH, 10);
    EXPECT_EQ(at(150).handleY, 10 + 30);
    EXPECT_EQ(at(400).handleY, 10 + 60);

    // Handle caps overlap the buttons; a start edge of 255 counts as 0 in the lead as in the caps.
    b.bar.handle.edges[1] = 4;
    b.bar.handle.edges[3] = 6;
    EXPECT_EQ(at(0).trackLength, 90);
    EXPECT_EQ(at(0).handleY, 6);
    b.bar.handle.edges[1] = 255;
    EXPECT_EQ(at(0).trackLength, 86);
    EXPECT_EQ(at(0).handleY, 10);

    // A horizontal bar swaps the axes.
    b.bar.handle.edges[1] = b.bar.handle.edges[3] = 0;
    const Scrollbar::Geometry h = b.bar.ComputeGeometry(0, 0, 100, 16, 0, 400);
    EXPECT_FALSE(h.vertical);
    EXPECT_EQ(h.handleX, 10);
    EXPECT_EQ(h.handleW, 20);
    EXPECT_EQ(h.buttonW, 10);
    EXPECT_EQ(h.buttonH, 16);
}

TEST(ScrollbarTest, HiddenBarsAndEmptyContentTakeNothing)
{
    BarCase b;
    EXPECT_FALSE(b.bar.ComputeGeometry(0, 0, 16, 100, 0, 100).visible);
    const Scrollbar::Result hidden = b.Tick(8, 50, true, true, 7, 100);
    EXPECT_FALSE(hidden.consumed);
    EXPECT_EQ(hidden.offset, 7);

    b.bar.flags = Scrollbar::kShown;  // always shown
    const Scrollbar::Geometry g = b.bar.ComputeGeometry(0, 0, 16, 100, 0, 0);
    EXPECT_EQ(g.handleH, g.trackLength);
    for (const auto& [px, py, pressed] : {std::tuple{8.0f, 50.0f, true}, {8.0f, 5.0f, true}, {8.0f, 95.0f, false}}) {
        b.bar.EndDrag();
        EXPECT_FALSE(b.Tick(px, py, pressed, pressed, 0, 0).consumed) << px << "," << py;
    }
}

TEST(ScrollbarTest, DraggingTheHandleAndJumpingToThePointer)
{
    BarCase b;
    EXPECT_EQ(b.Tick(8, 15, true, true, 0, 400).offset, 0);  // on the handle: no jump
    const Scrollbar::Result moved = b.Tick(8, 35, false, true, 0, 400);
    EXPECT_TRUE(moved.consumed);
    EXPECT_EQ(moved.offset, 100);
    EXPECT_TRUE(b.Tick(8, 35, false, false, 100, 400).consumed);  // release ends the hold
    EXPECT_EQ(b.bar.flags & Scrollbar::kHeld, 0);

    // A press on the track jumps so that the handle centres on the pointer: 50 of 80 -> 250, minus
    // half the handle's share (20 / 100 x 400 / 2 = 40).
    BarCase jump;
    EXPECT_EQ(jump.Tick(8, 60, true, true, 0, 400).offset, 210);
}

TEST(ScrollbarTest, HeldButtonRepeats)
{
    BarCase b;
    std::int32_t s = 0;
    std::vector<int> steps;
    for (int call = 0; call <= 40; ++call) {
        const Scrollbar::Result r = b.Tick(8, 95, call == 0, true, s, 400);
        if (r.offset != s)
            steps.push_back(call);
        s = r.offset;
    }
    EXPECT_EQ(steps, (std::vector<int>{0, 20, 25, 30, 35, 40}));
    EXPECT_EQ(s, 60);

    // Never beyond content minus the bar's length.
    BarCase capped;
    EXPECT_EQ(capped.Tick(8, 95, true, true, 295, 400).offset, 300);
}

TEST(ScrollbarTest, DegenerateBarsTakeNoInputAndOffsetsStayOrdered)
{
    // Buttons longer than half the bar leave no track: no division by it.
    BarCase noTrack;
    noTrack.box = {0, 0, 16, 20};
    noTrack.bar.flags = Scrollbar::kShown;
    const Scrollbar::Result r = noTrack.Tick(8, 10, true, true, 5, 400);
    EXPECT_FALSE(r.consumed);
    EXPECT_EQ(r.offset, 5);

    // Content shorter than the bar: the largest offset counts as 0.
    BarCase shortContent;
    shortContent.bar.flags = Scrollbar::kShown;
    EXPECT_EQ(shortContent.Tick(8, 95, true, true, 0, 50).offset, 0);
    shortContent.bar.EndDrag();
    EXPECT_EQ(shortContent.Tick(8, 60, true, true, 0, 50).offset, 0);
    EXPECT_EQ(shortContent.Tick(8, 90, false, true, 0, 50).offset, 0);
}

}  // namespace
}  // namespace kor::ui
