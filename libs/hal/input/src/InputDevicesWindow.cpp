/*
 * Translates window messages into calls on the input router and lets go of all held input when the
 * window loses focus. Key, button, wheel and touch messages go to the matching handler method,
 * while focus gain and layout changes refresh the stored console key. Focus gain and device
 * changes also ask for a pad repoll. The result tells the caller whether the message was consumed;
 * false leaves it to the window.
 */
#include "hal/input/InputDevices.h"

#include "core/text/Cp1252.h"
#include "hal/input/HeldKeyTable.h"
#include "hal/input/KeyCodes.h"
#include "hal/input/PadTable.h"
#include "hal/platform/InputWindow.h"
#include "hal/platform/WindowInputEvent.h"

namespace kor::hal {
namespace {

// Primary language ids.
constexpr std::uint32_t kDanish = 6;
constexpr std::uint32_t kGerman = 7;
constexpr std::uint32_t kEnglish = 9;
constexpr std::uint32_t kFrench = 12;
constexpr std::uint32_t kItalian = 16;
constexpr std::uint32_t kDutch = 19;
constexpr std::uint32_t kPortuguese = 22;
constexpr std::uint32_t kSwedish = 29;
constexpr std::uint32_t kSubLanguageUnitedStates = 1;

void Focus(InputWindow* window)
{
    // A null window only skips the capture step; the button event is still delivered.
    if (window)
        window->FocusAndCaptureMouse();
}

// Another button that keeps the capture may still be down.
void ReleaseCapture(InputWindow* window, std::uint32_t heldButtons)
{
    if (window && (heldButtons & (kHeldRight | kHeldMiddle)) == 0)
        window->ReleaseMouseCapture();
}

}  // namespace

// Bits 16 to 25 of the layout hold the primary language and bits 26 to 31 the sublanguage. For
// 0x04090409 these are 9 (English) and 1 (United States), which gives kKeyOem3; 0x08090809 has
// sublanguage 2 and gives kKeyOem8.
std::int32_t ConsoleKeyForLayout(std::uint32_t layout)
{
    switch ((layout >> 16) & 0x3ff) {
    case kDanish:
    case kGerman:
    case kItalian:
    case kPortuguese:
    case kSwedish:
        return kKeyOem5;
    case kEnglish:
        return (layout >> 26) == kSubLanguageUnitedStates ? kKeyOem3 : kKeyOem8;
    case kFrench:
    case kDutch:
        return kKeyOem7;
    default:
        return kKeyOem8;
    }
}

bool InputDevices::HandleWindowMessage(const WindowInputEvent& event, InputWindow* window)
{
    m_windowEvents.fetch_add(1, std::memory_order_relaxed);
    switch (event.kind) {
    case WindowInputKind::FocusGained:
        Pads().RequestRepoll();
        m_consoleKey.store(ConsoleKeyForLayout(event.layout), std::memory_order_release);
        return false;
    case WindowInputKind::FocusLost:
        // Key-ups are ignored without focus, so keys that are still down must be released now or
        // they would stay held.
        ReleaseAllKeys();
        return false;
    case WindowInputKind::LayoutChanged:
        m_consoleKey.store(ConsoleKeyForLayout(event.layout), std::memory_order_release);
        return false;

    case WindowInputKind::KeyDown:
        // Alt+F4 goes on to the window so that it closes as usual.
        if ((event.virtualKey == kKeyF4 && event.altHeld) || !event.hasFocus)
            return false;
        // The console key raises two downs, kKeyConsole first and then its own virtual key. The up
        // path mirrors this, so both get released.
        if (event.virtualKey == GetConsoleKey())
            OnKeyDown(kKeyConsole);
        OnKeyDown(event.virtualKey);
        return true;
    case WindowInputKind::KeyUp:
        if (!event.hasFocus)
            return false;
        if (event.virtualKey == GetConsoleKey())
            OnKeyUp(kKeyConsole);
        OnKeyUp(event.virtualKey);
        return true;
    case WindowInputKind::Character: {
        if (!event.hasFocus)
            return false;
        // A zero byte bypasses the table and is passed on as code 0.
        const std::int32_t code = event.characterByte == 0 ? 0 : text::Cp1252Table[event.characterByte];
        // One call per repeat: a count of 3 delivers the same character three times, a count of 0
        // delivers none.
        for (std::uint16_t i = 0; i < event.repeat; ++i)
            OnChar(code);
        return true;
    }
    case WindowInputKind::DeadCharacter:
        return true;

    case WindowInputKind::PointerMove:
        OnPointerMove(event.x, event.y);
        return true;
    case WindowInputKind::ButtonDown:
        switch (event.button) {
        case WindowButton::Left:
            Focus(window);
            OnLeftDown(event.x, event.y);
            return true;
        case WindowButton::Middle:
            Focus(window);
            OnMiddleDown(event.x, event.y);
            return true;
        case WindowButton::Right:
            Focus(window);
            OnRightDown(event.x, event.y);
            return true;
        case WindowButton::Other:
            return false;
        }
        return false;
    case WindowInputKind::ButtonUp:
        switch (event.button) {
        case WindowButton::Left:
            ReleaseCapture(window, event.heldButtons);
            OnLeftUp(event.x, event.y);
            return true;
        case WindowButton::Middle:
            ReleaseCapture(window, event.heldButtons);
            OnMiddleUp(event.x, event.y);
            return true;
        case WindowButton::Right:
            ReleaseCapture(window, event.heldButtons);
            OnRightUp(event.x, event.y);
            return true;
        case WindowButton::Other:
            return false;
        }
        return false;
    case WindowInputKind::Wheel:
        // The division is done in floating point, so half a step arrives as 0.5 instead of being
        // lost.
        OnWheel(0.0f, static_cast<float>(event.wheelDelta) / kWheelDeltaPerStep);
        return true;
    case WindowInputKind::HorizontalWheel:
        // Steps to the right come out negative.
        OnWheel(-(static_cast<float>(event.wheelDelta) / kWheelDeltaPerStep), 0.0f);
        return true;

    case WindowInputKind::DeviceChanged:
        // The device may be a pad, and a pad marked unconnected is read only after a repoll
        // request.
        Pads().RequestRepoll();
        if (event.deviceArrival)
            RaiseDeviceArrival();
        return true;

    case WindowInputKind::TouchDown:
        OnTouchDown(event.touchId, event.x, event.y);
        return true;
    case WindowInputKind::TouchMove:
        OnTouchMove(event.touchId, event.x, event.y);
        return true;
    case WindowInputKind::TouchUp:
        OnTouchUp(event.touchId, event.x, event.y);
        return true;

    case WindowInputKind::Other:
        return false;
    }
    return false;
}

void InputDevices::ReleaseAllKeys()
{
    // Through the virtual release, so the client's override and every subscriber see an ordinary up.
    for (std::int32_t key : HeldKeys().GetHeldKeys())
        OnKeyUp(key);
    // Drops whatever an override of OnKeyUp left in the table.
    HeldKeys().Clear();

    // Read once, so the button releases below share one position even if a subscriber moves the
    // pointer in between.
    PointerPosition at = m_pointer.GetPosition();
    if (GlobalPointer().IsHeld(PointerButton::Left))
        OnLeftUp(at.x, at.y);
    if (GlobalPointer().IsHeld(PointerButton::Middle))
        OnMiddleUp(at.x, at.y);
    if (GlobalPointer().IsHeld(PointerButton::Right))
        OnRightUp(at.x, at.y);
    // Clears the flags even if an override of the calls above did not, before the final
    // notification goes out.
    GlobalPointer().ReleaseAll();
    OnAllKeysReleased();
}

}  // namespace kor::hal
