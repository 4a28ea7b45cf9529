#pragma once

#include "hal/input/InputHandler.h"
#include "hal/input/InputRing.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace kor {

// One pad button change.
struct PadButtonEvent {
    std::int32_t button = 0;
    std::uint8_t pressed = 0;

    friend bool operator==(const PadButtonEvent&, const PadButtonEvent&) = default;
};

// The game pads as the game reads them: stick axes, triggers, the 16 buttons and a ring of button
// changes. Every pad (0 to 3) lands in the one state. Handlers on the thread that polls the pads;
// readers on the main thread.
class GamepadState {
public:
    static constexpr std::uint32_t kRingSize = 16;
    static constexpr std::int32_t kButtons = 16;

    // Joins the pad-axis, pad-button and pad-trigger lists of signals, which must outlive the state.
    explicit GamepadState(hal::InputHandler& signals);
    ~GamepadState();
    GamepadState(const GamepadState&) = delete;
    GamepadState& operator=(const GamepadState&) = delete;

    std::optional<PadButtonEvent> PeekButtonEvent() const { return m_buttonEvents.Peek(); }
    std::optional<PadButtonEvent> TakeButtonEvent() { return m_buttonEvents.Take(); }
    bool IsButtonHeld(std::int32_t button) const;
    std::int32_t GetHeldButtonCount() const { return m_heldButtonCount.load(std::memory_order_acquire); }
    // Left X, left Y, right X, right Y.
    std::int16_t GetAxis(std::int32_t axis) const;
    // Left, right.
    std::uint8_t GetTrigger(std::int32_t trigger) const;

private:
    bool OnAxis(std::int32_t pad, std::int32_t axis, std::int16_t value);
    bool OnButton(std::int32_t pad, std::int32_t button, std::uint8_t pressed);
    bool OnTrigger(std::int32_t pad, std::int32_t trigger, std::uint8_t value);

    hal::InputHandler& m_signals;
    hal::PadAxisEventList::Subscriber m_axisHandler;
    hal::PadButtonEventList::Subscriber m_buttonHandler;
    hal::PadTriggerEventList::Subscriber m_triggerHandler;
    std::atomic<std::int32_t> m_heldButtonCount{0};
    std::atomic<std::uint8_t> m_buttons[kButtons] = {};
    hal::InputRing<PadButtonEvent, kRingSize> m_buttonEvents;
    std::atomic<std::int16_t> m_axes[4] = {};
    std::atomic<std::uint8_t> m_triggers[2] = {};
};

}  // namespace kor
