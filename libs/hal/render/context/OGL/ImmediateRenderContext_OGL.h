#pragma once

#include "core/SharedPtr.h"
#include "hal/render/GLDriver.h"
#include "hal/render/GLSurface.h"
#include "hal/render/RenderContextSettings.h"
#include "hal/render/textures/OGL/BackBufferTexture_OGL.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kor::render {

class CopyShaders;
class RenderTarget_OGL;

// Per-frame draw counters with their 60-frame averages.
struct FrameCounter {
    std::uint32_t current = 0;
    std::uint32_t sum = 0;
    std::uint32_t average = 0;
};
struct FrameStatistics {
    static constexpr std::uint64_t kWindow = 60;
    std::uint32_t framesCounted = 0;
    FrameCounter drawCalls;
    FrameCounter triangles;
    FrameCounter lines;
    // The last frame's current values.
    std::uint32_t previousDrawCalls = 0;
    std::uint32_t previousTriangles = 0;
    std::uint32_t previousLines = 0;
};

// The GL context itself, embedded in every RenderContext: creates a core context through the
// drawable's platform layer, makes it current on the thread that uses it, sets the device up after
// creation, owns the default objects and the per-frame statistics, and presents. Everything but
// Lock runs on the thread that owns the context.
class ImmediateRenderContext_OGL {
public:
    // Takes the device's driver (the device must exist).
    ImmediateRenderContext_OGL();
    ~ImmediateRenderContext_OGL();
    ImmediateRenderContext_OGL(const ImmediateRenderContext_OGL&) = delete;
    ImmediateRenderContext_OGL& operator=(const ImmediateRenderContext_OGL&) = delete;

    // Creates the context for the settings' drawable (or, for a shared context, the main
    // context's) on the calling thread, which becomes its owner; initialises it and, for a primary
    // context, clears and presents twice and sets the swap interval (a capability probe leaves
    // those and the default objects out). False only when the platform could not make the new
    // context current; platform failures are otherwise fatal.
    bool CreateForWindow(const RenderContextSettings& settings);
    // Makes a capability probe the context kept: the default objects, unless the settings skip
    // them, the two cleared frames and the swap interval. Nothing for any other context.
    void CompleteProbe();
    // Deletes the GL context and the back buffer description; the context is lost afterwards.
    void DeleteContext();
    // Replaces the drawable of a primary context (or takes the main context's for a shared one)
    // and makes the context current with it. True.
    bool InitialiseDeviceContext(const kor::shared_ptr<GLSurface>& window);

    // Makes the context current on the calling thread (when it is not) and counts the lock; a
    // thread that is neither the main thread nor the main context's owner flushes first. Fatal for
    // a context that was never created.
    bool Lock();
    // Undoes one Lock.
    void Unlock();

    // Sets the swap interval through the platform's swap control, when it has one: 1, 2 and -1
    // (when late swaps may tear, else 1) pass through, 3 becomes 4, anything else 0.
    void SwapInterval(std::int32_t interval);
    static std::int32_t MapSwapInterval(std::int32_t interval, bool tearSupported);

    // Releases the default objects (default texture and vertex array).
    void ReleaseDefaults();

    // Presents; fatal when the platform fails.
    void SwapBuffers();
    // Counts the frame into the statistics; marks a frame as begun while the context is alive.
    void RunFrameStatistics();
    // Binds the back buffer at the end of a frame (when alive) and ends the begun frame.
    void BindBackBuffer();
    // Binds the back buffer's framebuffer when alive.
    void BindDefaultFramebuffer();
    // Clears the back buffer's colour, depth and stencil as mask says.
    void ClearBackBuffer(const float colour[4], float depth, std::int32_t stencil, std::uint32_t mask);
    // GL_COLOR_BUFFER_BIT, plus depth and stencil when the window has them.
    std::uint32_t GetBackBufferClearMask() const;

    // ---- back buffer (BackBuffer_OGL.cpp) ----
    // The back buffer's size (its window buffers' size); 0 when there is none.
    std::int32_t GetBackBufferWidth() const;
    std::int32_t GetBackBufferHeight() const;
    // Owning thread. Stores the size as the window buffers' size, each only when the window has
    // that buffer (colour, depth bits) and the buffer holds no GL object of its own.
    void SetBackBufferSize(std::int32_t width, std::int32_t height);
    bool HasBackBuffer() const { return m_hasBackBuffer.load(); }
    // The "BackBuffer" render target: the window's own framebuffer, with the window buffers as
    // attachments. Null when there is none (shared contexts, before creation, after deletion).
    RenderTarget_OGL* GetBackBuffer() const;
    // ---- end back buffer ----

    bool IsLost() const { return m_lost.load() != 0; }
    void SetLost(bool lost) { m_lost.store(lost ? 1 : 0); }
    bool IsFrameBegun() const { return m_frameBegun != 0; }
    std::uint64_t GetOwnerThread() const { return m_ownerThread; }
    std::int32_t GetLockDepth() const { return m_lockDepth; }
    std::int32_t GetGLMajor() const { return m_glMajor; }
    std::int32_t GetGLMinor() const { return m_glMinor; }
    const RenderContextSettings& GetSettings() const { return m_settings; }
    const kor::shared_ptr<GLSurface>& GetSurface() const { return m_surface; }
    GLContextHandle GetHandle() const { return m_glrc; }
    const FrameStatistics& GetStatistics() const { return m_statistics; }
    std::uint32_t GetDefaultTexture() const { return m_defaultTexture; }
    std::uint32_t GetDefaultVertexArray() const { return m_defaultVertexArray; }
    const BackBufferTexture_OGL& GetWindowColourBuffer() const { return m_windowColour; }
    const BackBufferTexture_OGL& GetWindowDepthBuffer() const { return m_windowDepth; }
    GLDriver& GetDriver() const { return *m_driver; }

    // Copy programs: the set of a primary context made at initialisation unless the settings skip
    // default objects; null otherwise.
    CopyShaders* GetCopyShaders() const { return m_copyShaders.get(); }

    // The process-wide lock of context creation, deletion and make-current.
    static std::mutex& GetContextMutex();

private:
    bool CreateContext(const RenderContextSettings& settings);
    void Initialise();
    void CreateDefaultObjects();
    // A primary context's start: both buffers of the window cleared and presented, then the swap
    // interval.
    void PresentClearedFrames();
    void CreateBackBuffer();
    void ReleaseBackBuffer();
    void CreateDefaultTexture();
    // Reports the surface's last failure after the named platform call; never returns.
    [[noreturn]] void CheckSurfaceError(const char* operation, int line) const;
    // After a failed surface operation: true, with the context marked lost (it draws and presents
    // nothing more), when the surface's window system is gone; false for any other failure.
    bool NoteSurfaceGone(const char* operation);
    bool IsMainOrMainOwnerThread() const;

    kor::shared_ptr<GLDriver> m_driver;
    std::uint8_t m_frameBegun = 0;
    RenderContextSettings m_settings;
    std::atomic<std::int32_t> m_lost{1};
    FrameStatistics m_statistics;
    std::int32_t m_dispatchCount = 0;
    std::uint64_t m_ownerThread = 0;
    std::int32_t m_lockDepth = 0;
    std::int32_t m_glMajor = 0;
    std::int32_t m_glMinor = 0;
    std::uint32_t m_defaultVertexArray = 0;
    std::uint32_t m_defaultVertexArrayStamp = 0;
    std::uint32_t m_defaultTexture = 0;
    // The back-buffer target (made on the owning thread, attachments m_windowColour and
    // m_windowDepth) and whether it exists.
    kor::shared_ptr<RenderTarget_OGL> m_backBuffer;
    std::atomic<bool> m_hasBackBuffer{false};
    BackBufferTexture_OGL m_windowColour;
    BackBufferTexture_OGL m_windowDepth;
    kor::shared_ptr<GLSurface> m_surface;
    GLContextHandle m_glrc = nullptr;

    // Copy programs.
    std::unique_ptr<CopyShaders> m_copyShaders;
    // Owning thread: gives back the copy programs and the shared primitive programs.
    void ReleaseProgramDefaults();
};

}  // namespace kor::render
