/*
 * Checks the keyboard, mouse and pad states that the game reads, fed by a handler they are built
 * on. Window messages go through a router to that handler, whose events update the held flags and
 * add records, which the tests then take out one by one. Pad events are raised on the handler
 * directly. Held flags come in two forms, the current one and one that lasts until the next
 * TickSnapshot, so a short press is not lost between ticks. The last test writes records on one
 * thread and takes them on another.
 */
#include "hal/input/GamepadState.h"
#include "hal/input/InputDevices.h"
#include "hal/input/InputState.h"
#include "hal/input/InterfaceScaler.h"
#include "hal/input/KeyCodes.h"
#include "hal/input/MouseState.h"
#include "hal/platform/WindowInputEvent.h"
#include "hal/testing/FakeInputWindow.h"
#include "hal/testing/ManualClock.h"
#include "InputTestFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kor {
namespace {

using hal::WindowInputEvent;
using hal::WindowInputKind;

// Halves coordinates so that interface positions differ visibly from window ones: 30, 40 becomes
// 15, 20. It also checks that the mouse state asks for letterboxing on each conversion.
class HalfScaler final : public hal::InterfaceScaler {
public:
    void ScreenToInterface(float& x, float& y, bool letterbox) const override
    {
        EXPECT_TRUE(letterbox);
        x *= 0.5f;
        y *= 0.5f;
    }
};

class InputStateTest : public ::testing::Test {
protected:
    InputStateTest() { hal::inputtest::ResetProcessInputState(); }
    void SetUp() override { router.SetDefaultHandler(&game); }
    // The handler is declared after the router and so destroyed before it; clearing the default
    // keeps the router from being left with its address.
    void TearDown() override { router.SetDefaultHandler(nullptr); }

    bool Send(const WindowInputEvent& event) { return router.HandleWindowMessage(event, &window); }
    void KeyDown(std::int32_t key) { Send({.kind = WindowInputKind::KeyDown, .virtualKey = key}); }
    void KeyUp(std::int32_t key) { Send({.kind = WindowInputKind::KeyUp, .virtualKey = key}); }

    std::vector<KeyEvent> TakeKeys()
    {
        std::vector<KeyEvent> keys;
        while (std::optional<KeyEvent> key = keyboard.TakeKeyEvent())
            keys.push_back(*key);
        return keys;
    }

    // The order of these members matters: clock, handler and scaler must be built before the
    // states that take them, and are destroyed after them.
    hal::ManualClock clock{5000};
    hal::InputDevices router;
    hal::InputHandler game{clock};
    hal::FakeInputWindow window;
    HalfScaler scaler;
    InputState keyboard{game, clock};
    MouseState mouse{game, scaler, clock};
    GamepadState pads{game};
};

TEST(KeyCodeTableTest, NinetyFourKeysHaveGameCodes)
{
    // The console key lies outside the 256 codes of the loop, so it is counted separately.
    int listed = GameKeyCode(hal::kKeyConsole) != 0 ? 1 : 0;
    for (std::int32_t key = 0; key < 256; ++key)
        listed += GameKeyCode(key) != 0 ? 1 : 0;
    EXPECT_EQ(listed, 94);

    struct Case {
        std::int32_t virtualKey, code;
    };
    // Several keys may share one code: 49 and 97 both give 16, and 46 and 110 both give 101. Keys
    // without a code and values outside the range give 0.
    const Case cases[] = {{112, 1},  {123, 12}, {27, 13},  {49, 16},  {97, 16},  {48, 25},  {96, 25},
                          {7331, 28}, {81, 32}, {65, 48},  {90, 64},  {77, 70},  {220, 74}, {9, 80},
                          {16, 81},  {18, 86},  {111, 90}, {12, 91},  {40, 99},  {46, 101}, {110, 101},
                          {34, 105}, {91, 0},   {92, 0},   {0, 0},    {-5, 0},   {256, 0},  {100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.virtualKey);
        EXPECT_EQ(GameKeyCode(c.virtualKey), c.code);
    }
}

TEST_F(InputStateTest, APressBetweenTicksIsOneRecordAndCountsUntilTheNextTick)
{
    KeyDown('A');
    clock.Advance(7);
    KeyUp('A');
    // Only the press is recorded: game code 48, virtual key 65 and the time 5000, not the 5007 of
    // the release.
    EXPECT_EQ(TakeKeys(), (std::vector<KeyEvent>{{48, 0, 65, 0, 0, 5000}}));
    EXPECT_FALSE(keyboard.IsHeld(48));
    EXPECT_EQ(keyboard.GetHeldKeyCount(), 0);
    EXPECT_TRUE(keyboard.IsTickHeld(48));
    EXPECT_EQ(keyboard.GetTickHeldKeyCount(), 1);
    EXPECT_EQ(keyboard.GetLastKeyCode(), 48);

    keyboard.TickSnapshot();
    EXPECT_FALSE(keyboard.IsTickHeld(48));
    EXPECT_EQ(keyboard.GetTickHeldKeyCount(), 0);
}

TEST_F(InputStateTest, AutoRepeatIsMarkedUntilTheModifiersChange)
{
    KeyDown('A');
    KeyDown('A');
    KeyDown('A');
    KeyDown(hal::kKeyShift);
    KeyDown('A');
    KeyDown('A');
    std::vector<std::uint8_t> repeats;
    std::vector<std::int32_t> codes;
    for (const KeyEvent& key : TakeKeys()) {
        repeats.push_back(key.repeat);
        codes.push_back(key.keyCode);
    }
    EXPECT_EQ(codes, (std::vector<std::int32_t>{48, 48, 48, 81, 48, 48}));
    // Shift changes the modifiers, so the next A counts as a fresh press although the key never
    // went up; the one after it is a repeat again.
    EXPECT_EQ(repeats, (std::vector<std::uint8_t>{0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(keyboard.GetHeldKeyCount(), 2);
    EXPECT_EQ(keyboard.GetModifiers(), modifier::kShift);
}

TEST_F(InputStateTest, ModifierKeysSetTheirFlags)
{
    // The Windows key has no code: its flag changes, and nothing is recorded.
    KeyDown(91);
    EXPECT_EQ(keyboard.GetModifiers(), modifier::kWindows);
    EXPECT_TRUE(TakeKeys().empty());
    KeyDown(hal::kKeyCtrl);
    KeyDown(hal::kKeyAlt);
    EXPECT_EQ(keyboard.GetModifiers(), modifier::kWindows | modifier::kCtrl | modifier::kAlt);
    KeyUp(hal::kKeyAlt);
    KeyUp(91);
    EXPECT_EQ(keyboard.GetModifiers(), modifier::kCtrl);
    // The tick snapshot keeps every modifier pressed since the last tick.
    EXPECT_EQ(keyboard.GetTickModifiers(), modifier::kWindows | modifier::kCtrl | modifier::kAlt);
    // The snapshot drops what was released since the last tick, so only Ctrl, still down, remains.
    keyboard.TickSnapshot();
    EXPECT_EQ(keyboard.GetTickModifiers(), modifier::kCtrl);

    const std::vector<KeyEvent> keys = TakeKeys();
    ASSERT_EQ(keys.size(), 2u);
    // The Alt press carries its own flag, so modifiers are updated before the record is written.
    EXPECT_EQ(keys[1].modifiers, modifier::kWindows | modifier::kCtrl | modifier::kAlt);
}

TEST_F(InputStateTest, TypedCharactersAreRecordedWithTheLowModifiers)
{
    KeyDown(91);
    KeyDown(hal::kKeyShift);
    Send({.kind = WindowInputKind::Character, .characterByte = 0xE9});
    const std::optional<KeyEvent> character = keyboard.TakeCharacterEvent();
    ASSERT_TRUE(character);
    // A typed character has no key, so both key fields are -1. The byte 0xE9 is 233, and of the
    // two modifiers held only Shift is kept.
    EXPECT_EQ(*character, (KeyEvent{-1, 233, -1, 0, modifier::kShift, 5000}));
    EXPECT_FALSE(keyboard.PeekCharacterEvent());
}

TEST_F(InputStateTest, WithoutAConsumerTheRingKeepsTheNewest254)
{
    // The presses are stamped 10000 to 10254, one more than the ring holds, so the first is
    // dropped and 10001 becomes the oldest.
    for (int i = 0; i < 255; ++i) {
        clock.Set(10000 + static_cast<std::uint64_t>(i));
        KeyDown('A');
    }
    const std::vector<KeyEvent> keys = TakeKeys();
    ASSERT_EQ(keys.size(), 254u);
    EXPECT_EQ(keys.front().time, 10001u);
    EXPECT_EQ(keys.back().time, 10254u);
}

TEST_F(InputStateTest, UntranslatedKeysAreTheirOwnCodes)
{
    keyboard.SetTranslateVirtualKeys(false);
    KeyDown('A');
    KeyDown(hal::kKeyConsole);  // outside the 256 codes: nothing
    const std::vector<KeyEvent> keys = TakeKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].keyCode, 65);
    EXPECT_TRUE(keyboard.IsHeld(65));
}

TEST_F(InputStateTest, WheelNotchesTowardsTheUserAreNegative)
{
    for (int i = 0; i < 3; ++i)
        Send({.kind = WindowInputKind::Wheel, .wheelDelta = -120});
    Send({.kind = WindowInputKind::Wheel, .wheelDelta = -60});
    // Three times -120 and once -60 make -420 units, or -3.5 notches of 120.
    EXPECT_FLOAT_EQ(mouse.GetWheel(), -3.5f);
    // Whole notches are taken towards zero, so -3 goes and -0.5 stays for later; rounding down
    // would have given -4.
    EXPECT_EQ(mouse.TakeWholeWheelNotches(), -3);
    EXPECT_FLOAT_EQ(mouse.GetWheel(), -0.5f);
    EXPECT_EQ(mouse.TakeWholeWheelNotches(), 0);
    // The horizontal wheel is not counted.
    Send({.kind = WindowInputKind::HorizontalWheel, .wheelDelta = 240});
    EXPECT_FLOAT_EQ(mouse.GetWheel(), -0.5f);
}

TEST_F(InputStateTest, EachPressIsPendingForOneTick)
{
    EXPECT_EQ(mouse.GetX(), -1.0f);
    Send({.kind = WindowInputKind::PointerMove, .x = 30.0f, .y = 40.0f});
    Send({.kind = WindowInputKind::ButtonDown, .x = 30.0f, .y = 40.0f, .button = hal::WindowButton::Left});
    clock.Advance(3);
    Send({.kind = WindowInputKind::ButtonDown, .x = 50.0f, .y = 60.0f, .button = hal::WindowButton::Right});
    EXPECT_TRUE(mouse.IsButtonHeld(MouseState::kLeft));
    EXPECT_TRUE(mouse.IsButtonHeld(MouseState::kRight));
    EXPECT_EQ(mouse.GetPressX(), 50.0f);
    // The interface position still comes from the move to 30; the right press at 50 changed the
    // press position only.
    EXPECT_EQ(mouse.GetInterfaceX(), 15.0f);
    EXPECT_EQ(mouse.GetLatestMove(), (MouseEvent{-1, 30.0f, 40.0f, 15.0f, 20.0f, 5000, 1}));

    EXPECT_EQ(mouse.GetPendingPress(), (MouseEvent{0, 30.0f, 40.0f, 15.0f, 20.0f, 5000, 1}));
    // Presses wait in order, and each advance retires the oldest, so the right press at 5003
    // appears only after the left one.
    mouse.AdvancePress();
    EXPECT_EQ(mouse.GetPendingPress(), (MouseEvent{2, 50.0f, 60.0f, 25.0f, 30.0f, 5003, 1}));
    mouse.AdvancePress();
    EXPECT_FALSE(mouse.GetPendingPress());

    Send({.kind = WindowInputKind::ButtonUp, .x = 50.0f, .y = 60.0f, .button = hal::WindowButton::Right});
    EXPECT_FALSE(mouse.IsButtonHeld(MouseState::kRight));
    Send({.kind = WindowInputKind::ButtonDown, .x = 1.0f, .y = 1.0f, .button = hal::WindowButton::Middle});
    // Left is still held, the middle press is still pending and the move was never taken, so the
    // checks below show Reset clearing all three kinds of state.
    mouse.Reset();
    EXPECT_FALSE(mouse.IsButtonHeld(MouseState::kLeft));
    EXPECT_FALSE(mouse.IsButtonHeld(MouseState::kMiddle));
    EXPECT_FALSE(mouse.GetPendingPress());
    EXPECT_FALSE(mouse.TakeMove());
}

TEST_F(InputStateTest, EveryPadLandsInTheOneState)
{
    // The first argument is the pad number, which the state ignores: buttons, axes and triggers of
    // pads 0 to 3 end up in one set.
    game.Raise<hal::InputEvent::PadButton>(2, 12, std::uint8_t{1});
    game.Raise<hal::InputEvent::PadButton>(0, 3, std::uint8_t{1});
    game.Raise<hal::InputEvent::PadButton>(0, 3, std::uint8_t{0});
    game.Raise<hal::InputEvent::PadAxis>(1, 2, std::int16_t{-1234});
    game.Raise<hal::InputEvent::PadTrigger>(3, 1, std::uint8_t{200});
    game.Raise<hal::InputEvent::PadButton>(0, 99, std::uint8_t{1});  // no such button
    EXPECT_TRUE(pads.IsButtonHeld(12));
    EXPECT_FALSE(pads.IsButtonHeld(3));
    EXPECT_EQ(pads.GetHeldButtonCount(), 1);
    EXPECT_EQ(pads.GetAxis(2), -1234);
    EXPECT_EQ(pads.GetTrigger(1), 200);
    std::vector<PadButtonEvent> events;
    while (std::optional<PadButtonEvent> event = pads.TakeButtonEvent())
        events.push_back(*event);
    // The press and release of button 3 are both recorded though it is no longer held, while
    // button 99 leaves no record.
    EXPECT_EQ(events, (std::vector<PadButtonEvent>{{12, 1}, {3, 1}, {3, 0}}));
}

TEST_F(InputStateTest, RecordsCrossFromTheWindowThreadWhole)
{
    constexpr int kPresses = 20000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < kPresses; ++i) {
            // The time and the key both follow from i, odd for A and even for Z, so the reader can
            // detect a record mixed from two presses.
            clock.Set(100000 + static_cast<std::uint64_t>(i));
            KeyDown(i % 2 ? 'A' : 'Z');
        }
        done = true;
    });
    std::uint64_t lastTime = 0;
    int taken = 0;
    for (;;) {
        // Read before draining: if it is already true, the last record has been written and the
        // drain below reaches it. Read afterwards, records added in between could be left behind.
        const bool finished = done.load();
        while (std::optional<KeyEvent> key = keyboard.TakeKeyEvent()) {
            ++taken;
            // Times must rise strictly, so no record comes twice or out of order; gaps are allowed
            // because the ring drops old records when the reader falls behind.
            EXPECT_GT(key->time, lastTime);
            lastTime = key->time;
            EXPECT_EQ(key->keyCode, key->virtualKey == 'A' ? 48 : 64);
            EXPECT_EQ(key->keyCode == 48, (key->time - 100000) % 2 == 1);
        }
        if (finished)
            break;
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_GT(taken, 0);
    // How many records are taken depends on timing, but the newest is kept, so the last one must
    // be from the final press, at 119999.
    EXPECT_EQ(lastTime, 100000u + kPresses - 1);
}

}  // namespace
}  // namespace kor
