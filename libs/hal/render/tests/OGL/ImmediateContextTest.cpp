/*
 * Tests how the immediate OpenGL context is created, locked, presented and described, with a fake
 * surface and driver standing in for the platform. A typical test fills in fields of the fakes,
 * calls Create, then compares the state of the context with what the fakes recorded. That order
 * matters, because the fakes are consulted while the context is being created. Settings callbacks
 * given to Create change the request itself, whereas the surface and driver fields change how the
 * platform answers. Failures that end the process run as death tests in a child process.
 */
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/context/OGL/ImmediateRenderContext_OGL.h"
#include "hal/render/testing/FakeDevice.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace kor::render {
namespace {

using Version = FakeGLSurface::Version;

// A major version of 0 marks the plain request made without a version. Dropping it leaves only the
// versions tried, in the order they were asked for.
std::vector<Version> VersionedRequests(const FakeGLSurface& surface)
{
    std::vector<Version> versions;
    for (const GLContextRequest& request : surface.GetRequests()) {
        if (request.major != 0)
            versions.push_back({request.major, request.minor});
    }
    return versions;
}

TEST(ImmediateContextTest, VersionLadderKeepsTheFirstVersionGrantedAndConfirmed)
{
    struct Case {
        const char* name;
        // Decides whether a request for this version yields a context at all.
        std::function<bool(Version)> grants;
        // Gives the version a granted context claims to be, which may differ from the one asked
        // for.
        std::function<Version(Version)> reports;
        Version kept;
        std::vector<Version> asked;
    };
    // Packs a version as major * 100 + minor, so 4.6 becomes 406 and upTo(405) refuses it while
    // 4.5, at 405, passes.
    const auto upTo = [](int newest) { return [newest](Version v) { return v.first * 100 + v.second <= newest; }; };
    const auto same = [](Version v) { return v; };
    // A context reporting less than was asked is dropped and the next version tried: 4.6 answering
    // as 4.5 leads to a second request. One reporting more is kept, but under the version asked
    // for, so 3.3 answered by 4.1 is still recorded as 3.3.
    const Case cases[] = {
        {"4.6 refused, 4.5 granted", upTo(405), same, {4, 5}, {{4, 6}, {4, 5}}},
        {"only 3.1", [](Version v) { return v == Version{3, 1}; }, same, {3, 1},
         {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 3}, {3, 2}, {3, 1}}},
        {"4.6 granted but reports 4.5", upTo(406), [](Version v) { return v == Version{4, 6} ? Version{4, 5} : v; },
         {4, 5}, {{4, 6}, {4, 5}}},
        {"3.3 answered by a 4.1 context", upTo(303), [](Version v) { return v == Version{3, 3} ? Version{4, 1} : v; },
         {3, 3}, {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice fake;
        fake.surface->grants = c.grants;
        fake.surface->reports = c.reports;
        ASSERT_TRUE(fake.Create());
        const ImmediateRenderContext_OGL& gl = fake.device->GetContext()->GetGL();
        EXPECT_EQ(Version(gl.GetGLMajor(), gl.GetGLMinor()), c.kept);
        EXPECT_EQ(VersionedRequests(*fake.surface), c.asked);
        // The plain context and every refused one are gone: one context remains.
        EXPECT_EQ(fake.surface->GetLiveContexts(), 1);
        // The context left current on this thread must be the kept one, not the plain context or a
        // rejected attempt.
        EXPECT_EQ(fake.surface->GetCurrentContext(), gl.GetHandle());
        EXPECT_FALSE(gl.IsLost());
    }
}

TEST(ImmediateContextTest, RequestsCarryProfileAndDebugFlags)
{
    FakeDevice fake;
    // Granting only the last version of the ladder forces a walk through all of it, so the flags
    // of every versioned request can be checked.
    fake.surface->grants = [](Version v) { return v == Version{3, 1}; };
    ASSERT_TRUE(fake.Create([](RenderContextSettings& s) { s.debugContext = true; }));
    const std::vector<GLContextRequest> requests = fake.surface->GetRequests();
    // One plain request plus the ten versions from 4.6 down to 3.1.
    ASSERT_EQ(requests.size(), 11u);
    EXPECT_EQ(requests.front().major, 0);
    EXPECT_FALSE(requests.front().debug);
    // Starts at 1 because the plain request at index 0 carries no debug flag, even with
    // debugContext set.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_TRUE(requests[i].debug);
        // The core profile is asked for from 3.2 upwards: 3.2 packs to 302 and has it, 3.1 packs
        // to 301 and does not.
        EXPECT_EQ(requests[i].coreProfile, requests[i].major * 100 + requests[i].minor >= 302);
    }
}

TEST(ImmediateContextTest, LegacyContextsAndPlatformsWithoutVersionedContextsKeepThePlainContext)
{
    // One value drives both fields, giving two separate routes to the same result. With true, the
    // platform offers versioned contexts but the setting declines them; with false, the setting
    // allows them but the platform has none.
    for (bool legacySetting : {true, false}) {
        SCOPED_TRACE(legacySetting);
        FakeDevice fake;
        fake.surface->legacyVersion = {4, 5};
        fake.surface->features.versionedContexts = legacySetting;
        ASSERT_TRUE(fake.Create([&](RenderContextSettings& s) { s.legacyContext = legacySetting; }));
        EXPECT_TRUE(VersionedRequests(*fake.surface).empty());
        // Read from GL once the context is set up.
        const ImmediateRenderContext_OGL& gl = fake.device->GetContext()->GetGL();
        EXPECT_EQ(gl.GetGLMajor(), 4);
        EXPECT_EQ(gl.GetGLMinor(), 5);
    }
}

TEST(ImmediateContextTest, SoftwareRenderersAreAcceptedWithAWarning)
{
    FakeDevice fake;
    fake.surface->config.accelerated = false;
    ASSERT_TRUE(fake.Create());
    EXPECT_FALSE(fake.device->GetContext()->IsLost());
}

TEST(ImmediateContextTest, CreationPresentsTwoClearedFramesAndDescribesTheWindowBuffers)
{
    FakeDevice fake;
    // These values describe the default framebuffer. sRGB encoding must come out as SRGB8A8, and
    // 24 depth bits without stencil as D24.
    fake.driver->window.encoding = GL_SRGB;
    fake.driver->window.depth = 24;
    fake.driver->window.stencil = 0;
    ASSERT_TRUE(fake.Create());
    const ImmediateRenderContext_OGL& gl = fake.device->GetContext()->GetGL();
    EXPECT_EQ(fake.surface->GetSwapCount(), 2);
    EXPECT_EQ(fake.driver->GetCounts().clears, 2);
    EXPECT_EQ(fake.driver->GetBoundFramebuffer(), 0u);
    // The frames presented during creation must be closed again, so that the first real frame can
    // begin.
    EXPECT_FALSE(gl.IsFrameBegun());
    EXPECT_TRUE(gl.HasBackBuffer());
    EXPECT_EQ(gl.GetWindowColourBuffer().m_desc.format, TextureFormat_SRGB8A8);
    EXPECT_EQ(gl.GetWindowDepthBuffer().m_desc.format, TextureFormat_D24);
    EXPECT_TRUE(gl.GetWindowColourBuffer().IsValid());
    EXPECT_EQ(gl.GetOwnerThread(), fake.device->GetContext()->GetOwnerThread());
    EXPECT_EQ(gl.GetLockDepth(), 0);
}

TEST(ImmediateContextTest, WithoutDepthBitsTheWindowHasNoDepthBuffer)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create([](RenderContextSettings& s) { s.depthBits = 0; }));
    const ImmediateRenderContext_OGL& gl = fake.device->GetContext()->GetGL();
    // A GL name of 0 stands for no depth buffer, and the clear mask must then leave out the depth
    // bit.
    EXPECT_EQ(gl.GetWindowDepthBuffer().m_glName, 0u);
    EXPECT_EQ(gl.GetBackBufferClearMask(), static_cast<std::uint32_t>(GL_COLOR_BUFFER_BIT));
}

TEST(ImmediateContextTest, SwapIntervalMapping)
{
    struct Case {
        std::int32_t interval;
        bool tear;
        std::int32_t expected;
    };
    // 1 and 2 pass through, 3 becomes 4, and -1 needs tear support or falls back to 1. Other
    // inputs give 0, including 4, although 4 is a valid result for 3.
    const Case cases[] = {{1, false, 1}, {2, false, 2},  {3, false, 4},  {-1, true, -1},
                          {-1, false, 1}, {7, false, 0}, {0, false, 0}, {4, true, 0}, {-2, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        EXPECT_EQ(ImmediateRenderContext_OGL::MapSwapInterval(c.interval, c.tear), c.expected);
    }
}

TEST(ImmediateContextTest, SwapIntervalGoesToThePlatformOnlyWithSwapControl)
{
    {
        FakeDevice fake;
        fake.surface->features.swapControlTear = true;
        ASSERT_TRUE(fake.Create([](RenderContextSettings& s) { s.swapInterval = 3; }));
        RenderContext& context = *fake.device->GetContext();
        context.SetSwapInterval(-1);
        context.SetSwapInterval(7);
        // The 3 from creation arrives as 4, -1 passes because tearing is supported, and 7 maps to
        // 0.
        EXPECT_EQ(fake.surface->GetSwapIntervals(), (std::vector<std::int32_t>{4, -1, 0}));
        // The settings keep the value the caller gave, not the mapped 0 sent to the platform.
        EXPECT_EQ(context.GetGL().GetSettings().swapInterval, 7);
    }
    {
        FakeDevice fake;
        // Without swap control, neither the interval from creation nor the later call may reach
        // the surface.
        fake.surface->features.swapControl = false;
        ASSERT_TRUE(fake.Create([](RenderContextSettings& s) { s.swapInterval = 1; }));
        fake.device->GetContext()->SetSwapInterval(2);
        EXPECT_FALSE(fake.device->deviceCaps.m_WGLSwapControl);
        EXPECT_TRUE(fake.surface->GetSwapIntervals().empty());
    }
}

TEST(ImmediateContextTest, LockMakesTheContextCurrentOnAnotherThreadAndFlushesThere)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    RenderContext& context = *fake.device->GetContext();
    // Creation may flush too, so later counts are measured against this baseline.
    const int flushesBefore = fake.driver->GetCounts().flushes;
    GLContextHandle seen = nullptr;
    std::int32_t depth = 0;
    std::thread other([&] {
        context.Lock();
        seen = fake.surface->GetCurrentContext();
        depth = context.GetGL().GetLockDepth();
        context.Unlock();
        // Detaches the context from this thread before the thread ends.
        fake.surface->MakeCurrent(nullptr);
    });
    // The join orders the thread's writes to seen and depth before the reads below.
    other.join();
    EXPECT_EQ(seen, context.GetGL().GetHandle());
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(context.GetGL().GetLockDepth(), 0);
    // A thread that is neither the main thread nor the owner flushes on lock and unlock.
    EXPECT_EQ(fake.driver->GetCounts().flushes, flushesBefore + 2);
    // Locks on the owning thread flush nothing.
    context.Lock();
    context.Unlock();
    EXPECT_EQ(fake.driver->GetCounts().flushes, flushesBefore + 2);
}

TEST(ImmediateContextTest, SetWindowKeepsTheSameDrawable)
{
    FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    RenderContext& context = *fake.device->GetContext();
    EXPECT_TRUE(context.SetWindow(nullptr));
    EXPECT_TRUE(context.SetWindow(fake.surface));
    // The one selection comes from creation. Passing null or the surface already in use must not
    // select a pixel format again.
    EXPECT_EQ(fake.surface->GetPixelFormatSelections(), 1);
    EXPECT_EQ(fake.surface->GetCurrentContext(), context.GetGL().GetHandle());
}

TEST(ImmediateContextTest, PlatformFailuresStopTheProgram)
{
    // The threadsafe style starts the test binary afresh for each death test instead of continuing
    // in a forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(FakeDevice&)> setUp;
        // Matched as a regular expression against the child's error output, hence the escaped
        // parentheses.
        const char* message;
    };
    // The two ladder failures differ: when every version is refused, the platform's error is
    // reported, but when each is granted and reports 3.0, below the lowest version asked for, the
    // message says no core context could be made.
    const Case cases[] = {
        {"no pixel format", [](FakeDevice& f) { f.surface->pixelFormatFails = true; },
         "WGL: Failed to initialise device context"},
        {"no plain context", [](FakeDevice& f) { f.surface->legacyCreateFails = true; },
         "after CreateContext\\(\\) - context creation refused"},
        {"entry points fail", [](FakeDevice& f) { f.driver->loadFails = true; }, "GLEW init error: Missing GL version"},
        {"entry points missing", [](FakeDevice& f) { f.driver->entryPointsMissing = true; },
         "GLEW init silent failure \\(GL function pointers are null\\)"},
        {"every version refused", [](FakeDevice& f) { f.surface->grants = [](Version) { return false; }; },
         "after CreateContextAttribs\\(\\) - version refused"},
        {"granted versions all too old",
         [](FakeDevice& f) { f.surface->reports = [](Version) { return Version{3, 0}; }; },
         "Failed to create WGL core context"},
        {"present fails", [](FakeDevice& f) { f.surface->swapFails = true; }, "after SwapBuffers\\(\\) - swap failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                FakeDevice fake;
                c.setUp(fake);
                fake.Create();
            },
            c.message);
    }
    // Create is never called here, so the context has nothing to lock.
    EXPECT_DEATH(
        {
            FakeDevice fake;
            RenderContext context;
            context.Lock();
        },
        "Attempting to lock an uninitialised context");
}

}  // namespace
}  // namespace kor::render
