#pragma once

#include "hal/input/EventList.h"
#include "hal/input/MillisecondClock.h"
#include "hal/input/TouchState.h"
#include "hal/input/TouchObserver.h"

namespace kor::hal {

// Where two fingers started and how far each has moved from its start; all points none when the pair
// ended.
struct TouchPairRecord {
    TouchPoint firstStart;
    TouchPoint firstOffset;
    TouchPoint secondStart;
    TouchPoint secondOffset;
};

// Follows exactly two fingers and raises a record when the second goes down, when either moves and
// when one goes up. Its state is touched only by the handler's touch operations (input thread).
class TouchPair final : public TouchObserver {
public:
    using RecordList = EventList<const TouchPairRecord&>;

    explicit TouchPair(const MillisecondClock& clock = GetSystemMillisecondClock());

    // The subscribers of the records; raised on the input thread.
    RecordList& Records() { return m_records; }

    bool OnTouchDown(const TouchState& state, std::uint64_t id, float x, float y) override;
    bool OnTouchUp(const TouchState& state, std::uint64_t id, float x, float y) override;
    bool OnTouchMove(const TouchState& state, std::uint64_t id, float x, float y) override;

private:
    RecordList m_records;
    const MillisecondClock& m_clock;
    TouchPairRecord m_pair;
};

}  // namespace kor::hal
