/*
 * Turns touches into mouse actions. The first finger moves the pointer; a tap becomes a left
 * click, a drag holds the left button, and a long press, noticed in Tick, becomes a right click. A
 * second finger stops a long press, and unless a drag has begun, moving the first finger far
 * enough or lifting either one drops the mouse action. State changes happen under the mutex, and
 * the resulting router calls are made after it is released, so subscribers never run while it is
 * held.
 */
#include "hal/input/TouchMouse.h"

#include "hal/input/InputDevices.h"
#include "hal/input/TouchState.h"

#include <atomic>

namespace kor::hal {
namespace {

std::atomic<std::uint32_t> g_longPressMilliseconds{600};

// A drag starts beyond 10 units from the touch's start.
constexpr float kDragDistanceSquared = 100.0f;

}  // namespace

std::uint32_t GetLongPressMilliseconds() { return g_longPressMilliseconds.load(std::memory_order_relaxed); }

void SetLongPressMilliseconds(std::uint32_t milliseconds)
{
    g_longPressMilliseconds.store(milliseconds, std::memory_order_relaxed);
}

// The router calls one touch operation makes, collected under the mutex and made after it.
struct TouchMouse::Actions {
    enum class Kind { Move, LeftDown, LeftUp, RightDown, RightUp, TouchPress };
    struct Action {
        Kind kind;
        float x;
        float y;
        std::uint64_t id;
    };
    // Add does not check this limit. The longest sequence is a tap, with four actions.
    static constexpr int kMax = 6;

    void Add(Kind kind, float x, float y, std::uint64_t id = 0) { list[count++] = {kind, x, y, id}; }

    Action list[kMax];
    int count = 0;
};

TouchMouse::TouchMouse(InputDevices& router, const MillisecondClock& clock)
    : m_router(router), m_clock(clock), m_primary(TouchPoint::kNone)
{
}

bool TouchMouse::OnTouchDown(const TouchState&, std::uint64_t id, float x, float y)
{
    Actions actions;
    {
        std::lock_guard lock(m_mutex);
        // Any new touch cancels a pending long press; only the first finger down arms one.
        m_armed = false;
        if (m_tracks.empty()) {
            m_pressTime = m_clock.NowMilliseconds();
            m_primary = id;
            m_released = false;
            m_armed = true;
            m_dragging = false;
            actions.Add(Actions::Kind::Move, x, y);
            actions.Add(Actions::Kind::TouchPress, x, y, id);
        }
        // The start equals the current position at first, and later moves change only the latter.
        m_tracks[id] = {x, y, x, y};
    }
    Perform(actions);
    return true;
}

bool TouchMouse::OnTouchMove(const TouchState&, std::uint64_t id, float x, float y)
{
    Actions actions;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tracks.find(id);
        // A touch that went down before the emulator listened has no start to measure from.
        if (it == m_tracks.end())
            return false;
        Track& track = it->second;
        track.x = x;
        track.y = y;
        // Other fingers are tracked but never steer the pointer.
        if (id != m_primary)
            return true;
        if (!m_dragging) {
            const float dx = x - track.startX;
            const float dy = y - track.startY;
            // The comparison is strict: an offset of 6 and 8 gives exactly 100 and is no drag yet,
            // 7 and 8 gives 113 and is one.
            if (dx * dx + dy * dy > kDragDistanceSquared) {
                m_armed = false;
                if (m_tracks.size() >= 2) {
                    // Several fingers make a gesture, not a mouse action.
                    m_dragging = true;
                    m_released = true;
                } else {
                    // The press goes to where the finger landed, not to where the threshold was
                    // crossed, so the drag grabs what was under it at the start. The move below
                    // then catches up.
                    actions.Add(Actions::Kind::Move, track.startX, track.startY);
                    actions.Add(Actions::Kind::LeftDown, track.startX, track.startY);
                    m_dragging = true;
                }
            }
        }
        actions.Add(Actions::Kind::Move, x, y);
    }
    Perform(actions);
    return true;
}

bool TouchMouse::OnTouchUp(const TouchState&, std::uint64_t id, float x, float y)
{
    Actions actions;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_tracks.find(id);
        if (it == m_tracks.end())
            return false;
        m_armed = false;
        // Lifting one of several fingers before a drag began ends the mouse action; both flags set
        // means no click follows.
        if (!m_dragging && m_tracks.size() >= 2) {
            m_dragging = true;
            m_released = true;
        }
        const Track track = it->second;
        m_tracks.erase(it);
        if (!m_dragging) {
            // A tap: press where the finger went down.
            actions.Add(Actions::Kind::Move, track.startX, track.startY);
            actions.Add(Actions::Kind::LeftDown, track.startX, track.startY);
            m_dragging = true;
        }
        // Still unset after a tap's press or during a drag, so the left button goes up exactly
        // once. A tap from 50,50 to 53,52 gives move and press at 50,50, then move and release at
        // 53,52.
        if (!m_released) {
            actions.Add(Actions::Kind::Move, x, y);
            actions.Add(Actions::Kind::LeftUp, x, y);
            m_primary = TouchPoint::kNone;
            m_released = true;
        }
    }
    Perform(actions);
    return true;
}

void TouchMouse::Tick()
{
    Actions actions;
    {
        std::lock_guard lock(m_mutex);
        // A further touch, a lift or a drag disarms, so an armed state with tracks means a single
        // finger that stayed near its start.
        if (!m_armed || m_tracks.empty())
            return;
        // Strictly longer than the limit: with 600 set, 600 ms is not enough and 601 is.
        if (m_clock.NowMilliseconds() - m_pressTime <= GetLongPressMilliseconds())
            return;
        const Track& first = m_tracks.begin()->second;
        actions.Add(Actions::Kind::RightDown, first.startX, first.startY);
        actions.Add(Actions::Kind::RightUp, first.startX, first.startY);
        // Marked as already dragged and released, so lifting the finger later adds no left click.
        m_dragging = true;
        m_released = true;
        m_armed = false;
    }
    Perform(actions);
}

void TouchMouse::Reset()
{
    std::lock_guard lock(m_mutex);
    m_tracks.clear();
    m_dragging = false;
    m_released = false;
    m_primary = TouchPoint::kNone;
}

void TouchMouse::Perform(const Actions& actions)
{
    // The order matters: a move goes out before the press or release that belongs to it.
    for (int i = 0; i < actions.count; ++i) {
        const Actions::Action& action = actions.list[i];
        switch (action.kind) {
        case Actions::Kind::Move:
            m_router.OnPointerMove(action.x, action.y);
            break;
        case Actions::Kind::LeftDown:
            m_router.OnLeftDown(action.x, action.y);
            break;
        case Actions::Kind::LeftUp:
            m_router.OnLeftUp(action.x, action.y);
            break;
        case Actions::Kind::RightDown:
            m_router.OnRightDown(action.x, action.y);
            break;
        case Actions::Kind::RightUp:
            m_router.OnRightUp(action.x, action.y);
            break;
        case Actions::Kind::TouchPress:
            m_router.RaiseTouchPress(action.id, action.x, action.y);
            break;
        }
    }
}

}  // namespace kor::hal
