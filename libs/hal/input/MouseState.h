#pragma once

#include "hal/input/InputHandler.h"
#include "hal/input/InputRing.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace kor {
namespace hal {
class InterfaceScaler;
}

// One button press or cursor move, as the mouse's rings keep them.
struct MouseEvent {
    // 0 left, 1 middle, 2 right; -1 in a move record.
    std::int32_t button = 0;
    // Window coordinates, and the same in interface coordinates.
    float x = 0.0f;
    float y = 0.0f;
    float interfaceX = 0.0f;
    float interfaceY = 0.0f;
    // The frame clock's milliseconds when the event was recorded.
    std::uint64_t time = 0;
    // Always 1 (key conditions compare a minimum against it).
    std::int32_t count = 1;

    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// The mouse as the game reads it: the cursor in window and interface coordinates, the held buttons,
// the wheel notches not yet taken, and two rings (button presses, cursor moves).
//
// Threads: the handlers run on the thread that raises the input events (the window thread); the
// readers, the consumers and the per-tick step run on the main thread.
class MouseState {
public:
    static constexpr std::uint32_t kPressRingSize = 50;
    static constexpr std::uint32_t kMoveRingSize = 200;
    enum Button : std::int32_t { kLeft = 0, kMiddle = 1, kRight = 2 };

    // Joins the button, move and wheel lists of signals. signals, scaler and clock (the frame
    // clock's milliseconds) must outlive the state.
    MouseState(hal::InputHandler& signals, const hal::InterfaceScaler& scaler, const hal::MillisecondClock& clock);
    // Leaves the lists (wheel first, then move, right up, right down, middle up, middle down, left up,
    // left down); returns when no handler of this state runs any more.
    ~MouseState();
    MouseState(const MouseState&) = delete;
    MouseState& operator=(const MouseState&) = delete;

    // A button press at window position (x, y): held flag, press position and a press record.
    void RecordPress(float x, float y, std::int32_t button, const hal::InterfaceScaler& scaler);

    // The press waiting for this tick: the oldest unread one when the tick began (BeginTick), so
    // that every reader of one tick sees the same press; outside a tick the oldest unread one.
    // Nothing when there is none.
    std::optional<MouseEvent> GetPendingPress() const { return m_inTick ? m_tickPress : m_presses.Peek(); }
    // The client's tick begins (main thread): its press is the oldest unread one now. A press
    // recorded while the tick runs waits for the next tick.
    void BeginTick()
    {
        m_tickPress = m_presses.Peek();
        m_inTick = true;
    }
    // The client's tick, once per tick at its end: the tick's press is read and the next one becomes
    // pending. Only the press the tick began with goes, never one that arrived during the tick.
    void AdvancePress()
    {
        if (!m_inTick || m_tickPress)
            m_presses.Advance();
        m_tickPress.reset();
        m_inTick = false;
    }
    // The newest move record (read or not).
    MouseEvent GetLatestMove() const { return m_moves.Newest(); }
    // The move ring holds a move not yet read.
    bool HasUnreadMove() const { return m_moves.UnreadCount() != 0; }
    std::optional<MouseEvent> TakeMove() { return m_moves.Take(); }

    // Takes the whole vertical wheel notches not yet taken and leaves the fraction; positive is away
    // from the user.
    std::int32_t TakeWholeWheelNotches();
    float GetWheel() const { return m_wheel.load(std::memory_order_acquire); }

    bool IsButtonHeld(std::int32_t button) const;
    // The cursor: window coordinates (-1, -1 before the first move) and interface coordinates.
    float GetX() const { return m_x.load(std::memory_order_acquire); }
    float GetY() const { return m_y.load(std::memory_order_acquire); }
    float GetInterfaceX() const { return m_interfaceX.load(std::memory_order_acquire); }
    float GetInterfaceY() const { return m_interfaceY.load(std::memory_order_acquire); }
    // Window position of the latest press.
    float GetPressX() const { return m_pressX.load(std::memory_order_acquire); }
    float GetPressY() const { return m_pressY.load(std::memory_order_acquire); }

    // The game-state reset: no button held, nothing unread in either ring.
    void Reset();

private:
    bool OnButtonUp(std::int32_t button);
    bool OnMove(float x, float y);
    bool OnWheel(float x, float y, float horizontal, float vertical);

    hal::InputHandler& m_signals;
    const hal::InterfaceScaler& m_scaler;
    const hal::MillisecondClock& m_clock;
    hal::PointerEventList::Subscriber m_leftDown;
    hal::PointerEventList::Subscriber m_leftUp;
    hal::PointerEventList::Subscriber m_middleDown;
    hal::PointerEventList::Subscriber m_middleUp;
    hal::PointerEventList::Subscriber m_rightDown;
    hal::PointerEventList::Subscriber m_rightUp;
    hal::PointerEventList::Subscriber m_move;
    hal::WheelEventList::Subscriber m_wheelHandler;
    std::atomic<float> m_x{-1.0f};
    std::atomic<float> m_y{-1.0f};
    std::atomic<float> m_interfaceX{0.0f};
    std::atomic<float> m_interfaceY{0.0f};
    std::atomic<float> m_pressX{0.0f};
    std::atomic<float> m_pressY{0.0f};
    std::atomic<std::uint8_t> m_buttonHeld[3] = {};
    std::atomic<float> m_wheel{0.0f};
    hal::InputRing<MouseEvent, kPressRingSize> m_presses;
    // The running tick's press (main thread only).
    std::optional<MouseEvent> m_tickPress;
    bool m_inTick = false;
    hal::InputRing<MouseEvent, kMoveRingSize> m_moves;
};

}  // namespace kor
