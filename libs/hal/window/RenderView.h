#pragma once

#include "core/SharedPtr.h"
#include "hal/platform/PlatformWindow.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace kor::hal {

class GlContext;
class InputDevices;
class Window;
struct GlContextRequest;

// The window's GL drawable ("KorRenderView"): what the render device draws into and presents, and
// the target of the window's keyboard and mouse input. On this platform it is the client area of
// the top-level window itself. Made by the application on the main thread; its size and minimise
// state follow the window thread's events; every reader may be on any thread.
class RenderView {
public:
    // window must outlive the view or detach it (Window's destructor does); inputs may be null.
    RenderView(Window& window, InputDevices* inputs, std::int32_t width, std::int32_t height);
    // The arrow comes back over a window that keeps going without this view.
    ~RenderView();
    RenderView(const RenderView&) = delete;
    RenderView& operator=(const RenderView&) = delete;

    // Makes the view as a shared handle (object and count in one block).
    static shared_ptr<RenderView> Create(Window& window, InputDevices* inputs, std::int32_t width, std::int32_t height);

    // Null once the window is gone.
    Window* GetWindow() const { return m_window.load(std::memory_order_acquire); }
    InputDevices* GetInputs() const { return m_inputs; }

    bool IsMinimized() const { return m_minimized.load(std::memory_order_acquire); }
    bool IsMaximized() const { return m_maximized.load(std::memory_order_acquire); }
    // The client rectangle from the last size change: (0, 0, width, height).
    WindowRect GetClientRect() const;
    // Set by the graphics options (percent / 100), read by the renderer.
    float GetRenderScale() const { return m_renderScale.load(std::memory_order_acquire); }
    void SetRenderScale(float scale) { m_renderScale.store(scale, std::memory_order_release); }
    // The view holds the keyboard focus (its window does).
    bool HasFocus() const;

    // Calling thread: a GL context drawing into this view, current on the calling thread when it
    // returns; null (with *error) without a window or when the driver refuses.
    std::unique_ptr<GlContext> CreateGlContext(const GlContextRequest& request, std::string* error);
    NativeWindowHandle GetNativeHandle() const;
    // Any thread. The cursor shown over the view (Window::SetCursorImage); false, with *error, without
    // a window or for a picture that cannot be a cursor.
    bool SetCursorImage(std::span<const std::uint8_t> rgba, std::int32_t width, std::int32_t height, std::int32_t hotX,
                        std::int32_t hotY, std::string* error = nullptr);

    // Window thread: a size change of the client area, or a change of the show state.
    void OnClientResized(std::int32_t width, std::int32_t height);
    void OnShowStateChanged(WindowShowState state);
    // The window is going; later calls find none.
    void DetachWindow() { m_window.store(nullptr, std::memory_order_release); }

private:
    std::atomic<Window*> m_window;
    InputDevices* const m_inputs;
    std::atomic<bool> m_minimized{false};
    std::atomic<bool> m_wasMinimized{false};
    std::atomic<bool> m_maximized{false};
    std::atomic<float> m_renderScale{1.0f};
    mutable std::mutex m_rectMutex;
    WindowRect m_clientRect;
};

}  // namespace kor::hal
