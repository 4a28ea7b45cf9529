/*
 * Checks a packer that hands out rectangles from a page and keeps a list of the free ones. Each
 * test makes its own packers, so no state passes between tests; within one, a successful Allocate
 * splits the free rectangle it chose, and the expected ids and positions depend on the calls
 * before it. The free list is compared in order, because that order decides between equally good
 * fits.
 */
#include "graphics/shaders/AtlasRectPacker.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::graphics {
namespace {

using Rect = AtlasRectPacker::Rect;

TEST(AtlasRectPackerTest, ExactFitTakesTheWholeRectangle)
{
    AtlasRectPacker packer(64, 32);
    // Starts at a value that Allocate must replace. Ids count up from a last id of 0 here, so the
    // first is 1.
    std::int64_t id = -5;
    Rect rect;
    ASSERT_TRUE(packer.Allocate(id, rect, 64, 32));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(rect, (Rect{0, 0, 64, 32}));
    EXPECT_TRUE(packer.GetFreeRects().empty());
    EXPECT_EQ(packer.GetFreeArea(), 0);
    ASSERT_EQ(packer.GetPlacedRects().size(), 1u);
    EXPECT_EQ(packer.GetPlacedRects().at(1), rect);
}

TEST(AtlasRectPackerTest, SplitsAlongTheLargerLeftover)
{
    struct Case {
        const char* what;
        std::int32_t w, h;
        std::vector<Rect> free;
    };
    // Page 100 x 60.
    const Case cases[] = {
        // dw 70 >= dh 40: the right remainder keeps the full height.
        {"wide leftover", 30, 20, {{30, 0, 70, 60}, {0, 20, 30, 40}}},
        // dw 10 < dh 50: the lower remainder keeps the full width.
        {"tall leftover", 90, 10, {{90, 0, 10, 10}, {0, 10, 100, 50}}},
        {"full width", 100, 25, {{0, 25, 100, 35}}},
        {"full height", 40, 60, {{40, 0, 60, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtlasRectPacker packer(100, 60);
        std::int64_t id = 0;
        Rect rect;
        ASSERT_TRUE(packer.Allocate(id, rect, c.w, c.h));
        EXPECT_EQ(rect, (Rect{0, 0, c.w, c.h}));
        EXPECT_EQ(packer.GetFreeRects(), c.free);
        // The free rectangles must add up to the rest of the page: for 30 x 20 they are 70 * 60 +
        // 30 * 40 = 5400 = 6000 - 600. Where a side fits exactly, the empty remainder is left out
        // of the list.
        EXPECT_EQ(packer.GetFreeArea(), 6000 - c.w * c.h);
    }
}

TEST(AtlasRectPackerTest, BestFitAndFailuresThatChangeNothing)
{
    AtlasRectPacker packer(100, 60);
    std::int64_t id = 0;
    Rect rect;
    ASSERT_TRUE(packer.Allocate(id, rect, 30, 20));  // free: (30,0,70,60), (0,20,30,40)
    // 20 x 20: leftovers min(50,40)=40 and min(10,20)=10: the second, tighter one wins.
    ASSERT_TRUE(packer.Allocate(id, rect, 20, 20));
    EXPECT_EQ(id, 2);
    EXPECT_EQ(rect, (Rect{0, 20, 20, 20}));
    // Free now: (30,0,70,60), (0,40,30,20), (20,20,10,20) (dw 10 < dh 20 splits right then below).
    EXPECT_EQ(packer.GetFreeRects(), (std::vector<Rect>{{30, 0, 70, 60}, {20, 20, 10, 20}, {0, 40, 30, 20}}));

    AtlasRectPacker empty(0, 0);
    EXPECT_FALSE(empty.Allocate(id, rect, 1, 1));

    const auto freeBefore = packer.GetFreeRects();
    const auto areaBefore = packer.GetFreeArea();
    id = 77;
    rect = {1, 2, 3, 4};
    // 71 is one wider than the widest free rectangle and 61 one higher than the tallest; zero and
    // negative sizes are refused as well. A refusal leaves the outputs at their marker values and
    // uses up no id.
    for (auto [w, h] : {std::pair{71, 1}, std::pair{1, 61}, std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        EXPECT_FALSE(packer.Allocate(id, rect, w, h));
        EXPECT_EQ(id, 77);
        EXPECT_EQ(rect, (Rect{1, 2, 3, 4}));
        EXPECT_EQ(packer.GetFreeRects(), freeBefore);
        EXPECT_EQ(packer.GetFreeArea(), areaBefore);
        EXPECT_EQ(packer.GetLastId(), 2);
    }
}

TEST(AtlasRectPackerTest, EqualLeftoversUseTheEarlierRectangle)
{
    AtlasRectPacker pair(20, 20);
    std::int64_t id = 0;
    Rect rect;
    ASSERT_TRUE(pair.Allocate(id, rect, 10, 10));  // dw 10 >= dh 10: (10,0,10,20), (0,10,10,10)
    ASSERT_EQ(pair.GetFreeRects(), (std::vector<Rect>{{10, 0, 10, 20}, {0, 10, 10, 10}}));
    // 6 x 6: leftovers min(4,14)=4 and min(4,4)=4: a tie, the first in the list is used.
    ASSERT_TRUE(pair.Allocate(id, rect, 6, 6));
    EXPECT_EQ(rect, (Rect{10, 0, 6, 6}));
}

TEST(AtlasRectPackerTest, IdsCountFromTheStartingLastId)
{
    for (std::int32_t start : {0, -1}) {
        SCOPED_TRACE(start);
        AtlasRectPacker packer(16, 16, start);
        std::int64_t id = 0;
        Rect rect;
        for (std::int32_t i = 1; i <= 4; ++i) {
            ASSERT_TRUE(packer.Allocate(id, rect, 4, 4));
            // A start of -1 makes 0 the first id: the four calls give 0, 1, 2 and 3.
            EXPECT_EQ(id, start + i);
        }
        EXPECT_EQ(packer.GetLastId(), start + 4);
        EXPECT_EQ(packer.GetPlacedRects().begin()->first, start + 1);
    }
}

TEST(AtlasRectPackerTest, FreeAreaOfALargePageDoesNotOverflow)
{
    AtlasRectPacker packer(65536, 65536);
    // 65536 * 65536 is 2^32, which 32 bits would cut to 0; the half left after the next call,
    // 2^31, is still one more than the largest std::int32_t.
    EXPECT_EQ(packer.GetFreeArea(), std::int64_t{1} << 32);
    std::int64_t id = 0;
    Rect rect;
    ASSERT_TRUE(packer.Allocate(id, rect, 65536, 32768));
    EXPECT_EQ(packer.GetFreeArea(), std::int64_t{1} << 31);
}

}  // namespace
}  // namespace kor::graphics
