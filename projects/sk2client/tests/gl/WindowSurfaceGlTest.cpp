/*
 * Opens the client's real main window, takes the render view from it and checks the OpenGL surface
 * built on that view. SetUp builds application, view and surface in that order, and TearDown lets
 * go of them in reverse. The single test walks one surface through pixel format choice, context
 * creation, sharing with a second thread, buffer swap and deletion. The order matters: the format
 * is chosen before the first context, and a context is released on one thread before another
 * thread works with it.
 */
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/app/MainWindow.h"

#include "../app/AppFakes.h"
#include "hal/platform/PlatformWindow.h"
#include "hal/render/surface/GLSurface_Window.h"
#include "hal/window/RenderView.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace kor::apptest {
namespace {

using render::GLContextHandle;
using render::GLContextRequest;
using render::GLSurface;

// The window surface on the render view of a real main window (no device).
class WindowSurfaceGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here ends SetUp, but TearDown still runs, with an empty surface and view and no
        // window made.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        LaunchSettings settings;
        settings.width = 400;
        settings.height = 300;
        app.CreateMainWindow(settings);
        auto* window = dynamic_cast<MainWindow*>(app.GetMainWindow());
        ASSERT_NE(window, nullptr);
        view = window->GetRenderViewHandle();
        ASSERT_TRUE(view);
        ASSERT_NE(view->GetNativeHandle().kind, hal::NativeWindowHandle::Kind::Unknown);
        surface = render::MakeWindowSurface(view);
        ASSERT_TRUE(surface);
    }

    void TearDown() override
    {
        // The surface goes before the view it draws on, and both before the window that owns the
        // native handle.
        surface = {};
        view = {};
        app.DestroyMainWindow();
    }

    FakeClock clock;
    // The sleeper and the app take the members above them, so the declaration order is also the
    // required construction order.
    FakeSleeper sleeper{clock};
    TestApp app{clock, sleeper, nullptr, MakeMainWindowFactory()};
    shared_ptr<hal::RenderView> view;
    shared_ptr<GLSurface> surface;
};

TEST_F(WindowSurfaceGlTest, ContextsFollowTheCallingThreadAndShareObjects)
{
    EXPECT_TRUE(render::IsWindowSurfaceOf(surface.Get(), view.Get()));
    EXPECT_FALSE(render::IsWindowSurfaceOf(surface.Get(), nullptr));
    // The window fixed its framebuffer at creation: a request beyond it is refused with a reason.
    EXPECT_FALSE(surface->SelectPixelFormat({32, 24, 16}));
    EXPECT_NE(surface->GetLastError().find("stencil 16"), std::string::npos);
    ASSERT_TRUE(surface->SelectPixelFormat({32, 24, 0}));

    GLContextHandle main = surface->CreateContext(GLContextRequest{3, 3, true, false}, nullptr);
    ASSERT_NE(main, nullptr) << surface->GetLastError();
    EXPECT_EQ(surface->GetCurrentContext(), main);
    // The drawable is the view's client area (the window may enforce a minimum size).
    const hal::WindowRect client = view->GetClientRect();
    EXPECT_GT(client.Width(), 0);
    EXPECT_EQ(surface->GetDrawableSize().width, client.Width());
    EXPECT_EQ(surface->GetDrawableSize().height, client.Height());
    EXPECT_TRUE(surface->GetFeatures().versionedContexts);
    EXPECT_FALSE(surface->GetPlatformExtensions().empty());
    const render::GLFramebufferConfig config = surface->GetFramebufferConfig();
    EXPECT_EQ(config.redBits, 8);
    EXPECT_EQ(config.depthBits, 24);
    EXPECT_TRUE(config.doubleBuffered);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glGenTextures only reserves a name; glIsTexture reports true once the name has been bound,
    // so the worker's check depends on this bind.
    glBindTexture(GL_TEXTURE_2D, texture);
    glFinish();

    // Another thread makes a shared context; the texture is visible there, and that thread has
    // nothing of this thread's current.
    GLContextHandle shared = nullptr;
    bool sharedSeesTexture = false;
    // Starts as a non-null value, so the null expected after the join can only have been written
    // by the worker.
    GLContextHandle otherSawCurrent = reinterpret_cast<GLContextHandle>(1);
    ASSERT_TRUE(surface->MakeCurrent(nullptr));
    EXPECT_EQ(surface->GetCurrentContext(), nullptr);
    std::thread worker([&] {
        otherSawCurrent = surface->GetCurrentContext();
        shared = surface->CreateContext(GLContextRequest{3, 3, true, false}, main);
        if (shared) {
            sharedSeesTexture = glIsTexture(texture) == GL_TRUE;
            // Released before the thread ends, so that the main thread can delete this context
            // later.
            surface->MakeCurrent(nullptr);
        }
        hal::EndPlatformThread();
    });
    worker.join();
    EXPECT_EQ(otherSawCurrent, nullptr);
    ASSERT_NE(shared, nullptr) << surface->GetLastError();
    EXPECT_TRUE(sharedSeesTexture);

    ASSERT_TRUE(surface->MakeCurrent(main));
    EXPECT_EQ(surface->GetCurrentContext(), main);
    EXPECT_TRUE(surface->SwapBuffers());
    glDeleteTextures(1, &texture);
    surface->DeleteContext(shared);
    // Deleting the current context leaves the thread without one.
    surface->DeleteContext(main);
    EXPECT_EQ(surface->GetCurrentContext(), nullptr);
    EXPECT_FALSE(surface->SwapBuffers());
    // The handle is stale after its deletion: it is refused both as the current context and as the
    // one to share with.
    EXPECT_FALSE(surface->MakeCurrent(main));
    EXPECT_EQ(surface->CreateContext(GLContextRequest{3, 3, true, false}, main), nullptr);
}

}  // namespace
}  // namespace kor::apptest
