#include "hal/window/Window.h"

#include "PrivateXServer.h"
#include "XRequestHooks.h"
#include "core/log/ConsoleLogSink.h"
#include "core/log/Logger.h"
#include "core/testing/WaitFor.h"
#include "hal/platform/GlContext.h"
#include "hal/platform/PlatformWindow.h"
#include "hal/platform/sdl/SdlVideo.h"
#include "hal/platform/sdl/X11Connection.h"
#include "hal/testing/FakeMainThreadQueue.h"
#include "hal/window/WindowPlacement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

// The X server going away under a running window, or while the window is being made, shown or
// hidden: the process must not end on the window thread (Xlib's own reaction) nor hang in a wait
// for the server, but notice, end the window and tear down in order.
namespace kor::hal {
namespace {

// Runs in a process of its own (the video subsystem must start on the private display); the exit
// code says which step failed.
int RunLostDisplay()
{
    PrivateXServer server;
    const std::string display = server.Start();
    if (display.empty())
        return 20;
    ::setenv("DISPLAY", display.c_str(), 1);
    FakeMainThreadQueue mainThread;
    {
        WindowSettings settings;
        settings.width = 160;
        settings.height = 120;
        Window window(settings, mainThread);
        if (!window.HasNativeWindow())
            return 21;
        std::string error;
        std::unique_ptr<GlContext> context = window.CreateGlContext({}, &error);
        if (!context || !context->SwapBuffers())
            return 22;

        server.Kill();
        if (!core::testing::WaitFor([&window] { return window.IsConnectionLost() && !window.IsThreadRunning(); },
                                   std::chrono::seconds(20)))
            return 23;
        if (window.HasNativeWindow() || context->MakeCurrent() || context->SwapBuffers())
            return 24;
        // Nothing keeps a lost window: no close request reached the main thread.
        if (mainThread.RunAll() != 0)
            return 25;
        context->ReleaseCurrent();
        context.reset();
    }
    EndPlatformThread();
    return 0;
}

TEST(LostDisplayGlTest, AKilledXServerEndsTheWindowAndTheProcessGoesOnToAnOrderlyExit)
{
    if (!PrivateXServer::IsAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the watch Xlib ends the process from the window thread with exit code 1 while the main
    // thread still runs; the sanitizers fail the process on any fault of the teardown.
    EXPECT_EXIT(std::exit(RunLostDisplay()), testing::ExitedWithCode(0), "");
}

// Where the server is killed.
enum class LossPoint {
    VideoStart,     // inside SDL's video start, once its first connection is open
    BeforeWindow,   // after the video start, before the window is made
    ShowAtCreation, // while the new window is shown
    PlacedShow,     // while a window made hidden is shown at the launcher's placement
    Hide,           // while the window is hidden (the launcher's placement says so)
};

struct LossCase {
    const char* name;
    LossPoint point;
};

const LossCase kLossCases[] = {
    {"inside the video start", LossPoint::VideoStart},
    {"before the window is made", LossPoint::BeforeWindow},
    {"while the new window is shown", LossPoint::ShowAtCreation},
    {"while the window is shown at its placement", LossPoint::PlacedShow},
    {"while the window is hidden", LossPoint::Hide},
};

constexpr const char* kOrderlyEnd = "the window layer ended in order";

WindowSettings PlacedSettings(std::int32_t showCommand)
{
    WindowSettings settings;
    settings.width = 160;
    settings.height = 120;
    settings.restorePlacement = true;
    WindowPlacement placement;
    placement.showCommand = static_cast<std::uint8_t>(showCommand);
    placement.normal = {10, 10, 170, 130};
    settings.placement = WritePlacement(placement);
    return settings;
}

// Runs in a process of its own, as the application would: the exit code is 1 (the application's
// code for a lost main window) once the window layer ended in order, else it says which step failed.
int RunWindowLoss(LossPoint point)
{
    PrivateXServer server;
    const std::string display = server.Start();
    if (display.empty())
        return 20;
    ::setenv("DISPLAY", display.c_str(), 1);
    // The death test reads standard error.
    core::Logger::Get().AddSink(MakeShared<core::ConsoleLogSink>(stderr));

    WindowSettings settings;
    settings.width = 160;
    settings.height = 120;
    PlatformWindowFactory factory;
    auto kill = [&server] { server.Kill(); };
    switch (point) {
    case LossPoint::VideoStart:
        sdl::SetX11DisplayOpenedHook(kill);
        break;
    case LossPoint::BeforeWindow:
        factory = [&server](const PlatformWindowDesc& desc, std::string* error) {
            std::string videoError;
            const bool started = sdl::AcquireVideo(&videoError);
            server.Kill();
            std::unique_ptr<PlatformWindow> window = CreatePlatformWindow(desc, error);
            if (started)
                sdl::ReleaseVideo();
            return window;
        };
        break;
    case LossPoint::ShowAtCreation:
        RunAfterNextMapRaised(kill);
        break;
    case LossPoint::PlacedShow:
        settings = PlacedSettings(show::kNormal);
        RunAfterNextMapRaised(kill);
        break;
    case LossPoint::Hide:
        settings = PlacedSettings(show::kHide);
        // Shown from the start, so that the placement's command hides a mapped window.
        factory = [](PlatformWindowDesc desc, std::string* error) {
            desc.visible = true;
            return CreatePlatformWindow(desc, error);
        };
        RunAfterNextWithdraw(kill);
        break;
    }

    // A window layer that hangs in a wait for the dead server fails the test instead of hanging it.
    std::atomic<bool> finished{false};
    std::thread watchdog([&finished] {
        if (!core::testing::WaitFor([&finished] { return finished.load(); }, std::chrono::seconds(60))) {
            std::fputs("the window layer hangs\n", stderr);
            std::_Exit(40);
        }
    });
    int result = 1;
    {
        FakeMainThreadQueue mainThread;
        Window window(settings, mainThread, factory);
        if (settings.restorePlacement)
            window.ApplyPendingPlacement();
        if (!core::testing::WaitFor([&window] { return window.IsConnectionLost() && !window.IsThreadRunning(); },
                                   std::chrono::seconds(20)))
            result = 23;
        else if (window.HasNativeWindow())
            result = 24;
        // Nothing keeps a lost window: no close request reached the main thread.
        else if (mainThread.RunAll() != 0)
            result = 25;
    }
    EndPlatformThread();
    finished = true;
    watchdog.join();
    if (result == 1)
        core::Logger::Get().Write(kOrderlyEnd, kLogInfo);
    return result;
}

TEST(LostDisplayGlTest, AServerKilledWhileTheWindowIsMadeShownOrHiddenEndsTheWindowInOrder)
{
    if (!PrivateXServer::IsAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the watch from the displays' opening on, Xlib ends the process from the window thread
    // (exit code 1 too, but without the window layer's lines); without the end of SDL's waits for
    // the window's mapping or unmapping, the window thread hangs.
    const std::string expected =
        std::string("main window: the connection to the window system is lost; the window is closed.*") + kOrderlyEnd;
    for (const LossCase& loss : kLossCases) {
        SCOPED_TRACE(loss.name);
        EXPECT_EXIT(std::exit(RunWindowLoss(loss.point)), testing::ExitedWithCode(1), expected);
    }
}

}  // namespace
}  // namespace kor::hal
