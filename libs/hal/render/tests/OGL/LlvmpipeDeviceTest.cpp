// The device on this platform's real renderer (Mesa's software rasteriser under Xvfb): version
// fallback, the capability record against a golden one, drawing read back, worker contexts.
#include "hal/render/GLUtils.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/DeviceCapsText.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "hal/render/textures/OGL/BackBufferTexture_OGL.h"

#include "core/threadpool/ThreadPool.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kor::render {
namespace {

// Forwards to the real drawable and records what the device asked for and got.
class RecordingSurface final : public GLSurface {
public:
    // The inner surface must not be null, since the methods forward to it without a check.
    explicit RecordingSurface(kor::shared_ptr<GLSurface_SDL> inner) : m_inner(std::move(inner)) {}

    // A request and its outcome; granted is false when the real drawable returned a null context.
    struct Attempt {
        GLContextRequest request;
        bool granted;
    };
    // Returns a copy made under the lock, so the caller's list stays fixed even if another thread
    // goes on creating contexts.
    std::vector<Attempt> GetAttempts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_attempts;
    }
    int GetSwapCount() const { return m_inner->GetSwapCount(); }

    bool SelectPixelFormat(const GLPixelFormatRequest& request) override { return m_inner->SelectPixelFormat(request); }
    GLFramebufferConfig GetFramebufferConfig() const override { return m_inner->GetFramebufferConfig(); }
    GLSurfaceFeatures GetFeatures() const override { return m_inner->GetFeatures(); }
    std::string GetPlatformExtensions() const override { return m_inner->GetPlatformExtensions(); }
    GLContextHandle CreateContext(const GLContextRequest& request, GLContextHandle share) override
    {
        // The real call runs outside the lock, which covers only the append. With several threads
        // creating contexts, the list therefore follows the order in which calls finished, not the
        // order in which they began.
        GLContextHandle context = m_inner->CreateContext(request, share);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_attempts.push_back({request, context != nullptr});
        return context;
    }
    void DeleteContext(GLContextHandle context) override { m_inner->DeleteContext(context); }
    bool MakeCurrent(GLContextHandle context) override { return m_inner->MakeCurrent(context); }
    GLContextHandle GetCurrentContext() const override { return m_inner->GetCurrentContext(); }
    bool SwapBuffers() override { return m_inner->SwapBuffers(); }
    bool SetSwapInterval(std::int32_t interval) override { return m_inner->SetSwapInterval(interval); }
    GLDrawableSize GetDrawableSize() const override { return m_inner->GetDrawableSize(); }
    std::string GetLastError() const override { return m_inner->GetLastError(); }

private:
    kor::shared_ptr<GLSurface_SDL> m_inner;
    // Guards m_attempts only; forwarded calls rely on the inner surface for their own locking.
    std::mutex m_mutex;
    std::vector<Attempt> m_attempts;
};

// The record Mesa 22.3 (llvmpipe, OpenGL 4.5 core) gives on this platform.
constexpr const char* kGoldenLlvmpipeCaps = R"(m_shadingLanguageVersion=4.50
m_glslMajor=4
m_glslMinor=50
m_maxColourAttachments=8
m_maxRenderbufferSize=16384
m_maxAnisotropy=16
m_maxTextureSize=16384
m_maxCubeMapSize=16384
m_maxTextureImageUnits=32
m_maxComputeTextureImageUnits=32
m_maxImageUnits=192
m_maxCombinedTextureImageUnits=192
m_maxVaryingVectors=32
m_maxProgramTexelOffset=31
m_maxColourTextureSamples=4
m_maxDepthTextureSamples=4
m_maxVertexAttribs=16
m_maxVertexUniformVectors=4096
m_maxFragmentUniformVectors=4096
m_maxVertexOutputVectors=32
m_maxFragmentInputVectors=32
m_GLUniformBufferObject=true
m_maxUniformBufferBindings=90
m_maxUniformBlockSize=65536
m_GLShaderStorageBufferObject=true
m_maxViewportDims=16384,16384
m_GLDepthTexture=true
m_GLTextureArray=true
m_GLTextureSRGB=true
m_renderableDepth24=true
m_renderableDepth32F=true
m_renderableDepth24Stencil8=true
m_GLDepthBufferFloat=true
m_GLPackedFloat=true
m_GLTextureHalfFloat=true
m_GLTextureFloat=true
m_GLTextureNonPowerOfTwo=true
m_renderableR11G11B10F=true
m_renderableRGBA16F=true
m_renderableRGBA32F=true
m_renderableR8=true
m_renderableRGB565=true
m_GLTextureCompressionS3TC=true
m_GLTextureCompressionETC2=false
m_compressedSubImageSizeQuirk=false
m_atlasReserveColumn=false
m_GLTexture3D=true
m_GLTextureFilterAnisotropic=true
m_GLTextureMultisample=true
m_GLTextureMultisampleArray=true
m_GLShaderAtomicCounters=true
m_GL4=true
m_GLOcclusionQuery=true
m_canopyCutout=true
m_GLStandardDerivatives=true
m_GLTextureGather=true
m_GLMapBuffer=true
m_GLMapBufferRange=true
m_persistentReadMapping=true
m_persistentWriteMapping=true
m_GLDepthClamp=true
m_GLMultiDraw=true
m_WGLSwapControl=false
m_WGLSwapControlTear=false
m_GLSync=true
m_GLSyncReadback=true
m_GLComputeShader=true
m_maxComputeWorkGroupCount=65535,65535,65535
m_maxComputeWorkGroupSize=1024,1024,1024
m_maxComputeWorkGroupInvocations=1024
m_GLShaderBitEncoding=true
m_GLShaderImageLoadStore=true
m_GLProgramBinary=true
m_multiContext=true
m_sharedContextWork=true
m_multithreadedShaderCompilation=true
m_multithreadedBufferManagement=true
m_multithreadedTextureUpdates=true
m_multithreadedResourceDestruction=true
m_deferredRendering=true
m_keepDriverCompilerThreads=false
m_probed=true
m_overrides=0
m_glMajor=4
m_glMinor=5
m_GLDebug=true
m_GLDebugLabel=true
m_GLFramebufferObject=true
m_GLFramebufferObjectExt=true
m_GLSeamlessCubeMap=true
m_GLVertexArrayObject=true
m_useVertexArrayCache=true
m_GLPixelBufferObject=true
m_usePixelUnpackBuffer=true
m_GLBufferStorage=true
m_GLIntelMapTexture=false
m_GLTextureBarrierNV=true
m_GLInvalidateSubdata=true
m_useFramebufferInvalidate=true
m_GLTextureStorage=true
m_GLTextureStorageMultisample=true
m_GLCopyImage=true
m_useCopyImageSingleSample=true
m_useCopyImage=true
m_GLParallelShaderCompile=true
m_maxVertexUniformBlocks=15
m_maxFragmentUniformBlocks=15
m_maxComputeUniformBlocks=15
m_maxVertexStorageBlocks=16
m_maxFragmentStorageBlocks=16
m_maxComputeStorageBlocks=16
m_cacheUniformBufferBindings=true
m_GL41=true
)";

// Lines of a that differ from b, for a readable failure.
std::string DiffLines(const std::string& actual, const std::string& expected)
{
    // Lines are paired by position, not by field name. A field missing from the middle of one text
    // shifts the rest, so the lines after it are listed as well; the first one listed is the place
    // to look.
    std::istringstream a(actual);
    std::istringstream e(expected);
    std::string lineA;
    std::string lineE;
    std::string diff;
    while (true) {
        // Both texts advance in each round and the loop ends only when both have run out, so extra
        // lines at the end of the longer one are reported too.
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreE = static_cast<bool>(std::getline(e, lineE));
        if (!moreA && !moreE)
            break;
        // A failed getline supplies no new line, so the placeholder takes its place. If the actual
        // text ends one line early, the output reads "got (none), golden m_GL41=true".
        if (!moreA)
            lineA = "(none)";
        if (!moreE)
            lineE = "(none)";
        if (lineA != lineE)
            diff += "  got " + lineA + ", golden " + lineE + "\n";
    }
    return diff;
}

// Gives each test its own window, recorder and device. The context is left to the test, because
// tests differ in whether they want worker contexts.
class LlvmpipeDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        // Tests rely on this size: 64 by 48 puts the last pixel at (63, 47).
        kor::shared_ptr<GLSurface_SDL> window = GLSurface_SDL::Create(64, 48, &reason);
        if (!window)
            GTEST_SKIP() << "no display for drawing tests: " << reason;
        // The device is handed the recorder rather than the window, so its context requests pass
        // through the log.
        m_surface = kor::MakeShared<RecordingSurface>(window);
        m_device = RenderDevice::Create();
    }

    void TearDown() override
    {
        // This also runs after a skip in SetUp, so Destroy has to cope with no device having been
        // created. The device goes first, before the pool whose threads run its resource tasks.
        RenderDevice::Destroy();
        ThreadPool::DestroyDefault();
    }

    // The application's settings: deferred with worker contexts, 32-bit colour, 24-bit depth.
    bool CreateContext(bool workerContexts)
    {
        RenderContextSettings settings;
        settings.workerContexts = workerContexts;
        settings.window = m_surface;
        return m_device->CreateContext(settings);
    }

    // Reads one pixel from the framebuffer bound on the calling thread's current context, with y
    // counted from the bottom. The channel runs from 0 for red to 3 for alpha. If GL refuses the
    // read, the zeros set here are returned.
    std::uint8_t PixelAt(int x, int y, int channel)
    {
        std::uint8_t rgba[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[channel];
    }

    kor::shared_ptr<RecordingSurface> m_surface;
    // Not owned by the fixture: the static Create hands it out and the static Destroy ends it.
    RenderDevice* m_device = nullptr;
};

TEST_F(LlvmpipeDeviceTest, AsksForFourSixFallsBackToFourFiveCoreAndMatchesTheGoldenRecord)
{
    ASSERT_TRUE(CreateContext(false));
    const std::vector<RecordingSurface::Attempt> attempts = m_surface->GetAttempts();
    // Stops the test before the indexing below if there are too few entries. The exact count is
    // checked afterwards, so the individual attempts are reported first.
    ASSERT_GE(attempts.size(), 3u);
    EXPECT_EQ(attempts[0].request.major, 0);
    EXPECT_TRUE(attempts[0].granted);
    EXPECT_EQ(attempts[1].request.major, 4);
    EXPECT_EQ(attempts[1].request.minor, 6);
    EXPECT_FALSE(attempts[1].granted);
    EXPECT_EQ(attempts[2].request.major, 4);
    EXPECT_EQ(attempts[2].request.minor, 5);
    EXPECT_TRUE(attempts[2].request.coreProfile);
    EXPECT_TRUE(attempts[2].granted);
    EXPECT_EQ(attempts.size(), 3u);

    const ImmediateRenderContext_OGL& gl = m_device->GetContext()->GetGL();
    EXPECT_EQ(gl.GetGLMajor(), 4);
    EXPECT_EQ(gl.GetGLMinor(), 5);
    // Asks GL itself for the profile, since the request log only shows what was asked for.
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);

    EXPECT_NE(m_device->m_renderer.find("llvmpipe"), std::string::npos) << m_device->m_renderer;
    EXPECT_EQ(m_device->m_vendor, GpuVendor::Unknown);
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // driver's own text after it is free to vary.
    EXPECT_EQ(m_device->m_version.rfind("4.5 (Core Profile)", 0), 0u) << m_device->m_version;

    const std::string caps = DescribeDeviceCaps(m_device->deviceCaps);
    EXPECT_EQ(caps, kGoldenLlvmpipeCaps) << DiffLines(caps, kGoldenLlvmpipeCaps);

    // No dedicated video memory is reported: a third of the system memory is shared.
    EXPECT_GT(m_device->m_systemMemoryMB, 0u);
    // Repeats the float multiplication and truncation exactly, because other rounding could differ
    // by one megabyte. For example, 16000 MB gives 5280 MB of video memory.
    EXPECT_EQ(m_device->m_videoMemoryMB,
              static_cast<std::uint32_t>(static_cast<float>(m_device->m_systemMemoryMB) * 0.33f));
    // The shared part is taken out of the available memory: 16000 less 5280 leaves 10720.
    EXPECT_EQ(m_device->m_availableSystemMemoryMB + m_device->m_videoMemoryMB, m_device->m_systemMemoryMB);
}

TEST_F(LlvmpipeDeviceTest, BackBufferIsDescribedClearedAndPresented)
{
    ASSERT_TRUE(CreateContext(false));
    RenderContext& context = *m_device->GetContext();
    const ImmediateRenderContext_OGL& gl = context.GetGL();
    EXPECT_EQ(gl.GetBackBufferWidth(), 64);
    EXPECT_EQ(gl.GetBackBufferHeight(), 48);
    // Both presents come from creating the context, so the explicit Present further down brings
    // the count to 3.
    EXPECT_EQ(m_surface->GetSwapCount(), 2);
    // What GL reports of the window on this platform.
    EXPECT_EQ(gl.GetWindowColourBuffer().m_desc.format,
              BackBufferTexture_OGL::DetectWindowFormat(context.GetGL().GetDriver(), GL_BACK));
    EXPECT_NE(gl.GetWindowColourBuffer().m_desc.format, TextureFormat_None);
    EXPECT_NE(gl.GetWindowDepthBuffer().m_desc.format, TextureFormat_None);
    EXPECT_TRUE(gl.GetWindowColourBuffer().IsValid());

    // Paint the back buffer, then a frame clears it to transparent black.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Uses a colour unlike the expected clear in red, green and alpha, so a frame that failed to
    // clear would show.
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The tolerance covers rounding: 0.5 of 255 is 127.5, which may be stored as 127 or 128.
    EXPECT_NEAR(PixelAt(10, 10, 0), 255, 2);
    EXPECT_NEAR(PixelAt(10, 10, 1), 128, 2);
    ASSERT_TRUE(context.BeginFrame(false));
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(PixelAt(10, 10, channel), 0, 2);
    // The far corner of the window shows that the clear reaches the edges and not just the area
    // around the first sample.
    EXPECT_NEAR(PixelAt(63, 47, 3), 0, 2);
    context.EndFrame();
    context.Present();
    EXPECT_EQ(m_surface->GetSwapCount(), 3);
    // GL keeps an error flag until it is read, so this one check covers the calls made since the
    // last read.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A device that may go deferred first makes a context for its capabilities alone: that one draws
// no frames and makes no copy programs; the context kept, deferred or not, does both once.
TEST_F(LlvmpipeDeviceTest, TheProbeContextPresentsNothingAndTheKeptContextHasItsDefaults)
{
    // The first round uses the device from SetUp; the second replaces it but keeps the same
    // surface.
    for (const bool deferredAllowed : {true, false}) {
        SCOPED_TRACE(deferredAllowed ? "deferred" : "deferred refused");
        if (!deferredAllowed) {
            RenderDevice::Destroy();
            m_device = RenderDevice::Create();
            // Set on the new device before CreateContext, so that it takes part in choosing the
            // kind of context. With it, the context must come out as not deferred.
            m_device->SetCapOverrides(0x01);
        }
        // The surface and its swap count live through both rounds, so each round compares against
        // its own starting count.
        const int swapsBefore = m_surface->GetSwapCount();
        ASSERT_TRUE(CreateContext(true));
        RenderContext* main = m_device->GetContext();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->IsDeferred(), deferredAllowed);
        // These two belong to the kept context; frames presented by a probe would push the
        // difference above 2.
        EXPECT_EQ(m_surface->GetSwapCount() - swapsBefore, 2);
        EXPECT_NE(main->GetGL().GetCopyShaders(), nullptr);
    }
}

TEST_F(LlvmpipeDeviceTest, DefaultTextureIsOpaqueMagenta)
{
    ASSERT_TRUE(CreateContext(false));
    const GLuint texture = m_device->GetContext()->GetGL().GetDefaultTexture();
    ASSERT_NE(texture, 0u);
    // glReadPixels reads framebuffers, not textures, so the texture is attached to a temporary
    // one.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Reading from an incomplete framebuffer is a GL error and PixelAt would return zeros, so the
    // test stops here instead.
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_NEAR(PixelAt(0, 0, 0), 255, 1);
    EXPECT_NEAR(PixelAt(0, 0, 1), 0, 1);
    EXPECT_NEAR(PixelAt(0, 0, 2), 255, 1);
    EXPECT_NEAR(PixelAt(0, 0, 3), 255, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);

    // Releases the resources but leaves the context alive, so GL can still be asked about the old
    // name.
    m_device->ReleaseAllResources();
    EXPECT_EQ(m_device->GetContext()->GetGL().GetDefaultTexture(), 0u);
    // Uses the name saved earlier, because the getter now returns 0. This shows the texture was
    // really deleted and not merely forgotten.
    EXPECT_FALSE(glIsTexture(texture));
}

TEST_F(LlvmpipeDeviceTest, CompressedUploadTestsAndUtilitiesOnTheRealDriver)
{
    ASSERT_TRUE(CreateContext(false));
    GLDriver& driver = m_device->GetDriver();
    bool srgb = true;
    EXPECT_TRUE(TestS3TCSupport(driver, srgb));
    EXPECT_TRUE(srgb);
    bool quirk = false;
    // The upload succeeds here although the golden record has m_GLTextureCompressionETC2 as false,
    // so that capability does not follow from this result alone.
    EXPECT_TRUE(TestETC2Support(driver, srgb, quirk));
    EXPECT_TRUE(srgb);
    EXPECT_FALSE(quirk);
    // The trial uploads must leave no GL error behind for later code to trip over.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    std::string renderer;
    EXPECT_TRUE(QueryGLString(GL_RENDERER, renderer));
    EXPECT_EQ(renderer, m_device->m_renderer);

    GLSyncHandle sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(sync, nullptr);
    // DeleteSync sets the handle it is given to null, so a copy is needed to ask GL whether the
    // object itself is gone.
    GLSyncHandle copy = sync;
    DeleteSync(sync);
    EXPECT_EQ(sync, nullptr);
    EXPECT_FALSE(glIsSync(copy));
}

TEST_F(LlvmpipeDeviceTest, WorkerThreadsGetSharedContextsForResourceTasks)
{
    ASSERT_TRUE(CreateContext(true));
    // The resource task below is expected to run on a pool thread with its own context, which
    // depends on this capability.
    ASSERT_TRUE(m_device->deviceCaps.m_multithreadedBufferManagement);
    RenderContext* main = m_device->GetContext();
    // The application's settings ask for a deferred context: the render thread owns the main
    // context, and this thread records with a shared context of its own for uploads.
    EXPECT_TRUE(main->IsDeferred());
    EXPECT_FALSE(RenderContext::IsOwnerThread(*main));
    // Returns the context belonging to the calling thread, which here is neither null nor the main
    // one.
    RenderContext* own = m_device->GetCurrentContext();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, main);
    // Creating the device's context must also have made this thread's own context current, since
    // the GL calls later in this test use it directly.
    EXPECT_EQ(m_surface->GetCurrentContext(), own->GetGL().GetHandle());

    GLuint texture = 0;
    bool ownContext = false;
    bool poolThread = false;
    // The lambda writes to locals by reference. Waiting on get keeps them alive until the task
    // ends and makes its writes visible here.
    m_device->RunResourceTask([&](RenderContext* context) {
                // An index below the thread count identifies one of the pool's own threads.
                poolThread = ThreadPool::Instance()->GetCurrentThreadIndex() < ThreadPool::Instance()->GetThreadCount();
                // The null check comes first, so a missing context gives false instead of a crash.
                // The handle comparison then shows that the context is current and not merely
                // assigned.
                ownContext = context && context != main && m_surface->GetCurrentContext() == context->GetGL().GetHandle();
                glGenTextures(1, &texture);
                glBindTexture(GL_TEXTURE_2D, texture);
                const std::uint8_t green[4] = {0, 255, 0, 255};
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
                glBindTexture(GL_TEXTURE_2D, 0);
                // Waits until the upload is complete, so the other context does not read the
                // texture before its contents are there.
                glFinish();
            })
        .get();
    EXPECT_TRUE(poolThread);
    EXPECT_TRUE(ownContext);
    ASSERT_NE(texture, 0u);
    // Made on a worker's context, seen from the main one.
    EXPECT_TRUE(glIsTexture(texture));
    // Framebuffer objects are not shared between contexts, unlike textures, so this one has to be
    // made on the thread that reads from it.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Green at full and red at zero match the single texel the worker uploaded, so the contents
    // are shared as well as the name.
    EXPECT_NEAR(PixelAt(0, 0, 1), 255, 1);
    EXPECT_NEAR(PixelAt(0, 0, 0), 0, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    // Texture names are shared, so this thread can delete what the worker created.
    glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace kor::render
