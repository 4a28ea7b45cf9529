#include "sk2client/app/GraphicsApp.h"
#include "sk2client/app/MainWindow.h"
#include "sk2client/client/AutoConfig.h"
#include "sk2client/client/AutoConfigBackend_OGL.h"
#include "sk2client/tests/shell/ShellTestSupport.h"

#include "../app/AppFakes.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace kor::shelltest {
namespace {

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
        if (!std::getenv("DISPLAY"))
            return;
        app.onDraw = nullptr;
        app.Shutdown();
        app.DestroyMainWindow();
    }

    apptest::FakeClock clock;
    apptest::FakeSleeper sleeper{clock};
    DrawApp app{clock, sleeper};
};

TEST_F(AutoConfigGlTest, TestTargetIsClearedToOpaqueBlack)
{
    std::unique_ptr<AutoConfigBackend> backend = MakeAutoConfigBackend_OGL(app);
    ASSERT_TRUE(backend->CreateTarget());
    render::RenderTarget_OGL* target = GetAutoConfigTarget_OGL(*backend);
    ASSERT_NE(target, nullptr);
    const render::Texture_OGL* colour = target->GetColourTextures()[0];
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetDesc().width, 2048);
    std::vector<std::uint8_t> pixels(2048u * 2048u * 4u, 0x77);
    // The clear is one frame's work; the frames after it have run it (a deferred context records
    // it first).
    app.onDraw = [&](float) { backend->ClearTarget(); };
    app.Frame(0.016f);
    app.onDraw = nullptr;
    app.Frame(0.016f);
    app.onDraw = [&](float) {
        glFinish();
        glBindTexture(GL_TEXTURE_2D, colour->GetGLName());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    app.Frame(0.016f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (std::size_t probe : {std::size_t{0}, pixels.size() / 2, pixels.size() - 4}) {
        SCOPED_TRACE(probe);
        EXPECT_EQ(pixels[probe + 0], 0);
        EXPECT_EQ(pixels[probe + 1], 0);
        EXPECT_EQ(pixels[probe + 2], 0);
        EXPECT_EQ(pixels[probe + 3], 255);
    }
    backend->ReleaseTarget();
    EXPECT_EQ(GetAutoConfigTarget_OGL(*backend), nullptr);
}

// The five real tests run to the end on the device and the recommendation is applied at the next
// frame's end.
TEST_F(AutoConfigGlTest, ARunOfTheRealTestsAppliesARecommendation)
{
    PreferencesScope prefs;
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    host.preferences = prefs.preferences.get();
    prefs.preferences->graphics.maxBackgroundFps.Set(60);
    prefs.preferences->autoSetup.Set(2);
    graphics::AutoConfig autoConfig(host, MakeAutoConfigBackend_OGL(app));
    app.onDraw = [&](float) { autoConfig.Step(0.25); };
    ASSERT_TRUE(autoConfig.Start());
    int frames = 0;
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
