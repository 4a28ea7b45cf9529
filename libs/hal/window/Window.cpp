/*
 * Runs a native window on a thread of its own and lets other threads use it. The constructor
 * starts that thread and waits until it reports the native window made or failed; the thread then
 * loops over waiting, dispatching events and running queued tasks until it is told to quit or the
 * display connection is lost. Calls from elsewhere become tasks through RunOnWindowThread, or use
 * m_platform under m_platformMutex. Close requests and menu commands go the other way, posted to
 * the main thread with an anchor that the destructor empties.
 */
#include "hal/window/Window.h"

#include "core/Thread.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "hal/input/InputDevices.h"
#include "hal/input/MainThreadQueue.h"
#include "hal/platform/GlContext.h"
#include "hal/window/RenderView.h"

#include <algorithm>
#include <system_error>

namespace kor::hal {
namespace {

// The event wait is also woken by Wake; the limit only bounds a lost wake-up.
constexpr std::int32_t kEventWaitMs = 250;

// Mouse messages in the numbering the hooked-mouse listeners expect.
constexpr std::uint32_t kMessageMouseMove = 0x200;
constexpr std::uint32_t kMessageLeftDown = 0x201;
constexpr std::uint32_t kMessageLeftDouble = 0x203;
constexpr std::uint32_t kMessageRightDown = 0x204;
constexpr std::uint32_t kMessageRightDouble = 0x206;
constexpr std::uint32_t kMessageMiddleDown = 0x207;
constexpr std::uint32_t kMessageMiddleDouble = 0x209;

std::uint32_t ButtonMessage(const PointerActivity& activity)
{
    switch (activity.button) {
    case PointerActivity::Button::Left:
        return activity.doubleClick ? kMessageLeftDouble : kMessageLeftDown;
    case PointerActivity::Button::Right:
        return activity.doubleClick ? kMessageRightDouble : kMessageRightDown;
    case PointerActivity::Button::Middle:
        return activity.doubleClick ? kMessageMiddleDouble : kMessageMiddleDown;
    case PointerActivity::Button::Other:
        break;
    }
    return 0;
}

}  // namespace

Window::Window(const WindowSettings& settings, MainThreadQueue& mainThread, PlatformWindowFactory factory)
    : m_mainThread(mainThread), m_anchor(std::make_shared<Anchor>()), m_settings(settings)
{
    m_anchor->window = this;
    m_threadRunning = true;
    try {
        m_thread = std::thread([this, factory = std::move(factory)]() mutable { ThreadMain(std::move(factory)); });
    } catch (const std::system_error& error) {
        m_threadRunning = false;
        m_createError = std::string("the window thread cannot start: ") + error.what();
        core::Logger::Get().Write(m_createError, kLogWarning);
    }
    // ReportCreation runs on failure too, so this wait ends either way. Without a started thread
    // nobody would report, hence the joinable test.
    if (m_thread.joinable()) {
        std::unique_lock lock(m_taskMutex);
        m_taskDone.wait(lock, [this] { return m_creationReported; });
    }
    m_created = true;

    // Before the client-size listener, which ends the walk.
    m_dpiListener = [this](float&, float&) {
        RunOnWindowThread(
            [this](PlatformWindow& platform) {
                const std::int32_t dpi = platform.GetDpi();
                if (dpi != m_dpi.exchange(dpi))
                    ApplyMinimumSize(platform);
            },
            false);
        return false;
    };
    if (HasNativeWindow())
        AddResizeListener(&m_dpiListener);

    m_clientSizeListener = [this](float& width, float& height) {
        const auto w = static_cast<std::int32_t>(width);
        const auto h = static_cast<std::int32_t>(height);
        // Asynchronous, as the system's own size requests are: the main thread goes on.
        RunOnWindowThread(
            [w, h](PlatformWindow& platform) {
                std::int32_t currentWidth = 0;
                std::int32_t currentHeight = 0;
                platform.GetClientSize(currentWidth, currentHeight);
                if (currentWidth != w || currentHeight != h)
                    platform.SetClientSize(w, h);
            },
            false);
        return true;
    };
    AddResizeListener(&m_clientSizeListener);
}

Window::~Window()
{
    // Closures still queued on the main thread hold the anchor, not the window; with null in it
    // they do nothing when they run later.
    m_anchor->window = nullptr;
    m_quit = true;
    WakeWindowThread();
    if (m_thread.joinable())
        m_thread.join();
    shared_ptr<RenderView> view;
    {
        std::lock_guard lock(m_viewMutex);
        view = std::move(m_renderView);
    }
    // The thread is joined, so no window event can reach the view now. Detaching comes before the
    // local handle goes: if it was the last one, the view's destructor must find no window to ask
    // for a cursor change.
    if (view)
        view->DetachWindow();
}

void Window::ThreadMain(PlatformWindowFactory factory)
{
    SetThreadName("Window");

    PlatformWindowDesc desc;
    desc.title = kDefaultTitle;
    desc.width = m_settings.width;
    desc.height = m_settings.height;
    WindowPlacement placement;
    if (m_settings.restorePlacement) {
        // Made hidden; ApplyPendingPlacement shows it where the launcher had it.
        desc.title = m_settings.title;
        desc.visible = false;
        io::ByteReader reader(m_settings.placement.Data(), m_settings.placement.Size());
        if (LoadPlacement(reader, placement)) {
            m_placementPending = true;
            m_pendingShowCommand = placement.showCommand;
        }
    }
    // The window opens no smaller than the unscaled minimum; ApplyMinimumSize brings in the DPI
    // scale once the window exists and can report its DPI.
    desc.width = std::max(desc.width, m_settings.minClientWidth);
    desc.height = std::max(desc.height, m_settings.minClientHeight);

    std::string error;
    std::unique_ptr<PlatformWindow> platform = factory ? factory(desc, &error) : CreatePlatformWindow(desc, &error);
    if (!platform) {
        m_createError = error.empty() ? std::string("the native window cannot be made") : error;
        core::Logger::Get().Write("main window: " + m_createError, kLogWarning);
        m_threadRunning = false;
        ReportCreation(false);
        return;
    }

    if (m_placementPending) {
        // The displays are asked of the made window, so the saved rectangle is fitted only here
        // and kept for ApplyPendingPlacement.
        const std::vector<DisplayArea> displays = platform->GetDisplays();
        m_restoreRect = FitToWorkArea(placement.normal, displays);
    }
    m_dpi = platform->GetDpi();
    ApplyMinimumSize(*platform);
    std::int32_t width = 0;
    std::int32_t height = 0;
    platform->GetClientSize(width, height);
    m_clientWidth = static_cast<float>(width);
    m_clientHeight = static_cast<float>(height);
    RecordNormalRect(*platform);
    {
        std::lock_guard lock(m_platformMutex);
        m_platform = platform.get();
    }
    m_hasNativeWindow = true;
    // Sizes, DPI and m_platform are stored before this call, because it lets the waiting
    // constructor go on.
    ReportCreation(true);

    while (!m_quit.load(std::memory_order_acquire)) {
        platform->WaitEvents(kEventWaitMs);
        {
            // Held for the whole dispatch: SetInputDevices on another thread waits for it, so once
            // that returns no event still uses the old devices.
            std::lock_guard lock(m_inputsMutex);
            platform->DispatchEvents(*this, m_inputs);
        }
        RunWindowTasks(platform.get());
        if (platform->IsConnectionLost()) {
            // Nothing can keep a window whose display is gone: the close handlers are not asked.
            m_connectionLost.store(true, std::memory_order_release);
            core::Logger::Get().Write("main window: the connection to the window system is lost; the window is closed",
                                      kLogError);
            break;
        }
    }

    {
        std::lock_guard lock(m_taskMutex);
        // Changed under the same mutex as the push in RunOnWindowThread: a task is either queued
        // before this and run below, or refused.
        m_acceptingTasks = false;
    }
    // Tasks accepted before the door closed still run, so that their callers are answered.
    RunWindowTasks(platform.get());
    {
        std::lock_guard lock(m_platformMutex);
        // Cleared under the lock before the window is destroyed, so a thread inside
        // CreateGlContext or WakeWindowThread finishes its call first and later ones find null.
        m_platform = nullptr;
    }
    platform.reset();
    m_hasNativeWindow = false;
    m_threadRunning = false;
}

void Window::ReportCreation(bool success)
{
    {
        std::lock_guard lock(m_taskMutex);
        m_windowThreadId = std::this_thread::get_id();
        // A failed creation leaves the queue closed, so RunOnWindowThread returns false at once
        // instead of waiting on a thread that is ending.
        m_acceptingTasks = success;
        m_creationReported = true;
    }
    m_taskDone.notify_all();
}

bool Window::RunOnWindowThread(std::function<void(PlatformWindow&)> task, bool wait)
{
    // On the window thread the task runs at once, even with wait set; waiting for the queue here
    // would block the thread that empties it.
    if (std::this_thread::get_id() == m_windowThreadId) {
        if (!m_platform)
            return false;
        task(*m_platform);
        return true;
    }
    WindowTask local{std::move(task)};
    // A waiting caller lends its own stack entry, which stays valid because the call does not
    // return before done is set. Otherwise the entry is on the heap with owned set, and
    // RunWindowTasks deletes it.
    WindowTask* entry = wait ? &local : new WindowTask{std::move(local.run), false, true};
    {
        std::lock_guard lock(m_taskMutex);
        if (!m_acceptingTasks) {
            if (!wait)
                delete entry;
            return false;
        }
        m_tasks.push_back(entry);
    }
    WakeWindowThread();
    if (!wait)
        return true;
    std::unique_lock lock(m_taskMutex);
    // m_taskDone is shared with other callers and notified for their tasks too, so only this
    // entry's own flag ends the wait.
    m_taskDone.wait(lock, [entry] { return entry->done; });
    return true;
}

bool Window::RunAndWaitOnWindowThread(const std::function<void()>& task)
{
    return RunOnWindowThread([&task](PlatformWindow&) { task(); }, true);
}

void Window::RunWindowTasks(PlatformWindow* platform)
{
    for (;;) {
        WindowTask* task = nullptr;
        {
            std::lock_guard lock(m_taskMutex);
            if (m_tasks.empty())
                return;
            task = m_tasks.front();
            m_tasks.pop_front();
        }
        // Runs without m_taskMutex, so other threads can queue more tasks meanwhile; those run in
        // this same pass, as the loop ends only on an empty queue.
        task->run(*platform);
        if (task->owned) {
            delete task;
            continue;
        }
        {
            std::lock_guard lock(m_taskMutex);
            // Once done is set and the lock released, the waiting caller may return and its entry
            // is gone, so task is not touched after this.
            task->done = true;
        }
        m_taskDone.notify_all();
    }
}

void Window::WakeWindowThread()
{
    std::lock_guard lock(m_platformMutex);
    if (m_platform)
        m_platform->Wake();
}

bool Window::IsConnectionLost() const
{
    // The flag outlives the native window: once ThreadMain has cleared m_platform, this is what
    // still answers true.
    if (m_connectionLost.load(std::memory_order_acquire))
        return true;
    // A GL context made on the lost display fails at once, and its caller asks here before the
    // window thread's next pass has ended the window.
    std::lock_guard lock(m_platformMutex);
    return m_platform && m_platform->IsConnectionLost();
}

bool Window::NotifyResizeListeners(float width, float height) { return m_resizeListeners.Raise(width, height); }

void Window::SetRenderView(const shared_ptr<RenderView>& view)
{
    shared_ptr<RenderView> previous;
    {
        std::lock_guard lock(m_viewMutex);
        // The old handle is kept until the function returns. If it is the last one, the view is
        // destroyed after m_viewMutex is released and the input devices are switched.
        previous = m_renderView;
        m_renderView = view;
    }
    // Called outside m_viewMutex: the window thread holds m_inputsMutex while OnResized takes
    // m_viewMutex, so taking them here in the other order could deadlock.
    SetInputDevices(view ? view->GetInputs() : nullptr);
}

shared_ptr<RenderView> Window::GetRenderView() const
{
    std::lock_guard lock(m_viewMutex);
    return m_renderView;
}

void Window::SetInputDevices(InputDevices* inputs)
{
    std::lock_guard lock(m_inputsMutex);
    m_inputs = inputs;
}

bool Window::SetFullscreen(bool on)
{
    if (on) {
        if (m_fullscreen)
            return true;
        m_fullscreen = true;
        m_hasMenuBar = false;
        RunOnWindowThread(
            [this](PlatformWindow& platform) {
                // The frame is saved before the switch, to be set again on leaving. m_inFullscreen
                // goes up first so that RecordNormalRect does not take the full-screen frame for
                // the normal one.
                m_savedRect = platform.GetFrameRect();
                m_inFullscreen = true;
                platform.SetFullscreen(true);
            },
            true);
        return true;
    }
    if (!m_fullscreen)
        return true;
    m_fullscreen = false;
    RunOnWindowThread(
        [this](PlatformWindow& platform) {
            platform.SetFullscreen(false);
            m_inFullscreen = false;
            platform.SetFrameRect(m_savedRect);
        },
        true);
    if (m_menuBarEnabled)
        RebuildMenu();
    return true;
}

void Window::LeaveFullscreen()
{
    if (m_fullscreen)
        SetFullscreen(false);
}

void Window::SavePlacement(ByteBuffer& buffer)
{
    WindowPlacement placement;
    RunOnWindowThread(
        [this, &placement](PlatformWindow& platform) {
            const WindowShowState state = platform.GetShowState();
            placement.showCommand = state == WindowShowState::Minimized   ? show::kMinimized
                                    : state == WindowShowState::Maximized ? show::kMaximized
                                                                          : show::kNormal;
            // When minimised, maximised or full-screen, the current frame is not the one to
            // restore, so the last recorded normal frame is saved instead.
            placement.normal = state == WindowShowState::Normal && !m_inFullscreen ? platform.GetFrameRect() : m_normalRect;
        },
        true);
    buffer = WritePlacement(placement);
}

bool Window::LoadPlacement(io::ByteReader& reader, WindowPlacement& placement) { return ReadPlacement(reader, placement); }

void Window::ApplyPendingPlacement()
{
    RunOnWindowThread(
        [this](PlatformWindow& platform) {
            if (m_placementPending) {
                platform.SetFrameRect(m_restoreRect);
                m_placementPending = false;
            }
            platform.Show(m_pendingShowCommand);
            // The saved show command serves once; later calls show the window with kShow and leave
            // its frame alone.
            m_pendingShowCommand = show::kShow;
        },
        true);
}

void Window::BringToForeground()
{
    RunOnWindowThread(
        [](PlatformWindow& platform) {
            platform.Raise();
            // Window systems may keep the focus where the user has it; the raise stands then.
            std::string error;
            if (!platform.Focus(&error))
                core::Logger::Get().Write("main window: no keyboard focus: " + error, kLogInfo);
        },
        true);
}

bool Window::SetCursorImage(std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height,
                            std::int32_t hotX, std::int32_t hotY, std::string* error)
{
    std::string why;
    std::optional<CursorImage> image = MakeCursorImage(rgba, width, height, hotX, hotY, &why);
    if (!image) {
        core::Logger::Get().Write("main window: " + why + "; the cursor stays", kLogWarning);
        if (error)
            *error = why;
        return false;
    }
    if (!QueueCursor({std::move(image)})) {
        if (error)
            *error = "the window has no native window";
        return false;
    }
    return true;
}

void Window::SetDefaultCursor() { QueueCursor({}); }

bool Window::QueueCursor(CursorRequest request)
{
    bool taskOnItsWay = false;
    {
        std::lock_guard lock(m_cursorMutex);
        // A request that is still pending has a task coming, so the new one replaces it and uses
        // that task. Three calls before the task runs lead to one change, the third.
        taskOnItsWay = m_pendingCursor.has_value();
        m_pendingCursor = std::move(request);
    }
    if (taskOnItsWay)
        return true;
    // The lock is released first: on the window thread the task runs inside this call, and
    // ApplyPendingCursor takes m_cursorMutex.
    if (RunOnWindowThread([this](PlatformWindow& platform) { ApplyPendingCursor(platform); }, false))
        return true;
    std::lock_guard lock(m_cursorMutex);
    // Left in place, the refused request would make the next call believe a task is on its way and
    // return true.
    m_pendingCursor.reset();
    return false;
}

void Window::ApplyPendingCursor(PlatformWindow& platform)
{
    std::optional<CursorRequest> request;
    {
        std::lock_guard lock(m_cursorMutex);
        // Taking the request out tells QueueCursor that the next one needs a task of its own.
        request.swap(m_pendingCursor);
    }
    if (!request)
        return;
    if (!request->image) {
        platform.SetDefaultCursor();
        return;
    }
    std::string error;
    if (!platform.SetCursorImage(*request->image, &error))
        core::Logger::Get().Write("main window: the cursor cannot be made: " + error + "; the cursor stays", kLogWarning);
}

void Window::RebuildMenu()
{
    m_hasMenuBar = false;
    if (m_menuRoot.children.empty() && m_menuRoot.label.empty())
        return;
    AssignMenuIds(m_menuRoot, kFirstMenuCommandId - 1);
    m_hasMenuBar = true;
}

bool Window::RunMenuCommand(std::int32_t id)
{
    MenuItem* item = FindMenuCommand(m_menuRoot, id);
    if (!item)
        return false;
    if (item->handler)
        item->handler();
    return true;
}

void Window::PostMenuCommand(std::int32_t id)
{
    m_mainThread.Post([anchor = m_anchor, id] {
        // The id is looked up when the closure runs, so a menu rebuilt in between decides which
        // item it means.
        if (anchor->window)
            anchor->window->RunMenuCommand(id);
    });
}

std::unique_ptr<GlContext> Window::CreateGlContext(const GlContextRequest& request, std::string* error)
{
    // Held through the whole call, so ThreadMain cannot clear and destroy the native window while
    // the context is being made.
    std::lock_guard lock(m_platformMutex);
    if (!m_platform) {
        if (error)
            *error = "the window has no native window";
        return nullptr;
    }
    return m_platform->CreateGlContext(request, error);
}

NativeWindowHandle Window::GetNativeHandle() const
{
    std::lock_guard lock(m_platformMutex);
    return m_platform ? m_platform->GetNativeHandle() : NativeWindowHandle{};
}

void Window::RunCloseTask()
{
    if (m_closeHandlers.Raise())
        return;
    // Nobody keeps the window open: the window thread ends and takes the native window with it.
    m_quit = true;
    WakeWindowThread();
}

void Window::ApplyMinimumSize(PlatformWindow& platform)
{
    if (m_settings.minClientWidth == -1 || m_settings.minClientHeight == -1) {
        platform.SetMinimumClientSize(0, 0);
        return;
    }
    // At 144 DPI the scale is 1.5, so a minimum of 800 x 600 becomes 1200 x 900; below 96 DPI the
    // scale stays 1.
    const double scale = std::max(m_dpi.load() / 96.0, 1.0);
    platform.SetMinimumClientSize(static_cast<std::int32_t>(m_settings.minClientWidth * scale),
                                  static_cast<std::int32_t>(m_settings.minClientHeight * scale));
}

void Window::RecordNormalRect(PlatformWindow& platform)
{
    if (!m_inFullscreen && platform.GetShowState() == WindowShowState::Normal)
        m_normalRect = platform.GetFrameRect();
}

void Window::OnResized(std::int32_t clientWidth, std::int32_t clientHeight)
{
    // A height of 0 keeps the last size, while a width of 0 is let through: 0 x 600 is stored, 800
    // x 0 is not.
    if (clientHeight <= 0 || clientWidth < 0)
        return;
    m_clientWidth.store(static_cast<float>(clientWidth), std::memory_order_release);
    m_clientHeight.store(static_cast<float>(clientHeight), std::memory_order_release);
    if (shared_ptr<RenderView> view = GetRenderView())
        view->OnClientResized(clientWidth, clientHeight);
    // Read without the lock: the window thread is the one that writes m_platform, and this runs on
    // it.
    if (m_platform)
        RecordNormalRect(*m_platform);
    m_changed.exchange(true, std::memory_order_acq_rel);
}

void Window::OnMoved()
{
    if (m_platform)
        RecordNormalRect(*m_platform);
    m_changed.exchange(true, std::memory_order_acq_rel);
}

void Window::OnShowStateChanged(WindowShowState state)
{
    if (shared_ptr<RenderView> view = GetRenderView())
        view->OnShowStateChanged(state);
}

void Window::OnCloseRequested()
{
    // The close handlers run on the main thread, not here, so the event loop is not held up while
    // they decide.
    m_mainThread.Post([anchor = m_anchor] {
        if (anchor->window)
            anchor->window->RunCloseTask();
    });
}

void Window::OnFocusChanged(bool focused) { m_focused.store(focused, std::memory_order_release); }

void Window::OnPointerActivity(const PointerActivity& activity)
{
    // Called inside DispatchEvents, with m_inputsMutex held.
    if (!m_inputs)
        return;
    if (activity.kind == PointerActivity::Kind::Move) {
        m_inputs->OnHookedMouseMove(activity.x, activity.y, kMessageMouseMove, 0);
        return;
    }
    if (const std::uint32_t message = ButtonMessage(activity))
        m_inputs->OnHookedMouseButton(activity.x, activity.y, message, 0);
}

}  // namespace kor::hal
