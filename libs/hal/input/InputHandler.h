#pragma once

#include "hal/input/EventList.h"
#include "hal/input/MillisecondClock.h"
#include "hal/input/TouchState.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <tuple>
#include <vector>

namespace kor::hal {

class InputDevices;
class TouchObserver;

// The 22 event lists of an input handler, by number. The comment says whom the router offers the
// event to: "chain" = every named handler in name order until one consumes it, then the current
// handler; "current" = the current handler only.
enum class InputEvent : int {
    LeftDown = 0,           // x, y                        chain
    LeftUp = 1,             // x, y                        chain
    MiddleDown = 2,         // x, y                        current
    MiddleUp = 3,           // x, y                        current
    RightDown = 4,          // x, y                        current
    RightUp = 5,            // x, y                        current
    PointerMove = 6,        // x, y                        chain
    Wheel = 7,              // x, y, horizontal, vertical  chain
    KeyDown = 8,            // key code                    chain
    KeyUp = 9,              // key code                    chain
    Character = 10,         // code point                  chain
    TouchPress = 11,        // id, x, y                    every handler, whatever the outcome
    TouchDown = 12,         // id, x, y                    current
    TouchMove = 13,         // id, x, y                    current
    TouchUp = 14,           // id, x, y                    current
    TouchSpare = 15,        // id, x, y                    raised by no input source
    PadButton = 16,         // pad, button bit, pressed    current
    PadAxis = 17,           // pad, axis, value            current
    PadTrigger = 18,        // pad, trigger, value         current
    DeviceArrival = 19,     // -                           current
    HookedMouseButton = 20, // x, y, message, flags        chain
    HookedMouseMove = 21,   // x, y, message, flags        chain
};

constexpr std::size_t kInputEventCount = 22;

// Coordinates are client pixels; wheel steps are wheel units / 120; key codes are those of KeyCodes.h.
using PointerEventList = EventList<float, float>;
using WheelEventList = EventList<float, float, float, float>;
using KeyEventList = EventList<std::int32_t>;
using TouchEventList = EventList<std::uint64_t, float, float>;
using PadButtonEventList = EventList<std::int32_t, std::int32_t, std::uint8_t>;
using PadAxisEventList = EventList<std::int32_t, std::int32_t, std::int16_t>;
using PadTriggerEventList = EventList<std::int32_t, std::int32_t, std::uint8_t>;
using DeviceEventList = EventList<>;
using HookedMouseEventList = EventList<std::int32_t, std::int32_t, std::uint32_t, std::uint32_t>;

using InputEventLists = std::tuple<
    PointerEventList, PointerEventList, PointerEventList, PointerEventList, PointerEventList,
    PointerEventList, PointerEventList, WheelEventList, KeyEventList, KeyEventList, KeyEventList,
    TouchEventList, TouchEventList, TouchEventList, TouchEventList, TouchEventList, PadButtonEventList,
    PadAxisEventList, PadTriggerEventList, DeviceEventList, HookedMouseEventList, HookedMouseEventList>;
static_assert(std::tuple_size_v<InputEventLists> == kInputEventCount);

template <InputEvent E>
using InputEventListOf = std::tuple_element_t<static_cast<std::size_t>(E), InputEventLists>;

// One consumer's input: the event lists that its subscribers join, and the touches that are down
// with the observers that turn them into gestures. Owned by its subsystem, which unregisters it from
// the router before it dies. Lists may be used from any thread; the touch operations run on the input
// thread and TickTouchObservers on the main thread, under the handler's touch mutex.
class InputHandler {
public:
    // clock stamps the touch slots; it must outlive the handler.
    explicit InputHandler(const MillisecondClock& clock = GetSystemMillisecondClock());
    InputHandler(const InputHandler&) = delete;
    InputHandler& operator=(const InputHandler&) = delete;
    ~InputHandler();

    template <InputEvent E>
    InputEventListOf<E>& List()
    {
        return std::get<static_cast<std::size_t>(E)>(m_lists);
    }

    // Offers the event to this handler's subscribers of list E; true when one consumed it.
    template <InputEvent E, class... A>
    bool Raise(A... args)
    {
        return List<E>().Raise(args...);
    }

    // Empties every list but the touch-press list, frees every touch and drops every observer.
    void ClearAll();

    // Takes a wheel subscriber off the wheel list (the first occurrence, the others keep their
    // order); absent does nothing. Once it returns, the subscriber is not running.
    void RemoveWheelListener(const WheelEventList::Subscriber* listener) { List<InputEvent::Wheel>().Remove(listener); }

    // The router that last took this handler (as default, current or named); null before that.
    InputDevices* GetRouter() const { return m_router.load(std::memory_order_acquire); }
    void SetRouter(InputDevices* router) { m_router.store(router, std::memory_order_release); }

    // Adds an observer (once); the caller keeps it alive until ClearAll or the handler's end.
    void AddTouchObserver(TouchObserver* observer);
    // Removes an observer; returns when no touch operation or tick calls it any more.
    void RemoveTouchObserver(TouchObserver* observer);

    // Input thread. Counts and stores the touch, tells the observers, then raises TouchDown.
    void TouchDown(std::uint64_t id, float x, float y);
    // Input thread. Tells the observers when the touch is stored, then raises TouchMove.
    void TouchMove(std::uint64_t id, float x, float y);
    // Input thread. Uncounts the touch, tells the observers, frees the slot, then raises TouchUp.
    void TouchUp(std::uint64_t id, float x, float y);
    // Main thread, once per pass of the frame loop.
    void TickTouchObservers();
    // Frees every slot and sets the count to 0 (the client's game-state reset).
    void ResetTouches();

    // For readers outside the observers: the touches down and one slot (see TouchState).
    std::int32_t GetTouchDownCount() const;
    TouchPoint GetTouchSlot(std::uint64_t id) const;

private:
    InputEventLists m_lists;
    std::atomic<InputDevices*> m_router{nullptr};
    const MillisecondClock& m_clock;

    // Guards the touch state and the observer set. Held while observers run, so ClearAll waits for
    // an observer call in progress; recursive because observers raise events that may come back here.
    mutable std::recursive_mutex m_touchMutex;
    TouchState m_touches;
    std::vector<TouchObserver*> m_observers;
};

}  // namespace kor::hal
