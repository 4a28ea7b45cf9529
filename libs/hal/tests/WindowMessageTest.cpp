/*
 * Sends window input events through the router fixture and compares what the game and console
 * handlers record in a shared text log. Send's result is checked apart from the log, because focus
 * and layout events return false and still take effect. Taking the log also empties it, so each
 * comparison covers only the events since the last one. Held keys, pointer buttons and pad
 * requests are read through global accessors.
 */
#include "InputTestFixture.h"
#include "KeyboardLayouts.h"

#include "hal/input/KeyCodes.h"

#include <gtest/gtest.h>

namespace {

using namespace kor::hal;
using Entries = std::vector<std::string>;

// The other fields keep their defaults, which stand for a focused window without Alt held; tests
// that need anything else spell the event out.
WindowInputEvent Key(WindowInputKind kind, std::int32_t key)
{
    return {.kind = kind, .virtualKey = key};
}

class WindowMessageTest : public inputtest::RouterFixture {};

TEST(ConsoleKeyForLayoutTest, TheKeyLeftOfOnePerLanguage)
{
    struct Case {
        std::uint32_t layout;
        std::int32_t key;
    };
    // The upper 16 bits of a layout are the device half and the lower 16 the language half.
    // 0x04070409 pairs the German half 0x0407 with the US language 0x0409 and yields the German
    // key 220, not the US key 192. A layout of 0 falls back to 223.
    const Case cases[] = {
        {kUnitedStates, 192}, {kUnitedKingdom, 223}, {kGerman, 220}, {0x04060406, 220},  // Danish
        {0x04100410, 220},    {0x08160816, 220},     {0x041D041D, 220},                  // Italian, Portuguese, Swedish
        {0x040C040C, 222},    {0x04130413, 222},                                         // French, Dutch
        {0x0C090C09, 223},    {0x04190419, 223},     {0, 223},                           // Australian, Russian, none
        // The device half decides, not the language half.
        {0x04070409, 220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(ConsoleKeyForLayout(c.layout), c.key);
    }
}

// The console key sends 7331 just before its own code, down and up, on each layout's own key.
TEST_F(WindowMessageTest, ConsoleKeyIsPrecededByTheConsoleCode)
{
    EXPECT_EQ(router().GetConsoleKey(), kKeyOem8) << "until a layout is known";
    struct Case {
        std::uint32_t layout;
        std::int32_t key;
        std::int32_t otherKey;  // a console key of another layout: no console code
    };
    for (const Case& c : {Case{kUnitedStates, 192, 223}, Case{kUnitedKingdom, 223, 192}, Case{kGerman, 220, 192}}) {
        SCOPED_TRACE(c.key);
        // The focus event carries the layout, and this is what moves the console key for the
        // round; the event itself is still reported as not handled.
        EXPECT_FALSE(Send({.kind = WindowInputKind::FocusGained, .layout = c.layout}));
        EXPECT_TRUE(Send(Key(WindowInputKind::KeyDown, c.key)));
        EXPECT_TRUE(Send(Key(WindowInputKind::KeyUp, c.key)));
        EXPECT_TRUE(Send(Key(WindowInputKind::KeyDown, c.otherKey)));
        const std::string k = std::to_string(c.key);
        const std::string o = std::to_string(c.otherKey);
        EXPECT_EQ(log.Take(), (Entries{"game KeyDown 7331", "game KeyDown " + k, "game KeyUp 7331", "game KeyUp " + k,
                                       "game KeyDown " + o}));
        // Releases the other key and discards its log entry, so the next layout starts with no key
        // held and an empty log.
        Send(Key(WindowInputKind::KeyUp, c.otherKey));
        log.Take();
    }
    // A layout change moves the console key as well.
    EXPECT_FALSE(Send({.kind = WindowInputKind::LayoutChanged, .layout = 0x040C040C}));
    // The French layout selects 222, which is kKeyOem7, without the window gaining focus again.
    EXPECT_EQ(router().GetConsoleKey(), kKeyOem7);
}

TEST_F(WindowMessageTest, AltF4AndKeysOfAnUnfocusedWindowAreLeftAlone)
{
    // Alt+F4 must come back as not handled, which leaves the system free to treat it as a request
    // to close the window.
    EXPECT_FALSE(Send({.kind = WindowInputKind::KeyDown, .virtualKey = kKeyF4, .altHeld = true}));
    EXPECT_FALSE(Send({.kind = WindowInputKind::KeyDown, .hasFocus = false, .virtualKey = 65}));
    EXPECT_FALSE(Send({.kind = WindowInputKind::KeyUp, .hasFocus = false, .virtualKey = 65}));
    EXPECT_FALSE(Send({.kind = WindowInputKind::Character, .hasFocus = false, .characterByte = 'a'}));
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_TRUE(Send(Key(WindowInputKind::KeyDown, kKeyF4))) << "F4 alone is an ordinary key";
    // A dead character is taken but reaches no handler, while an event of kind Other is not taken
    // at all. That is why the log below holds only the F4 press, code 115.
    EXPECT_TRUE(Send({.kind = WindowInputKind::DeadCharacter}));
    EXPECT_FALSE(Send({.kind = WindowInputKind::Other}));
    EXPECT_EQ(log.Take(), (Entries{"game KeyDown 115"}));
}

TEST_F(WindowMessageTest, CharactersAreWindows1252BytesRepeatedByTheirCount)
{
    // Byte 0x80 is the euro sign in Windows-1252, so it arrives as U+20AC, which is 8364. Byte
    // 0x81 has no character there and arrives as 0, the same as a real 0 byte. 0xE9 keeps its
    // value 233 and is delivered three times for a repeat of 3.
    Send({.kind = WindowInputKind::Character, .characterByte = 0x80});
    Send({.kind = WindowInputKind::Character, .characterByte = 0x81});
    Send({.kind = WindowInputKind::Character, .characterByte = 0x00});
    Send({.kind = WindowInputKind::Character, .characterByte = 0xE9, .repeat = 3});
    EXPECT_EQ(log.Take(), (Entries{"game Character 8364", "game Character 0", "game Character 0", "game Character 233",
                                   "game Character 233", "game Character 233"}));
}

TEST_F(WindowMessageTest, FocusLossReleasesKeysInAscendingOrderThenButtonsAtTheLastPosition)
{
    Send({.kind = WindowInputKind::PointerMove, .x = 40, .y = 50});
    Send({.kind = WindowInputKind::ButtonDown, .x = 10, .y = 20, .button = WindowButton::Left});
    Send({.kind = WindowInputKind::ButtonDown, .x = 11, .y = 21, .button = WindowButton::Right});
    Send(Key(WindowInputKind::KeyDown, 65));
    // Key 17 goes down after 65 but has to be released first, which tells ascending order apart
    // from the order of pressing.
    Send(Key(WindowInputKind::KeyDown, 17));
    // Consumed by a named handler: never held, so never released.
    router().RegisterConsoleListener(&console);
    consoleRecorder.SetConsumes(InputEvent::KeyDown);
    Send(Key(WindowInputKind::KeyDown, 66));
    // The console stops consuming again, so the releases below pass through it and on to the game.
    consoleRecorder.SetConsumes(InputEvent::KeyDown, false);
    // The buttons went down at 10,20 and 11,21; their releases must carry this later position,
    // 60,70.
    Send({.kind = WindowInputKind::PointerMove, .x = 60, .y = 70});
    log.Take();

    EXPECT_FALSE(Send({.kind = WindowInputKind::FocusLost}));
    EXPECT_EQ(log.Take(), (Entries{"console KeyUp 17", "game KeyUp 17", "console KeyUp 65", "game KeyUp 65",
                                   "console LeftUp 60 70", "game LeftUp 60 70", "game RightUp 60 70"}));
    // Focus loss must also clear the shared held state, or keys and buttons would still count as
    // held after their releases were sent.
    EXPECT_TRUE(HeldKeys().GetHeldKeys().empty());
    for (PointerButton button : {PointerButton::Left, PointerButton::Middle, PointerButton::Right})
        EXPECT_FALSE(GlobalPointer().IsHeld(button));
}

TEST_F(WindowMessageTest, ButtonsTakeTheFocusAndKeepTheCaptureWhileRightOrMiddleIsDown)
{
    EXPECT_TRUE(Send({.kind = WindowInputKind::ButtonDown, .x = 1, .y = 2, .button = WindowButton::Left}));
    EXPECT_TRUE(Send({.kind = WindowInputKind::ButtonDown, .x = 1, .y = 2, .button = WindowButton::Middle}));
    // Each of the two presses asks for the focus, not just the first.
    EXPECT_EQ(window.focusRequests, 2);
    EXPECT_TRUE(GlobalPointer().IsHeld(PointerButton::Middle));
    // heldButtons says that the middle button is still down after this release, so the capture has
    // to stay. The next release reports nothing held and ends it.
    EXPECT_TRUE(Send({.kind = WindowInputKind::ButtonUp, .x = 3, .y = 4, .button = WindowButton::Left,
                      .heldButtons = kHeldMiddle}));
    EXPECT_TRUE(window.captured);
    EXPECT_TRUE(Send({.kind = WindowInputKind::ButtonUp, .x = 5, .y = 6, .button = WindowButton::Middle}));
    EXPECT_FALSE(window.captured);
    EXPECT_FALSE(Send({.kind = WindowInputKind::ButtonDown, .button = WindowButton::Other}));
    EXPECT_EQ(log.Take(), (Entries{"game LeftDown 1 2", "game MiddleDown 1 2", "game LeftUp 3 4", "game MiddleUp 5 6"}));
}

TEST_F(WindowMessageTest, WheelStepsAreUnitsOver120AndRightIsNegative)
{
    Send({.kind = WindowInputKind::PointerMove, .x = 8, .y = 9});
    log.Take();
    // Wheel events here carry no position, so the last pointer position 8,9 is logged, followed by
    // the horizontal and vertical steps. 240 / 120 gives 2 and -60 / 120 gives -0.5; a horizontal
    // 120 becomes -1.
    Send({.kind = WindowInputKind::Wheel, .wheelDelta = 240});
    Send({.kind = WindowInputKind::Wheel, .wheelDelta = -60});
    Send({.kind = WindowInputKind::HorizontalWheel, .wheelDelta = 120});
    EXPECT_EQ(log.Take(), (Entries{"game Wheel 8 9 0 2", "game Wheel 8 9 0 -0.5", "game Wheel 8 9 -1 0"}));
}

TEST_F(WindowMessageTest, DeviceChangesAskForAPadPollAndArrivalsReachTheCurrentHandler)
{
    // Drops a request that may still be pending, so that the one found below must come from the
    // device event.
    Pads().TakeRepollRequest();
    EXPECT_TRUE(Send({.kind = WindowInputKind::DeviceChanged}));
    EXPECT_TRUE(Pads().TakeRepollRequest());
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_TRUE(Send({.kind = WindowInputKind::DeviceChanged, .deviceArrival = true}));
    EXPECT_TRUE(Pads().TakeRepollRequest());
    EXPECT_EQ(log.Take(), (Entries{"game DeviceArrival"}));
    // Gaining focus asks for a pad poll too, although the event is reported as not handled. The
    // previous request was taken above, so this one is new.
    EXPECT_FALSE(Send({.kind = WindowInputKind::FocusGained, .layout = kUnitedStates}));
    EXPECT_TRUE(Pads().IsRepollRequested());
}

}  // namespace
