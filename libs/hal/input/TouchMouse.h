#pragma once

#include "hal/input/MillisecondClock.h"
#include "hal/input/TouchObserver.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace kor::hal {

class InputDevices;

// How long a touch must rest before it becomes a right click; process-wide, any thread. 600 at start.
std::uint32_t GetLongPressMilliseconds();
void SetLongPressMilliseconds(std::uint32_t milliseconds);

// Makes one finger act as the mouse: a tap is a left click, a drag of more than 10 units holds the
// left button, a long press is a right click, and two fingers make a gesture with no mouse action.
// Mouse events go to the router. Touch operations run on the input thread and Tick on the main thread;
// the emulator's state has its own mutex, released before the router is called.
class TouchMouse final : public TouchObserver {
public:
    // router and clock must outlive the emulator.
    explicit TouchMouse(InputDevices& router, const MillisecondClock& clock = GetSystemMillisecondClock());

    bool OnTouchDown(const TouchState& state, std::uint64_t id, float x, float y) override;
    bool OnTouchUp(const TouchState& state, std::uint64_t id, float x, float y) override;
    bool OnTouchMove(const TouchState& state, std::uint64_t id, float x, float y) override;
    void Tick() override;

    // Back to idle: no tracks, not dragging, not released, no primary touch (game-state reset).
    void Reset();

private:
    struct Track {
        float startX = 0.0f;
        float startY = 0.0f;
        float x = 0.0f;
        float y = 0.0f;
    };
    struct Actions;

    void Perform(const Actions& actions);

    InputDevices& m_router;
    const MillisecondClock& m_clock;
    std::mutex m_mutex;
    std::map<std::uint64_t, Track> m_tracks;  // by touch id; the first is the lowest id
    std::uint64_t m_primary;
    std::uint64_t m_pressTime = 0;
    bool m_dragging = false;
    bool m_released = false;
    bool m_armed = false;
};

}  // namespace kor::hal
