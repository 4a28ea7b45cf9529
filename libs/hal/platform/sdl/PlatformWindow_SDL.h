#pragma once

#include "hal/platform/PlatformWindow.h"
#include "hal/platform/sdl/Cursor_SDL.h"
#include "hal/platform/sdl/InputEventSource_SDL.h"
#include "hal/platform/sdl/SdlVideo.h"

#include <memory>

union SDL_Event;
struct SDL_Window;

namespace kor::hal {

// The top-level window through SDL, with SDL_WINDOW_OPENGL: the window thread makes it and pumps
// SDL's events; GL contexts on it may be made and used on other threads.
class PlatformWindow_SDL final : public PlatformWindow {
public:
    // Null, with *error, when the video subsystem or the window cannot be made.
    static std::unique_ptr<PlatformWindow_SDL> Create(const PlatformWindowDesc& desc, std::string* error);
    ~PlatformWindow_SDL() override;

    void WaitEvents(std::int32_t timeoutMs) override;
    void DispatchEvents(PlatformWindowEvents& events, InputDevices* inputs) override;
    void Wake() override;
    bool IsConnectionLost() const override { return m_slot->IsLost(); }

    WindowRect GetFrameRect() const override;
    void SetFrameRect(const WindowRect& rect) override;
    void GetClientSize(std::int32_t& width, std::int32_t& height) const override;
    void SetClientSize(std::int32_t width, std::int32_t height) override;
    void Show(std::int32_t showCommand) override;
    WindowShowState GetShowState() const override;
    void SetFullscreen(bool on) override;
    void SetMinimumClientSize(std::int32_t width, std::int32_t height) override;
    std::vector<DisplayArea> GetDisplays() const override;
    std::int32_t GetDpi() const override;
    void Raise() override;
    bool Focus(std::string* error) override;
    bool SetCursorImage(const CursorImage& image, std::string* error) override { return m_cursors.SetImage(image, error); }
    void SetDefaultCursor() override { m_cursors.SetDefault(); }

    NativeWindowHandle GetNativeHandle() const override { return m_native; }
    std::unique_ptr<GlContext> CreateGlContext(const GlContextRequest& request, std::string* error) override;

    SDL_Window* GetSdlWindow() const { return m_window; }

private:
    PlatformWindow_SDL(SDL_Window* window);
    void HandleWindowEvent(const SDL_Event& event, PlatformWindowEvents& events);
    void OfferPointerActivity(const SDL_Event& event, PlatformWindowEvents& events);

    SDL_Window* m_window;
    std::uint32_t m_windowId;
    std::shared_ptr<sdl::WindowSlot> m_slot;
    NativeWindowHandle m_native;
    InputEventSource_SDL m_input;
    // Destroyed first of the members, still on the window thread: the arrow comes back and the own
    // cursor is freed.
    CursorBackend_SDL m_cursorBackend{m_slot};
    CursorKeeper m_cursors{m_cursorBackend};
};

}  // namespace kor::hal
