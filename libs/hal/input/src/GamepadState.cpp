/*
 * Keeps the latest gamepad input in atomics that the getters read without a lock. The constructor
 * joins three subscribers to the input handler's axis, button and trigger lists, and each event
 * then runs the matching callback, which stores the value by index. Button events are also pushed
 * to a queue, so a short press can be seen after its flag has gone back to zero.
 */
#include "hal/input/GamepadState.h"

namespace kor {

GamepadState::GamepadState(hal::InputHandler& signals)
    : m_signals(signals),
      m_axisHandler([this](std::int32_t pad, std::int32_t axis, std::int16_t value) { return OnAxis(pad, axis, value); }),
      m_buttonHandler([this](std::int32_t pad, std::int32_t button, std::uint8_t pressed) {
          return OnButton(pad, button, pressed);
      }),
      m_triggerHandler([this](std::int32_t pad, std::int32_t trigger, std::uint8_t value) {
          return OnTrigger(pad, trigger, value);
      })
{
    // The lists receive the addresses of members, so each must be removed before this object goes
    // away.
    m_signals.List<hal::InputEvent::PadAxis>().AddOnce(&m_axisHandler);
    m_signals.List<hal::InputEvent::PadButton>().AddOnce(&m_buttonHandler);
    m_signals.List<hal::InputEvent::PadTrigger>().AddOnce(&m_triggerHandler);
}

GamepadState::~GamepadState()
{
    m_signals.List<hal::InputEvent::PadTrigger>().Remove(&m_triggerHandler);
    m_signals.List<hal::InputEvent::PadButton>().Remove(&m_buttonHandler);
    m_signals.List<hal::InputEvent::PadAxis>().Remove(&m_axisHandler);
}

bool GamepadState::IsButtonHeld(std::int32_t button) const
{
    // The range test comes first, so a bad index reads as not held and never touches the array.
    return button >= 0 && button < kButtons && m_buttons[button].load(std::memory_order_acquire) != 0;
}

std::int16_t GamepadState::GetAxis(std::int32_t axis) const
{
    return axis >= 0 && axis < 4 ? m_axes[axis].load(std::memory_order_acquire) : 0;
}

std::uint8_t GamepadState::GetTrigger(std::int32_t trigger) const
{
    return trigger >= 0 && trigger < 2 ? m_triggers[trigger].load(std::memory_order_acquire) : 0;
}

// The pad number is ignored: all pads write the same slots and the last report wins.
bool GamepadState::OnAxis(std::int32_t, std::int32_t axis, std::int16_t value)
{
    if (axis >= 0 && axis < 4)
        m_axes[axis].store(value, std::memory_order_release);
    return true;
}

bool GamepadState::OnButton(std::int32_t, std::int32_t button, std::uint8_t pressed)
{
    // An unknown button leaves before the count changes, so the count covers just the buttons that
    // have a flag.
    if (button < 0 || button >= kButtons)
        return true;
    if (pressed)
        m_heldButtonCount.fetch_add(1, std::memory_order_acq_rel);
    else
        m_heldButtonCount.fetch_sub(1, std::memory_order_acq_rel);
    m_buttons[button].store(pressed, std::memory_order_release);
    m_buttonEvents.Push({button, pressed});
    return true;
}

bool GamepadState::OnTrigger(std::int32_t, std::int32_t trigger, std::uint8_t value)
{
    if (trigger >= 0 && trigger < 2)
        m_triggers[trigger].store(value, std::memory_order_release);
    return true;
}

}  // namespace kor
