/*
 * Runs the automatic graphics setup on a real OpenGL device and checks what it leaves in the
 * preferences. Start begins the run, the draw callback moves it on through Step, and the loop
 * draws frames until the state is idle again.
 */
#include "sk2client/client/AutoConfig.h"
#include "sk2client/client/AutoConfigBackend_OGL.h"
#include "sk2client/tests/gl/AutoConfigGlSupport.h"
#include "sk2client/tests/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

namespace kor::shelltest {
namespace {

using AutoConfigRunSlowTest = AutoConfigGlTest;

// The five real tests run to the end on the device and the recommendation is applied at the next
// frame's end.
TEST_F(AutoConfigRunSlowTest, ARunOfTheRealTestsAppliesARecommendation)
{
    PreferencesScope prefs;
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    host.preferences = prefs.preferences.get();
    prefs.preferences->graphics.maxBackgroundFps.Set(60);
    // Starts away from 0, the value expected at the end, so a run that applied nothing fails.
    prefs.preferences->autoSetup.Set(2);
    graphics::AutoConfig autoConfig(host, MakeAutoConfigBackend_OGL(app));
    app.onDraw = [&](float) { autoConfig.Step(0.25); };
    ASSERT_TRUE(autoConfig.Start());
    int frames = 0;
    // The bound stops a run that hangs: 200 frames of 0.25 s are 50 s of run time.
    while (autoConfig.GetState() != graphics::AutoConfig::kIdle && frames < 200) {
        app.Frame(0.25f);
        ++frames;
    }
    EXPECT_EQ(autoConfig.GetState(), graphics::AutoConfig::kIdle);
    EXPECT_LT(frames, 200);
    EXPECT_EQ(prefs.preferences->graphics.maxBackgroundFps.Get(), graphics::AutoConfig::kBackgroundFps);
    EXPECT_EQ(prefs.preferences->autoSetup.Get(), 0);
    EXPECT_EQ(autoConfig.GetProgressPercent(), 100.0f);
}

}  // namespace
}  // namespace kor::shelltest
