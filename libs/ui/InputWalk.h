#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the input walk reads besides the pointer sample and the queued keys: the focused text-input
// target, the game pad of this tick and the input state's key and touch questions. Main thread.
namespace kor::ui {

class Component;
struct FrameContext;

// A component part that can hold the keyboard focus (an input field, an open drop-down list).
class FocusTarget {
public:
    virtual ~FocusTarget() = default;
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
    // Modifiers held now: shift 1, alt 2, ctrl 4.
    virtual std::uint32_t GetHeldModifiers() const { return 0; }
};

// The event state of the widgets whose events the walk turns into hooks and messages; the widget
// classes carry these beside Component.
struct InputFieldEvents {
    virtual ~InputFieldEvents() = default;
    std::int32_t m_fieldState = -1;  // -1 none, 0 edited, 1 error, 2 enter, 3 escape, 4 focus lost
    bool m_fieldError = false;
    std::int32_t m_filterMode = 0;  // 2 and 3 numeric
    std::string m_fieldText;
};
struct RadialProgressEvents {
    virtual ~RadialProgressEvents() = default;
    float m_value = 0.0f;
    float m_minimum = 0.0f;
    float m_maximum = 0.0f;
    bool m_valueChanged = false;
};
struct CardViewEvents {
    virtual ~CardViewEvents() = default;
    std::uint8_t m_cardState = 0;
    std::uint8_t m_previousCardState = 0;
    bool m_pendingEvent = false;
    bool m_clicked = false;
    std::optional<std::int32_t> m_firstValue;
    std::int32_t m_secondValue = 0;
    std::int32_t m_thirdValue = 0;
    std::int32_t m_fourthValue = 0;
};

// An option choice waiting for a button or check box to load its resources.
struct DeferredOption {
    kor::weak_ptr<Component> component;
    std::int32_t packedId = -1;
    std::int32_t subIndex = -1;
    std::int32_t option = 0;
    std::string text;
};

// An input field whose value goes to the server when its countdown ends.
struct PendingSubmit {
    kor::weak_ptr<Component> field;
    std::int32_t countdown = 0;
};

}  // namespace kor::ui
