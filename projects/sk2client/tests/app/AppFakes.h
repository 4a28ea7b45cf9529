/*
 * Runs the application's frame loop in simulated time, with no real window or debugger. One
 * integer in the fake clock is the time: sleeping and drawing move it forward, so a test can
 * predict frame starts to the nanosecond. The clock has to be built before the sleeper and the
 * application and outlive both, because they keep references to it. The test application passes
 * the fakes to its base through AppServices, then records what the base calls in public fields,
 * which tests preset before a frame and read after it.
 */
#pragma once

#include "hal/input/InputDevices.h"
#include "sk2client/app/GraphicsApp.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// Fakes for the application base's neighbours: a manual clock, a sleeper that moves it, a window
// and a debugger probe, and an application that records its ticks and draws.
namespace kor::apptest {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kSecond = 1'000'000'000;

class FakeClock : public MonotonicClock {
public:
    explicit FakeClock(std::uint64_t start = 10 * kSecond) : now(start) {}
    std::uint64_t NowNs() const override { return now; }
    void Advance(std::uint64_t ns) { now += ns; }

    std::uint64_t now;
};

// Sleeping moves the clock to the deadline, plus lateNs to stand for a late wake-up; afterSleep,
// when set, runs after every sleep.
class FakeSleeper : public Sleeper {
public:
    explicit FakeSleeper(FakeClock& clock) : m_clock(clock) {}

    void SleepUntil(std::uint64_t deadlineNs) override
    {
        untilRequests.push_back(deadlineNs);
        // The max keeps time from running backwards when the deadline has passed. With now at 100,
        // lateNs at 5 and a deadline of 130 the clock ends at 135; with a deadline of 80 it ends
        // at 105.
        m_clock.now = std::max(m_clock.now, deadlineNs) + lateNs;
        if (afterSleep)
            afterSleep();
    }

    void SleepFor(std::uint64_t ns) override
    {
        forRequests.push_back(ns);
        // Moves by exactly the time asked for; lateNs plays no part here.
        m_clock.now += ns;
        if (afterSleep)
            afterSleep();
    }

    std::uint64_t lateNs = 0;
    std::function<void()> afterSleep;
    std::vector<std::uint64_t> untilRequests;
    std::vector<std::uint64_t> forRequests;

private:
    FakeClock& m_clock;
};

class FakeWindow : public AppWindow {
public:
    // The address of a member stands in for a native view: not null, different for each live
    // window, and compared but not read through.
    const void* GetRenderView() const override { return hasRenderView ? &m_viewIdentity : nullptr; }
    bool HasInputFocus() const override { return hasRenderView && focused; }
    // Reading clears the flag, so one change set by a test is reported once.
    bool TakeChanged() override { return std::exchange(changed, false); }
    float GetClientWidth() const override { return width; }
    float GetClientHeight() const override { return height; }
    void NotifyResizeListeners(float w, float h) override { resizes.emplace_back(w, h); }
    bool IsCreated() const override { return created; }
    void AddCloseHandler(const std::function<bool()>* handler) override
    {
        // Compares addresses, so the same function object added twice is kept once. The window
        // does not own the handlers; each must still be alive when Close runs.
        if (std::find(closeHandlers.begin(), closeHandlers.end(), handler) == closeHandlers.end())
            closeHandlers.push_back(handler);
    }

    // The user closes the window: true when a handler kept it open.
    bool Close()
    {
        // Stops at the first handler that returns true; the ones added after it are not called.
        for (const std::function<bool()>* handler : closeHandlers)
            if ((*handler)())
                return true;
        return false;
    }

    bool hasRenderView = true;
    bool focused = false;
    bool changed = false;
    bool created = true;
    float width = 1280;
    float height = 720;
    std::vector<std::pair<float, float>> resizes;
    std::vector<const std::function<bool()>*> closeHandlers;

private:
    int m_viewIdentity = 0;
};

class FakeDebuggerProbe : public DebuggerProbe {
public:
    // The count goes up before the comparison: with attachAfterChecks at 3, calls one to three
    // return false and the fourth returns true. At 0 the first call already succeeds.
    bool IsDebuggerAttached() override { return ++attachChecks > attachAfterChecks; }
    bool IsReturnPressed() override { return ++returnChecks > returnAfterChecks; }

    int attachAfterChecks = 0;
    int returnAfterChecks = 1'000'000;
    int attachChecks = 0;
    int returnChecks = 0;
};

class TestApp : public GraphicsApp {
public:
    using WindowFactory = std::function<std::unique_ptr<AppWindow>(GraphicsApp&, const hal::WindowSettings&)>;

    // Services is static because it runs while the base is being built, before m_clock or any
    // other member here exists.
    TestApp(FakeClock& clock, FakeSleeper& sleeper, DebuggerProbe* probe = nullptr, WindowFactory windowFactory = {})
        : GraphicsApp(Services(clock, sleeper, probe, std::move(windowFactory))), m_clock(clock)
    {
    }

    void Tick(bool lastTickOfFrame) override
    {
        // Recorded before onTick runs, so the callback gets 1 for the first tick. TakeTicks
        // empties the list and so restarts that count.
        ticks.push_back(lastTickOfFrame);
        events.push_back('t');
        if (onTick)
            onTick(ticks.size());
    }

    void Draw(float) override
    {
        ++draws;
        events.push_back('d');
        // Makes the draw cost drawNs of clock time, which the frame limiter then sees as time
        // already used.
        m_clock.Advance(drawNs);
    }

    void OnFirstFrame() override { ++firstFrames; }
    bool IsIdleCapAllowed() const override { return idleCapAllowed; }
    kor::hal::InputDevices* GetInputDevices() override { return inputs; }
    bool OnInit(const LaunchSettings&) override
    {
        if (onInit)
            onInit();
        return initResult;
    }
    void OnWindowChanged(AppWindow&) override { ++windowChanges; }
    void OnNoArguments() override { ++noArgumentCalls; }
    void OnContextSettings(render::AppContextSettings& settings) override { settings.asyncProgramBinaries = true; }

    render::NullRenderFacade& Null() { return static_cast<render::NullRenderFacade&>(GetRenderer()); }
    // The ticks run by the latest frames since the last call.
    std::vector<bool> TakeTicks() { return std::exchange(ticks, {}); }

    using GraphicsApp::m_bootMode;
    using GraphicsApp::m_focusedFpsCap;
    using GraphicsApp::m_mainThreadTasks;
    using GraphicsApp::m_unfocusedFpsCap;

    std::vector<bool> ticks;
    // Order of ticks ('t') and draws ('d') across frames; tests may add marks of their own.
    // TakeTicks leaves it alone.
    std::vector<char> events;
    std::function<void(std::size_t)> onTick;  // with the number of ticks run so far
    std::function<void()> onInit;
    std::uint64_t drawNs = 0;
    int draws = 0;
    int firstFrames = 0;
    int windowChanges = 0;
    int noArgumentCalls = 0;
    bool initResult = true;
    bool idleCapAllowed = false;
    kor::hal::InputDevices* inputs = nullptr;

private:
    static AppServices Services(FakeClock& clock, FakeSleeper& sleeper, DebuggerProbe* probe, WindowFactory windowFactory)
    {
        AppServices services;
        services.clock = &clock;
        services.sleeper = &sleeper;
        services.debuggerProbe = probe;
        services.windowFactory = std::move(windowFactory);
        return services;
    }

    FakeClock& m_clock;
};

}  // namespace kor::apptest
