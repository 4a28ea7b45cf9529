#pragma once

#include "hal/platform/PlatformWindow.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kor::hal {

// A window system in memory for the window layer's tests: its factory makes FakePlatformWindow
// objects that keep their state here, where the test reads it and queues the events the window
// thread will see. Size and position requests are granted at once and reported back as events, as
// a window system would. Any thread.
class FakeWindowSystem {
public:
    FakeWindowSystem();

    // The factory to give Window.
    PlatformWindowFactory Factory();

    // The next creation fails with this error.
    void FailNextCreation(std::string error);

    // Events for the window thread (the window must exist).
    void PushResize(std::int32_t width, std::int32_t height);
    void PushMove();
    void PushClose();
    void PushFocus(bool focused);
    void PushShowState(WindowShowState state);
    void PushPointer(const PointerActivity& activity);
    // The connection to the window system goes, as when its server ends: the window reports it lost
    // and its event wait returns.
    void LoseConnection();
    // The next cursor the window asks for is refused with this error.
    void RefuseNextCursor(std::string error);

    struct State {
        bool exists = false;
        int created = 0;
        int destroyed = 0;
        std::string creatorThread;
        PlatformWindowDesc desc;
        WindowRect frame;
        WindowShowState showState = WindowShowState::Normal;
        bool visible = false;
        bool fullscreen = false;
        std::int32_t minWidth = 0;
        std::int32_t minHeight = 0;
        std::int32_t dpi = 96;
        std::int32_t dpiQueries = 0;
        std::vector<std::int32_t> showCommands;
        // The calls on the window, in order, and the name of the thread of each. A call's text is its
        // name ("Raise", "Focus", "Show 5", "SetFrameRect"), or for the cursor calls "CreateCursor n" (or
        // "CreateCursor refused"), "ShowCursor n" / "ShowCursor arrow" and "FreeCursor n" (n counts the
        // cursors made from 1).
        std::vector<std::string> calls;
        std::vector<std::string> callThreads;
        // The window's cursor: 0 for the arrow, else the number of the cursor shown.
        std::uintptr_t shownCursor = 0;
        int liveCursors = 0;
        CursorImage lastCursorImage;
        int wakes = 0;
        bool connectionLost = false;
        // Events the window has taken and finished handling.
        int dispatched = 0;
    };
    State GetState() const;
    void SetDpi(std::int32_t dpi);

    // Displays for GetDisplays; the first is where fullscreen goes. Default: one of 1920 x 1080.
    void SetDisplays(std::vector<DisplayArea> displays);

    // Waits until condition(state) holds or the deadline passes; true when it held.
    bool WaitFor(const std::function<bool(const State&)>& condition, std::int32_t timeoutMs = 5000) const;

private:
    friend class FakePlatformWindow;

    struct Event {
        enum class Kind { Resize, Move, Close, Focus, ShowState, Pointer };
        explicit Event(Kind eventKind, std::int32_t w = 0, std::int32_t h = 0) : kind(eventKind), width(w), height(h) {}
        Kind kind;
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool focused = false;
        WindowShowState showState = WindowShowState::Normal;
        PointerActivity pointer;
    };

    void Push(Event event);
    void RecordCall(std::string call);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    State m_state;
    std::deque<Event> m_events;
    std::vector<DisplayArea> m_displays;
    std::string m_failure;
    std::string m_cursorFailure;
    std::uintptr_t m_cursorsMade = 0;
    bool m_woken = false;
};

}  // namespace kor::hal
