#pragma once

#include <cstdint>
#include <optional>

// The render device's main context, the main window and the display as the preferences see them.
// Main thread only.
namespace kor {

struct MonitorSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class OptionDisplay {
public:
    virtual ~OptionDisplay() = default;

    // The render device has a render context and that context is not lost.
    virtual bool IsContextUsable() = 0;

    // Refresh rate of the current display mode in Hz; nullopt when it cannot be read.
    virtual std::optional<std::int32_t> GetDisplayFrequency() = 0;
    // Dots per inch of the main window; nullopt when the application has no main window.
    virtual std::optional<float> GetMainWindowDpi() = 0;

    // Size of the monitor nearest to the render context's window; nullopt when it cannot be read.
    virtual std::optional<MonitorSize> GetMonitorSize() = 0;
    // The render context has a render view and that view has its window.
    virtual bool HasContextWindow() = 0;
    virtual bool IsFullscreen() = 0;
    // Enters full-screen mode on the render context's window; false when that fails.
    virtual bool SetFullscreen(bool fullscreen) = 0;
    // Restores the framed window and its saved rectangle when it is in full-screen mode.
    virtual void LeaveFullscreen() = 0;
    // Lets the back buffer follow the window's size.
    virtual void ResizeBackBuffer() = 0;
    // The main render view's render scale.
    virtual void SetRenderViewScale(float scale) = 0;
};

}  // namespace kor
