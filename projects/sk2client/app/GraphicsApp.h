#pragma once

#include "sk2client/app/AppWindow.h"
#include "sk2client/app/Application.h"
#include "sk2client/app/Clock.h"
#include "sk2client/app/DebuggerProbe.h"
#include "sk2client/app/FrameTimeHistory.h"
#include "sk2client/app/RenderFacade.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kor {

class GraphicsApp;

// What a GraphicsApp runs on. Null members take the system's clock, sleeper and debugger probe;
// without a renderer the application takes the OpenGL device when its main window is a real one
// (MainWindow on the window system) and a NullRenderFacade otherwise. The objects given must
// outlive the application.
struct AppServices {
    MonotonicClock* clock = nullptr;
    Sleeper* sleeper = nullptr;
    DebuggerProbe* debuggerProbe = nullptr;
    std::unique_ptr<render::RenderFacade> renderer;
    // Makes the main window (MakeMainWindowFactory for the platform's); empty: no window is made
    // (headless runs, and tests that hand in their own with SetMainWindow).
    std::function<std::unique_ptr<AppWindow>(GraphicsApp& app, const hal::WindowSettings& settings)> windowFactory;
};

// The engine's application base: the main window, the render device, the fixed-tick frame loop
// with its frame limiter, the frame-time statistics and the engine's command-line options.
// Derived applications supply Tick and Draw. Main thread unless said otherwise.
class GraphicsApp : public Application {
public:
    static constexpr std::uint32_t kMaxTicksPerFrame = 100;
    // Frame caps from this value up mean no cap (the frame-rate options' "unlimited").
    static constexpr std::uint32_t kUncappedFps = 300;
    static constexpr std::uint64_t kBootIdleSleepNs = 1'000'000;
    static constexpr std::uint64_t kDebuggerPollNs = 100'000'000;
    // With the window focused but no window event (input, focus, size) for this long, and the
    // application allowing it (IsIdleCapAllowed), frames keep to the unfocused cap when that is the
    // lower one: a screen that waits for the user redraws the same picture, and with no swap
    // interval holding the rate (software rendering, a virtual display) it would take a core.
    static constexpr std::uint64_t kIdleCapAfterNs = 5'000'000'000;
    // How often the drawn frame rate is written to the log (debug level).
    static constexpr std::uint64_t kFrameRateReportNs = 60'000'000'000;
    // The exit code when the main window is lost (its display went away): a failure, as the window
    // system's own reaction to a lost display has always reported it.
    static constexpr std::int32_t kExitWindowLost = 1;
    // The engine's command-line options, each a name word followed by its value word.
    static constexpr std::array<std::string_view, 9> kOptionNames = {
        "-server",   "-port",        "-httpport",      "-clienttoken", "-toolserver",
        "-toolport", "-automate_ip", "-automate_port", "-debugger",
    };

    // Becomes the current application (GetCurrentApp) when there is none.
    explicit GraphicsApp(AppServices services = {});
    ~GraphicsApp() override;

    // Stores the launch settings, marks the system information as having a window and makes the
    // window (with its render view) through the services' window factory, replacing any previous one.
    void CreateMainWindow(const LaunchSettings& settings) override;
    void DestroyMainWindow() override;
    // Makes the main context and holds its lock until the first Frame; false when the context
    // cannot be made or OnInit refuses (the lock is then released at once).
    bool Init(const LaunchSettings& settings) override;
    // Waits for pool jobs, runs the main-thread tasks, shuts the render device down.
    void Shutdown() override;
    // One pass of the frame loop; seconds (time since the previous pass) is handed to Draw.
    void Frame(float seconds) override;
    void ResetFrameStats() override { m_frameStats.Reset(); }
    AppWindow* GetMainWindow() override { return m_window.get(); }
    // Takes window, deleting the previous one, and adds the close handler to it.
    void SetMainWindow(std::unique_ptr<AppWindow> window) override;
    void SetLaunchSettings(const LaunchSettings& settings) override;
    void SetPumpCallback(std::function<bool()> pump) override { m_pumpCallback = std::move(pump); }
    // The benchmark-active value: 1 while the graphics auto-configuration runs its benchmark, else 0
    // (the client sets it every drawn frame and clears it at shutdown).
    void SetBenchmarkActive(std::int32_t active) override { m_benchmarkActive = active; }
    std::int32_t GetBenchmarkActive() const override { return m_benchmarkActive; }
    // With false, frames still draw but nothing is presented.
    void SetPresentEnabled(bool enabled) override { m_presentEnabled = enabled; }
    bool IsPresentEnabled() const override { return m_presentEnabled; }
    void OnFrame() override {}

    virtual bool IsTicking() const { return m_ticking; }
    virtual void OnWindowChanged(AppWindow&) {}
    // Reads the engine options from the argument list; "-debugger" with a value waits, checking
    // ten times a second, until a debugger attaches or Return is pressed. Only the program path
    // (no words) calls OnNoArguments.
    virtual void ParseCommandLine(const LaunchSettings& settings);
    virtual void OnNoArguments() {}
    virtual void Tick(bool lastTickOfFrame) = 0;
    virtual void Draw(float seconds) = 0;
    virtual void OnContextSettings(render::AppContextSettings&) {}
    // Stops the loop and keeps the window open: it goes with the normal teardown.
    virtual bool RequestClose();
    virtual void OnFirstFrame() {}
    // Whether frames may drop to the unfocused cap while the user does nothing (kIdleCapAfterNs):
    // only screens that change on input alone; false in the base.
    virtual bool IsIdleCapAllowed() const { return false; }
    // Clears the pointer and touch state that input handlers keep (the game-state reset).
    virtual void ResetInput() {}

    // Any thread. As Application::RunOnMainThread; the task may also take the GraphicsApp.
    template <class F>
    bool RunOnMainThread(F&& task)
    {
        return RunOnMainThreadAs<GraphicsApp>(std::forward<F>(task));
    }

    // Any thread. As Application::PostToMainThread; the task may also take the GraphicsApp.
    template <class F>
    void PostToMainThread(F&& task)
    {
        PostAs<GraphicsApp>(m_mainThreadTasks, std::forward<F>(task));
    }

    // Any thread. Queues task for the start of the next drawn frame, when the render context is
    // locked and usable (work that needs the GL context on the main thread).
    template <class F>
    void PostFrameTask(F&& task)
    {
        PostAs<GraphicsApp>(m_frameTasks, std::forward<F>(task));
    }

    // Applies a size or move change of the main window (resize listeners, OnWindowChanged) and
    // lets the back buffer follow the window.
    void HandleWindowChanges();

    FrameTimeHistory& GetFrameStats() { return m_frameStats; }
    const FrameTimeHistory& GetFrameStats() const { return m_frameStats; }
    render::RenderFacade& GetRenderer() { return *m_render; }
    std::uint32_t GetTotalTicks() const { return m_totalTicks; }
    std::uint32_t GetFrameCount() const { return m_frameCount; }
    std::uint64_t GetFrameCalls() const { return m_frameCalls; }
    std::uint32_t GetTickLengthMs() const { return m_tickLengthMs; }
    std::uint32_t GetTicksPerSecond() const { return m_ticksPerSecond; }
    // Start of the latest frame as the limiter scheduled it (monotonic nanoseconds).
    std::uint64_t GetLastFrameStart() const { return m_lastFrameStart; }
    bool IsBootMode() const { return m_bootMode; }
    const hal::WindowSettings& GetWindowSettings() const { return m_windowSettings; }

    const std::string& GetServer() const { return m_server; }
    const std::string& GetPort() const { return m_port; }
    const std::string& GetHttpPort() const { return m_httpPort; }
    const std::string& GetClientToken() const { return m_clientToken; }
    const std::string& GetToolServer() const { return m_toolServer; }
    const std::string& GetToolPort() const { return m_toolPort; }
    const std::string& GetAutomateIp() const { return m_automateIp; }
    const std::string& GetAutomatePort() const { return m_automatePort; }

protected:
    // Writes "start-up: <step> at <ms> ms" at the debug level, timed from the first step logged.
    void LogStartupStep(std::string_view step);

    MonotonicClock& m_clock;
    Sleeper& m_sleeper;
    DebuggerProbe& m_debuggerProbe;
    // Declared before m_render: it is read from the services before m_render takes the renderer.
    bool m_rendererInjected = false;
    std::unique_ptr<render::RenderFacade> m_render;
    std::function<std::unique_ptr<AppWindow>(GraphicsApp&, const hal::WindowSettings&)> m_windowFactory;

    std::uint32_t m_tickLengthMs = 20;
    std::uint32_t m_ticksPerSecond = 1000 / 20;
    std::uint32_t m_totalTicks = 1;
    // Ticks accounted since m_baseTimeMs.
    std::uint32_t m_ticksDone = 1;
    // Drawn (not boot-mode) frames.
    std::uint32_t m_frameCount = 1;
    std::uint64_t m_baseTimeMs = 0;
    std::uint64_t m_startupStepBaseNs = 0;
    bool m_startupStepsTimed = false;
    std::int32_t m_benchmarkActive = 0;
    std::uint64_t m_frameCalls = 0;
    FrameTimeHistory m_frameStats;
    std::uint64_t m_lastFrameStart = 0;
    // While set, frames only tick: no limiter, no frame tasks, no draw, no present.
    bool m_bootMode = false;
    // Frames per second while the render view has the keyboard focus, and otherwise; 0 (or
    // kUncappedFps and more) means no cap. Written by the derived application.
    std::uint32_t m_focusedFpsCap = 0;
    std::uint32_t m_unfocusedFpsCap = 0;

    std::string m_server;
    std::string m_port;
    std::string m_httpPort;
    std::string m_clientToken = "qlx";
    std::string m_toolServer = "127.0.0.1";
    std::string m_toolPort;
    std::string m_automateIp;
    std::string m_automatePort;

    std::function<bool()> m_closeHandler;
    hal::WindowSettings m_windowSettings;
    bool m_firstFrameDone = false;
    bool m_windowLost = false;
    bool m_presentEnabled = true;
    bool m_ticking = false;
    // A frame has been drawn: the next one has a previous draw start to measure from.
    bool m_hasDrawn = false;
    std::function<bool()> m_pumpCallback;
    MainThreadTaskQueue m_frameTasks;
    // Last, so that it goes first: the window holds a pointer to m_closeHandler.
    std::unique_ptr<AppWindow> m_window;

private:
    // Without an injected renderer: the OpenGL device for a real main window, else the null one.
    void ChooseRenderer();

    // Runs up to count due ticks; stops early when the pump callback returns false or (when asked)
    // when boot mode ends.
    void RunTicks(std::uint32_t count, bool stopOnBootModeEnd);
    void RunFrameTasks();
    // Once the main window is found lost: logs it, sets the failure exit code and stops the loop.
    void NoteWindowLost();
    // The cap of the frame starting at nowNs (0 for none): the focused or unfocused one, the
    // unfocused one also while idle (kIdleCapAfterNs). Notes window events as activity.
    std::uint32_t ChooseFrameCap(std::uint64_t nowNs);
    // Counts a drawn frame started at startNs; once kFrameRateReportNs have passed since the
    // report period began, logs the period's frames per second with the cap in force and starts
    // anew.
    void CountFrameForReport(std::uint64_t startNs, std::uint32_t cap);

    // The input router's window-event count as last seen, and when it last moved (the first
    // frame counts as activity).
    std::uint64_t m_lastWindowEventCount = 0;
    std::uint64_t m_lastActivity = 0;
    bool m_activitySeen = false;
    // The frame-rate report's period: its first frame's start and the frames since.
    std::uint64_t m_rateReportStart = 0;
    std::uint32_t m_rateReportFrames = 0;
    bool m_rateReportStarted = false;
};

// The process's current application, reached by code that has no reference to it. Any thread.
GraphicsApp* GetCurrentApp();
// Sets the current application (null clears it). The process entry calls it around the
// application's life; a GraphicsApp also sets itself when none is current and clears itself when
// destroyed.
void SetCurrentApp(GraphicsApp* app);

// Any thread. GraphicsApp::RunOnMainThread of the current application; false without one (the
// task is not run).
template <class F>
bool RunOnMainThread(F&& task)
{
    GraphicsApp* app = GetCurrentApp();
    return app && app->RunOnMainThread(std::forward<F>(task));
}

// Any thread. GraphicsApp::PostToMainThread of the current application; false without one.
template <class F>
bool PostToMainThread(F&& task)
{
    GraphicsApp* app = GetCurrentApp();
    if (!app)
        return false;
    app->PostToMainThread(std::forward<F>(task));
    return true;
}

}  // namespace kor
