/*
 * Keeps the mouse state the game reads, fed by pointer events from the input handler. Presses and
 * moves are queued with a time, in both screen and interface coordinates, while a release only
 * clears the button's held flag. Wheel movement adds up in one float until whole notches are taken
 * out. The current values are atomics, so they can be read while events come in.
 */
#include "hal/input/MouseState.h"

#include "hal/input/InterfaceScaler.h"

#include <cmath>

namespace kor {

MouseState::MouseState(hal::InputHandler& signals, const hal::InterfaceScaler& scaler, const hal::MillisecondClock& clock)
    : m_signals(signals),
      m_scaler(scaler),
      m_clock(clock),
      m_leftDown([this](float x, float y) { return RecordPress(x, y, kLeft, m_scaler), true; }),
      m_leftUp([this](float, float) { return OnButtonUp(kLeft); }),
      m_middleDown([this](float x, float y) { return RecordPress(x, y, kMiddle, m_scaler), true; }),
      m_middleUp([this](float, float) { return OnButtonUp(kMiddle); }),
      m_rightDown([this](float x, float y) { return RecordPress(x, y, kRight, m_scaler), true; }),
      m_rightUp([this](float, float) { return OnButtonUp(kRight); }),
      m_move([this](float x, float y) { return OnMove(x, y); }),
      m_wheelHandler([this](float x, float y, float h, float v) { return OnWheel(x, y, h, v); })
{
    // The lists keep pointers to these members, so the object must not move while subscribed; the
    // destructor takes them out before the handlers go away.
    m_signals.List<hal::InputEvent::LeftDown>().AddOnce(&m_leftDown);
    m_signals.List<hal::InputEvent::LeftUp>().AddOnce(&m_leftUp);
    m_signals.List<hal::InputEvent::MiddleDown>().AddOnce(&m_middleDown);
    m_signals.List<hal::InputEvent::MiddleUp>().AddOnce(&m_middleUp);
    m_signals.List<hal::InputEvent::RightDown>().AddOnce(&m_rightDown);
    m_signals.List<hal::InputEvent::RightUp>().AddOnce(&m_rightUp);
    m_signals.List<hal::InputEvent::PointerMove>().AddOnce(&m_move);
    m_signals.List<hal::InputEvent::Wheel>().AddOnce(&m_wheelHandler);
}

MouseState::~MouseState()
{
    m_signals.RemoveWheelListener(&m_wheelHandler);
    m_signals.List<hal::InputEvent::PointerMove>().Remove(&m_move);
    m_signals.List<hal::InputEvent::RightUp>().Remove(&m_rightUp);
    m_signals.List<hal::InputEvent::RightDown>().Remove(&m_rightDown);
    m_signals.List<hal::InputEvent::MiddleUp>().Remove(&m_middleUp);
    m_signals.List<hal::InputEvent::MiddleDown>().Remove(&m_middleDown);
    m_signals.List<hal::InputEvent::LeftUp>().Remove(&m_leftUp);
    m_signals.List<hal::InputEvent::LeftDown>().Remove(&m_leftDown);
}

void MouseState::RecordPress(float x, float y, std::int32_t button, const hal::InterfaceScaler& scaler)
{
    // The button indexes the held flags, so a value outside the three buttons is dropped before it
    // can reach them.
    if (button < kLeft || button > kRight)
        return;
    m_buttonHeld[button].store(1, std::memory_order_release);
    m_pressX.store(x, std::memory_order_release);
    m_pressY.store(y, std::memory_order_release);
    float interfaceX = x;
    float interfaceY = y;
    // Converts the two copies in place; x and y stay in screen coordinates for the queued entry.
    scaler.ScreenToInterface(interfaceX, interfaceY, true);
    m_presses.Push({button, x, y, interfaceX, interfaceY, m_clock.NowMilliseconds(), 1});
}

bool MouseState::OnButtonUp(std::int32_t button)
{
    // No range check here: the callers are the three release handlers, which pass fixed buttons.
    m_buttonHeld[button].store(0, std::memory_order_release);
    return true;
}

bool MouseState::OnMove(float x, float y)
{
    m_x.store(x, std::memory_order_release);
    m_y.store(y, std::memory_order_release);
    float interfaceX = x;
    float interfaceY = y;
    m_scaler.ScreenToInterface(interfaceX, interfaceY, true);
    m_interfaceX.store(interfaceX, std::memory_order_release);
    m_interfaceY.store(interfaceY, std::memory_order_release);
    // Button -1 marks an entry that belongs to no button.
    m_moves.Push({-1, x, y, interfaceX, interfaceY, m_clock.NowMilliseconds(), 1});
    return true;
}

bool MouseState::OnWheel(float, float, float, float vertical)
{
    // Only vertical movement is kept, and it may be a fraction of a notch.
    m_wheel.fetch_add(vertical, std::memory_order_acq_rel);
    return true;
}

// Takes the whole notches and leaves the fraction for later: a total of 2.75 returns 2 and keeps
// 0.75, and -1.5 returns -1 and keeps -0.5.
std::int32_t MouseState::TakeWholeWheelNotches()
{
    float wheel = m_wheel.load(std::memory_order_acquire);
    for (;;) {
        const float whole = std::trunc(wheel);
        if (whole == 0.0f)
            return 0;
        // If another thread changed the total, the exchange fails and reloads it, and the loop
        // works out the whole part again. No wheel movement is lost or counted twice.
        if (m_wheel.compare_exchange_weak(wheel, wheel - whole, std::memory_order_acq_rel))
            return static_cast<std::int32_t>(whole);
    }
}

bool MouseState::IsButtonHeld(std::int32_t button) const
{
    return button >= kLeft && button <= kRight && m_buttonHeld[button].load(std::memory_order_acquire) == 1;
}

void MouseState::Reset()
{
    // Only buttons and queued events are dropped; the pointer position and the wheel total stay as
    // they are.
    for (auto& held : m_buttonHeld)
        held.store(0, std::memory_order_release);
    m_presses.Clear();
    m_tickPress.reset();
    m_moves.Clear();
}

}  // namespace kor
