/*
 * Drives one tracker through pushed ids, a count moved without ids, markers and main state
 * changes, each step building on the state the earlier ones left.
 */
#include "game/forgeline5/net/ChangeTracker.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

TEST(ChangeTrackerTest, RingsMarkersAndTheMainStateReset)
{
    ChangeTracker tracker;
    EXPECT_EQ(tracker.GetGeneration(), 1u);
    for (std::int32_t id = 0; id < 70; ++id)
        tracker.Push(3, id);
    EXPECT_EQ(tracker.GetCount(3), 70u);
    EXPECT_TRUE(tracker.IsOverrun(3, 0));   // more than 64 behind: fires without the ids
    EXPECT_FALSE(tracker.IsOverrun(3, 6));  // exactly 64 behind: reads them
    EXPECT_EQ(tracker.GetId(3, 69), 69);
    EXPECT_EQ(tracker.GetId(3, 6), 6);
    // The count moves on by 65 with no ids stored; a reader still at 0 is then past the 64-id
    // window.
    tracker.AddToCount(0, 65);
    EXPECT_TRUE(tracker.IsOverrun(0, 0));
    tracker.SetGeneration(42);
    tracker.Mark(10);
    EXPECT_EQ(tracker.GetMarker(10), 42u);
    tracker.OnMainStateChanged(20, 30);
    EXPECT_EQ(tracker.GetCount(3), 70u);
    // The new state decides: 30 kept the counts, 10 and 20 clear them. Without a fresh push and
    // mark, the second pass would see old zeros.
    for (std::int32_t state : {10, 20}) {
        tracker.Push(1, 5);
        tracker.Mark(2);
        tracker.OnMainStateChanged(30, state);
        for (std::uint32_t ring = 0; ring < ChangeTracker::kRingCount; ++ring)
            EXPECT_EQ(tracker.GetCount(ring), 0u);
        for (std::uint32_t marker = 0; marker < ChangeTracker::kMarkerCount; ++marker)
            EXPECT_EQ(tracker.GetMarker(marker), 0u);
    }
}

}  // namespace
}  // namespace kor::game
