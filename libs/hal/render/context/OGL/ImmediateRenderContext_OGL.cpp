// Context set-up after creation, default objects, the back buffer and the frame statistics. The
// platform side (creation through the drawable, locking, presenting) is in
// ImmediateRenderContext_OGL_Surface.cpp.
#include "hal/render/context/OGL/ImmediateRenderContext_OGL.h"

#include "hal/render/vertex/VertexArrayCache.h"
#include "hal/render/readback/GpuReadback.h"

#include "hal/render/primitives/PrimitiveShaders.h"
#include "hal/render/rendertargets/CopyShaders.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "heap/Assert.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kor::render {
namespace {

kor::shared_ptr<GLDriver> DeviceDriver()
{
    RenderDevice* device = RenderDevice::Get();
    KOR_ASSERT(device, "a GL context needs the render device");
    return device->GetDriverHandle();
}

// Closes one frame of a counter. At 100 draws a frame the sum reaches 6000 after 60 frames, giving
// an average of 100, and starts again from 0; the division drops any remainder. The current value
// is added and saved before it is zeroed, or the frame would be lost.
void CountFrame(FrameCounter& counter, std::uint32_t& previous, bool windowEnds)
{
    counter.sum += counter.current;
    if (windowEnds) {
        counter.average = static_cast<std::uint32_t>(counter.sum / FrameStatistics::kWindow);
        counter.sum = 0;
    }
    previous = counter.current;
    counter.current = 0;
}

}  // namespace

// The window buffers are built from *m_driver, which works because m_driver is declared before
// them in the class; moving it below them would dereference an empty pointer.
ImmediateRenderContext_OGL::ImmediateRenderContext_OGL()
    : m_driver(DeviceDriver()), m_windowColour(*m_driver), m_windowDepth(*m_driver)
{
}

ImmediateRenderContext_OGL::~ImmediateRenderContext_OGL() = default;

void ImmediateRenderContext_OGL::Initialise()
{
    GLDriver& gl = *m_driver;
    // The version is asked for only once. Contexts older than 3.0 do not know these two queries
    // and leave 0 behind, which leads to the string.
    if (m_glMajor == 0) {
        gl.GetIntegers(GL_MAJOR_VERSION, &m_glMajor, 1);
        gl.GetIntegers(GL_MINOR_VERSION, &m_glMinor, 1);
        if (m_glMajor == 0) {
            const char* version = gl.GetString(GL_VERSION);
            int major = 0;
            int minor = 0;
            // One number is enough, the minor version then staying 0. A string starting "2.1.0"
            // gives 2 and 1.
            if (version && std::sscanf(version, "%d.%d", &major, &minor) >= 1) {
                m_glMajor = major;
                m_glMinor = minor;
            }
        }
    }

    RenderDevice* device = RenderDevice::Get();
    // A reference, not a copy, so that the tests below see the record as it stands after
    // ProbeCapabilities.
    const DeviceCaps& deviceCaps = device->deviceCaps;
    if (!m_settings.sharedContext) {
        CreateBackBuffer();
        // The binding caches that size themselves from the finished record arrive with the state
        // cache; until then there is nothing to size.
        if (device->m_renderer.empty())
            device->ProbeCapabilities(*this, [](const DeviceCaps&) {});
        KOR_ASSERT(deviceCaps.m_GLFramebufferObject || deviceCaps.m_GLFramebufferObjectExt,
                   "Framebuffer object extension is missing!");
        // A core context refuses to draw without a vertex array bound, so a default one is bound
        // from the start.
        if (deviceCaps.m_GLVertexArrayObject) {
            m_defaultVertexArray = gl.GenVertexArray();
            gl.BindVertexArray(m_defaultVertexArray);
            m_defaultVertexArrayStamp = m_statistics.framesCounted;
        }
        CreateDefaultTexture();
        if (!m_settings.capabilityProbe)
            CreateDefaultObjects();
    }

    if (deviceCaps.m_GLSeamlessCubeMap)
        gl.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Capped at 16: a machine with 24 hardware threads asks for 16, one with 8 asks for 8.
    if (deviceCaps.m_GLParallelShaderCompile && !deviceCaps.m_keepDriverCompilerThreads)
        gl.MaxShaderCompilerThreads(std::min(std::thread::hardware_concurrency(), 16u));
    if (device->m_vendor == GpuVendor::NVIDIA && deviceCaps.m_GLDebug)
        gl.EnableDebugOutput();
}

void ImmediateRenderContext_OGL::CreateDefaultObjects()
{
    // Copy programs and the read-back defaults.
    if (m_settings.skipDefaultObjects)
        return;
    // The object is kept if it already exists, so a repeated call only makes its GL objects again.
    if (!m_copyShaders)
        m_copyShaders = std::make_unique<CopyShaders>();
    m_copyShaders->CreateGLObjects();
    GpuReadback::CreateDefaults();
}

void ImmediateRenderContext_OGL::CreateDefaultTexture()
{
    // Opaque magenta: a texture that failed to load stands out.
    static constexpr std::uint8_t kMagenta[4] = {0xFF, 0x00, 0xFF, 0xFF};
    GLDriver& gl = *m_driver;
    m_defaultTexture = gl.GenTexture();
    gl.ActiveTexture(0);
    gl.BindTexture(GL_TEXTURE_2D, m_defaultTexture);
    // The texture has a single level. Under GL's default limit and mipmapped minifying filter it
    // would be incomplete, and sampling it would not give magenta.
    gl.TexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, kMagenta);
}

void ImmediateRenderContext_OGL::ReleaseProgramDefaults()
{
    // The programs are given back by the primary context; a shared one going away must not take
    // them from it.
    if (m_settings.sharedContext)
        return;
    PrimitiveShaders::DestroyShared();
    if (m_copyShaders) {
        m_copyShaders->Release();
        m_copyShaders.reset();
    }
    GpuReadback::ReleaseDefaults();
}

void ImmediateRenderContext_OGL::ReleaseDefaults()
{
    // Copy programs.
    ReleaseProgramDefaults();
    // Names are zeroed once deleted, so calling this again deletes nothing twice.
    if (m_defaultTexture != 0) {
        m_driver->DeleteTexture(m_defaultTexture);
        m_defaultTexture = 0;
    }
    if (m_defaultVertexArray != 0) {
        m_driver->DeleteVertexArray(m_defaultVertexArray);
        m_defaultVertexArray = 0;
    }
    // Vertex arrays: they live in the main context only.
    if (!m_settings.sharedContext) {
        if (VertexArrayCache* cache = VertexArrayCache::Get())
            cache->ReleaseAll();
    }
}

void ImmediateRenderContext_OGL::RunFrameStatistics()
{
    FrameStatistics& stats = m_statistics;
    ++stats.framesCounted;
    // The frame is counted before the test, so the 60th one ends the window and is part of its
    // average. All three counters get the same answer, and only then does the count restart.
    const bool windowEnds = stats.framesCounted >= FrameStatistics::kWindow;
    CountFrame(stats.drawCalls, stats.previousDrawCalls, windowEnds);
    CountFrame(stats.triangles, stats.previousTriangles, windowEnds);
    CountFrame(stats.lines, stats.previousLines, windowEnds);
    if (windowEnds)
        stats.framesCounted = 0;
    m_frameBegun = IsLost() ? 0 : 1;
}

void ImmediateRenderContext_OGL::BindBackBuffer()
{
    BindDefaultFramebuffer();
    m_frameBegun = 0;
}

void ImmediateRenderContext_OGL::BindDefaultFramebuffer()
{
    if (!IsLost())
        m_driver->BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void ImmediateRenderContext_OGL::ClearBackBuffer(const float colour[4], float depth, std::int32_t stencil,
                                                 std::uint32_t mask)
{
    if (IsLost() || mask == 0)
        return;
    // Clear works on whatever is bound, so the window's framebuffer is bound first; it stays bound
    // afterwards.
    m_driver->BindFramebuffer(GL_FRAMEBUFFER, 0);
    m_driver->Clear(colour, depth, stencil, mask);
}

std::int32_t ImmediateRenderContext_OGL::MapSwapInterval(std::int32_t interval, bool tearSupported)
{
    switch (interval) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 4;
    case -1:
        // A negative interval is valid only where the platform supports late swaps that tear;
        // elsewhere it falls back to ordinary sync at 1.
        return tearSupported ? -1 : 1;
    default:
        return 0;
    }
}

}  // namespace kor::render
