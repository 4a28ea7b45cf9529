/*
 * Simulates a window system in memory, so that window code can run without a display.
 * FakeWindowSystem owns the state, the event queue, the mutex and the condition variable; the
 * window made by its factory is a thin front that works on them. A test pushes events, the
 * window's thread wakes in WaitEvents and hands them out in DispatchEvents, and changes signal the
 * condition variable on which WaitFor sleeps. Logged window calls carry the name of the calling
 * thread. The system must outlive its windows, which keep a reference to it.
 */
#include "hal/testing/FakeWindowSystem.h"

#include "core/Thread.h"
#include "hal/platform/CursorKeeper.h"
#include "hal/platform/GlContext.h"

#include <chrono>
#include <memory>

namespace kor::hal {

// The cursor calls are recorded through the window's own CursorKeeper, as the real windows make them.
class FakePlatformWindow final : public PlatformWindow, private CursorBackend {
public:
    explicit FakePlatformWindow(FakeWindowSystem& system) : m_system(system) {}

    ~FakePlatformWindow() override
    {
        // Runs before the lock is taken, because the keeper can come back through FreeCursor,
        // which locks the same mutex.
        m_cursors.Release();
        std::lock_guard lock(m_system.m_mutex);
        m_system.m_state.exists = false;
        ++m_system.m_state.destroyed;
        m_system.m_events.clear();
        m_system.m_changed.notify_all();
    }

    void WaitEvents(std::int32_t timeoutMs) override
    {
        std::unique_lock lock(m_system.m_mutex);
        // Ends on a queued event, a wake, a lost connection or the timeout. The wake is a flag, so
        // one that came before the wait still counts, and several in a row count as one.
        m_system.m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return !m_system.m_events.empty() || m_system.m_woken || m_system.m_state.connectionLost; });
        m_system.m_woken = false;
    }

    void DispatchEvents(PlatformWindowEvents& events, InputDevices*) override
    {
        // The queue is swapped out so that the handlers run without the lock and may call the
        // window again. Events they cause go to the new queue and wait for the next dispatch.
        std::deque<FakeWindowSystem::Event> pending;
        {
            std::lock_guard lock(m_system.m_mutex);
            pending.swap(m_system.m_events);
        }
        using Kind = FakeWindowSystem::Event::Kind;
        for (const FakeWindowSystem::Event& event : pending) {
            switch (event.kind) {
            case Kind::Resize:
                events.OnResized(event.width, event.height);
                break;
            case Kind::Move:
                events.OnMoved();
                break;
            case Kind::Close:
                events.OnCloseRequested();
                break;
            case Kind::Focus:
                events.OnFocusChanged(event.focused);
                break;
            case Kind::ShowState:
                events.OnShowStateChanged(event.showState);
                break;
            case Kind::Pointer:
                events.OnPointerActivity(event.pointer);
                break;
            }
            // Counted after the handler has returned, so whoever waits for this number also sees
            // what the handler did.
            std::lock_guard lock(m_system.m_mutex);
            ++m_system.m_state.dispatched;
            m_system.m_changed.notify_all();
        }
    }

    void Wake() override
    {
        std::lock_guard lock(m_system.m_mutex);
        m_system.m_woken = true;
        ++m_system.m_state.wakes;
        m_system.m_changed.notify_all();
    }

    bool IsConnectionLost() const override
    {
        std::lock_guard lock(m_system.m_mutex);
        return m_system.m_state.connectionLost;
    }

    WindowRect GetFrameRect() const override
    {
        std::lock_guard lock(m_system.m_mutex);
        m_system.RecordCall("GetFrameRect");
        return m_system.m_state.frame;
    }

    void SetFrameRect(const WindowRect& rect) override
    {
        std::lock_guard lock(m_system.m_mutex);
        m_system.RecordCall("SetFrameRect");
        // Moving {0, 0, 800, 600} to {10, 10, 810, 610} queues only Move; a new width or height
        // queues Resize behind it. The stored frame changes at once, before these events are
        // dispatched.
        const bool resized = rect.Width() != m_system.m_state.frame.Width() || rect.Height() != m_system.m_state.frame.Height();
        m_system.m_state.frame = rect;
        m_system.m_events.push_back(FakeWindowSystem::Event(FakeWindowSystem::Event::Kind::Move));
        if (resized)
            m_system.m_events.push_back(FakeWindowSystem::Event(FakeWindowSystem::Event::Kind::Resize, rect.Width(), rect.Height()));
        m_system.m_changed.notify_all();
    }

    void GetClientSize(std::int32_t& width, std::int32_t& height) const override
    {
        std::lock_guard lock(m_system.m_mutex);
        // The fake has no border or title bar, so the client area is the whole frame.
        width = m_system.m_state.frame.Width();
        height = m_system.m_state.frame.Height();
    }

    void SetClientSize(std::int32_t width, std::int32_t height) override
    {
        // The lock ends before SetFrameRect, which takes it itself. The corner stays: 800 by 600
        // in a frame at 100, 50 gives {100, 50, 900, 650}.
        WindowRect rect;
        {
            std::lock_guard lock(m_system.m_mutex);
            rect = m_system.m_state.frame;
        }
        SetFrameRect({rect.left, rect.top, rect.left + width, rect.top + height});
    }

    void Show(std::int32_t showCommand) override
    {
        std::lock_guard lock(m_system.m_mutex);
        m_system.RecordCall("Show " + std::to_string(showCommand));
        m_system.m_state.showCommands.push_back(showCommand);
        // Every command but kHide counts as visible. The show state is left alone; it follows
        // PushShowState instead.
        m_system.m_state.visible = showCommand != show::kHide;
        m_system.m_changed.notify_all();
    }

    WindowShowState GetShowState() const override
    {
        std::lock_guard lock(m_system.m_mutex);
        return m_system.m_state.showState;
    }

    void SetFullscreen(bool on) override
    {
        WindowRect display;
        {
            std::lock_guard lock(m_system.m_mutex);
            m_system.RecordCall(on ? "SetFullscreen on" : "SetFullscreen off");
            m_system.m_state.fullscreen = on;
            // Without a display the rectangle is empty. Switching off only clears the flag and
            // leaves the frame as it is.
            display = m_system.m_displays.empty() ? WindowRect{} : m_system.m_displays.front().bounds;
        }
        if (on)
            SetFrameRect(display);
    }

    void SetMinimumClientSize(std::int32_t width, std::int32_t height) override
    {
        std::lock_guard lock(m_system.m_mutex);
        m_system.m_state.minWidth = width;
        m_system.m_state.minHeight = height;
        m_system.m_changed.notify_all();
    }

    std::vector<DisplayArea> GetDisplays() const override
    {
        std::lock_guard lock(m_system.m_mutex);
        return m_system.m_displays;
    }

    std::int32_t GetDpi() const override
    {
        std::lock_guard lock(m_system.m_mutex);
        ++m_system.m_state.dpiQueries;
        m_system.m_changed.notify_all();
        return m_system.m_state.dpi;
    }

    void Raise() override
    {
        std::lock_guard lock(m_system.m_mutex);
        m_system.RecordCall("Raise");
        m_system.m_changed.notify_all();
    }

    // As window systems do, a hidden window gets no focus, and a granted focus comes back as an event.
    bool Focus(std::string* error) override
    {
        std::unique_lock lock(m_system.m_mutex);
        m_system.RecordCall("Focus");
        if (!m_system.m_state.visible) {
            if (error)
                *error = "the window is hidden";
            m_system.m_changed.notify_all();
            return false;
        }
        // PushFocus locks the same mutex, so it must be free here; it also does the notifying.
        lock.unlock();
        m_system.PushFocus(true);
        return true;
    }

    bool SetCursorImage(const CursorImage& image, std::string* error) override { return m_cursors.SetImage(image, error); }
    void SetDefaultCursor() override { m_cursors.SetDefault(); }

    NativeWindowHandle GetNativeHandle() const override { return {NativeWindowHandle::Kind::Other, nullptr, 1}; }

    std::unique_ptr<GlContext> CreateGlContext(const GlContextRequest&, std::string* error) override
    {
        if (error)
            *error = "the fake window system has no GL";
        return nullptr;
    }

private:
    Handle CreateCursor(const CursorImage& image, std::string* error) override
    {
        std::lock_guard lock(m_system.m_mutex);
        // A refusal works once: the text is handed over and cleared, and no cursor number is used
        // up.
        if (!m_system.m_cursorFailure.empty()) {
            if (error)
                *error = m_system.m_cursorFailure;
            m_system.m_cursorFailure.clear();
            m_system.RecordCall("CreateCursor refused");
            m_system.m_changed.notify_all();
            return 0;
        }
        // Numbers start at 1, since 0 stands for failure here and for the arrow in ShowCursor.
        const Handle cursor = ++m_system.m_cursorsMade;
        m_system.RecordCall("CreateCursor " + std::to_string(cursor));
        ++m_system.m_state.liveCursors;
        m_system.m_state.lastCursorImage = image;
        return cursor;
    }

    void ShowCursor(Handle cursor) override
    {
        std::lock_guard lock(m_system.m_mutex);
        m_system.RecordCall(cursor ? "ShowCursor " + std::to_string(cursor) : std::string("ShowCursor arrow"));
        m_system.m_state.shownCursor = cursor;
        m_system.m_changed.notify_all();
    }

    void FreeCursor(Handle cursor) override
    {
        std::lock_guard lock(m_system.m_mutex);
        m_system.RecordCall("FreeCursor " + std::to_string(cursor));
        // A new window does not reset this count, so cursors left over from an earlier window
        // still show in it.
        --m_system.m_state.liveCursors;
        m_system.m_changed.notify_all();
    }

    FakeWindowSystem& m_system;
    CursorKeeper m_cursors{*this};
};

FakeWindowSystem::FakeWindowSystem()
{
    // One display of 1920 by 1080; its second rectangle leaves out the bottom 40 rows.
    m_displays.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1040}});
}

PlatformWindowFactory FakeWindowSystem::Factory()
{
    return [this](const PlatformWindowDesc& desc, std::string* error) -> std::unique_ptr<PlatformWindow> {
        std::lock_guard lock(m_mutex);
        // The thread name and the description are stored before the failure check, so a refused
        // creation shows in the state too.
        m_state.creatorThread = GetThreadName();
        m_state.desc = desc;
        if (!m_failure.empty()) {
            if (error)
                *error = m_failure;
            m_failure.clear();
            return nullptr;
        }
        ++m_state.created;
        m_state.exists = true;
        m_state.visible = desc.visible;
        m_state.frame = {0, 0, desc.width, desc.height};
        m_state.showState = WindowShowState::Normal;
        m_state.fullscreen = false;
        m_state.connectionLost = false;
        // The call log and the cursor numbers begin anew, while created, destroyed, dispatched and
        // wakes run on across windows.
        m_state.showCommands.clear();
        m_state.calls.clear();
        m_state.callThreads.clear();
        m_state.shownCursor = 0;
        m_cursorsMade = 0;
        m_events.clear();
        m_changed.notify_all();
        return std::make_unique<FakePlatformWindow>(*this);
    };
}

void FakeWindowSystem::FailNextCreation(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(error);
}

void FakeWindowSystem::Push(Event event)
{
    std::lock_guard lock(m_mutex);
    // The state changes when the event is pushed, not when it is dispatched. The corner stays:
    // {10, 20, 810, 620} with a resize to 640 by 480 becomes {10, 20, 650, 500}.
    if (event.kind == Event::Kind::Resize)
        m_state.frame = {m_state.frame.left, m_state.frame.top, m_state.frame.left + event.width, m_state.frame.top + event.height};
    if (event.kind == Event::Kind::ShowState)
        m_state.showState = event.showState;
    m_events.push_back(event);
    m_changed.notify_all();
}

void FakeWindowSystem::PushResize(std::int32_t width, std::int32_t height) { Push(Event(Event::Kind::Resize, width, height)); }
void FakeWindowSystem::PushMove() { Push(Event(Event::Kind::Move)); }
void FakeWindowSystem::PushClose() { Push(Event(Event::Kind::Close)); }

void FakeWindowSystem::PushFocus(bool focused)
{
    Event event(Event::Kind::Focus);
    event.focused = focused;
    Push(event);
}

void FakeWindowSystem::PushShowState(WindowShowState state)
{
    Event event(Event::Kind::ShowState);
    event.showState = state;
    Push(event);
}

void FakeWindowSystem::PushPointer(const PointerActivity& activity)
{
    Event event(Event::Kind::Pointer);
    event.pointer = activity;
    Push(event);
}

void FakeWindowSystem::LoseConnection()
{
    std::lock_guard lock(m_mutex);
    // No event is queued; WaitEvents looks at the flag itself, and the next creation clears it.
    m_state.connectionLost = true;
    m_changed.notify_all();
}

FakeWindowSystem::State FakeWindowSystem::GetState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void FakeWindowSystem::SetDpi(std::int32_t dpi)
{
    std::lock_guard lock(m_mutex);
    m_state.dpi = dpi;
}

void FakeWindowSystem::SetDisplays(std::vector<DisplayArea> displays)
{
    std::lock_guard lock(m_mutex);
    m_displays = std::move(displays);
}

bool FakeWindowSystem::WaitFor(const std::function<bool(const State&)>& condition, std::int32_t timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // The condition runs with the mutex held, so it must use only the State it is given and not
    // call this object. It is checked at the start, after notifications and at the timeout, and
    // the last check is the result.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(m_state); });
}

void FakeWindowSystem::RefuseNextCursor(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_cursorFailure = std::move(error);
}

// The caller holds the mutex. Both lists grow together, so callThreads[i] names the thread that
// made calls[i].
void FakeWindowSystem::RecordCall(std::string call)
{
    m_state.calls.push_back(std::move(call));
    m_state.callThreads.push_back(GetThreadName());
}

}  // namespace kor::hal
