#pragma once

#include "hal/platform/PadSource.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

// The pure part of the SDL input stand-in: how SDL's key positions, locale, text keys, fingers and
// controllers map onto the numbering the program uses. Scancodes are SDL's (the USB usage numbers).
namespace kor::hal {

// Virtual-key code of a key position on a layout; 0 for positions the program has no code for.
// Positions follow the United States layout, except that the key left of 1 always gives the layout's
// console key (ConsoleKeyForLayout) and the position that would otherwise give that code gives the
// United States code of the key left of 1 instead.
std::int32_t VirtualKeyFromScancode(std::int32_t scancode, std::uint32_t layout);

// Keyboard layout of a locale name such as "de_DE.UTF-8": the language id (primary language, and
// the sub-language for English) in both halves. "C", "POSIX" and empty give United States English;
// languages the console-key table does not know give language 0.
std::uint32_t LayoutFromLocale(std::string_view locale);

// The character a key types besides its text, as the platform's key translation gives it: Backspace
// 8, Tab 9, Enter 13, Escape 27, Ctrl with a letter 1..26, Ctrl+Backspace 127, Ctrl+Enter 10.
// 0 for none (and whenever Alt is held with Ctrl, which types the layout's third level instead).
std::uint8_t ControlCharacterForKey(std::int32_t virtualKey, bool ctrlHeld, bool altHeld);

// Wheel units (120 per step) of a wheel movement in steps, rounded to the nearest unit.
std::int32_t WheelDeltaFromSteps(float steps);

// Gives each finger that is down one of 256 small ids, the lowest free one, for as long as it is down:
// the platform's finger ids may be any 64-bit value, and the touch slots take ids below 256.
class TouchIdMap {
public:
    static constexpr std::uint64_t kIds = 256;

    // The finger's id; nothing when all 256 are in use.
    std::optional<std::uint64_t> Press(std::int64_t device, std::int64_t finger);
    std::optional<std::uint64_t> Find(std::int64_t device, std::int64_t finger) const;
    // The finger's id, now free again; nothing for an unknown finger.
    std::optional<std::uint64_t> Release(std::int64_t device, std::int64_t finger);
    void Clear() { m_ids.clear(); }

private:
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> m_ids;
};

// One controller's state as SDL reports it (sticks with +y down, triggers 0..32767).
struct ControllerReading {
    bool a = false, b = false, x = false, y = false;
    bool back = false, start = false;
    bool leftStick = false, rightStick = false;
    bool leftShoulder = false, rightShoulder = false;
    bool dpadUp = false, dpadDown = false, dpadLeft = false, dpadRight = false;
    std::int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    std::int16_t leftTrigger = 0, rightTrigger = 0;
};

// The reading in the pads' own numbering (see PadState): +y up, triggers 0..255.
PadState PadStateFromController(const ControllerReading& reading);

}  // namespace kor::hal
