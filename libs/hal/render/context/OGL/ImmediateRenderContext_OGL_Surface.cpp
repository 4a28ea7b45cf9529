// The platform side of the GL context: creation through the drawable with the version ladder,
// make-current under the process-wide context lock, swap interval, presenting and deletion.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/context/OGL/ImmediateRenderContext_OGL.h"
#include "hal/render/device/DeviceLookup.h"
#include "core/log/Logger.h"
#include "heap/Assert.h"
#include "heap/ThreadId.h"

#include <GL/glew.h>

#include <string>

namespace kor::render {
namespace {

struct ContextVersion {
    std::int32_t major;
    std::int32_t minor;
};
// Newest first; the first version the platform grants and GL confirms is kept.
constexpr ContextVersion kContextVersions[] = {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2},
                                               {4, 1}, {4, 0}, {3, 3}, {3, 2}, {3, 1}};

}  // namespace

std::mutex& ImmediateRenderContext_OGL::GetContextMutex()
{
    static std::mutex mutex;
    return mutex;
}

void ImmediateRenderContext_OGL::CheckSurfaceError(const char* operation, int line) const
{
    const std::string text = m_surface ? m_surface->GetLastError() : std::string();
    if (text.empty())
        core::FatalError(nullptr, __FILE__, line, "after %s()", operation);
    core::FatalError(nullptr, __FILE__, line, "after %s() - %s", operation, text.c_str());
}

bool ImmediateRenderContext_OGL::NoteSurfaceGone(const char* operation)
{
    if (!m_surface || !m_surface->IsLost())
        return false;
    // The window layer has logged the loss and stops the application; frames only end from here.
    if (m_lost.exchange(1) == 0)
        core::Logger::Get().Write(std::string("render context: ") + operation +
                                      " failed on a lost window system; the context draws nothing more",
                                  kLogWarning);
    return true;
}

bool ImmediateRenderContext_OGL::IsMainOrMainOwnerThread() const
{
    if (hal::IsMainThread())
        return true;
    RenderContext* main = MainContext();
    return main && RenderContext::IsOwnerThread(*main);
}

bool ImmediateRenderContext_OGL::CreateForWindow(const RenderContextSettings& settings)
{
    m_ownerThread = hal::GetCurrentThreadId();
    m_lost.store(0);
    if (!CreateContext(settings)) {
        DeleteContext();
        m_lost.store(1);
        return false;
    }

    m_settings = settings;
    m_settings.window = m_surface;
    Lock();
    Initialise();
    if (!settings.sharedContext && !settings.capabilityProbe)
        PresentClearedFrames();
    Unlock();
    return true;
}

void ImmediateRenderContext_OGL::CompleteProbe()
{
    if (!m_settings.capabilityProbe)
        return;
    m_settings.capabilityProbe = false;
    Lock();
    CreateDefaultObjects();
    if (!m_settings.sharedContext)
        PresentClearedFrames();
    Unlock();
}

void ImmediateRenderContext_OGL::PresentClearedFrames()
{
    // Two presented frames leave both buffers of the window cleared.
    for (int pass = 0; pass < 2; ++pass) {
        RunFrameStatistics();
        if (m_frameBegun) {
            static constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            ClearBackBuffer(kBlack, 1.0f, 0, GL_COLOR_BUFFER_BIT);
            BindBackBuffer();
        }
        if (!m_surface->SwapBuffers()) {
            const std::string text = m_surface->GetLastError();
            DeleteContext();
            m_lost.store(1);
            core::FatalError(nullptr, __FILE__, __LINE__, "after %s() - %s", "SwapBuffers", text.c_str());
        }
    }
    SwapInterval(m_settings.swapInterval);
}

bool ImmediateRenderContext_OGL::CreateContext(const RenderContextSettings& settings)
{
    std::lock_guard<std::mutex> lock(GetContextMutex());
    RenderContext* main = MainContext();
    if (!settings.sharedContext) {
        m_surface = settings.window;
        const GLPixelFormatRequest request{settings.colourBits, settings.depthBits, settings.stencilBits};
        if (!m_surface || !m_surface->SelectPixelFormat(request))
            KOR_FATAL("WGL: Failed to initialise device context");
    } else {
        m_surface = main && main->GetGL().GetSurface() ? main->GetGL().GetSurface() : settings.window;
        if (!m_surface)
            KOR_FATAL("WGL: Failed to initialise device context");
    }

    // A plain context first: the entry points are loaded through it before a versioned one is asked.
    m_glrc = m_surface->CreateContext(GLContextRequest{}, nullptr);
    if (!m_glrc)
        CheckSurfaceError("CreateContext", __LINE__);
    if (!m_surface->MakeCurrent(m_glrc))
        CheckSurfaceError("MakeCurrent", __LINE__);

    std::string error;
    if (!m_driver->LoadEntryPoints(error))
        KOR_FATAL("GLEW init error: %s", error.c_str());
    if (!m_driver->HasEntryPoints())
        KOR_FATAL("GLEW init silent failure (GL function pointers are null)");

    // The software renderer is the only renderer some machines have: say so and go on.
    if (!settings.sharedContext && !m_surface->GetFramebufferConfig().accelerated)
        core::Logger::Get().Write("WGL: Driver reports pixel format is not hardware accelerated.", 3);

    if (settings.legacyContext || !m_surface->GetFeatures().versionedContexts)
        return true;

    GLContextHandle share = settings.sharedContext && main ? main->GetGL().GetHandle() : nullptr;
    GLContextHandle created = nullptr;
    bool accepted = false;
    for (const ContextVersion& version : kContextVersions) {
        GLContextRequest request;
        request.major = version.major;
        request.minor = version.minor;
        request.coreProfile = version.major * 100 + version.minor >= 302;
        request.debug = settings.debugContext;
        created = m_surface->CreateContext(request, share);
        if (!created)
            continue;
        if (!m_surface->MakeCurrent(nullptr))
            CheckSurfaceError("MakeCurrent", __LINE__);
        m_surface->DeleteContext(m_glrc);
        if (!m_surface->MakeCurrent(created))
            CheckSurfaceError("MakeCurrent", __LINE__);

        accepted = true;
        if (version.major >= 3) {
            // A newer version than asked is fine: compare (major, minor) as a pair.
            std::int32_t major = 0;
            std::int32_t minor = 0;
            m_driver->GetIntegers(GL_MAJOR_VERSION, &major, 1);
            m_driver->GetIntegers(GL_MINOR_VERSION, &minor, 1);
            accepted = major > version.major || (major == version.major && minor >= version.minor);
        }
        m_glrc = created;
        m_glMajor = version.major;
        m_glMinor = version.minor;
        if (accepted)
            break;
    }
    if (!created)
        CheckSurfaceError("CreateContextAttribs", __LINE__);
    if (!accepted)
        KOR_FATAL("Failed to create WGL core context");
    return true;
}

void ImmediateRenderContext_OGL::DeleteContext()
{
    // Copy programs: given back while the context can still take the GL calls.
    if (m_glrc && m_surface && m_surface->GetCurrentContext() == m_glrc)
        ReleaseProgramDefaults();
    ReleaseBackBuffer();
    std::lock_guard<std::mutex> lock(GetContextMutex());
    if (m_glrc) {
        if (m_surface) {
            if (m_surface->GetCurrentContext() == m_glrc)
                m_surface->MakeCurrent(nullptr);
            // A context still current on another thread goes once released there.
            m_surface->DeleteContext(m_glrc);
        }
        m_glrc = nullptr;
    }
    // Objects of a deleted context are gone with it.
    m_defaultTexture = 0;
    m_defaultVertexArray = 0;
    m_surface = {};
}

bool ImmediateRenderContext_OGL::InitialiseDeviceContext(const kor::shared_ptr<GLSurface>& window)
{
    if (!window || window.Get() == m_settings.window.Get())
        return true;
    m_settings.window = window;
    std::lock_guard<std::mutex> lock(GetContextMutex());
    if (m_surface && !m_surface->MakeCurrent(nullptr))
        CheckSurfaceError("MakeCurrent", __LINE__);
    RenderContext* main = MainContext();
    if (m_settings.sharedContext && main && main->GetGL().GetSurface()) {
        m_surface = main->GetGL().GetSurface();
        m_settings.window = m_surface;
    } else {
        m_surface = window;
        const GLPixelFormatRequest request{m_settings.colourBits, m_settings.depthBits, m_settings.stencilBits};
        if (!m_surface->SelectPixelFormat(request))
            KOR_FATAL("WGL: Failed to initialise device context");
    }
    if (!m_surface->MakeCurrent(m_glrc))
        CheckSurfaceError("MakeCurrent", __LINE__);
    return true;
}

bool ImmediateRenderContext_OGL::Lock()
{
    ++m_lockDepth;
    // Work this thread issued on its previous context becomes visible to the others.
    if (!IsMainOrMainOwnerThread())
        m_driver->Flush();
    if (!m_surface || !m_glrc)
        KOR_FATAL("Attempting to lock an uninitialised context");
    if (m_surface->GetCurrentContext() == m_glrc)
        return true;
    std::lock_guard<std::mutex> lock(GetContextMutex());
    if (!m_surface->MakeCurrent(m_glrc) && !NoteSurfaceGone("MakeCurrent"))
        CheckSurfaceError("MakeCurrent", __LINE__);
    return true;
}

void ImmediateRenderContext_OGL::Unlock()
{
    --m_lockDepth;
    if (!IsMainOrMainOwnerThread())
        m_driver->Flush();
}

void ImmediateRenderContext_OGL::SwapInterval(std::int32_t interval)
{
    RenderDevice* device = RenderDevice::Get();
    if (!device || !device->deviceCaps.m_WGLSwapControl || !m_surface)
        return;
    m_settings.swapInterval = interval;
    m_surface->SetSwapInterval(MapSwapInterval(interval, device->deviceCaps.m_WGLSwapControlTear));
}

void ImmediateRenderContext_OGL::SwapBuffers()
{
    if ((!m_surface || !m_surface->SwapBuffers()) && !NoteSurfaceGone("SwapBuffers"))
        CheckSurfaceError("SwapBuffers", __LINE__);
}

}  // namespace kor::render
