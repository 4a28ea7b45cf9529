/*
 * Checks the conversions from SDL input values to the numbers the input code works with: virtual
 * keys, keyboard layouts, control characters, wheel units, touch ids and pad states. Most are
 * plain functions run over tables of inputs and expected results. The touch id map is the
 * exception, since it remembers which fingers are down, so the order of its calls matters.
 */
#include "hal/platform/sdl/InputMapping_SDL.h"

#include "KeyboardLayouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace kor::hal;

// The layouts written as numbers in these tests repeat one 16-bit language id in both halves, here
// 0x040C.
constexpr std::uint32_t kFrench = 0x040C040C;

// Scancodes are the USB usage numbers that SDL uses.
constexpr std::int32_t kScanA = 4, kScanZ = 29, kScan1 = 30, kScan0 = 39, kScanReturn = 40, kScanBackslash = 49,
                       kScanNonUsHash = 50, kScanApostrophe = 52, kScanGrave = 53, kScanF1 = 58, kScanF12 = 69,
                       kScanKeypad1 = 89, kScanKeypad0 = 98, kScanKeypadPeriod = 99, kScanLeftCtrl = 224,
                       kScanRightAlt = 230, kScanRightGui = 231, kScanMute = 127;

TEST(InputMappingTest, KeyPositionsGiveVirtualKeys)
{
    struct Case {
        std::int32_t scancode;
        std::uint32_t layout;
        std::int32_t key;
    };
    // Letters follow the position, not the printed key: scancode 29 gives 90 on the German layout
    // too, where that position types Y. Digit scancodes run from 1 to 9 and then 0, so 30 gives 49
    // but 39 gives 48. A key without a mapping and a scancode out of range both give 0.
    const Case cases[] = {
        {kScanA, kUnitedStates, 65}, {kScanZ, kGerman, 90}, {kScan1, kUnitedStates, 49}, {kScan0, kUnitedStates, 48},
        {kScanReturn, kUnitedStates, 13}, {kScanF1, kUnitedStates, 112}, {kScanF12, kUnitedStates, 123},
        {kScanKeypad1, kUnitedStates, 97}, {kScanKeypad0, kUnitedStates, 96}, {kScanKeypadPeriod, kUnitedStates, 110},
        {kScanLeftCtrl, kUnitedStates, 17}, {kScanRightAlt, kUnitedStates, 18}, {kScanRightGui, kUnitedStates, 92},
        {kScanMute, kUnitedStates, 0}, {-1, kUnitedStates, 0}, {100000, kUnitedStates, 0},
        // The key left of 1 is the layout's console key...
        {kScanGrave, kUnitedStates, 192}, {kScanGrave, kUnitedKingdom, 223}, {kScanGrave, kGerman, 220},
        {kScanGrave, kFrench, 222},
        // ...and the keys that would otherwise share its code take the United States one.
        {kScanBackslash, kUnitedStates, 220}, {kScanBackslash, kGerman, 192}, {kScanNonUsHash, kGerman, 192},
        {kScanApostrophe, kUnitedStates, 222}, {kScanApostrophe, kFrench, 192}, {kScanApostrophe, kUnitedKingdom, 222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scancode << " on " << std::hex << c.layout);
        EXPECT_EQ(VirtualKeyFromScancode(c.scancode, c.layout), c.key);
    }
}

TEST(InputMappingTest, LocalesGiveLayouts)
{
    struct Case {
        const char* locale;
        std::uint32_t layout;
    };
    // The encoding and the modifier after it do not matter, and a region without an entry of its
    // own takes its language's layout, as de_AT does. C, POSIX and an empty name count as United
    // States, while an unknown language gives 0x04000400.
    const Case cases[] = {
        {"en_US.UTF-8", kUnitedStates}, {"en_GB.UTF-8", kUnitedKingdom}, {"en_AU", 0x0C090C09},
        {"en_IN.UTF-8", kUnitedKingdom}, {"en", kUnitedStates}, {"de_DE.UTF-8@euro", kGerman},
        {"de_AT", kGerman}, {"fr_FR", kFrench}, {"sv_SE.UTF-8", 0x041D041D}, {"C", kUnitedStates},
        {"POSIX", kUnitedStates}, {"", kUnitedStates}, {"C.UTF-8", kUnitedStates}, {"ja_JP.UTF-8", 0x04000400},
        {"_", 0x04000400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LayoutFromLocale(c.locale), c.layout);
    }
}

TEST(InputMappingTest, KeysTypeTheirControlCharacters)
{
    struct Case {
        std::int32_t key;
        bool ctrl, alt;
        std::uint8_t character;
    };
    // Ctrl with a letter gives the key less 64, so 65 becomes 1 and 90 becomes 26. Adding Alt
    // cancels that, and 0 means that the key types no control character.
    const Case cases[] = {
        {8, false, false, 8},   {8, true, false, 127}, {9, false, false, 9},  {9, true, false, 0},
        {13, false, false, 13}, {13, true, false, 10}, {27, false, false, 27}, {65, true, false, 1},
        {90, true, false, 26},  {65, false, false, 0}, {65, true, true, 0},    {49, true, false, 0},
        {13, false, true, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ControlCharacterForKey(c.key, c.ctrl, c.alt), c.character);
    }
}

TEST(InputMappingTest, WheelStepsBecomeUnits)
{
    EXPECT_EQ(WheelDeltaFromSteps(1.0f), 120);
    EXPECT_EQ(WheelDeltaFromSteps(-0.5f), -60);
    // 0.001 of a step is 0.12 units, which leaves 0 whole units. Values that are not finite also
    // give 0, while a huge finite one is limited to 1000000.
    EXPECT_EQ(WheelDeltaFromSteps(0.001f), 0);
    EXPECT_EQ(WheelDeltaFromSteps(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(WheelDeltaFromSteps(std::numeric_limits<float>::infinity()), 0);
    EXPECT_EQ(WheelDeltaFromSteps(1.0e30f), 1000000);
}

TEST(InputMappingTest, FingersGetTheLowestFreeSmallId)
{
    TouchIdMap ids;
    EXPECT_EQ(ids.Press(1, 1000000007), 0u);
    EXPECT_EQ(ids.Press(1, -5), 1u);
    EXPECT_EQ(ids.Press(2, 1000000007), 2u) << "fingers of another device are other fingers";
    EXPECT_EQ(ids.Press(1, -5), 1u) << "a finger already down keeps its id";
    EXPECT_EQ(ids.Release(1, 1000000007), 0u);
    EXPECT_EQ(ids.Find(1, 1000000007), std::nullopt);
    EXPECT_EQ(ids.Release(1, 1000000007), std::nullopt);
    // Id 0 was freed above while 1 and 2 are still in use, so a new finger on another device gets
    // 0 and not 3.
    EXPECT_EQ(ids.Press(3, 9), 0u);
    EXPECT_EQ(ids.Find(3, 9), 0u);

    ids.Clear();
    // Finger numbers go up in thousands, so finger 1 is not yet down when the ids run out, and
    // finger 77000 is the one holding id 77.
    for (std::int64_t finger = 0; finger < 256; ++finger)
        ASSERT_EQ(ids.Press(0, finger * 1000), static_cast<std::uint64_t>(finger));
    EXPECT_EQ(ids.Press(0, 1), std::nullopt) << "all 256 ids in use";
    EXPECT_EQ(ids.Release(0, 77000), 77u);
    EXPECT_EQ(ids.Press(0, 1), 77u);
}

TEST(InputMappingTest, ControllersMapOntoThePadNumbering)
{
    ControllerReading reading;
    reading.a = reading.y = reading.dpadUp = reading.rightShoulder = reading.back = true;
    reading.leftX = -32768;
    // SDL counts down as positive and the pad state counts up, so the sign flips. Plain negation
    // of -32768 would be 32768, one too many for 16 bits, hence the expected 32767.
    reading.leftY = -32768;  // SDL: full up
    reading.rightX = 100;
    reading.rightY = 32767;  // SDL: full down
    reading.leftTrigger = 32767;
    // Triggers shrink from 0..32767 to 0..255, and 127 is too little to make a single step.
    reading.rightTrigger = 127;
    const PadState state = PadStateFromController(reading);
    EXPECT_EQ(state.buttons, (1u << 12) | (1u << 15) | (1u << 0) | (1u << 9) | (1u << 5));
    EXPECT_EQ(state.axes[0], -32768);
    EXPECT_EQ(state.axes[1], 32767);
    EXPECT_EQ(state.axes[2], 100);
    EXPECT_EQ(state.axes[3], -32767);
    EXPECT_EQ(state.triggers[0], 255);
    EXPECT_EQ(state.triggers[1], 0);

    ControllerReading rest;
    const PadState idle = PadStateFromController(rest);
    EXPECT_EQ(idle.buttons, 0u);
    // Flipping the axis by bitwise complement would also turn -32768 into 32767, but it would make
    // a resting 0 into -1.
    EXPECT_EQ(idle.axes[1], 0) << "a resting stick stays at 0";
}

}  // namespace
