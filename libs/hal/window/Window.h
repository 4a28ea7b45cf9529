#pragma once

#include "core/SharedPtr.h"
#include "core/io/FixedArray.h"
#include "hal/input/EventList.h"
#include "hal/platform/PlatformWindow.h"
#include "hal/window/MenuItem.h"
#include "hal/window/WindowPlacement.h"
#include "hal/window/WindowSettings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace kor::io {
class ByteReader;
}

namespace kor::hal {

class InputDevices;
class MainThreadQueue;
class RenderView;

// Resize listeners get the client size as references and return true to stop the walk.
using ResizeListener = std::function<bool(float& width, float& height)>;
// Close handlers return true to keep the window open.
using CloseHandler = std::function<bool()>;

// The game's top-level window ("KorWindow"). It lives on a thread of its own, named "Window",
// which makes the native window and runs its event loop, so that the system's moves and resizes
// never stall the game loop. Input events are handed to the input devices on that thread.
//
// Threads: construction, destruction and every method not marked otherwise run on the main
// thread. The window thread never waits for the main thread: close requests and menu commands are
// posted to the main thread's queue and answered there (a close that nobody keeps open sets the quit
// flag and wakes the window thread). Main-thread operations on the native window (fullscreen,
// placement, size) are run by the window thread while the caller waits for them.
class Window final : private PlatformWindowEvents {
public:
    // The title of a window that does not restore the launcher's placement.
    static constexpr const char* kDefaultTitle = "ForgelineApp";

    // Starts the window thread and returns when it has made the native window or failed (then the
    // window exists without a native window: HasNativeWindow is false). mainThread must outlive the
    // window; an empty factory takes CreatePlatformWindow.
    Window(const WindowSettings& settings, MainThreadQueue& mainThread, PlatformWindowFactory factory = {});
    // Ends the window thread and waits for it; the native window goes with it.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Any thread. Listeners and handlers stay owned by the caller and must outlive their entry.
    void AddResizeListener(const ResizeListener* listener) { m_resizeListeners.AddOnce(listener); }
    void RemoveResizeListener(const ResizeListener* listener) { m_resizeListeners.Remove(listener); }
    void AddCloseHandler(const CloseHandler* handler) { m_closeHandlers.AddOnce(handler); }
    void RemoveCloseHandler(const CloseHandler* handler) { m_closeHandlers.Remove(handler); }
    // Calls the resize listeners in order until one returns true; true when one did.
    bool NotifyResizeListeners(float width, float height);

    // Any thread. Takes the flag that the window thread sets on every size and move change.
    bool TakeChanged() { return m_changed.exchange(false, std::memory_order_acq_rel); }
    // Any thread. Client size from the last size change (written before the changed flag).
    float GetClientWidth() const { return m_clientWidth.load(std::memory_order_acquire); }
    float GetClientHeight() const { return m_clientHeight.load(std::memory_order_acquire); }
    // Any thread. True once construction is over (with or without a native window).
    bool IsCreated() const { return m_created.load(std::memory_order_acquire); }
    bool HasNativeWindow() const { return m_hasNativeWindow.load(std::memory_order_acquire); }
    // Any thread. The window thread still runs its event loop.
    bool IsThreadRunning() const { return m_threadRunning.load(std::memory_order_acquire); }
    // Any thread. The window system's connection was lost (its server ended): the window thread
    // ends without asking the close handlers and takes the native window with it. The application
    // stops; nothing else can be done with this window. True from the loss on, also before the
    // window thread has seen it.
    bool IsConnectionLost() const;
    // Any thread. The window holds the keyboard focus.
    bool HasFocus() const { return m_focused.load(std::memory_order_acquire); }
    std::int32_t GetDpi() const { return m_dpi.load(std::memory_order_acquire); }
    bool IsFullscreen() const { return m_fullscreen; }
    const WindowSettings& GetSettings() const { return m_settings; }
    // Why the native window could not be made; empty when it was.
    const std::string& GetCreateError() const { return m_createError; }

    // Sets the render view (held here too) and takes its input devices for the window's events.
    void SetRenderView(const shared_ptr<RenderView>& view);
    shared_ptr<RenderView> GetRenderView() const;
    // Where the window thread hands input events; null for none. Returns when no event is being
    // handed to the previous devices any more, so they may then be destroyed.
    void SetInputDevices(InputDevices* inputs);

    // Borderless over the whole display (on) or back to the rectangle it had before (off). Entering
    // drops the menu bar, leaving rebuilds it when enabled. Always true.
    bool SetFullscreen(bool on);
    // The "off" branch of SetFullscreen when the window is fullscreen.
    void LeaveFullscreen();
    // Replaces buffer with the window's current placement record (34 bytes).
    void SavePlacement(ByteBuffer& buffer);
    // Reads a placement record (see ReadPlacement); false when fewer than 34 bytes are left.
    static bool LoadPlacement(io::ByteReader& reader, WindowPlacement& placement);
    // Shows the window as the launcher's stored placement asks (once), then plainly from then on.
    void ApplyPendingPlacement();
    // Puts the window above the others and gives it the keyboard focus, as the launcher asks when it
    // brings the game forward. Nothing without a native window.
    void BringToForeground();

    // Any thread. The cursor over the window becomes the picture: rgba holds width x height pixels,
    // rows top to bottom, red first, alpha 0 transparent; the hot spot is moved into the picture
    // when it lies outside. The pixels are copied and the window thread makes and shows the cursor
    // without the caller waiting; of requests that wait together only the newest is made. False,
    // with *error and a log line, for a picture that cannot be a cursor (no pixels, a side of 0 or
    // above kMaxCursorSide, a byte count that does not match) or without a native window; the shown
    // cursor stays then.
    bool SetCursorImage(std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height, std::int32_t hotX,
                        std::int32_t hotY, std::string* error = nullptr);
    // Any thread. The system's arrow comes back (on the window thread) and the own cursor is freed.
    void SetDefaultCursor();

    // The window's callback slot: one function object, replaced by each call (empty clears it).
    // The window keeps it and calls it on no event of its own. Main thread.
    void SetCallback(std::function<void()> callback) { m_callback = std::move(callback); }
    const std::function<void()>& GetCallback() const { return m_callback; }

    // The menu tree; the launcher connection fills it. Main thread.
    MenuItem& GetMenuRoot() { return m_menuRoot; }
    void SetMenuBarEnabled(bool enabled) { m_menuBarEnabled = enabled; }
    bool IsMenuBarEnabled() const { return m_menuBarEnabled; }
    // Drops the menu bar and, when the root has children or a label, builds it again: commands get
    // ids from kFirstMenuCommandId on.
    void RebuildMenu();
    // Takes the menu bar away; the tree stays for a later RebuildMenu.
    void DropMenuBar() { m_hasMenuBar = false; }
    bool HasMenuBar() const { return m_hasMenuBar; }
    // Runs the handler of the command with that id; false when no command has it.
    bool RunMenuCommand(std::int32_t id);
    // Any thread. Queues RunMenuCommand for the main thread (a menu choice on the window thread).
    void PostMenuCommand(std::int32_t id);

    // Any thread. Runs task on the window thread (at once when called there) and returns once it
    // ran; false, without running it, when the window thread takes no more tasks. For the system
    // calls that must be made where the window's events are pumped (the desktop clipboard).
    bool RunAndWaitOnWindowThread(const std::function<void()>& task);

    // Calling thread: a GL context on the window (PlatformWindow::CreateGlContext); null without a
    // native window.
    std::unique_ptr<GlContext> CreateGlContext(const GlContextRequest& request, std::string* error);
    // Any thread. The native handle; Kind::Unknown without a native window.
    NativeWindowHandle GetNativeHandle() const;

private:
    // The parts that tasks queued for the main thread reach: a task that runs after the window is
    // gone finds a null window.
    struct Anchor {
        Window* window = nullptr;
    };
    struct WindowTask {
        std::function<void(PlatformWindow&)> run;
        bool done = false;
        // Posted without waiting: the window thread deletes it after running it.
        bool owned = false;
    };

    // A cursor change waiting for the window thread: a picture, or the arrow when empty.
    struct CursorRequest {
        std::optional<CursorImage> image;
    };

    void ThreadMain(PlatformWindowFactory factory);
    void ReportCreation(bool success);
    // Queues task for the window thread; with wait, returns when it ran. False when the thread has
    // ended (the task does not run then). On the window thread itself the task runs at once.
    bool RunOnWindowThread(std::function<void(PlatformWindow&)> task, bool wait);
    void RunWindowTasks(PlatformWindow* platform);
    void WakeWindowThread();
    void RunCloseTask();
    void ApplyMinimumSize(PlatformWindow& platform);
    void RecordNormalRect(PlatformWindow& platform);
    bool QueueCursor(CursorRequest request);
    void ApplyPendingCursor(PlatformWindow& platform);

    // PlatformWindowEvents, on the window thread.
    void OnResized(std::int32_t clientWidth, std::int32_t clientHeight) override;
    void OnMoved() override;
    void OnShowStateChanged(WindowShowState state) override;
    void OnCloseRequested() override;
    void OnFocusChanged(bool focused) override;
    void OnPointerActivity(const PointerActivity& activity) override;

    EventList<float&, float&> m_resizeListeners;
    EventList<> m_closeHandlers;
    std::function<void()> m_callback;
    std::atomic<float> m_clientWidth{0.0f};
    std::atomic<float> m_clientHeight{0.0f};
    MainThreadQueue& m_mainThread;
    std::shared_ptr<Anchor> m_anchor;
    WindowSettings m_settings;
    std::string m_createError;

    std::atomic<bool> m_created{false};
    std::atomic<bool> m_hasNativeWindow{false};
    std::atomic<bool> m_changed{false};
    std::atomic<bool> m_focused{false};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_threadRunning{false};
    std::atomic<bool> m_connectionLost{false};
    std::atomic<std::int32_t> m_dpi{96};

    // Main thread.
    bool m_fullscreen = false;
    bool m_menuBarEnabled = true;
    bool m_hasMenuBar = false;
    MenuItem m_menuRoot;
    ResizeListener m_dpiListener;
    ResizeListener m_clientSizeListener;

    // Window thread (set before construction returns, then only touched there).
    WindowRect m_savedRect;
    WindowRect m_restoreRect;
    WindowRect m_normalRect;
    std::int32_t m_pendingShowCommand = show::kShow;
    bool m_placementPending = false;
    bool m_inFullscreen = false;

    // The newest cursor change not yet taken by the window thread; set while a task to take it is
    // on its way.
    std::mutex m_cursorMutex;
    std::optional<CursorRequest> m_pendingCursor;

    mutable std::mutex m_viewMutex;
    shared_ptr<RenderView> m_renderView;

    // Held by the window thread while it hands events to m_inputs.
    std::mutex m_inputsMutex;
    InputDevices* m_inputs = nullptr;

    // Guards m_platform's lifetime against calls from other threads (wake, GL, native handle).
    mutable std::mutex m_platformMutex;
    PlatformWindow* m_platform = nullptr;

    std::mutex m_taskMutex;
    std::condition_variable m_taskDone;
    std::deque<WindowTask*> m_tasks;
    bool m_acceptingTasks = false;
    bool m_creationReported = false;
    std::thread::id m_windowThreadId;

    std::thread m_thread;
};

}  // namespace kor::hal
