#include "core/testing/CapturedLog.h"
#include "hal/platform/WindowInputEvent.h"
#include "sk2client/app/FrameClock.h"
#include "sk2client/tests/app/AppFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kor::apptest;

class FrameLoopTest : public ::testing::Test {
protected:
    // Init at a whole millisecond, so tick due times are exact multiples of 20 ms after it.
    FrameLoopTest() : clock(50 * kSecond), sleeper(clock), app(clock, sleeper) {}

    FakeWindow& AddWindow()
    {
        auto window = std::make_unique<FakeWindow>();
        FakeWindow& ref = *window;
        app.SetMainWindow(std::move(window));
        return ref;
    }

    void InitApp() { ASSERT_TRUE(app.Init(kor::LaunchSettings{})); }

    FakeClock clock;
    FakeSleeper sleeper;
    TestApp app;
};

TEST_F(FrameLoopTest, CapSchedulesFramesOnTheGridEvenWhenWakingLate)
{
    InitApp();
    app.m_unfocusedFpsCap = 60;
    app.drawNs = 5 * kMs;
    sleeper.lateNs = 70'000;

    std::vector<std::uint64_t> starts;
    for (int i = 0; i < 12; ++i) {
        app.Frame(0.016f);
        starts.push_back(app.GetLastFrameStart());
    }
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], 16'666'666u) << "frame " << i;
    // Every frame after the first slept until exactly its scheduled start.
    ASSERT_EQ(sleeper.untilRequests.size(), starts.size() - 1);
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(sleeper.untilRequests[i - 1], starts[i]);
}

TEST_F(FrameLoopTest, FocusPicksTheCapAndLongFramesDoNotSleep)
{
    FakeWindow& window = AddWindow();
    InitApp();
    app.m_focusedFpsCap = 30;
    app.m_unfocusedFpsCap = 60;
    app.drawNs = 1 * kMs;

    window.focused = true;
    app.Frame(0);
    std::uint64_t first = app.GetLastFrameStart();
    app.Frame(0);
    EXPECT_EQ(app.GetLastFrameStart() - first, 33'333'333u);

    window.focused = false;
    first = app.GetLastFrameStart();
    app.Frame(0);
    EXPECT_EQ(app.GetLastFrameStart() - first, 16'666'666u);

    // A frame that took longer than the interval starts at once, off the grid.
    std::size_t sleeps = sleeper.untilRequests.size();
    clock.Advance(40 * kMs);
    std::uint64_t now = clock.now;
    app.Frame(0);
    EXPECT_EQ(app.GetLastFrameStart(), now);
    EXPECT_EQ(sleeper.untilRequests.size(), sleeps);
}

TEST_F(FrameLoopTest, NoCapAtZeroOrFromThreeHundred)
{
    struct Case {
        std::uint32_t cap;
        bool sleeps;
    };
    const Case cases[] = {{0, false}, {300, false}, {1000, false}, {299, true}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        FakeClock caseClock(50 * kSecond);
        FakeSleeper caseSleeper(caseClock);
        TestApp caseApp(caseClock, caseSleeper);
        ASSERT_TRUE(caseApp.Init(kor::LaunchSettings{}));
        caseApp.m_unfocusedFpsCap = c.cap;
        caseApp.drawNs = 1 * kMs;
        for (int i = 0; i < 5; ++i)
            caseApp.Frame(0);
        EXPECT_EQ(!caseSleeper.untilRequests.empty(), c.sleeps);
        EXPECT_TRUE(caseSleeper.forRequests.empty());
        EXPECT_EQ(caseApp.draws, 5);
    }
}

// A focused window that sees no window event for five seconds keeps to the lower unfocused cap
// where the application allows it, and the next event brings the focused cap back at once.
TEST_F(FrameLoopTest, IdleFocusedWindowTakesTheLowerUnfocusedCap)
{
    struct Case {
        std::uint32_t focused, unfocused;
        bool allowed;
        std::uint64_t idleInterval;
    };
    const Case cases[] = {
        {100, 10, true, 100 * kMs},      // idle: the unfocused cap
        {100, 10, false, 10 * kMs},      // not allowed: the focused cap stays
        {0, 10, true, 100 * kMs},        // idle without a focused cap
        {100, 0, true, 10 * kMs},        // no unfocused cap: nothing lower to take
        {100, 300, true, 10 * kMs},      // 300 is none
        {10, 100, true, 100 * kMs},      // the focused cap is already the lower one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.focused) + " " + std::to_string(c.unfocused) + " " + std::to_string(c.allowed));
        FakeClock caseClock(50 * kSecond);
        FakeSleeper caseSleeper(caseClock);
        TestApp caseApp(caseClock, caseSleeper);
        kor::hal::InputDevices inputs;
        caseApp.inputs = &inputs;
        caseApp.idleCapAllowed = c.allowed;
        auto window = std::make_unique<FakeWindow>();
        window->focused = true;
        caseApp.SetMainWindow(std::move(window));
        ASSERT_TRUE(caseApp.Init(kor::LaunchSettings{}));
        caseApp.m_focusedFpsCap = c.focused;
        caseApp.m_unfocusedFpsCap = c.unfocused;
        caseApp.drawNs = 1 * kMs;
        const auto interval = [&] {
            const std::uint64_t before = caseApp.GetLastFrameStart();
            caseApp.Frame(0);
            return caseApp.GetLastFrameStart() - before;
        };
        caseApp.Frame(0);
        const std::uint64_t quietFrom = caseApp.GetLastFrameStart();
        // Without a focused cap a frame takes its draw time.
        const std::uint64_t activeInterval = c.focused != 0 ? kSecond / c.focused : caseApp.drawNs;
        // Up to just short of five seconds without an event: still the focused rate.
        while (caseApp.GetLastFrameStart() + 2 * activeInterval < quietFrom + kor::GraphicsApp::kIdleCapAfterNs)
            caseApp.Frame(0);
        EXPECT_EQ(interval(), activeInterval);
        caseClock.Advance(kor::GraphicsApp::kIdleCapAfterNs);
        caseApp.Frame(0);
        EXPECT_EQ(interval(), c.idleInterval);
        EXPECT_EQ(interval(), c.idleInterval);

        kor::hal::WindowInputEvent move{};
        move.kind = kor::hal::WindowInputKind::PointerMove;
        move.x = 5;
        move.y = 5;
        inputs.HandleWindowMessage(move, nullptr);
        EXPECT_EQ(interval(), activeInterval) << "the event ends the idle time";
    }
}

// Once a minute of drawn frames has passed, its rate goes to the log with the cap in force.
TEST_F(FrameLoopTest, FrameRateIsLoggedOnceAMinute)
{
    InitApp();
    app.m_unfocusedFpsCap = 50;
    app.drawNs = 2 * kMs;
    auto& log = kor::core::testing::CapturedLog::Start();
    for (int i = 0; i < 50 * 60; ++i)
        app.Frame(0);
    EXPECT_TRUE(log.Take().empty()) << "a report before the minute is full";
    kor::core::testing::CapturedLog::Start();
    for (int i = 0; i < 50 * 60; ++i)
        app.Frame(0);
    // The minute ends with the first frame of the second loop; the next is not full yet.
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("frames per second: 50.0 over the last 60 s (cap 50, 0 for none)"), std::string::npos)
        << lines[0];
}

TEST_F(FrameLoopTest, TicksComeEveryTwentyMillisecondsFromInit)
{
    InitApp();
    // The tick count starts at one: the first tick is due 40 ms after Init, and a frame before
    // that runs none (an unsigned difference would have run a burst of 100).
    app.Frame(0);
    EXPECT_TRUE(app.TakeTicks().empty());
    clock.Advance(39 * kMs);
    app.Frame(0);
    EXPECT_TRUE(app.TakeTicks().empty());
    clock.Advance(1 * kMs);
    app.Frame(0);
    EXPECT_EQ(app.TakeTicks(), std::vector<bool>{true});
    clock.Advance(60 * kMs);
    app.Frame(0);
    EXPECT_EQ(app.TakeTicks(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(app.GetTotalTicks(), 5u);
}

TEST_F(FrameLoopTest, StallRunsAtMostOneHundredTicksAndDropsTheRest)
{
    InitApp();
    clock.Advance(40 * kMs);
    app.Frame(0);
    ASSERT_EQ(app.TakeTicks().size(), 1u);

    clock.Advance(10 * kSecond);  // 500 ticks fall due
    app.Frame(0);
    std::vector<bool> ticks = app.TakeTicks();
    ASSERT_EQ(ticks.size(), 100u);
    EXPECT_TRUE(ticks.back());
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), true), 1);
    EXPECT_EQ(app.GetTotalTicks(), 1u + 1 + 100);

    // The 400 older ticks never run.
    app.Frame(0);
    EXPECT_TRUE(app.TakeTicks().empty());
    clock.Advance(20 * kMs);
    app.Frame(0);
    EXPECT_EQ(app.TakeTicks().size(), 1u);
}

TEST_F(FrameLoopTest, FrameWithoutTickStillDrawsAndPresents)
{
    FakeWindow& window = AddWindow();
    InitApp();
    EXPECT_EQ(app.Null().GetSettings().window, window.GetRenderView());
    const auto& counts = app.Null().GetCounts();

    app.Frame(0);
    EXPECT_TRUE(app.ticks.empty());
    EXPECT_EQ(app.draws, 1);
    EXPECT_EQ(counts.framesBegun, 1u);
    EXPECT_EQ(counts.framesEnded, 1u);
    EXPECT_EQ(counts.presents, 1u);
    EXPECT_EQ(counts.framesPresented, 1u);
    EXPECT_EQ(app.GetFrameCount(), 2u);

    app.SetPresentEnabled(false);
    app.Frame(0);
    EXPECT_EQ(app.draws, 2);
    EXPECT_EQ(counts.presents, 1u);

    // A frame the device cannot begin draws nothing but still presents and counts.
    app.SetPresentEnabled(true);
    app.Null().SetBeginFrameResult(false);
    app.Frame(0);
    EXPECT_EQ(app.draws, 2);
    EXPECT_EQ(counts.presents, 2u);
    EXPECT_EQ(app.GetFrameCount(), 4u);

    // Without a render view there is nothing to present to; a lost context is not notified.
    app.Null().SetBeginFrameResult(true);
    window.hasRenderView = false;
    app.Null().SetContextLost(true);
    app.Frame(0);
    EXPECT_EQ(counts.presents, 2u);
    EXPECT_EQ(counts.framesPresented, 3u);
    EXPECT_EQ(app.Null().GetLockDepth(), 0);
}

TEST_F(FrameLoopTest, InitLockIsHeldUntilTheFirstFrame)
{
    InitApp();
    // The context as the base asks for it, with the derived application's change.
    const kor::render::AppContextSettings& settings = app.Null().GetSettings();
    EXPECT_EQ(settings.colourBits, 32);
    EXPECT_EQ(settings.depthBits, 24);
    EXPECT_EQ(settings.stencilBits, 0);
    EXPECT_EQ(settings.swapInterval, 0);
    EXPECT_TRUE(settings.deferred);
    EXPECT_TRUE(settings.workerContexts);
    EXPECT_FALSE(settings.debugContext);
    EXPECT_TRUE(settings.asyncProgramBinaries);
    EXPECT_EQ(settings.window, nullptr);

    EXPECT_EQ(app.Null().GetLockDepth(), 1);
    app.Frame(0);
    EXPECT_EQ(app.firstFrames, 1);
    EXPECT_EQ(app.Null().GetCounts().backBufferBinds, 1u);
    EXPECT_EQ(app.Null().GetLockDepth(), 0);
    for (int i = 0; i < 3; ++i) {
        clock.Advance(25 * kMs);
        app.Frame(0);
        EXPECT_EQ(app.Null().GetLockDepth(), 0);
    }
    EXPECT_EQ(app.firstFrames, 1);
    EXPECT_EQ(app.Null().GetCounts().backBufferBinds, 1u);
}

// The worker threads' contexts come once OnInit (the loading screen) has run, still within Init,
// and not at all when OnInit refuses the start.
TEST_F(FrameLoopTest, WorkerContextsAreAskedForAfterOnInit)
{
    for (const bool initResult : {true, false}) {
        SCOPED_TRACE(initResult);
        TestApp started(clock, sleeper);
        started.initResult = initResult;
        std::uint32_t requestsAtOnInit = 99;
        started.onInit = [&] { requestsAtOnInit = started.Null().GetCounts().workerContextRequests; };
        EXPECT_EQ(started.Init(kor::LaunchSettings{}), initResult);
        EXPECT_EQ(requestsAtOnInit, 0u);
        EXPECT_EQ(started.Null().GetCounts().workerContextRequests, initResult ? 1u : 0u);
    }
}

TEST_F(FrameLoopTest, LaunchSettingsSizeTheWindowOnce)
{
    kor::LaunchSettings settings;
    settings.width = 800;
    settings.height = 600;
    settings.startFlag = false;
    settings.arguments = kor::ArgList({"/opt/sk2/client", "-port", "1"});
    ASSERT_TRUE(app.Init(settings));
    EXPECT_EQ(app.GetLaunchSettings().FindOption("-port"), "1");
    EXPECT_EQ(app.GetWindowSettings().width, 800);
    EXPECT_EQ(app.GetWindowSettings().height, 600);
    EXPECT_FALSE(app.GetWindowSettings().startFlag);

    settings.width = 1024;
    app.SetLaunchSettings(settings);
    EXPECT_EQ(app.GetLaunchSettings().width, 1024);
    EXPECT_EQ(app.GetWindowSettings().width, 800);
}

TEST_F(FrameLoopTest, InitFailures)
{
    app.initResult = false;
    EXPECT_FALSE(app.Init(kor::LaunchSettings{}));
    EXPECT_EQ(app.Null().GetLockDepth(), 0);

    FakeClock otherClock;
    FakeSleeper otherSleeper(otherClock);
    TestApp other(otherClock, otherSleeper);
    other.Null().SetCreateContextResult(false);
    EXPECT_FALSE(other.Init(kor::LaunchSettings{}));
    EXPECT_EQ(other.Null().GetCounts().locks, 0u);
}

TEST_F(FrameLoopTest, BootModeOnlyTicks)
{
    InitApp();
    app.Frame(0);  // the first frame releases the Init lock
    const auto counts = app.Null().GetCounts();
    int pumps = 0;
    app.SetPumpCallback([&pumps] {
        ++pumps;
        return true;
    });
    app.m_bootMode = true;
    app.m_unfocusedFpsCap = 60;
    std::uint32_t frames = app.GetFrameCount();

    // No tick due: pump, sleep a millisecond, leave the context alone.
    app.Frame(0);
    EXPECT_EQ(pumps, 1);
    EXPECT_EQ(sleeper.forRequests, std::vector<std::uint64_t>{1 * kMs});
    EXPECT_EQ(app.Null().GetCounts().locks, counts.locks);

    // Due ticks run without limiter, draw, present or frame count; the pump runs between them.
    clock.Advance(99 * kMs);  // 100 ms after Init: four ticks due
    app.Frame(0);
    EXPECT_EQ(app.TakeTicks(), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(pumps, 1 + 3);
    app.Frame(0);
    EXPECT_TRUE(app.TakeTicks().empty());
    EXPECT_EQ(pumps, 1 + 3 + 1);
    EXPECT_EQ(sleeper.forRequests.size(), 2u);
    EXPECT_TRUE(sleeper.untilRequests.empty());
    EXPECT_EQ(app.draws, 1);
    EXPECT_EQ(app.Null().GetCounts().presents, counts.presents);
    EXPECT_EQ(app.GetFrameCount(), frames);
    EXPECT_EQ(app.Null().GetLockDepth(), 0);
}

TEST_F(FrameLoopTest, LeavingBootModeInATickDefersTheRestToANormalFrame)
{
    InitApp();
    app.Frame(0);
    app.m_bootMode = true;
    app.onTick = [this](std::size_t n) {
        if (n == 2)
            app.m_bootMode = false;
    };
    clock.Advance(120 * kMs);  // five ticks due
    app.Frame(0);
    EXPECT_EQ(app.TakeTicks(), (std::vector<bool>{false, false}));
    EXPECT_EQ(app.draws, 1);

    app.Frame(0);
    EXPECT_EQ(app.TakeTicks(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(app.draws, 2);
}

TEST_F(FrameLoopTest, PumpReturningFalseLeavesTheRestDue)
{
    InitApp();
    int pumps = 0;
    app.SetPumpCallback([&pumps] { return ++pumps > 1; });
    clock.Advance(120 * kMs);  // five ticks due
    app.Frame(0);
    EXPECT_EQ(app.TakeTicks(), std::vector<bool>{false});
    EXPECT_EQ(app.draws, 1);

    app.Frame(0);
    EXPECT_EQ(app.TakeTicks(), (std::vector<bool>{false, false, false, true}));
    // Called between ticks only, never after the last.
    EXPECT_EQ(pumps, 1 + 3);
}

TEST_F(FrameLoopTest, FrameTasksRunBeforeTicksWhileTheContextIsUsable)
{
    InitApp();
    app.m_bootMode = true;
    bool ran = false;
    app.PostFrameTask([&ran, this](kor::GraphicsApp& owner) {
        EXPECT_EQ(&owner, &app);
        EXPECT_TRUE(app.IsTicking() == false);
        app.events.push_back('f');
        ran = true;
    });
    clock.Advance(40 * kMs);
    app.Frame(0);  // boot mode: ticks only
    EXPECT_FALSE(ran);

    app.m_bootMode = false;
    clock.Advance(20 * kMs);
    app.Frame(0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(app.events, (std::vector<char>{'t', 'f', 't', 'd'}));

    app.Null().SetContextLost(true);
    int runs = 0;
    app.PostFrameTask([&runs] { ++runs; });
    app.Frame(0);
    EXPECT_EQ(runs, 0);
    app.Null().SetContextLost(false);
    app.Frame(0);
    EXPECT_EQ(runs, 1);
}

TEST_F(FrameLoopTest, WindowChangesReachListenersAndTheBackBuffer)
{
    FakeWindow& window = AddWindow();
    InitApp();
    std::uint32_t resizes = app.Null().GetCounts().resizes;
    EXPECT_GE(resizes, 1u);

    window.changed = true;
    window.width = 800;
    window.height = 600;
    app.Frame(0);
    EXPECT_EQ(window.resizes, (std::vector<std::pair<float, float>>{{800.0f, 600.0f}}));
    EXPECT_EQ(app.windowChanges, 1);
    EXPECT_EQ(app.Null().GetCounts().resizes, resizes + 1);

    // Not yet created: listeners hear of it, the application does not.
    window.changed = true;
    window.created = false;
    app.Frame(0);
    EXPECT_EQ(window.resizes.size(), 2u);
    EXPECT_EQ(app.windowChanges, 1);
}

TEST_F(FrameLoopTest, ClosingTheWindowStopsTheLoopAndKeepsTheWindow)
{
    FakeWindow& window = AddWindow();
    InitApp();
    app.SetRunning(true);
    ASSERT_EQ(window.closeHandlers.size(), 1u);
    EXPECT_TRUE(window.Close());
    EXPECT_FALSE(app.IsRunning());
    EXPECT_EQ(app.GetMainWindow(), &window);
    app.DestroyMainWindow();
    EXPECT_EQ(app.GetMainWindow(), nullptr);
}

TEST_F(FrameLoopTest, DrawnFramesFeedTheStatisticsAndTheFrameClock)
{
    InitApp();
    app.m_unfocusedFpsCap = 50;
    app.drawNs = 4 * kMs;
    app.Frame(0);
    // The first drawn frame has no previous draw to measure from.
    EXPECT_EQ(app.GetFrameStats().GetFrameRing(), std::vector<std::uint64_t>(15, 0));
    EXPECT_EQ(kor::GetFrameClock().NowNs(), app.GetLastFrameStart());

    for (int i = 0; i < 30; ++i)
        app.Frame(0);
    const kor::FrameTimeHistory& stats = app.GetFrameStats();
    EXPECT_EQ(stats.GetFrameRing(), std::vector<std::uint64_t>(15, 20 * kMs));
    EXPECT_FLOAT_EQ(stats.GetFps(), 50.0f);
    EXPECT_FLOAT_EQ(stats.GetAvgDrawMs(), 4.0f);
    EXPECT_FLOAT_EQ(stats.GetAvgIdleMs(), 16.0f);
    // One tick per 20 ms frame.
    EXPECT_NEAR(stats.GetTicksPerSecond(), 50.0f, 0.01f);
    EXPECT_EQ(kor::GetFrameClock().NowNs(), app.GetLastFrameStart());
    EXPECT_EQ(kor::GetFrameClock().DeltaNs(), 20 * kMs);
}

TEST_F(FrameLoopTest, ShutdownRunsQueuedTasksAndEndsTheDevice)
{
    InitApp();
    app.Frame(0);
    int runs = 0;
    app.PostToMainThread([&runs] { ++runs; });
    app.Shutdown();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(app.Null().GetCounts().shutdowns, 1u);
    EXPECT_FALSE(app.Null().IsContextUsable());
}

TEST(FrameClockTest, DeltaNeverZeroAndRestartsWhenTimeGoesBack)
{
    kor::FrameClock clock;
    clock.Update(5 * kSecond);
    EXPECT_EQ(clock.NowMs(), 5000u);
    EXPECT_EQ(clock.StartNs(), 5 * kSecond);
    EXPECT_DOUBLE_EQ(clock.DeltaSeconds(), 0.000001);
    EXPECT_FLOAT_EQ(clock.ElapsedSeconds(), 0.0f);

    clock.Update(5 * kSecond + 250 * kMs);
    EXPECT_EQ(clock.DeltaNs(), 250 * kMs);
    EXPECT_DOUBLE_EQ(clock.DeltaSeconds(), 0.25);
    EXPECT_FLOAT_EQ(clock.ElapsedSeconds(), 0.25f);

    clock.Update(5 * kSecond + 250 * kMs);
    EXPECT_EQ(clock.DeltaNs(), 0u);
    EXPECT_DOUBLE_EQ(clock.DeltaSeconds(), 0.000001);

    clock.Update(4 * kSecond);
    EXPECT_EQ(clock.StartNs(), 4 * kSecond);
    EXPECT_DOUBLE_EQ(clock.DeltaSeconds(), 0.000001);
    EXPECT_FLOAT_EQ(clock.ElapsedSeconds(), 0.0f);
    clock.Update(6 * kSecond);
    EXPECT_FLOAT_EQ(clock.ElapsedSeconds(), 2.0f);
}

}  // namespace
