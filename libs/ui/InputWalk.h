#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the input walk reads besides the pointer sample and the queued keys: the game pad of this
// tick and the input state's key and touch questions. Main thread.
namespace kor::ui {

class Component;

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
// classes carry these beside Component (the input field's is its own result code and text).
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
