#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::testing {

// An X display server of this process's own (a virtual frame buffer), named in DISPLAY while it
// lives, so that windows this process and its children open are the only windows on it. Test
// processes that share one display can cover each other's windows, and a covered window's pixels
// read back undefined.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool IsRunning() const { return m_pid > 0; }
    const std::string& GetError() const { return m_error; }
    // Ends the server at once, as a crash would, and reaps it; DISPLAY keeps naming it until the
    // object goes.
    void Kill();

private:
    pid_t m_pid = -1;
    bool m_started = false;
    std::optional<std::string> m_previousDisplay;
    std::string m_error;
};

// The pixels of a shown window of the X display, 0xRRGGBB row by row from the top left.
struct WindowPixels {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> rgb;

    std::uint32_t At(std::int32_t x, std::int32_t y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// The first viewable window of exactly width x height under the display's root (depth first), read
// back through the X server; none without a display or such a window.
std::optional<WindowPixels> CaptureWindow(std::int32_t width, std::int32_t height);

// Moves the pointer to (x, y) of that window and sends it a press and release of button (1 left,
// 3 right) there; false without a display or such a window.
bool ClickWindow(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, unsigned int button);
// The press alone, and the release alone (a drag between them moves the pointer with the button
// held).
bool PressWindowButton(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, unsigned int button);
bool ReleaseWindowButton(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, unsigned int button);

// A cursor picture as the X server shows it: 0xAARRGGBB row by row from the top left, and its hot spot.
struct CursorPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t hotX = 0;
    std::int32_t hotY = 0;
    std::vector<std::uint32_t> argb;

    std::uint32_t At(std::int32_t x, std::int32_t y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
};

// Moves the pointer to (x, y) of the first viewable window of exactly width x height; false without
// a display or such a window.
bool MovePointerInto(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y);

// The cursor the X server shows now; none without a display or its cursor-image extension.
std::optional<CursorPicture> GetShownCursor();

}  // namespace kor::testing
