/*
 * Turns touch events into two-finger records. The second finger down starts the pair, moves update
 * each finger's offset, and a third finger or a lift down to one ends it with an empty record.
 * TouchState must already count a finger when its press arrives here.
 */
#include "hal/input/TouchPair.h"

namespace kor::hal {

TouchPair::TouchPair(const MillisecondClock& clock) : m_clock(clock) {}

bool TouchPair::OnTouchDown(const TouchState& state, std::uint64_t id, float, float)
{
    switch (state.GetDownCount()) {
    case 1:
        m_pair.firstStart = state.GetSlot(id);
        return false;
    case 2:
        m_pair.secondStart = state.GetSlot(id);
        m_pair.firstOffset = {};
        m_pair.secondOffset = {};
        m_records.Raise(m_pair);
        return true;
    default:
        // A third finger ends the pair.
        if (!m_pair.firstStart.IsNone() || !m_pair.secondStart.IsNone()) {
            m_pair = {};
            m_records.Raise(m_pair);
        }
        return false;
    }
}

bool TouchPair::OnTouchMove(const TouchState& state, std::uint64_t id, float x, float y)
{
    if (m_pair.firstStart.IsNone() || m_pair.secondStart.IsNone() || state.GetDownCount() != 2)
        return false;
    const std::uint64_t now = m_clock.NowMilliseconds();
    // Offsets run from the finger's start, not its last move: a start at x 100 and moves to 130
    // and 135 give 30, then 35.
    if (id == m_pair.firstStart.id)
        m_pair.firstOffset = {id, x - m_pair.firstStart.x, y - m_pair.firstStart.y, now};
    else
        m_pair.secondOffset = {id, x - m_pair.secondStart.x, y - m_pair.secondStart.y, now};
    m_records.Raise(m_pair);
    return true;
}

bool TouchPair::OnTouchUp(const TouchState& state, std::uint64_t id, float, float)
{
    if (state.GetDownCount() > 1)
        return false;
    if (id == m_pair.firstStart.id)
        m_pair.firstStart = {};
    else if (id == m_pair.secondStart.id)
        m_pair.secondStart = {};
    // The raised record is empty, though m_pair may still hold the other finger's start.
    m_records.Raise(TouchPairRecord{});
    return true;
}

}  // namespace kor::hal
