#pragma once

namespace kor::hal {

// What the input router asks of the window its events come from. Called on the input thread.
class InputWindow {
public:
    virtual ~InputWindow() = default;
    // A button went down: the window takes the keyboard focus and captures the mouse.
    virtual void FocusAndCaptureMouse() = 0;
    // No button that keeps the capture is down any more.
    virtual void ReleaseMouseCapture() = 0;
};

}  // namespace kor::hal
