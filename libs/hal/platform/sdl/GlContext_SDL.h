#pragma once

#include "hal/platform/GlContext.h"
#include "hal/platform/sdl/SdlVideo.h"

#include <memory>

namespace kor::hal {

// A GL context made by SDL on one window. Holds a use of the video subsystem for its lifetime.
class GlContext_SDL final : public GlContext {
public:
    // Takes over context (made on slot's window) and one AcquireVideo.
    GlContext_SDL(std::shared_ptr<sdl::WindowSlot> slot, void* context);
    ~GlContext_SDL() override;

    bool MakeCurrent() override;
    void ReleaseCurrent() override;
    bool SwapBuffers() override;
    bool SetSwapInterval(std::int32_t interval) override;
    void* GetProcAddress(const char* name) const override;

    void* GetHandle() const { return m_context; }

private:
    std::shared_ptr<sdl::WindowSlot> m_slot;
    void* m_context;
};

}  // namespace kor::hal
