#pragma once

#include "hal/input/EventList.h"
#include "hal/input/MillisecondClock.h"
#include "hal/input/TouchObserver.h"
#include "hal/input/TouchState.h"

#include <cstdint>
#include <unordered_map>

namespace kor::hal {

enum SwipeDirection : std::int32_t { kSwipeUp = 1, kSwipeDown = 2, kSwipeLeft = 3, kSwipeRight = 4 };

// A swipe: the mean start and end of its fingers (ids none, times the integer mean), the direction and
// the number of fingers.
struct SwipeRecord {
    TouchPoint start;
    TouchPoint end;
    std::int32_t direction = 0;
    std::int32_t fingerCount = 0;
};

// Recognises swipes: when the last finger of a group goes up, the fingers' paths from first to last
// point are classed as horizontal or vertical, and a swipe is raised when they all went the same
// way. Its state is touched only by the handler's touch operations (input thread).
class SwipeRecognizer final : public TouchObserver {
public:
    using RecordList = EventList<const SwipeRecord&>;

    explicit SwipeRecognizer(const MillisecondClock& clock = GetSystemMillisecondClock());

    RecordList& Swipes() { return m_swipes; }

    bool OnTouchDown(const TouchState& state, std::uint64_t id, float x, float y) override;
    bool OnTouchUp(const TouchState& state, std::uint64_t id, float x, float y) override;
    bool OnTouchMove(const TouchState& state, std::uint64_t id, float x, float y) override;

private:
    struct PathPoint {
        float x;
        float y;
        std::uint64_t time;
    };
    // Only the ends of a path decide a swipe, so a finger held for long costs no memory.
    struct Path {
        PathPoint first;
        PathPoint last;
    };

    void Classify();

    RecordList m_swipes;
    const MillisecondClock& m_clock;
    std::unordered_map<std::uint64_t, Path> m_active;
    std::unordered_map<std::uint64_t, Path> m_finished;
};

}  // namespace kor::hal
