#pragma once

#include "hal/render/DeviceResource.h"
#include "hal/render/RenderContextSettings.h"
#include "hal/render/context/OGL/ImmediateRenderContext_OGL.h"

#include <cstdint>
#include <functional>

namespace kor::render {

// The front of the GL layer: one per GL context. This context runs every operation at once on the
// thread that owns its GL context (immediate execution); recording for a render thread comes with
// the deferred frames.
class RenderContext : public DeviceResource {
public:
    // Lost until started; kind 1 (the device registers its main context as kind 0).
    RenderContext();
    // Deletes the GL context (on the calling thread) and unregisters when registered.
    ~RenderContext() override;

    // Runs ReleaseDefaults of the GL context on the owning thread.
    void ReleaseDeviceObjects() override;

    // Whether this build can run a context deferred on its own render thread.
    static constexpr bool kDeferredSupported = false;

    // Immediate start on the calling thread: becomes that thread's current context, creates the GL
    // context and sizes the back buffer. A deferred request fails (see kDeferredSupported).
    bool Start(const RenderContextSettings& settings);
    // Sizes the back buffer from the drawable. True.
    bool InitialiseBackBuffer(const RenderContextSettings& settings);

    // Starts a frame: unless force, false on a lost context. Counts the frame statistics and
    // clears the back buffer (colour 0, depth 1, stencil 0).
    bool BeginFrame(bool force);
    // Ends the frame: binds the back buffer and runs completion (may be empty) now.
    void EndFrame(const std::function<void()>& completion = {});
    // Presents the frame that was begun and ended since the last present; without such a frame
    // nothing is shown. Fatal when the platform fails to present.
    void Present();
    // Runs task on the owning thread with the GL context locked, after everything issued before.
    void WaitIdle(const std::function<void(RenderContext&)>& task);
    // Makes everything issued so far complete on the GPU (ends an open frame first, without
    // presenting it).
    void Flush();

    // Follows the drawable's size (forced: re-announces the current size); tells the device's
    // resources of a non-empty new size and binds the back buffer.
    void ResizeBackBuffer(bool force);
    // Binds the back buffer's framebuffer when the context is alive.
    void BindBackBuffer();
    // Takes another drawable. True.
    bool SetWindow(const kor::shared_ptr<GLSurface>& window);
    void SetSwapInterval(std::int32_t interval) { m_gl.SwapInterval(interval); }

    // Lock and unlock the GL context for the calling thread (ImmediateRenderContext_OGL::Lock).
    bool Lock() { return m_gl.Lock(); }
    void Unlock() { m_gl.Unlock(); }

    bool IsLost() const { return m_gl.IsLost(); }
    void SetLost() { m_gl.SetLost(true); }
    bool IsDeferred() const { return false; }
    bool IsFrameOpen() const { return m_frameOpen; }
    std::uint64_t GetOwnerThread() const { return m_gl.GetOwnerThread(); }
    ImmediateRenderContext_OGL& GetGL() { return m_gl; }
    const ImmediateRenderContext_OGL& GetGL() const { return m_gl; }

    // True when the calling thread owns the context's GL context.
    static bool IsOwnerThread(const RenderContext& context);

private:
    ImmediateRenderContext_OGL m_gl;
    bool m_frameOpen = false;
    // A frame was begun since the last present (a flush's frame does not count).
    bool m_framePending = false;
};

}  // namespace kor::render
