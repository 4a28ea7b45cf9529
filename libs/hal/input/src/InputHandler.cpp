/*
 * Feeds touches to registered observers and to the event lists, and keeps the table of touches in
 * use. Each touch operation updates the table and runs the observers under the touch mutex, then
 * raises its event after the lock is gone, so event subscribers do not run under that lock.
 * Observers are held by plain pointer and must stay alive until removed.
 */
#include "hal/input/InputHandler.h"

#include "hal/input/TouchObserver.h"

#include <algorithm>
#include <utility>

namespace kor::hal {

InputHandler::InputHandler(const MillisecondClock& clock) : m_clock(clock) {}

InputHandler::~InputHandler() = default;

void InputHandler::ClearAll()
{
    // Expands to one Clear per event list at compile time, leaving out TouchPress, whose
    // subscribers survive.
    [this]<std::size_t... I>(std::index_sequence<I...>) {
        ((I == static_cast<std::size_t>(InputEvent::TouchPress) ? void() : std::get<I>(m_lists).Clear()), ...);
    }(std::make_index_sequence<kInputEventCount>{});

    std::lock_guard lock(m_touchMutex);
    m_touches.Reset();
    m_observers.clear();
}

void InputHandler::AddTouchObserver(TouchObserver* observer)
{
    if (!observer)
        return;
    std::lock_guard lock(m_touchMutex);
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void InputHandler::RemoveTouchObserver(TouchObserver* observer)
{
    // Observers run under this mutex, so once this returns no other thread is still inside a
    // callback to the removed one.
    std::lock_guard lock(m_touchMutex);
    std::erase(m_observers, observer);
}

void InputHandler::TouchDown(std::uint64_t id, float x, float y)
{
    {
        std::lock_guard lock(m_touchMutex);
        m_touches.Press(id, x, y, m_clock.NowMilliseconds());
        // Index walk: an observer may add another observer while it runs.
        for (std::size_t i = 0; i < m_observers.size(); ++i)
            m_observers[i]->OnTouchDown(m_touches, id, x, y);
    }
    Raise<InputEvent::TouchDown>(id, x, y);
}

void InputHandler::TouchMove(std::uint64_t id, float x, float y)
{
    {
        std::lock_guard lock(m_touchMutex);
        // Observers hear only of touches in the table; the event below is raised either way.
        if (m_touches.IsInUse(id)) {
            for (std::size_t i = 0; i < m_observers.size(); ++i)
                m_observers[i]->OnTouchMove(m_touches, id, x, y);
        }
    }
    Raise<InputEvent::TouchMove>(id, x, y);
}

void InputHandler::TouchUp(std::uint64_t id, float x, float y)
{
    {
        std::lock_guard lock(m_touchMutex);
        // Observers already see the lowered count, but the slot is freed only after they ran, so
        // they can still look it up.
        m_touches.LowerCount();
        for (std::size_t i = 0; i < m_observers.size(); ++i)
            m_observers[i]->OnTouchUp(m_touches, id, x, y);
        m_touches.Free(id);
    }
    Raise<InputEvent::TouchUp>(id, x, y);
}

void InputHandler::TickTouchObservers()
{
    std::lock_guard lock(m_touchMutex);
    for (std::size_t i = 0; i < m_observers.size(); ++i)
        m_observers[i]->Tick();
}

void InputHandler::ResetTouches()
{
    std::lock_guard lock(m_touchMutex);
    m_touches.Reset();
}

std::int32_t InputHandler::GetTouchDownCount() const
{
    std::lock_guard lock(m_touchMutex);
    return m_touches.GetDownCount();
}

TouchPoint InputHandler::GetTouchSlot(std::uint64_t id) const
{
    std::lock_guard lock(m_touchMutex);
    return m_touches.GetSlot(id);
}

}  // namespace kor::hal
