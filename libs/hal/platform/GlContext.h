#pragma once

#include <cstdint>

namespace kor::hal {

class GlContext;

// What a new GL context should be. The drawable's pixel format is the window's (FramebufferFormat).
struct GlContextRequest {
    std::int32_t majorVersion = 3;
    std::int32_t minorVersion = 2;
    bool coreProfile = true;
    bool debug = false;
    // Objects are shared with this context (made current on the calling thread for the creation);
    // null for none.
    GlContext* shareWith = nullptr;
};

// One GL context on a window (PlatformWindow::CreateGlContext). A context is current on at most one
// thread at a time; each call acts on the calling thread. Failures are logged and returned.
// Contexts may outlive their window: once the window is gone MakeCurrent and SwapBuffers fail.
class GlContext {
public:
    // Releases the context; it must not be current on another thread.
    virtual ~GlContext() = default;

    // Makes this context current on the calling thread with the window as its drawable.
    virtual bool MakeCurrent() = 0;
    // Leaves the calling thread without a current context.
    virtual void ReleaseCurrent() = 0;
    // Shows the back buffer; this context must be current on the calling thread.
    virtual bool SwapBuffers() = 0;
    // 0 off, 1 wait for the vertical blank, -1 adaptive; false when the driver refuses.
    virtual bool SetSwapInterval(std::int32_t interval) = 0;
    // Address of a GL entry point; null when the driver has none of that name.
    virtual void* GetProcAddress(const char* name) const = 0;
};

}  // namespace kor::hal
