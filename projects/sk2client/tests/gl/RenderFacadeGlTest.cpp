/*
 * Starts the graphics application on a real window and checks which renderer it ends up with, what
 * that renderer draws and what is left after shutdown. ClearApp stands in for the program: each
 * frame it clears to a known colour and reads one pixel back, and the tests compare the results
 * kept in its public fields. The fixture's fake clock and sleeper drive the timing. The tests go
 * through Init, Frame, Shutdown and DestroyMainWindow in that order, since the render device
 * exists only between Init and Shutdown.
 */
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/app/MainWindow.h"
#include "sk2client/app/RenderFacade_OGL.h"

#include "sk2client/client/DevicePreferenceLimits.h"
#include "sk2client/services/AssetJobsPart.h"

#include "../app/AppFakes.h"
#include "content/assets/AssetWorkerPool.h"
#include "core/testing/WaitFor.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/bench/GpuBenchmarkTests.h"
#include "hal/render/primitives/PrimitiveFragments.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

namespace kor::apptest {
namespace {

// Four different values, so channels read back in the wrong order would not pass.
constexpr float kClear[4] = {0.25f, 0.5f, 0.75f, 1.0f};

// Clears the back buffer in Draw and reads the middle pixel back before the frame is presented.
class ClearApp : public GraphicsApp {
public:
    // With no renderer given, a null one goes into the services and the application chooses its
    // own; the real window test finds RenderFacade_OGL there.
    ClearApp(FakeClock& clock, FakeSleeper& sleeper, std::unique_ptr<render::RenderFacade> renderer = nullptr)
        : GraphicsApp(Services(clock, sleeper, std::move(renderer)))
    {
    }

    void Tick(bool) override {}

    void Draw(float) override
    {
        ++draws;
        glClearColor(kClear[0], kClear[1], kClear[2], kClear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        // The middle of the 64 by 48 window that the drawing test asks for: 64 / 2 = 32 and 48 / 2
        // = 24.
        glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // Asked last, so an error from the clear or from the read-back is kept for the test to
        // check.
        glError = glGetError();
    }

    int draws = 0;
    GLubyte pixel[4] = {};
    GLenum glError = GL_NO_ERROR;

private:
    // Static because it runs while the base class is being constructed, before this class's own
    // members exist. The clock and the sleeper are passed by address and must outlive the
    // application; the fixture owns both.
    static AppServices Services(FakeClock& clock, FakeSleeper& sleeper, std::unique_ptr<render::RenderFacade> renderer)
    {
        AppServices services;
        services.renderer = std::move(renderer);
        services.clock = &clock;
        services.sleeper = &sleeper;
        services.windowFactory = MakeMainWindowFactory();
        return services;
    }
};

class RenderFacadeGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests below can count on a
        // display.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
    }

    FakeClock clock;
    FakeSleeper sleeper{clock};
};

// Making the context hands the GL layer the program's stored shader texts (they carry include
// guards, the built-in stand-ins do not) before the device builds anything with them.
TEST_F(RenderFacadeGlTest, TheContextRunsOnTheStoredShaderTexts)
{
    // These sources are shared by the whole process and an earlier test may have set them;
    // clearing them first means that texts found after Init were put there by Init.
    render::SetPrimitiveFragmentSource(nullptr);
    render::SetBenchmarkFragmentSource(nullptr);
    render::ShaderUtils::SetConversionFragmentSource(nullptr);
    ClearApp app(clock, sleeper);
    LaunchSettings settings;
    settings.width = 64;
    settings.height = 48;
    ASSERT_TRUE(app.Init(settings));
    EXPECT_NE(render::GetPrimitiveFragment("primitives/UV.fs").find("#ifndef PRIMITIVES_CONSTANTS_INC"),
              std::string::npos);
    EXPECT_NE(render::GetBenchmarkFragment("ALUPerf.fs").find("#ifndef SHADER_NO_PIXEL_OUTPUT"), std::string::npos);
    EXPECT_NE(render::ShaderUtils::AppendTextureCubeSrgbHelpers(false).find("#ifndef CONVERSION_UTILS_INC"),
              std::string::npos);
    app.Shutdown();
    app.DestroyMainWindow();
}

// An injected renderer is kept even when the main window could take the OpenGL device.
TEST_F(RenderFacadeGlTest, AnInjectedRendererIsKeptWithARealWindow)
{
    auto null = std::make_unique<render::NullRenderFacade>();
    // Taken before the move below empties the unique_ptr; it serves only to compare addresses and
    // owns nothing.
    render::NullRenderFacade* injected = null.get();
    ClearApp app(clock, sleeper, std::move(null));
    ASSERT_TRUE(app.Init(LaunchSettings{}));
    EXPECT_EQ(&app.GetRenderer(), injected);
    // With the null renderer in place no render device may come into being.
    EXPECT_EQ(render::RenderDevice::Get(), nullptr);
    app.Shutdown();
}

TEST_F(RenderFacadeGlTest, ARealWindowDrawsThroughTheDeviceAndShutsItDown)
{
    ClearApp app(clock, sleeper);
    LaunchSettings settings;
    settings.width = 64;
    settings.height = 48;
    ASSERT_TRUE(app.Init(settings));

    render::RenderFacade& renderer = app.GetRenderer();
    ASSERT_NE(dynamic_cast<render::RenderFacade_OGL*>(&renderer), nullptr);
    EXPECT_TRUE(renderer.IsContextUsable());
    const void* view = app.GetMainWindow()->GetRenderView();
    EXPECT_TRUE(renderer.IsContextWindow(view));
    // Neither the address of an unrelated object nor null may pass for the context's window.
    EXPECT_FALSE(renderer.IsContextWindow(&app));
    EXPECT_FALSE(renderer.IsContextWindow(nullptr));
    ASSERT_NE(render::RenderDevice::Get(), nullptr);
    EXPECT_TRUE(render::RenderDevice::Get()->deviceCaps.m_probed);
    // The preferences see the probed device.
    const PreferenceLimits limits = MakePreferenceLimits(*render::RenderDevice::Get());
    EXPECT_GE(limits.glMajor, 3);
    EXPECT_EQ(limits.videoMemoryTier, render::RenderDevice::Get()->m_videoMemoryTier);
    EXPECT_TRUE(limits.depthTexture);

    app.Frame(0.016f);
    // An assert, because the pixel and the error code mean nothing if Draw did not run.
    ASSERT_EQ(app.draws, 1);
    EXPECT_EQ(app.glError, static_cast<GLenum>(GL_NO_ERROR));
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        // The read-back is in bytes, so 0.25 becomes 63.75 and 0.5 becomes 127.5; the tolerance of
        // 1 accepts rounding either way.
        EXPECT_NEAR(app.pixel[channel], kClear[channel] * 255.0f, 1.0f);
    }
    // A second frame presents the first and draws again.
    app.Frame(0.016f);
    EXPECT_EQ(app.draws, 2);

    app.Shutdown();
    // The renderer reference is still used here: Shutdown ends the context but the application
    // keeps the facade object, which must now deny both the context and its former window.
    EXPECT_FALSE(renderer.IsContextUsable());
    EXPECT_FALSE(renderer.IsContextWindow(view));
    EXPECT_EQ(render::RenderDevice::Get(), nullptr);
    app.DestroyMainWindow();
}

// The client makes its asset pool before the device: the device made later hands every asset
// worker a context of its own, and its shutdown takes them back.
TEST_F(RenderFacadeGlTest, AssetWorkersMadeBeforeTheDeviceGetContexts)
{
    // Made before the application so that the workers already run when Init creates the device.
    // The handle owns the part; the jobs pointer below only borrows it.
    SubsystemHandle part = MakeAssetWorkerPoolPart(2);
    auto* jobs = dynamic_cast<AssetJobsPart*>(part.get());
    ASSERT_NE(jobs, nullptr);
    AssetWorkerPool& pool = jobs->GetPool();
    ClearApp app(clock, sleeper);
    LaunchSettings settings;
    settings.width = 64;
    settings.height = 48;
    ASSERT_TRUE(app.Init(settings));
    render::RenderDevice* device = render::RenderDevice::Get();
    ASSERT_NE(device, nullptr);

    auto countContexts = [&] {
        std::atomic<int> withContext{0};
        std::atomic<int> asked{0};
        pool.RunOnEachWorker([&] {
            if (render::RenderDevice* current = render::RenderDevice::Get(); current && current->GetCurrentContext())
                withContext.fetch_add(1);
            // Counted after the context check, so once asked reaches 2 both workers have finished
            // with withContext and its value is final.
            asked.fetch_add(1);
        });
        // The two counters are locals captured by reference, so the function has to wait for both
        // workers before it returns.
        EXPECT_TRUE(core::testing::WaitFor([&] { return asked.load() == 2; }));
        return withContext.load();
    };
    EXPECT_EQ(countContexts(), 2);
    jobs->StepJobs();

    app.Shutdown();
    EXPECT_EQ(render::RenderDevice::Get(), nullptr);
    app.DestroyMainWindow();
    // Released last: the workers must still be there when the device's shutdown takes their
    // contexts back.
    part.reset();
}

}  // namespace
}  // namespace kor::apptest
