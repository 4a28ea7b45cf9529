#pragma once

#include "core/SharedPtr.h"
#include "hal/render/GLSurface.h"

#include <mutex>
#include <string>

struct SDL_Window;

namespace kor::render {

// A hidden SDL window with GLX contexts: the drawable of the drawing tests. The window is opened
// by SelectPixelFormat with the requested framebuffer (the platform fixes it at window creation).
class GLSurface_SDL final : public GLSurface {
public:
    // Null, with the reason in error, when there is no display or SDL cannot start its video.
    static kor::shared_ptr<GLSurface_SDL> Create(std::int32_t width, std::int32_t height, std::string* error);
    ~GLSurface_SDL() override;

    int GetSwapCount() const { return m_swaps; }
    // Resizes the window (and so its drawable) once it is open. The thread that opened it.
    void Resize(std::int32_t width, std::int32_t height);

    bool SelectPixelFormat(const GLPixelFormatRequest& request) override;
    GLFramebufferConfig GetFramebufferConfig() const override;
    GLSurfaceFeatures GetFeatures() const override;
    std::string GetPlatformExtensions() const override;
    GLContextHandle CreateContext(const GLContextRequest& request, GLContextHandle share) override;
    void DeleteContext(GLContextHandle context) override;
    bool MakeCurrent(GLContextHandle context) override;
    GLContextHandle GetCurrentContext() const override;
    bool SwapBuffers() override;
    bool SetSwapInterval(std::int32_t interval) override;
    GLDrawableSize GetDrawableSize() const override;
    std::string GetLastError() const override;

    GLSurface_SDL(std::int32_t width, std::int32_t height);

private:
    std::int32_t m_width;
    std::int32_t m_height;
    SDL_Window* m_window = nullptr;
    // SDL keeps context attributes process-wide: one creation at a time.
    std::mutex m_createMutex;
    int m_swaps = 0;
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
};

}  // namespace kor::render
