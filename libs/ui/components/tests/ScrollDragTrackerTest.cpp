/*
 * Feeds pointer positions to a drag tracker and checks the scroll movement it returns along with
 * the state it keeps. A step first has to be in a direction the component allows, then its axis
 * must travel past a threshold, and then the step is stored in a ring of recent samples. A further
 * test covers the reset of a touch gesture.
 */
#include "ui/components/ScrollDragTracker.h"

#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

#include <limits>

namespace kor::ui {
namespace {

class ScrollDragTrackerTest : public ::testing::Test {
protected:
    ScrollDragTrackerTest()
    {
        auto toy = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        m_component = kor::shared_ptr<Component>(toy);
        m_tracker.component = m_component;
    }

    // Declared before the component, so the scope is set up before the toy is created and torn
    // down after it is released.
    testing::ToyClassScope m_toys;
    kor::shared_ptr<Component> m_component;
    ScrollDragTracker m_tracker;
};

// Going from x 10 to 5 is a -x step, which the mask forbids, so the x state is cleared. The last
// position still follows the pointer, or the next step would be measured from a stale place.
TEST_F(ScrollDragTrackerTest, ForbiddenDirectionResetsItsAxis)
{
    m_component->m_scrollDragAxes = 0b0101;  // +x and +y
    m_tracker.lastX = 10;
    m_tracker.lastY = 10;
    m_tracker.travelX = 4;
    m_tracker.offsetX = 2;
    m_tracker.engagedX = true;
    EXPECT_EQ(m_tracker.Track(5, 13, 20), (ScrollMovement{0, 3}));  // threshold 0: y engages at once
    EXPECT_EQ(m_tracker.travelX, 0);
    EXPECT_EQ(m_tracker.offsetX, 0);
    EXPECT_FALSE(m_tracker.engagedX);
    EXPECT_EQ(m_tracker.travelY, 3);
    EXPECT_EQ(m_tracker.offsetY, 3);
    EXPECT_EQ(m_tracker.lastX, 5);
}

TEST_F(ScrollDragTrackerTest, TravelMustPassTheThreshold)
{
    m_component->m_scrollDragAxes = 0b1111;
    m_tracker.thresholdX = 6;
    m_tracker.thresholdY = 6;
    EXPECT_EQ(m_tracker.Track(-6, 6, 1), (ScrollMovement{0, 0}));  // at the threshold: not engaged
    EXPECT_FALSE(m_tracker.engagedX);
    EXPECT_FALSE(m_tracker.engagedY);
    // Travel of 7 exceeds 6, and only the last step from -6 to -7 is returned. The threshold then
    // drops to 0, so later steps count in full.
    EXPECT_EQ(m_tracker.Track(-7, 6, 1), (ScrollMovement{-1, 0}));  // one more engages x
    EXPECT_TRUE(m_tracker.engagedX);
    EXPECT_EQ(m_tracker.thresholdX, 0);
    EXPECT_EQ(m_tracker.Track(-10, 16, 1), (ScrollMovement{-3, 10}));  // full movement from then on
    // Wrapping pointer arithmetic (no signed overflow).
    m_tracker.lastX = std::numeric_limits<std::int32_t>::max();
    // The difference wraps round to 1; the call has no expectation because only the arithmetic
    // matters.
    m_tracker.Track(std::numeric_limits<std::int32_t>::min(), 16, 1);
}

TEST_F(ScrollDragTrackerTest, RingKeepsTheLastFiveSteps)
{
    m_component->m_scrollDragAxes = 0b0100;
    // Squares make the steps 1, 3, 5, 7, 9 differ, so a sample in the wrong slot shows.
    for (std::int32_t i = 1; i <= 5; ++i)
        m_tracker.Track(0, i * i, i);
    EXPECT_EQ(m_tracker.sampleCount, 5u);
    EXPECT_EQ(m_tracker.readPosition, 0u);
    // Six slots hold at most five samples. The sixth write fills slot 5 and wraps the write
    // position to 0, and the read position moves to 1, where the sample with dt 2 lies.
    m_tracker.Track(0, 100, 6);  // full: the oldest goes, the count stays
    EXPECT_EQ(m_tracker.sampleCount, 5u);
    EXPECT_EQ(m_tracker.readPosition, 1u);
    EXPECT_EQ(m_tracker.writePosition, 0u);
    EXPECT_EQ(m_tracker.samples[m_tracker.readPosition].dt, 2);
    EXPECT_EQ(m_tracker.samples[5].movement, (ScrollMovement{0, 75}));

    // A gone component: nothing recorded.
    m_component.Reset();
    // The tracker does not keep the component alive, so the fixture's reset is enough to make it
    // gone. The copy serves to show that nothing moved.
    const ScrollDragTracker before = m_tracker;
    EXPECT_EQ(m_tracker.Track(50, 50, 1), (ScrollMovement{}));
    EXPECT_EQ(m_tracker.lastX, before.lastX);
    EXPECT_EQ(m_tracker.writePosition, before.writePosition);

    m_tracker.velocityX = 2.5f;
    m_tracker.Reset();
    EXPECT_EQ(m_tracker.offsetY, before.offsetY);  // kept
    EXPECT_EQ(m_tracker.velocityX, 2.5f);          // kept
    EXPECT_EQ(m_tracker.sampleCount, 0u);
    EXPECT_EQ(m_tracker.friction, 1.0f);
    EXPECT_EQ(m_tracker.stopSpeed, 0.0f);
}

TEST(TouchGestureTest, ResetWritesTheNoTouchId)
{
    TouchGesture gesture;
    gesture.current.a = {7, 3, 4};
    gesture.yActive = true;
    gesture.Reset();
    EXPECT_EQ(gesture.current.a, (TouchGesture::Touch{0xffffffffu, 0, 0}));
    EXPECT_EQ(gesture.start.b.id, 0xffffffffu);
    // The id is wider than 32 bits, and the upper half must be 0: the marker is 0xffffffff, not a
    // sign-extended -1.
    EXPECT_EQ(gesture.previous.b.id >> 32, 0u);
    EXPECT_FALSE(gesture.yActive);
}

}  // namespace
}  // namespace kor::ui
