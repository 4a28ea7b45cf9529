#pragma once

#include "hal/platform/CursorImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The native top-level window as the window layer needs it, in plain types. One implementation per
// platform (platform/sdl/PlatformWindow_SDL.cpp); tests use FakePlatformWindow.
namespace kor::hal {

class GlContext;
class InputDevices;
struct GlContextRequest;

// Screen pixels; right and bottom are exclusive.
struct WindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// One display: its whole area and the part that windows may use (without panels and docks).
struct DisplayArea {
    WindowRect bounds;
    WindowRect workArea;
};

// Show commands in the numbering of the window placement record.
namespace show {
constexpr std::int32_t kHide = 0;
constexpr std::int32_t kNormal = 1;
constexpr std::int32_t kMinimized = 2;
constexpr std::int32_t kMaximized = 3;
constexpr std::int32_t kNoActivate = 4;
constexpr std::int32_t kShow = 5;
constexpr std::int32_t kMinimize = 6;
constexpr std::int32_t kMinimizedNoActivate = 7;
constexpr std::int32_t kShowNoActivate = 8;
constexpr std::int32_t kRestore = 9;
constexpr std::int32_t kDefault = 10;
constexpr std::int32_t kForceMinimize = 11;
}  // namespace show

enum class WindowShowState { Normal, Minimized, Maximized };

// The system's handle of a window, for code that talks to the window system directly (the GL
// layer's context creation). Opaque here: kind says how to read the two values.
struct NativeWindowHandle {
    enum class Kind : std::uint8_t { Unknown, X11, Wayland, Other };
    Kind kind = Kind::Unknown;
    // X11: the Display*; Wayland: the wl_display*.
    void* display = nullptr;
    // X11: the Window id; Wayland: the wl_surface* as an integer.
    std::uint64_t window = 0;
};

// The drawable's pixel format. It is fixed when the window is made (the window system picks the
// visual then), so the window asks for what every context on it may need.
struct FramebufferFormat {
    std::int32_t colourBits = 32;  // 8 bits each of red, green, blue and alpha
    std::int32_t depthBits = 24;
    std::int32_t stencilBits = 8;
    bool doubleBuffered = true;
};

struct PlatformWindowDesc {
    std::string title;
    // Client size in pixels.
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool visible = true;
    FramebufferFormat framebuffer;
};

// Mouse activity in the client area, offered to the input router's hooked-mouse listeners before
// the input events themselves (the low-level mouse hook of other platforms).
struct PointerActivity {
    enum class Kind : std::uint8_t { Move, ButtonDown };
    enum class Button : std::uint8_t { Other, Left, Middle, Right };
    Kind kind = Kind::Move;
    Button button = Button::Other;
    bool doubleClick = false;
    // Client pixels.
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// What the native window reports. Called on the window thread from PlatformWindow::DispatchEvents.
class PlatformWindowEvents {
public:
    virtual ~PlatformWindowEvents() = default;
    // The client area has a new size; not sent while minimised.
    virtual void OnResized(std::int32_t clientWidth, std::int32_t clientHeight) = 0;
    virtual void OnMoved() = 0;
    virtual void OnShowStateChanged(WindowShowState state) = 0;
    // The user asked to close the window (its close button, the window manager).
    virtual void OnCloseRequested() = 0;
    virtual void OnFocusChanged(bool focused) = 0;
    virtual void OnPointerActivity(const PointerActivity& activity) = 0;
};

// One native top-level window that is also the GL drawable. Made, used and destroyed on one
// thread (the window thread) unless a method says otherwise.
class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Returns when an event is pending, Wake was called, or timeoutMs passed (0 polls).
    virtual void WaitEvents(std::int32_t timeoutMs) = 0;
    // Handles every pending event without waiting: window events go to events, input events to
    // inputs (when not null) in the program's key numbering.
    virtual void DispatchEvents(PlatformWindowEvents& events, InputDevices* inputs) = 0;
    // Any thread. Makes a WaitEvents in progress, or the next one, return promptly.
    virtual void Wake() = 0;
    // Any thread. The connection to the window system is gone for good (its server ended): the
    // window shows nothing any more and calls on it do nothing; the window thread should end.
    virtual bool IsConnectionLost() const = 0;

    // The window's outer rectangle, frame included, in screen pixels.
    virtual WindowRect GetFrameRect() const = 0;
    virtual void SetFrameRect(const WindowRect& rect) = 0;
    virtual void GetClientSize(std::int32_t& width, std::int32_t& height) const = 0;
    virtual void SetClientSize(std::int32_t width, std::int32_t height) = 0;
    // Applies a show command (the show namespace); unknown values show the window.
    virtual void Show(std::int32_t showCommand) = 0;
    virtual WindowShowState GetShowState() const = 0;
    // Frameless over the whole display (true), or back to a framed window (false); the caller
    // restores the rectangle it wants afterwards.
    virtual void SetFullscreen(bool on) = 0;
    // Smallest client size while the user resizes; 0 and 0 remove the limit.
    virtual void SetMinimumClientSize(std::int32_t width, std::int32_t height) = 0;
    virtual std::vector<DisplayArea> GetDisplays() const = 0;
    // Dots per inch of the window's display; 96 when the system does not say.
    virtual std::int32_t GetDpi() const = 0;
    // Puts the window above the other windows of the desktop.
    virtual void Raise() = 0;
    // Gives the window the keyboard focus; false (with *error) when the window system refuses, as
    // for a hidden window.
    virtual bool Focus(std::string* error) = 0;

    // The cursor shown over the window: image becomes it (the cursor it replaces is freed once the
    // new one shows); false (with *error) for an image that cannot be a cursor (CheckCursorImage) or
    // one the window system refuses, and the shown cursor stays then.
    virtual bool SetCursorImage(const CursorImage& image, std::string* error) = 0;
    // Back to the system's arrow; the window's own cursor is freed.
    virtual void SetDefaultCursor() = 0;

    // Any thread.
    virtual NativeWindowHandle GetNativeHandle() const = 0;
    // Calling thread (the main, render or a pool thread): a new GL context on this window, current
    // on the calling thread when it returns. Null, with *error saying why, on failure.
    virtual std::unique_ptr<GlContext> CreateGlContext(const GlContextRequest& request, std::string* error) = 0;
};

// Makes a native window on the calling thread, which becomes its window thread. Null, with *error
// saying why, when the window system or the window cannot be made.
std::unique_ptr<PlatformWindow> CreatePlatformWindow(const PlatformWindowDesc& desc, std::string* error);

// Frees what the window system keeps for the calling thread (its current GL context, its last
// error). A thread other than the window thread that made or used GL contexts calls it last, after
// releasing its context.
void EndPlatformThread();

using PlatformWindowFactory =
    std::function<std::unique_ptr<PlatformWindow>(const PlatformWindowDesc& desc, std::string* error)>;

}  // namespace kor::hal
