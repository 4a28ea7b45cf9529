/*
 * Turns SDL events into the window input events that the input router understands. Forward is the
 * way in: it first corrects the router's layout where needed, then sends the event itself or
 * passes it to the helper for its type, and the router's answer travels back as the result.
 * Between events the source remembers the layout that keys are translated with, the mouse buttons
 * held down and the ids of the fingers on the screen, so events have to be forwarded in the order
 * in which they came.
 */
#include "hal/platform/sdl/InputEventSource_SDL.h"

#include "core/text/Cp1252.h"
#include "hal/input/InputDevices.h"
#include "hal/platform/WindowInputEvent.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace kor::hal {
namespace {

bool FromTouch(std::uint32_t mouse) { return mouse == SDL_TOUCH_MOUSEID; }

}  // namespace

std::uint32_t CurrentKeyboardLayout()
{
    // The first variable with a text decides and an empty one counts as unset: LC_ALL="" with
    // LANG=de_DE.UTF-8 gives the German layout.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return LayoutFromLocale(value);
    }
    // With no locale at all the empty text stands for United States English.
    return LayoutFromLocale("");
}

// Without a window the id is 0, which is also the id on events that SDL ties to no window, so
// IsFocusedWindow accepts those.
InputEventSource_SDL::InputEventSource_SDL(SDL_Window* window)
    : m_window(window), m_windowId(window ? SDL_GetWindowID(window) : 0), m_layout(CurrentKeyboardLayout())
{
}

bool InputEventSource_SDL::Forward(const SDL_Event& event, InputDevices& devices)
{
    // A router learns the layout with the first event it gets: where the focus follows the pointer
    // no focus event may come (and one before the router listened comes no more), and its console
    // key would stay another layout's: the key this source names the console key would never act.
    if (devices.GetConsoleKey() != ConsoleKeyForLayout(m_layout))
        Send({.kind = WindowInputKind::LayoutChanged, .layout = m_layout}, devices);
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.windowID != m_windowId)
            return false;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            // Refreshed before sending, so that the router and the translation of the keys that
            // follow use the same layout.
            m_layout = CurrentKeyboardLayout();
            return Send({.kind = WindowInputKind::FocusGained, .layout = m_layout}, devices);
        }
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // The releases of buttons held now may go to another window; their bits would
            // otherwise stay set.
            m_heldButtons = 0;
            return Send({.kind = WindowInputKind::FocusLost}, devices);
        }
        return false;
    case SDL_KEYMAPCHANGED:
        m_layout = CurrentKeyboardLayout();
        return Send({.kind = WindowInputKind::LayoutChanged, .layout = m_layout}, devices);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return ForwardKey(event, devices);
    case SDL_TEXTINPUT:
        return ForwardText(event, devices);
    case SDL_MOUSEMOTION:
        if (FromTouch(event.motion.which))
            return false;
        return Send({.kind = WindowInputKind::PointerMove,
                     .x = static_cast<float>(event.motion.x),
                     .y = static_cast<float>(event.motion.y)},
                    devices);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return ForwardButton(event, devices);
    case SDL_MOUSEWHEEL:
        return ForwardWheel(event, devices);
    case SDL_JOYDEVICEADDED:
        return Send({.kind = WindowInputKind::DeviceChanged, .deviceArrival = true}, devices);
    case SDL_JOYDEVICEREMOVED:
        return Send({.kind = WindowInputKind::DeviceChanged}, devices);
    case SDL_AUDIODEVICEADDED:
        // Only a playback device counts as an arrival. A new recording device is still reported,
        // but as a plain change.
        return Send({.kind = WindowInputKind::DeviceChanged, .deviceArrival = event.adevice.iscapture == 0}, devices);
    case SDL_AUDIODEVICEREMOVED:
        return Send({.kind = WindowInputKind::DeviceChanged}, devices);
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        return ForwardFinger(event, devices);
    default:
        return false;
    }
}

bool InputEventSource_SDL::IsFocusedWindow(std::uint32_t windowId) const
{
    if (windowId == m_windowId)
        return true;
    // Where the keyboard focus follows the pointer (an X server without a window manager), keys
    // reach the window under the pointer without any window being named the focus: SDL gives
    // them no window. They are this window's while the pointer is over it.
    return windowId == 0 && m_window && SDL_GetMouseFocus() == m_window;
}

bool InputEventSource_SDL::Send(const WindowInputEvent& event, InputDevices& devices)
{
    // Passes this source along as the InputWindow, through which the mouse capture can be taken
    // and released.
    return devices.HandleWindowMessage(event, this);
}

bool InputEventSource_SDL::ForwardKey(const SDL_Event& event, InputDevices& devices)
{
    // Starts from the key's position, not from the symbol SDL gives it; the layout then only
    // decides where the console key lies. Positions without a virtual key are dropped and type no
    // control character either.
    const std::int32_t virtualKey = VirtualKeyFromScancode(event.key.keysym.scancode, m_layout);
    if (virtualKey == 0)
        return false;
    const bool down = event.type == SDL_KEYDOWN;
    // A key for another window is not dropped here: it is sent with hasFocus false and the router
    // decides.
    const bool hasFocus = IsFocusedWindow(event.key.windowID);
    const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
    const bool ctrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
    const bool handled = Send({.kind = down ? WindowInputKind::KeyDown : WindowInputKind::KeyUp,
                               .hasFocus = hasFocus,
                               .virtualKey = virtualKey,
                               .altHeld = alt},
                              devices);
    // SDL's text events leave out the control characters that the keys type.
    if (down && handled) {
        // The character follows its key, and only when the router handled the press: Ctrl+C sends
        // the key-down of C and then character 3. A result of 0 means that the key types no
        // control character. Whether the character was handled does not change the returned value.
        if (std::uint8_t control = ControlCharacterForKey(virtualKey, ctrl, alt))
            Send({.kind = WindowInputKind::Character, .hasFocus = hasFocus, .characterByte = control}, devices);
    }
    return handled;
}

bool InputEventSource_SDL::ForwardText(const SDL_Event& event, InputDevices& devices)
{
    std::string bytes;
    // One character becomes one byte: "é" is two bytes in UTF-8 and the single byte 233 in
    // Windows-1252.
    text::Utf8ToCp1252(event.text.text, bytes);
    const bool hasFocus = IsFocusedWindow(event.text.windowID);
    bool handled = false;
    for (char byte : bytes) {
        // Each byte is sent even after one was handled, and one handled byte makes the whole text
        // handled. The cast keeps bytes above 127 positive where char is signed, so 233 does not
        // become -23.
        handled |= Send({.kind = WindowInputKind::Character,
                         .hasFocus = hasFocus,
                         .characterByte = static_cast<std::uint8_t>(byte)},
                        devices);
    }
    return handled;
}

bool InputEventSource_SDL::ForwardButton(const SDL_Event& event, InputDevices& devices)
{
    if (FromTouch(event.button.which))
        return false;
    // Buttons beyond these three are sent as Other with no bit, so they leave the held mask as it
    // was.
    WindowButton button = WindowButton::Other;
    std::uint32_t bit = 0;
    switch (event.button.button) {
    case SDL_BUTTON_LEFT:
        button = WindowButton::Left;
        bit = kHeldLeft;
        break;
    case SDL_BUTTON_MIDDLE:
        button = WindowButton::Middle;
        bit = kHeldMiddle;
        break;
    case SDL_BUTTON_RIGHT:
        button = WindowButton::Right;
        bit = kHeldRight;
        break;
    default:
        break;
    }
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    // Updated before sending, so a press includes its own button and a release no longer does.
    // With left held, pressing right sends both bits; letting go of left then sends the right bit
    // alone.
    m_heldButtons = down ? (m_heldButtons | bit) : (m_heldButtons & ~bit);
    return Send({.kind = down ? WindowInputKind::ButtonDown : WindowInputKind::ButtonUp,
                 .x = static_cast<float>(event.button.x),
                 .y = static_cast<float>(event.button.y),
                 .button = button,
                 .heldButtons = m_heldButtons},
                devices);
}

bool InputEventSource_SDL::ForwardWheel(const SDL_Event& event, InputDevices& devices)
{
    if (FromTouch(event.wheel.which))
        return false;
    // SDL marks the values as flipped when the system scrolls the other way round; the sign undoes
    // that, so a flipped -1 counts as +1.
    const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    const std::int32_t vertical = WheelDeltaFromSteps(sign * event.wheel.preciseY);
    const std::int32_t horizontal = WheelDeltaFromSteps(sign * event.wheel.preciseX);
    bool handled = false;
    // One SDL event can move both axes and then becomes two messages. An axis whose movement
    // rounds to 0 sends none.
    if (vertical != 0)
        handled |= Send({.kind = WindowInputKind::Wheel, .wheelDelta = vertical}, devices);
    if (horizontal != 0)
        handled |= Send({.kind = WindowInputKind::HorizontalWheel, .wheelDelta = horizontal}, devices);
    return handled;
}

bool InputEventSource_SDL::ForwardFinger(const SDL_Event& event, InputDevices& devices)
{
    const SDL_TouchFingerEvent& finger = event.tfinger;
    // Touches that SDL makes up from the mouse.
    if (finger.touchId == SDL_MOUSE_TOUCHID)
        return false;
    std::optional<std::uint64_t> id;
    WindowInputKind kind = WindowInputKind::TouchMove;
    if (event.type == SDL_FINGERDOWN) {
        id = m_touchIds.Press(finger.touchId, finger.fingerId);
        kind = WindowInputKind::TouchDown;
    } else if (event.type == SDL_FINGERUP) {
        // Gives the id back for the up event and frees it in the same step, so the next finger can
        // take it.
        id = m_touchIds.Release(finger.touchId, finger.fingerId);
        kind = WindowInputKind::TouchUp;
    } else {
        id = m_touchIds.Find(finger.touchId, finger.fingerId);
    }
    // No id means that a press found all ids taken, or that a move or release belongs to a finger
    // whose press got none.
    if (!id)
        return false;
    int width = 0;
    int height = 0;
    if (m_window)
        SDL_GetWindowSize(m_window, &width, &height);
    // SDL gives finger positions as fractions of the window: x 0.25 in a window 1280 wide is 320.
    // Without a window the size stays 0 and so do the coordinates.
    return Send({.kind = kind,
                 .x = finger.x * static_cast<float>(width),
                 .y = finger.y * static_cast<float>(height),
                 .touchId = *id},
                devices);
}

// The capture keeps mouse events coming while a drag leaves the window, until ReleaseMouseCapture
// ends it.
void InputEventSource_SDL::FocusAndCaptureMouse()
{
    // The click itself gives the window the keyboard focus on these window systems.
    SDL_CaptureMouse(SDL_TRUE);
}

void InputEventSource_SDL::ReleaseMouseCapture() { SDL_CaptureMouse(SDL_FALSE); }

}  // namespace kor::hal
