#pragma once

#include <cstdint>

namespace kor::hal {

class TouchState;

// Turns the touches of one input handler into gestures. The handler calls the touch operations on the
// input thread with its touch state locked and already updated (a down is counted and stored before
// OnTouchDown, an up is uncounted before OnTouchUp and its slot freed after); Tick runs on the main
// thread once per pass of the frame loop. The results say whether the observer used the touch; the
// handler ignores them.
class TouchObserver {
public:
    virtual ~TouchObserver() = default;
    virtual bool OnTouchDown(const TouchState& state, std::uint64_t id, float x, float y) = 0;
    virtual bool OnTouchUp(const TouchState& state, std::uint64_t id, float x, float y) = 0;
    virtual bool OnTouchMove(const TouchState& state, std::uint64_t id, float x, float y) = 0;
    virtual void Tick() {}
};

}  // namespace kor::hal
