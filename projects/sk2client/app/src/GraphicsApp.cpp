/*
 * Runs the client's main loop, from making the window and render device to shutdown. Init picks a
 * renderer for the window, creates its context and keeps it locked until the first Frame releases
 * it. From then on Frame takes the lock itself, catches up on fixed-length ticks, draws and
 * presents, with its start times spaced by a frame cap. Window loss and close requests both end in
 * SetRunning(false), which a derived application may defer. Ticks are counted against the time
 * recorded in Init, so Init has to come before Frame.
 */
#include "sk2client/app/GraphicsApp.h"

#include "sk2client/app/ClientLog.h"
#include "sk2client/app/FrameClock.h"
#include "sk2client/app/MainWindow.h"
#include "sk2client/app/RenderFacade_OGL.h"
#include "hal/input/InputDevices.h"
#include "hal/window/RenderView.h"
#include "hal/system/SystemInfo.h"
#include "core/log/Logger.h"
#include "core/threadpool/ThreadPool.h"
#include "heap/Pools.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace kor {
namespace {

// The application that GetCurrentApp returns; null when none is registered.
std::atomic<GraphicsApp*> g_currentApp{nullptr};

}  // namespace

GraphicsApp* GetCurrentApp() { return g_currentApp.load(std::memory_order_acquire); }

void SetCurrentApp(GraphicsApp* app) { g_currentApp.store(app, std::memory_order_release); }

// A null service falls back to the system's own. Without a renderer a null one stands in, so
// m_render can be called before ChooseRenderer has run.
GraphicsApp::GraphicsApp(AppServices services)
    : m_clock(services.clock ? *services.clock : GetSystemClock()),
      m_sleeper(services.sleeper ? *services.sleeper : GetSystemSleeper()),
      m_debuggerProbe(services.debuggerProbe ? *services.debuggerProbe : GetSystemDebuggerProbe()),
      m_rendererInjected(services.renderer != nullptr),
      m_render(services.renderer ? std::move(services.renderer) : std::make_unique<render::NullRenderFacade>()),
      m_windowFactory(std::move(services.windowFactory)),
      m_closeHandler([this] { return RequestClose(); })
{
    // Claims the slot only when it is empty: a second application built while the first is
    // registered does not replace it.
    GraphicsApp* none = nullptr;
    g_currentApp.compare_exchange_strong(none, this, std::memory_order_acq_rel);
}

GraphicsApp::~GraphicsApp()
{
    // Clears the slot only if it still holds this object, so another application set through
    // SetCurrentApp stays registered.
    GraphicsApp* self = this;
    g_currentApp.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void GraphicsApp::CreateMainWindow(const LaunchSettings& settings)
{
    // Comes before the factory call, which is handed the m_windowSettings filled in here.
    SetLaunchSettings(settings);
    SystemInfo::Instance().hasWindow = true;
    if (m_windowFactory)
        SetMainWindow(m_windowFactory(*this, m_windowSettings));
}

void GraphicsApp::DestroyMainWindow() { m_window.reset(); }

void GraphicsApp::SetMainWindow(std::unique_ptr<AppWindow> window)
{
    // Passing the window already held would leave two owners of one object; releasing the argument
    // prevents a double delete.
    if (window.get() == m_window.get()) {
        (void)window.release();
        return;
    }
    m_window = std::move(window);
    if (m_window)
        m_window->AddCloseHandler(&m_closeHandler);
}

void GraphicsApp::SetLaunchSettings(const LaunchSettings& settings)
{
    Application::SetLaunchSettings(settings);
    // A width of 0 means not set yet. Once a width is stored, later calls, such as the second one
    // in Init, leave the window settings alone.
    if (m_windowSettings.width == 0) {
        m_windowSettings.width = settings.width;
        m_windowSettings.height = settings.height;
        m_windowSettings.startFlag = settings.startFlag;
    }
}

bool GraphicsApp::Init(const LaunchSettings& settings)
{
    // A window given through SetMainWindow beforehand is kept.
    if (!m_window)
        CreateMainWindow(settings);
    LogStartupStep("window made");

    render::AppContextSettings contextSettings;
    contextSettings.swapInterval = 0;
    contextSettings.colourBits = 32;
    contextSettings.depthBits = 24;
    contextSettings.stencilBits = 0;
    contextSettings.deferred = true;
    contextSettings.workerContexts = true;
    contextSettings.window = m_window ? m_window->GetRenderView() : nullptr;
    // The derived application can adjust the defaults here, before they reach CreateContext.
    OnContextSettings(contextSettings);
    ChooseRenderer();
    if (!m_render->CreateContext(contextSettings)) {
        // A context fails on a window whose display went away: that start fails as a lost window.
        NoteWindowLost();
        return false;
    }
    LogStartupStep("render device ready");

    // Needed when the window was set beforehand, since CreateMainWindow, which also stores the
    // settings, was then skipped.
    SetLaunchSettings(settings);
    // The zero point of the tick schedule: Frame derives the number of due ticks from the
    // milliseconds since this moment.
    m_baseTimeMs = m_clock.NowNs() / kNsPerMs;

    // Held until the first frame, so that OnInit may use the context.
    m_render->LockContext();
    HandleWindowChanges();
    bool result = OnInit(settings);
    if (result) {
        // After OnInit, which shows the loading screen: the worker threads' contexts, one after
        // another, are not on its path.
        m_render->CreatePendingWorkerContexts();
    } else {
        // No first frame follows a failed start, so the lock is given back here.
        m_render->ReleaseContext();
    }
    GetFrameClock().Update(m_clock.NowNs());
    return result;
}

// Times are relative to the first step logged, which therefore reads 0.0 ms.
void GraphicsApp::LogStartupStep(std::string_view step)
{
    const std::uint64_t now = m_clock.NowNs();
    if (!m_startupStepsTimed) {
        m_startupStepsTimed = true;
        m_startupStepBaseNs = now;
    }
    char elapsed[48];
    std::snprintf(elapsed, sizeof elapsed, " at %.1f ms", static_cast<double>(now - m_startupStepBaseNs) / 1e6);
    Log("start-up: " + std::string(step) + elapsed, kLogDebug);
}

void GraphicsApp::Shutdown()
{
    // A barrier: every job queued on the default pool before this point has run.
    ThreadPool::Instance()->RunOnEachWorker([] {});
    // Those jobs may have posted main-thread tasks, which run here while the renderer has not yet
    // been shut down.
    RunMainThreadTasks();
    m_render->Shutdown();
    memory::OnThreadPoolsExit();
    ThreadPool::DestroyDefault();
}

// Picks the OpenGL renderer for a MainWindow on X11 or Wayland and the null renderer otherwise. An
// injected renderer or one with a usable context is left in place.
void GraphicsApp::ChooseRenderer()
{
    if (m_rendererInjected || m_render->IsContextUsable())
        return;
    auto* window = dynamic_cast<MainWindow*>(m_window.get());
    const hal::RenderView* view = window ? window->GetRenderViewHandle().Get() : nullptr;
    const hal::NativeWindowHandle::Kind kind = view ? view->GetNativeHandle().kind : hal::NativeWindowHandle::Kind::Unknown;
    const bool real = kind == hal::NativeWindowHandle::Kind::X11 || kind == hal::NativeWindowHandle::Kind::Wayland;
    if (!real) {
        // An existing null renderer is kept rather than rebuilt.
        if (!dynamic_cast<render::NullRenderFacade*>(m_render.get()))
            m_render = std::make_unique<render::NullRenderFacade>();
        return;
    }
    if (dynamic_cast<render::RenderFacade_OGL*>(m_render.get()))
        return;
    // The lookup answers only for the window the application holds when the context is made.
    auto lookup = [this](const void* identity) -> shared_ptr<hal::RenderView> {
        auto* main = dynamic_cast<MainWindow*>(m_window.get());
        if (!main || !identity || main->GetRenderView() != identity)
            return {};
        return main->GetRenderViewHandle();
    };
    m_render = std::make_unique<render::RenderFacade_OGL>(lookup, [this] { RunMainThreadTasks(); },
                                                          [this](const char* step) { LogStartupStep(step); });
}

bool GraphicsApp::RequestClose()
{
    SetRunning(false);
    return true;
}

// Callers hold the context lock, which the back buffer resize at the end relies on.
void GraphicsApp::HandleWindowChanges()
{
    if (m_window && m_window->TakeChanged()) {
        m_window->NotifyResizeListeners(m_window->GetClientWidth(), m_window->GetClientHeight());
        if (m_window->IsCreated())
            OnWindowChanged(*m_window);
    }
    // Runs on each call, not just after a reported change.
    if (m_window && m_window->GetRenderView() && m_render->IsContextUsable())
        m_render->ResizeBackBuffer();
}

// Runs up to count ticks and tells Tick which one is the last. Progress is recorded after each
// tick, so if the pump callback stops a run of 5 after the second, m_ticksDone has grown by 2 and
// the other 3 are still due in the next frame.
void GraphicsApp::RunTicks(std::uint32_t count, bool stopOnBootModeEnd)
{
    m_ticking = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        bool last = i + 1 == count;
        Tick(last);
        m_frameStats.CountTick();
        ++m_totalTicks;
        ++m_ticksDone;
        // Leaves before the pump callback, which runs between ticks and not after the last.
        if (last)
            break;
        // Ticks not run stay due: m_ticksDone has not passed them.
        if (stopOnBootModeEnd && !m_bootMode)
            break;
        if (m_pumpCallback && !m_pumpCallback())
            break;
    }
    m_ticking = false;
}

void GraphicsApp::RunFrameTasks()
{
    MainThreadTask task;
    // Usability is tested before Pop, so when the context goes away the remaining tasks stay
    // queued instead of being taken and lost.
    while (m_render->IsContextUsable() && m_frameTasks.Pop(task)) {
        task(*this);
        task.Reset();
    }
}

void GraphicsApp::NoteWindowLost()
{
    // m_windowLost makes this a one-time event: the error is logged once, although Frame calls
    // this each time.
    if (m_windowLost || !m_window || !m_window->IsLost())
        return;
    m_windowLost = true;
    core::Logger::Get().Write("the main window is lost: the client stops", kLogError);
    m_exitCode = kExitWindowLost;
    SetRunning(false);
}

void GraphicsApp::Frame(float seconds)
{
    RunMainThreadTasks();

    NoteWindowLost();
    // The stop may be deferred (SetRunning of the derived application); frames go on until then.
    if (m_windowLost && !IsRunning())
        return;

    // OnFirstFrame still runs under the lock taken in Init. Later frames pair their own
    // LockContext and ReleaseContext.
    if (!m_firstFrameDone) {
        OnFirstFrame();
        m_render->BindBackBuffer();
        m_render->ReleaseContext();  // the lock Init kept
        m_firstFrameDone = true;
    }

    // Frames are scheduled on the grid previous start + interval: the stored start is the
    // scheduled time, not the time of waking, so late wake-ups do not add up.
    std::uint64_t start = m_clock.NowNs();
    const std::uint32_t cap = ChooseFrameCap(start);
    std::uint64_t previous = m_lastFrameStart;
    if (!m_bootMode && cap != 0 && cap < kUncappedFps) {
        std::uint64_t interval = kNsPerSecond / cap;
        // With a cap of 50 the interval is 20 ms: a call 12 ms after the previous start sleeps for
        // the other 8. A call that is already late starts at once, and the grid continues from its
        // actual time.
        if (start - previous < interval) {
            m_sleeper.SleepUntil(previous + interval);
            start = previous + interval;
        }
    }
    m_lastFrameStart = start;

    ++m_frameCalls;
    // Whole ticks since Init: with 20 ms ticks, 1,070 ms after the base time gives 53 due, so with
    // 50 done three would run.
    auto due = static_cast<std::uint32_t>((start / kNsPerMs - m_baseTimeMs) / m_tickLengthMs);
    // Signed, so that a frame before the next tick is due runs none.
    auto ahead = static_cast<std::int32_t>(due - m_ticksDone);
    std::uint32_t count = ahead > 0 ? static_cast<std::uint32_t>(ahead) : 0;
    // If the limit were 10, with 100 due and 40 done, m_ticksDone would jump to 90 and the last
    // ten would run, so a long stall cannot cause an ever-growing backlog.
    if (count > kMaxTicksPerFrame) {
        // Older overdue ticks are dropped for good.
        m_ticksDone = due - kMaxTicksPerFrame;
        count = kMaxTicksPerFrame;
    }

    // Boot mode runs ticks without the frame cap, drawing or presenting.
    if (m_bootMode) {
        if (count == 0) {
            // With no tick due, RunTicks is not reached, so the callback is called from here
            // before the short sleep that keeps the loop from spinning.
            if (hal::IsMainThread() && m_pumpCallback)
                m_pumpCallback();
            m_sleeper.SleepFor(kBootIdleSleepNs);
            return;
        }
        m_render->LockContext();
        HandleWindowChanges();
        // Stops early once a tick ends boot mode; the ticks left over run in the next, normal
        // frame.
        RunTicks(count, true);
        m_render->ReleaseContext();
        return;
    }

    m_render->LockContext();
    HandleWindowChanges();
    // Frame tasks run under the context lock and ahead of the ticks, so ticks and drawing see
    // their results.
    RunFrameTasks();
    RunTicks(count, false);

    // When no frame can begin, only the drawing and its statistics are skipped; the ticks above
    // have already run.
    if (m_render->BeginFrame()) {
        // Read afresh because start is the scheduled time and the ticks have taken time since.
        std::uint64_t drawStart = m_clock.NowNs();
        GetFrameClock().Update(drawStart);
        m_frameStats.BeginDraw(drawStart);
        Draw(seconds);
        m_frameStats.EndDraw(m_clock.NowNs());
        // A frame's duration runs from the previous draw start: the first drawn frame has none.
        if (m_hasDrawn) {
            m_frameStats.Update();
            m_frameStats.UpdateTickRate();
        }
        m_hasDrawn = true;
        m_render->EndFrame();
    }

    const void* view = m_window ? m_window->GetRenderView() : nullptr;
    // Presents only when the context belongs to the window held now, which may have been replaced
    // since the context was made.
    if (view && m_render->IsContextWindow(view) && m_presentEnabled)
        m_render->Present();
    ++m_frameCount;
    if (m_render->IsContextUsable())
        m_render->NotifyFramePresented();
    m_render->ReleaseContext();
    CountFrameForReport(start, cap);
}

// Returns the cap for this frame, 0 for none. Without input focus the unfocused cap applies; with
// focus, a long enough spell without window events can bring in the same cap.
std::uint32_t GraphicsApp::ChooseFrameCap(std::uint64_t nowNs)
{
    const hal::InputDevices* inputs = GetInputDevices();
    const std::uint64_t events = inputs ? inputs->GetWindowEventCount() : 0;
    // The first call counts as activity, so idle time is measured from there and not from zero.
    if (!m_activitySeen || events != m_lastWindowEventCount) {
        m_activitySeen = true;
        m_lastWindowEventCount = events;
        m_lastActivity = nowNs;
    }
    // Values at or above kUncappedFps are folded into 0, leaving one value for "no cap" in the
    // comparisons below.
    auto effective = [](std::uint32_t cap) { return cap < kUncappedFps ? cap : 0; };
    const std::uint32_t unfocused = effective(m_unfocusedFpsCap);
    if (!m_window || !m_window->HasInputFocus())
        return unfocused;
    const std::uint32_t focused = effective(m_focusedFpsCap);
    const bool idle = nowNs - m_lastActivity >= kIdleCapAfterNs && IsIdleCapAllowed();
    // Idling may only slow things down: focused 60 and unfocused 15 gives 15, focused 0 and
    // unfocused 30 gives 30, but focused 10 and unfocused 15 stays at 10.
    if (idle && unfocused != 0 && (focused == 0 || unfocused < focused))
        return unfocused;
    return focused;
}

// Logs the average rate once per report period. The first call only opens the period, so the count
// is of intervals between starts: 300 of them in 5 s make 60.0.
void GraphicsApp::CountFrameForReport(std::uint64_t startNs, std::uint32_t cap)
{
    if (!m_rateReportStarted) {
        m_rateReportStarted = true;
        m_rateReportStart = startNs;
        m_rateReportFrames = 0;
        return;
    }
    ++m_rateReportFrames;
    const std::uint64_t elapsed = startNs - m_rateReportStart;
    if (elapsed < kFrameRateReportNs)
        return;
    const double fps = static_cast<double>(m_rateReportFrames) * static_cast<double>(kNsPerSecond) /
                       static_cast<double>(elapsed);
    char line[128];
    // The cap printed is that of the current frame; it may have differed earlier in the period.
    std::snprintf(line, sizeof line, "frames per second: %.1f over the last %.0f s (cap %u, 0 for none)", fps,
                  static_cast<double>(elapsed) / static_cast<double>(kNsPerSecond), cap);
    Log(line, kLogDebug);
    m_rateReportStart = startNs;
    m_rateReportFrames = 0;
}

void GraphicsApp::ParseCommandLine(const LaunchSettings& settings)
{
    // Pairs an option name with the string member that receives its value, so one loop can fill
    // them all.
    struct Option {
        std::string_view name;
        std::string GraphicsApp::*member;
    };
    // Every option but the last ("-debugger") is a value to keep.
    static const Option kOptions[] = {
        {kOptionNames[0], &GraphicsApp::m_server},     {kOptionNames[1], &GraphicsApp::m_port},
        {kOptionNames[2], &GraphicsApp::m_httpPort},   {kOptionNames[3], &GraphicsApp::m_clientToken},
        {kOptionNames[4], &GraphicsApp::m_toolServer}, {kOptionNames[5], &GraphicsApp::m_toolPort},
        {kOptionNames[6], &GraphicsApp::m_automateIp}, {kOptionNames[7], &GraphicsApp::m_automatePort},
    };
    // Fails the build when an option name is added without a member here, or when "-debugger" is
    // no longer last.
    static_assert(std::size(kOptions) + 1 == kOptionNames.size() && kOptionNames.back() == "-debugger");

    for (const Option& option : kOptions) {
        std::string value = settings.FindOption(option.name);
        // An absent or empty option leaves the member's present value in place.
        if (!value.empty())
            this->*option.member = std::move(value);
    }

    if (!settings.FindOption(kOptionNames.back()).empty()) {
        // Blocks the calling thread until a debugger attaches or Return is pressed, sleeping
        // between checks.
        while (!m_debuggerProbe.IsDebuggerAttached()) {
            if (m_debuggerProbe.IsReturnPressed())
                break;
            m_sleeper.SleepFor(kDebuggerPollNs);
        }
    }

    // SplitCommandLine puts a given program path first, so a single word can be just that path,
    // with no arguments behind it.
    if (settings.arguments.Words().size() < 2)
        OnNoArguments();
}

}  // namespace kor
