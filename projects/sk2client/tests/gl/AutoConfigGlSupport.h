/*
 * Gives tests a running application with a real window and render device but fake time. The
 * fixture starts it at 64 x 48, and a test sets onDraw and calls Frame to run its own code inside
 * the device's frame.
 */
#pragma once

#include "sk2client/app/GraphicsApp.h"
#include "sk2client/app/MainWindow.h"

#include "../app/AppFakes.h"
#include "hal/render/RenderDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace kor::shelltest {

// An application whose draw runs what the test gives it, inside the device's frame.
class DrawApp final : public GraphicsApp {
public:
    DrawApp(apptest::FakeClock& clock, apptest::FakeSleeper& sleeper) : GraphicsApp(Services(clock, sleeper)) {}
    void Tick(bool) override {}
    void Draw(float seconds) override
    {
        if (onDraw)
            onDraw(seconds);
    }
    std::function<void(float)> onDraw;

private:
    // Static because it runs for the base class's constructor argument, before onDraw exists.
    static AppServices Services(apptest::FakeClock& clock, apptest::FakeSleeper& sleeper)
    {
        AppServices services;
        services.clock = &clock;
        services.sleeper = &sleeper;
        services.windowFactory = MakeMainWindowFactory();
        return services;
    }
};

class AutoConfigGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        LaunchSettings settings;
        settings.width = 64;
        settings.height = 48;
        ASSERT_TRUE(app.Init(settings));
        ASSERT_NE(render::RenderDevice::Get(), nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when Init was never called.
        if (!std::getenv("DISPLAY"))
            return;
        // Dropped first: the function may refer to locals of the test body, which are gone by now.
        app.onDraw = nullptr;
        app.Shutdown();
        app.DestroyMainWindow();
    }

    // The order matters: the application keeps pointers to both fakes, so it is declared last and
    // destroyed first.
    apptest::FakeClock clock;
    apptest::FakeSleeper sleeper{clock};
    DrawApp app{clock, sleeper};
};

}  // namespace kor::shelltest
