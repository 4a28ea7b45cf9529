#pragma once

#include <cstdint>

namespace kor::hal {

// One input event of the main window in plain values: what the platform layer makes of its native
// events, and what the input router translates (InputDevices::HandleWindowMessage). Tests build them
// directly.
enum class WindowInputKind : std::uint8_t {
    Other,             // anything the router leaves alone
    FocusGained,       // layout: the keyboard layout now active
    FocusLost,
    LayoutChanged,     // layout
    KeyDown,           // virtualKey, altHeld, hasFocus; auto-repeat sends further downs
    KeyUp,             // virtualKey, hasFocus
    Character,         // characterByte (Windows-1252), repeat, hasFocus
    DeadCharacter,     // a dead key's accent, handled and dropped
    PointerMove,       // x, y
    ButtonDown,        // button, x, y
    ButtonUp,          // button, x, y, heldButtons after the release
    Wheel,             // wheelDelta (away from the user is positive), x, y
    HorizontalWheel,   // wheelDelta (right is positive), x, y
    DeviceChanged,     // deviceArrival
    TouchDown,         // touchId, x, y
    TouchMove,         // touchId, x, y
    TouchUp,           // touchId, x, y
};

enum class WindowButton : std::uint8_t { Left, Middle, Right, Other };

// heldButtons bits, as the platform's button-up messages report them.
constexpr std::uint32_t kHeldLeft = 0x01;
constexpr std::uint32_t kHeldRight = 0x02;
constexpr std::uint32_t kHeldMiddle = 0x10;

// Wheel units per step.
constexpr std::int32_t kWheelDeltaPerStep = 120;

struct WindowInputEvent {
    WindowInputKind kind = WindowInputKind::Other;
    // Key and character events: the window holds the keyboard focus.
    bool hasFocus = true;
    std::int32_t virtualKey = 0;
    bool altHeld = false;
    std::uint8_t characterByte = 0;
    std::uint16_t repeat = 1;
    // Client pixels.
    float x = 0.0f;
    float y = 0.0f;
    WindowButton button = WindowButton::Other;
    std::uint32_t heldButtons = 0;
    std::int32_t wheelDelta = 0;
    // Keyboard layout as the console-key table reads it: language id in bits 16..31
    // (primary language in bits 16..25, sub-language in bits 26..31).
    std::uint32_t layout = 0;
    // A device interface arrived (as opposed to any other device change).
    bool deviceArrival = false;
    // Small touch id (below 256 while the touch is down).
    std::uint64_t touchId = 0;
};

}  // namespace kor::hal
