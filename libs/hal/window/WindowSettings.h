#pragma once

#include "core/io/FixedArray.h"

#include <cstdint>
#include <string>

namespace kor::hal {

// How the main window is made. Copied by value into the window and its thread. The application
// base fills the size from its launch settings; the launcher connection may set the rest before
// the window exists.
struct WindowSettings {
    // Requested client size; 0 until the launch settings fill it.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Passed through from the launch settings; the window does not read it.
    bool startFlag = false;
    // The launcher manages the window: it is created hidden, titled with title, and shown at the
    // stored placement by Window::ApplyPendingPlacement.
    bool restorePlacement = false;
    std::string title;
    // Smallest client size at creation and while resizing; -1 in either turns the limit off.
    std::int32_t minClientWidth = 320;
    std::int32_t minClientHeight = 180;
    // The launcher's placement record (WindowPlacement); empty when there is none.
    ByteBuffer placement;
};

}  // namespace kor::hal
