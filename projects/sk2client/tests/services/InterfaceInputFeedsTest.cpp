#include "sk2client/services/InterfaceInputFeeds.h"

#include "game/forgeline5/net/ChangeTracker.h"
#include "hal/input/GamepadState.h"
#include "hal/input/InputHandler.h"
#include "hal/input/InputState.h"
#include "hal/input/InterfaceScaler.h"
#include "hal/input/MillisecondClock.h"
#include "hal/input/MouseState.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// The pads as the walk sees them: the tick's button changes (taken, so the next tick has none), the
// axes, triggers and held buttons.
TEST(InterfaceInputFeedsTest, PadSnapshotTakesTheTicksButtonChanges)
{
    hal::InputHandler signals;
    GamepadState pads(signals);
    signals.Raise<hal::InputEvent::PadButton>(0, 3, std::uint8_t{1});
    signals.Raise<hal::InputEvent::PadButton>(0, 15, std::uint8_t{1});
    signals.Raise<hal::InputEvent::PadButton>(0, 3, std::uint8_t{0});
    signals.Raise<hal::InputEvent::PadAxis>(1, 2, std::int16_t{-6554});
    signals.Raise<hal::InputEvent::PadTrigger>(0, 1, std::uint8_t{200});
    ui::PadSnapshot snapshot;
    CollectPadSnapshot(pads, snapshot);
    ASSERT_EQ(snapshot.events.size(), 3u);
    EXPECT_EQ(snapshot.events[0].button, 3);
    EXPECT_EQ(snapshot.events[0].state, 1);
    EXPECT_EQ(snapshot.events[2].state, 0);
    EXPECT_EQ(snapshot.axes, (std::array<std::int16_t, 4>{0, 0, -6554, 0}));
    EXPECT_EQ(snapshot.triggers, (std::array<std::uint8_t, 2>{0, 200}));
    EXPECT_EQ(snapshot.buttonsDown, 1u << 15);
    EXPECT_TRUE(snapshot.connected);
    CollectPadSnapshot(pads, snapshot);
    EXPECT_TRUE(snapshot.events.empty());
}

// Rings and stamps numbered from 1 read the tracker's from 0; numbers outside read empty.
TEST(InterfaceInputFeedsTest, ChangeRecordsNumberTheTrackersRingsFromOne)
{
    game::ChangeTracker tracker;
    tracker.SetGeneration(40);
    tracker.Push(game::ChangeTracker::kClientVarRing, 100);
    tracker.Push(game::ChangeTracker::kContainerRing, 7);
    tracker.Push(game::ChangeTracker::kContainerRing, 8);
    tracker.Mark(10);
    const ChangeTrackerRecords records(tracker);
    EXPECT_EQ(records.GetRingCount(1), 1u);
    EXPECT_EQ(records.GetRingId(1, 0), 100);
    EXPECT_EQ(records.GetRingCount(5), 2u);
    EXPECT_EQ(records.GetRingId(5, 1), 8);
    EXPECT_EQ(records.GetStamp(11), 40u);
    EXPECT_EQ(records.GetStamp(1), 0u);
    EXPECT_EQ(records.GetCurrentStamp(), 40u);
    EXPECT_EQ(records.GetRingCount(0), 0u);
    EXPECT_EQ(records.GetRingCount(7), 0u);
    EXPECT_EQ(records.GetStamp(12), 0u);
    EXPECT_FALSE(records.IsDeferred());
}

class StoppedClock final : public hal::MillisecondClock {
public:
    std::uint64_t NowMilliseconds() const override { return 1000; }
};

// Interface units are window pixels over four.
class QuarterScaler final : public hal::InterfaceScaler {
public:
    void ScreenToInterface(float& x, float& y, bool) const override
    {
        x /= 4.0f;
        y /= 4.0f;
    }
};

// The touch point is the newest move in interface units, only while exactly one touch is down and
// a move is still unread.
TEST(InterfaceInputFeedsTest, SingleTouchPointNeedsOneTouchAndAnUnreadMove)
{
    StoppedClock clock;
    QuarterScaler scaler;
    hal::InputHandler signals(clock);
    MouseState mouse(signals, scaler, clock);
    EXPECT_FALSE(SingleTouchPoint(mouse, 1));
    signals.Raise<hal::InputEvent::PointerMove>(40.0f, 80.0f);
    signals.Raise<hal::InputEvent::PointerMove>(100.0f, 60.0f);
    EXPECT_EQ(SingleTouchPoint(mouse, 1), (std::array<float, 2>{25.0f, 15.0f}));
    EXPECT_FALSE(SingleTouchPoint(mouse, 0));
    EXPECT_FALSE(SingleTouchPoint(mouse, 2));
    // Every move read (the input reporter's sampling does this): no touch point.
    while (mouse.TakeMove()) {
    }
    EXPECT_FALSE(SingleTouchPoint(mouse, 1));
}

// The interfaces get each key by its number (key hooks, option keys and the held table use it)
// and by its virtual key (the text targets read arrows, Tab, Enter and Backspace by it); a character
// record keeps -1 for both, and its code point.
TEST(InterfaceInputFeedsTest, KeyRecordsCarryTheKeysNumberAndItsVirtualKey)
{
    StoppedClock clock;
    hal::InputHandler signals(clock);
    InputState keyboard(signals, clock);
    constexpr std::int32_t kVirtualKeys[] = {0x25, 0x27, 0x28, 0x09, 0x0D, 0x08, 'P', 'S'};
    for (const std::int32_t virtualKey : kVirtualKeys) {
        SCOPED_TRACE(virtualKey);
        signals.Raise<hal::InputEvent::KeyDown>(virtualKey);
        const std::optional<KeyEvent> record = keyboard.TakeKeyEvent();
        ASSERT_TRUE(record);
        const ui::InterfaceKeyEvent key = InterfaceKeyEventOf(*record);
        EXPECT_EQ(key.keyCode, GameKeyCode(virtualKey));
        EXPECT_EQ(key.virtualKey, virtualKey);
        EXPECT_TRUE(keyboard.IsHeld(key.keyCode));
        signals.Raise<hal::InputEvent::KeyUp>(virtualKey);
    }
    signals.Raise<hal::InputEvent::Character>(std::int32_t{0xFC});
    const std::optional<KeyEvent> typed = keyboard.TakeCharacterEvent();
    ASSERT_TRUE(typed);
    const ui::InterfaceKeyEvent character = InterfaceKeyEventOf(*typed);
    EXPECT_EQ(character.keyCode, -1);
    EXPECT_EQ(character.virtualKey, -1);
    EXPECT_EQ(character.character, 0xFC);
    EXPECT_EQ(character.time, 1000u);
}

}  // namespace
}  // namespace kor
