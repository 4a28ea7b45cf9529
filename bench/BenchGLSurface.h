#pragma once

#include "core/SharedPtr.h"
#include "hal/render/GLSurface.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderContextSettings.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/state/DrawState.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace kor::bench {

// A hidden SDL window as the device's drawable, made at the first pixel-format request and kept for
// every iteration. Benchmark tooling: the program's own surface is the platform window's.
class BenchSurface final : public render::GLSurface {
public:
    BenchSurface(const char* title, int size) : m_title(title), m_size(size) {}
    ~BenchSurface() override
    {
        if (m_window)
            SDL_DestroyWindow(m_window);
    }

    bool SelectPixelFormat(const render::GLPixelFormatRequest& request) override
    {
        if (m_window)
            return true;
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, request.colourBits >= 32 ? 8 : 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, request.depthBits);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, request.stencilBits);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        m_window = SDL_CreateWindow(m_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, m_size, m_size,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        return m_window != nullptr;
    }
    render::GLFramebufferConfig GetFramebufferConfig() const override
    {
        render::GLFramebufferConfig config;
        int accelerated = 0;
        SDL_GL_GetAttribute(SDL_GL_ACCELERATED_VISUAL, &accelerated);
        config.accelerated = accelerated != 0;
        config.doubleBuffered = true;
        return config;
    }
    render::GLSurfaceFeatures GetFeatures() const override { return {true, false, false}; }
    std::string GetPlatformExtensions() const override { return {}; }
    render::GLContextHandle CreateContext(const render::GLContextRequest& request, render::GLContextHandle share) override
    {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, request.major == 0 ? 2 : request.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, request.major == 0 ? 1 : request.minor);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, request.major == 0 ? 0
                                                         : request.coreProfile ? SDL_GL_CONTEXT_PROFILE_CORE
                                                                               : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, request.debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
        if (share)
            SDL_GL_MakeCurrent(m_window, share);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share ? 1 : 0);
        return SDL_GL_CreateContext(m_window);
    }
    void DeleteContext(render::GLContextHandle context) override { SDL_GL_DeleteContext(context); }
    bool MakeCurrent(render::GLContextHandle context) override { return SDL_GL_MakeCurrent(m_window, context) == 0; }
    render::GLContextHandle GetCurrentContext() const override
    {
        return SDL_GL_GetCurrentWindow() == m_window ? SDL_GL_GetCurrentContext() : nullptr;
    }
    bool SwapBuffers() override
    {
        SDL_GL_SwapWindow(m_window);
        return true;
    }
    bool SetSwapInterval(std::int32_t interval) override { return SDL_GL_SetSwapInterval(interval) == 0; }
    render::GLDrawableSize GetDrawableSize() const override
    {
        render::GLDrawableSize size;
        SDL_GL_GetDrawableSize(m_window, &size.width, &size.height);
        return size;
    }
    std::string GetLastError() const override { return SDL_GetError(); }

    SDL_Window* GetWindow() const { return m_window; }

private:
    const char* m_title;
    int m_size;
    SDL_Window* m_window = nullptr;
};

// Whether a display is there and SDL's video started: without one the GL benchmarks time nothing.
inline bool StartBenchVideo()
{
    return std::getenv("DISPLAY") && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Ends what StartBenchVideo and the device began, once the benchmark's own GL objects are gone: the
// device-wide shader caches, buffer pools and the device (when one was made), then the surface and
// SDL's video.
inline void EndBenchVideo(bool deviceMade, kor::shared_ptr<BenchSurface>& surface)
{
    if (deviceMade) {
        render::DestroyHalCaches();
        render::BufferPool::DestroyPools();
        render::RenderDevice::Destroy();
    }
    surface = {};
    if (std::getenv("DISPLAY"))
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Settings of an immediate main context on the surface, without worker contexts.
inline render::RenderContextSettings ImmediateBenchSettings(const kor::shared_ptr<BenchSurface>& surface)
{
    render::RenderContextSettings settings;
    settings.deferred = false;
    settings.workerContexts = false;
    settings.window = surface;
    return settings;
}

// A benchmark's GL set-up for its whole run: a hidden surface and a device with an immediate main
// context on it.
struct BenchGLDevice {
    kor::shared_ptr<BenchSurface> surface;
    render::RenderDevice* device = nullptr;
    bool ok = false;  // the main context was made

    // False without a display: nothing is made and the GL benchmarks time nothing.
    bool Start(const char* name, int size = 64, bool workerContexts = false)
    {
        if (!StartBenchVideo())
            return false;
        surface = kor::MakeShared<BenchSurface>(name, size);
        device = render::RenderDevice::Create();
        render::RenderContextSettings settings = ImmediateBenchSettings(surface);
        settings.workerContexts = workerContexts;
        ok = device->CreateContext(settings);
        return true;
    }
    // Once the benchmark's own GL objects are gone.
    void End()
    {
        EndBenchVideo(device != nullptr, surface);
        device = nullptr;
        ok = false;
    }
};

// A draw state whose output is the back buffer's whole width x height viewport.
inline render::DrawState BackBufferOutput(std::int32_t width, std::int32_t height)
{
    render::DrawState state;
    state.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, width, height, 0.0f, 1.0f});
    return state;
}

}  // namespace kor::bench
