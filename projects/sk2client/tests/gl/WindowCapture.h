#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Input made by the X server itself, as from a mouse and a keyboard (the XTEST extension): it goes
// where the server sends device input (the keyboard to the window with the input focus, or to the
// one under the pointer while no window has it), with the server's own time stamps and state.
// Coordinates are those of the first viewable window of exactly width x height.
class DeviceInput {
public:
    DeviceInput(std::int32_t width, std::int32_t height);
    ~DeviceInput();
    DeviceInput(const DeviceInput&) = delete;
    DeviceInput& operator=(const DeviceInput&) = delete;

    // A display with the extension and the window.
    bool IsReady() const { return m_window != 0; }

    void MoveTo(std::int32_t x, std::int32_t y);
    // Button 1 left, 3 right, 4 and 5 the wheel's steps up and down.
    void Press(unsigned int button);
    void Release(unsigned int button);
    void Click(unsigned int button);
    // The key that types keysym pressed, then released.
    void PressKey(unsigned long keysym);
    void ReleaseKey(unsigned long keysym);
    // A press and release of the key that types keysym: a key of the keyboard map, or a spare key
    // mapped to it until this object ends (the client reads a key's symbols when it gets the key).
    void TapKey(unsigned long keysym);
    // Each character as a press and release of its key (code points up to 0xFF and the others as
    // the server's Unicode keysyms).
    void Type(std::u32string_view text);
    // Maps spare keys to the characters now, ahead of typing them: the client sees the new keyboard
    // map before any key it gets later, so a wait for a later key's effect also covers the map.
    void Prepare(std::u32string_view text);

private:
    unsigned int KeyFor(unsigned long keysym);
    void Sync();

    void* m_display = nullptr;  // Xlib's Display, kept out of this header
    unsigned long m_window = 0;
    std::vector<std::int32_t> m_spareKeys;
    std::vector<std::pair<unsigned long, std::int32_t>> m_mapped;
};

}  // namespace kor::testing
