/*
 * Checks what touches turn into: mouse events from TouchMouse, two-finger records from TouchPair
 * and swipe records from SwipeRecognizer. The fixture hooks all three to the same game handler, so
 * a touch sent through the router reaches them together. Handler events end up in a text log,
 * while pair and swipe records are collected in vectors. Time comes from a manual clock and long
 * presses are raised by an explicit tick, so a test must advance the clock and then tick to see
 * one.
 */
#include "InputTestFixture.h"

#include "hal/input/SwipeRecognizer.h"
#include "hal/input/TouchMouse.h"
#include "hal/input/TouchPair.h"

#include <gtest/gtest.h>


namespace {

using namespace kor::hal;
using Entries = std::vector<std::string>;

// Adds the three observers and two record subscribers to the router fixture. The observers are
// members built on the fixture's router and clock, and SetUp registers them by address after the
// base class has done its own part.
class TouchTest : public inputtest::RouterFixture {
protected:
    void SetUp() override
    {
        RouterFixture::SetUp();
        game.AddTouchObserver(&mouse);
        game.AddTouchObserver(&pair);
        game.AddTouchObserver(&swipe);
        pair.Records().AddOnce(&onPair);
        swipe.Swipes().AddOnce(&onSwipe);
    }

    void Down(std::uint64_t id, float x, float y) { Send({.kind = WindowInputKind::TouchDown, .x = x, .y = y, .touchId = id}); }
    void Move(std::uint64_t id, float x, float y) { Send({.kind = WindowInputKind::TouchMove, .x = x, .y = y, .touchId = id}); }
    void Up(std::uint64_t id, float x, float y) { Send({.kind = WindowInputKind::TouchUp, .x = x, .y = y, .touchId = id}); }

    // Empties the log and returns only the mouse entries, so a call covers what happened since the
    // previous one; entries of other kinds are lost.
    Entries MouseEvents() { return Only(log.Take(), {"PointerMove", "LeftDown", "LeftUp", "RightDown", "RightUp"}); }

    TouchMouse mouse{router(), clock};
    TouchPair pair{clock};
    SwipeRecognizer swipe{clock};
    std::vector<TouchPairRecord> pairs;
    std::vector<SwipeRecord> swipes;
    TouchPair::RecordList::Subscriber onPair = [this](const TouchPairRecord& r) { pairs.push_back(r); return false; };
    SwipeRecognizer::RecordList::Subscriber onSwipe = [this](const SwipeRecord& r) { swipes.push_back(r); return false; };
};

TEST_F(TouchTest, ATapMovesThePointerAndClicksTheLeftButton)
{
    Down(0, 100, 200);
    clock.Advance(50);
    Up(0, 100, 200);
    // Touching down gives only the first move. The button press waits for the lift, since until
    // then the touch could still become a drag or a long press.
    EXPECT_EQ(MouseEvents(), (Entries{"game PointerMove 100 200", "game PointerMove 100 200", "game LeftDown 100 200",
                                      "game PointerMove 100 200", "game LeftUp 100 200"}));
    EXPECT_EQ(game.GetTouchDownCount(), 0);
    EXPECT_FALSE(GlobalPointer().IsHeld(PointerButton::Left));
}

TEST_F(TouchTest, TheFirstTouchIsOfferedToEveryHandlerAsAPress)
{
    router().RegisterConsoleListener(&console);
    Down(3, 1, 2);
    // The console is asked first. It does not claim the press, so the game is asked too and then
    // receives the TouchDown.
    EXPECT_EQ(Only(log.Take(), {"TouchPress", "TouchDown"}),
              (Entries{"console TouchPress 3 1 2", "game TouchPress 3 1 2", "game TouchDown 3 1 2"}));
    EXPECT_EQ(game.GetTouchSlot(3), (TouchPoint{3, 1, 2, clock.NowMilliseconds()}));
}

TEST_F(TouchTest, AHoldLongerThanTheLongPressTimeIsARightClickOnly)
{
    struct Case {
        std::uint64_t held;
        Entries expected;
    };
    // The limit is exclusive: 601 ms is a long press, while 600 ms still ends as a left click on
    // lifting.
    const Case cases[] = {
        {601, {"game PointerMove 5 6", "game RightDown 5 6", "game RightUp 5 6"}},
        {600, {"game PointerMove 5 6", "game PointerMove 5 6", "game LeftDown 5 6", "game PointerMove 5 6",
               "game LeftUp 5 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        Down(0, 5, 6);
        clock.Advance(c.held);
        router().TickTouchObservers();
        // The second tick shows that one hold raises only one right click.
        router().TickTouchObservers();
        Up(0, 5, 6);
        EXPECT_EQ(MouseEvents(), c.expected);
    }
    // The emulator already exists, so it must look the limit up while running; 101 ms is now long
    // enough.
    SetLongPressMilliseconds(100);
    Down(0, 5, 6);
    clock.Advance(101);
    router().TickTouchObservers();
    Up(0, 5, 6);
    EXPECT_EQ(MouseEvents(), (Entries{"game PointerMove 5 6", "game RightDown 5 6", "game RightUp 5 6"}));
}

// A drag starts beyond 10 units: the left button goes down where the finger started.
TEST_F(TouchTest, TheDragThresholdIsMoreThanTenUnits)
{
    Down(0, 0, 0);
    // The distance is sqrt(36 + 64) = 10, which is not yet beyond the threshold.
    Move(0, 6, 8);  // exactly 10
    EXPECT_EQ(MouseEvents(), (Entries{"game PointerMove 0 0", "game PointerMove 6 8"}));
    // Distance counts from the start, not from the last position: this point is 10.1 from (0, 0)
    // but only about 9 from (6, 8).
    Move(0, 10.1f, 0);
    // The pointer goes back to the start before the button is pressed, so the drag picks up what
    // was under the finger at first contact.
    EXPECT_EQ(MouseEvents(), (Entries{"game PointerMove 0 0", "game LeftDown 0 0", "game PointerMove 10.1 0"}));
    Move(0, 30, 0);
    Up(0, 31, 0);
    EXPECT_EQ(MouseEvents(), (Entries{"game PointerMove 30 0", "game PointerMove 31 0", "game LeftUp 31 0"}));
    // A drag never turns into a long press.
    clock.Advance(1000);
    router().TickTouchObservers();
    EXPECT_TRUE(MouseEvents().empty());
}

TEST_F(TouchTest, TwoFingersMovingApartReportTheirOffsetsAndPressNoButton)
{
    Down(0, 100, 100);
    const std::uint64_t firstTime = clock.NowMilliseconds();
    clock.Advance(10);
    Down(1, 200, 100);
    const std::uint64_t secondTime = clock.NowMilliseconds();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].firstStart, (TouchPoint{0, 100, 100, firstTime}));
    EXPECT_EQ(pairs[0].secondStart, (TouchPoint{1, 200, 100, secondTime}));
    // No finger has moved yet, so there is a start but no offset.
    EXPECT_TRUE(pairs[0].firstOffset.IsNone());

    clock.Advance(10);
    Move(0, 80, 100);
    Move(1, 230, 95);
    // One record came with the second finger and one with each of the two moves.
    ASSERT_EQ(pairs.size(), 3u);
    // Offsets are measured from each finger's own start: 80 - 100 = -20 for the first, 230 - 200 =
    // 30 and 95 - 100 = -5 for the second.
    EXPECT_EQ(pairs[2].firstOffset, (TouchPoint{0, -20, 0, clock.NowMilliseconds()}));
    EXPECT_EQ(pairs[2].secondOffset, (TouchPoint{1, 30, -5, clock.NowMilliseconds()}));

    // Lifting one finger is enough to end the pair, which is reported by a record with nothing
    // set.
    Up(1, 230, 95);
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_TRUE(pairs[3].firstStart.IsNone() && pairs[3].secondStart.IsNone() && pairs[3].firstOffset.IsNone() &&
                pairs[3].secondOffset.IsNone());
    Up(0, 80, 100);
    const Entries buttons = Only(log.Take(), {"LeftDown", "LeftUp", "RightDown", "RightUp"});
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(buttons.empty()) << buttons.front();
}

TEST_F(TouchTest, SwipesAreClassifiedByTheirFingersPaths)
{
    struct Finger {
        float x0, y0, x1, y1;
    };
    struct Case {
        const char* name;
        std::vector<Finger> fingers;
        std::int32_t direction;  // 0: no swipe
        std::int32_t count;
    };
    // Fingers that have a direction must agree, or there is no swipe. A diagonal path has no
    // direction and is left out without spoiling the others, so two left and a diagonal count as
    // 2. A small sideways drift, such as 10 down on 100 left, does not matter.
    const Case cases[] = {
        {"three left", {{300, 100, 200, 100}, {300, 200, 200, 210}, {300, 300, 180, 300}}, kSwipeLeft, 3},
        {"three left, one right", {{300, 100, 200, 100}, {300, 200, 400, 200}, {300, 300, 200, 300}}, 0, 0},
        {"four down", {{10, 10, 10, 90}, {20, 10, 20, 90}, {30, 10, 30, 90}, {40, 10, 40, 90}}, kSwipeDown, 4},
        {"one up", {{10, 90, 12, 10}}, kSwipeUp, 1},
        {"one right", {{10, 10, 90, 10}}, kSwipeRight, 1},
        {"a finger that did not move", {{10, 10, 10, 10}}, 0, 0},
        {"two left and a diagonal", {{300, 100, 200, 100}, {300, 200, 200, 200}, {300, 300, 200, 200}}, kSwipeLeft, 2},
        {"one left and one up", {{300, 100, 200, 100}, {300, 300, 300, 200}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swipes.clear();
        // Fingers go down together, move halfway, finish their paths and only then lift, so they
        // overlap as in a real gesture.
        for (std::size_t i = 0; i < c.fingers.size(); ++i)
            Down(i, c.fingers[i].x0, c.fingers[i].y0);
        for (std::size_t i = 0; i < c.fingers.size(); ++i)
            Move(i, (c.fingers[i].x0 + c.fingers[i].x1) / 2, (c.fingers[i].y0 + c.fingers[i].y1) / 2);
        for (std::size_t i = 0; i < c.fingers.size(); ++i)
            Move(i, c.fingers[i].x1, c.fingers[i].y1);
        for (std::size_t i = 0; i < c.fingers.size(); ++i) {
            EXPECT_TRUE(swipes.empty()) << "raised before the last finger went up";
            Up(i, 9999, 9999);  // the up position is not part of the path
        }
        if (c.direction == 0) {
            EXPECT_TRUE(swipes.empty());
            continue;
        }
        ASSERT_EQ(swipes.size(), 1u);
        EXPECT_EQ(swipes[0].direction, c.direction);
        EXPECT_EQ(swipes[0].fingerCount, c.count);
    }
}

TEST_F(TouchTest, ASwipeRecordCarriesTheMeanStartAndEnd)
{
    const std::uint64_t t0 = clock.NowMilliseconds();
    Down(0, 300, 100);
    clock.Advance(5);
    Down(1, 301, 200);
    clock.Advance(100);
    Move(0, 100, 100);
    clock.Advance(1);
    Move(1, 100, 201);
    // Lifting at (0, 0) must not shift the end point, which comes from the last moves.
    Up(0, 0, 0);
    Up(1, 0, 0);
    ASSERT_EQ(swipes.size(), 1u);
    const SwipeRecord& r = swipes[0];
    // Times are integer means: (t0 + t0+5) / 2 and (t0+105 + t0+106) / 2.
    EXPECT_EQ(r.start, (TouchPoint{TouchPoint::kNone, 300.5f, 150, t0 + 2}));
    // The mean y is (100 + 201) / 2 = 150.5, and the time offset (105 + 106) / 2 is cut to 105.
    EXPECT_EQ(r.end, (TouchPoint{TouchPoint::kNone, 100, 150.5f, t0 + 105}));
    EXPECT_EQ(r.direction, kSwipeLeft);
    EXPECT_EQ(r.fingerCount, 2);
}

TEST_F(TouchTest, TouchIdsBeyondTheTableNeitherTakeNorFreeASlot)
{
    Down(44, 1, 1);
    Down(300, 2, 2);
    // Touch 300 has no slot but is still counted, so the count and the number of filled slots can
    // differ.
    EXPECT_EQ(game.GetTouchDownCount(), 2);
    EXPECT_TRUE(game.GetTouchSlot(300).IsNone());
    log.Take();
    Move(300, 3, 3);
    EXPECT_EQ(log.Take(), (Entries{"game TouchMove 300 3 3"})) << "observers hear moves of stored touches only";
    // Lowers the count for a touch without a slot and must leave the slot of touch 44 alone.
    Up(300, 3, 3);
    EXPECT_EQ(game.GetTouchDownCount(), 1);
    EXPECT_FALSE(game.GetTouchSlot(44).IsNone());
    Up(44, 1, 1);
    EXPECT_EQ(game.GetTouchDownCount(), 0);
    Up(44, 1, 1);
    EXPECT_EQ(game.GetTouchDownCount(), 0) << "never below 0";
}

TEST_F(TouchTest, AResetForgetsTheTouchesAndTheEmulatorsState)
{
    Down(0, 0, 0);
    // 50 units is beyond the drag threshold, so the reset happens in the middle of a drag.
    Move(0, 50, 0);
    game.ResetTouches();
    // The handler's touches and the emulator's gesture are separate state, so this test resets
    // both.
    mouse.Reset();
    EXPECT_EQ(game.GetTouchDownCount(), 0);
    EXPECT_TRUE(game.GetTouchSlot(0).IsNone());
    log.Take();
    Down(1, 7, 7);
    Up(1, 7, 7);
    // A full tap sequence shows that nothing of the interrupted drag is left.
    EXPECT_EQ(MouseEvents(), (Entries{"game PointerMove 7 7", "game PointerMove 7 7", "game LeftDown 7 7",
                                      "game PointerMove 7 7", "game LeftUp 7 7"}));
}

}  // namespace
