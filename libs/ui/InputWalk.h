#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What the input walk reads besides the pointer sample and the queued keys: the focused text-input
// target, the game pad of this tick and the input state's key and touch questions. Main thread.
namespace kor::ui {

class Component;
struct FrameContext;

// A component part that can hold the keyboard focus (an input field, an open drop-down list).
class TextInputTarget {
public:
    virtual ~TextInputTarget() = default;
    // The component the target belongs to.
    virtual kor::shared_ptr<Component> GetOwner() const = 0;
    // Whether typed keys go to the target before the components see them.
    virtual bool CapturesKeyboard() const = 0;
    // One key press (character 0) or typed character (key -1); false: declined.
    virtual bool HandleKey(std::int32_t key, std::int32_t character, std::uint32_t modifiers) = 0;
    // Whether (x, y) (interface units) lies on the target (its popup included).
    virtual bool ContainsPoint(std::int32_t x, std::int32_t y) const = 0;
    // Whether the wheel over another component is passed on to that component's ancestors.
    virtual bool PassesWheel() const { return false; }
    // Converts a point to the popup's own coordinates; false when the point stays as it was.
    virtual bool ToPopupCoords(std::int32_t&, std::int32_t&) const { return false; }
    virtual void UpdatePopup(const FrameContext&, bool /*mouseFree*/) {}
    // Whether the target takes the focus.
    virtual bool OnFocusGained() { return true; }
    virtual void OnFocusLost() {}
};

// The game pad as one tick collected it.
struct PadSnapshot {
    struct ButtonEvent {
        std::int32_t button = 0;
        std::uint8_t state = 0;
    };
    std::vector<ButtonEvent> events;
    std::array<std::int16_t, 4> axes{};
    std::array<std::uint8_t, 2> triggers{};
    std::uint16_t buttonsDown = 0;  // bit n: button n held
    bool connected = false;
};

// The input state's answers the walk needs (null in the manager: nothing held, no touch, console
// closed, pad hooks allowed, developer display off).
class InputStateSide {
public:
    virtual ~InputStateSide() = default;
    virtual bool IsKeyHeld(std::int32_t key) const = 0;
    virtual std::int32_t GetHeldKeyCount() const = 0;
    // The newest point of the move ring while exactly one touch is down (interface units).
    virtual std::optional<std::array<float, 2>> GetSingleTouchPoint() const { return std::nullopt; }
    virtual bool IsConsoleOpen() const { return false; }
    // The scene manager's flag that holds pad input back from the interfaces.
    virtual bool ArePadHooksBlocked() const { return false; }
    // The developer display flag (components of content kind 1405 take part only with it).
    virtual bool IsDeveloperDisplay() const { return false; }
};

}  // namespace kor::ui
