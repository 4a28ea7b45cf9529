#include "sk2client/app/MainWindow.h"

#include "AppFakes.h"
#include "hal/system/SystemInfo.h"
#include "hal/testing/FakeWindowSystem.h"
#include "hal/window/RenderView.h"
#include "hal/window/Window.h"

#include <gtest/gtest.h>

namespace kor::apptest {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void WaitDispatched(int count)
    {
        ASSERT_TRUE(system.WaitFor([count](const hal::FakeWindowSystem::State& s) { return s.dispatched >= count; }));
    }

    hal::FakeWindowSystem system;
    FakeClock clock;
    FakeSleeper sleeper{clock};
    TestApp app{clock, sleeper, nullptr, MakeMainWindowFactory(system.Factory())};
};

TEST_F(MainWindowTest, InitOpensTheWindowWithItsRenderView)
{
    LaunchSettings settings;
    settings.width = 800;
    settings.height = 600;
    ASSERT_TRUE(app.Init(settings));
    AppWindow* window = app.GetMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->IsCreated());
    EXPECT_TRUE(SystemInfo::Instance().hasWindow);
    EXPECT_EQ(system.GetState().creatorThread, "Window");
    EXPECT_EQ(system.GetState().desc.width, 800);
    EXPECT_EQ(system.GetState().desc.height, 600);
    // The render device is told about the view the window carries.
    ASSERT_NE(window->GetRenderView(), nullptr);
    EXPECT_EQ(app.Null().GetSettings().window, window->GetRenderView());
    ASSERT_NE(window->GetPlatformWindow(), nullptr);
    EXPECT_EQ(window->GetPlatformWindow()->GetRenderView().Get(), window->GetRenderView());
    EXPECT_EQ(static_cast<const hal::RenderView*>(window->GetRenderView())->GetClientRect(), (hal::WindowRect{0, 0, 800, 600}));

    app.DestroyMainWindow();
    EXPECT_EQ(system.GetState().destroyed, 1);
}

TEST_F(MainWindowTest, AResizeIsHandledOnceAtTheNextFrame)
{
    ASSERT_TRUE(app.Init(LaunchSettings{}));
    app.Frame(0.016f);
    const int before = app.windowChanges;
    system.PushResize(1024, 768);
    WaitDispatched(1);
    app.Frame(0.016f);
    EXPECT_EQ(app.windowChanges, before + 1);
    EXPECT_EQ(app.GetMainWindow()->GetClientWidth(), 1024.0f);
    app.Frame(0.016f);
    EXPECT_EQ(app.windowChanges, before + 1);
}

TEST_F(MainWindowTest, ACloseEndsTheLoopAtTheNextFrameAndKeepsTheWindow)
{
    ASSERT_TRUE(app.Init(LaunchSettings{}));
    app.SetRunning(true);
    system.PushClose();
    WaitDispatched(1);
    // Nothing happens on the window thread's side: the request waits for the main thread.
    EXPECT_TRUE(app.IsRunning());
    app.Frame(0.016f);
    EXPECT_FALSE(app.IsRunning());
    EXPECT_TRUE(system.GetState().exists);
    app.DestroyMainWindow();
    EXPECT_FALSE(system.GetState().exists);
}

TEST_F(MainWindowTest, ALostDisplayStopsTheLoopAsAFailureWhateverTheCloseHandlerSays)
{
    ASSERT_TRUE(app.Init(LaunchSettings{}));
    app.SetRunning(true);
    app.Frame(0.016f);
    EXPECT_EQ(app.GetExitCode(), 0);
    const std::size_t events = app.events.size();

    system.LoseConnection();
    // The window thread ends on its own and takes the native window with it.
    ASSERT_TRUE(system.WaitFor([](const hal::FakeWindowSystem::State& s) { return s.destroyed == 1; }));
    EXPECT_TRUE(app.GetMainWindow()->IsLost());
    app.Frame(0.016f);
    EXPECT_FALSE(app.IsRunning());
    EXPECT_EQ(app.GetExitCode(), GraphicsApp::kExitWindowLost);
    // The frame that found the window lost runs nothing more.
    EXPECT_EQ(app.events.size(), events);
    app.DestroyMainWindow();
}

TEST_F(MainWindowTest, AWindowLostBeforeItsContextIsMadeFailsTheStartAsALostWindow)
{
    app.CreateMainWindow(LaunchSettings{});
    system.LoseConnection();
    // The context fails on the lost display, whether or not the window thread has ended the window.
    app.Null().SetCreateContextResult(false);
    EXPECT_FALSE(app.Init(LaunchSettings{}));
    EXPECT_EQ(app.GetExitCode(), GraphicsApp::kExitWindowLost);
    app.DestroyMainWindow();
}

}  // namespace
}  // namespace kor::apptest
