/*
 * Counts the focus requests and remembers whether the mouse is captured now, without touching a
 * real window.
 */
#pragma once

#include "hal/platform/InputWindow.h"

namespace kor::hal {

class FakeInputWindow final : public InputWindow {
public:
    void FocusAndCaptureMouse() override
    {
        ++focusRequests;
        captured = true;
    }
    void ReleaseMouseCapture() override { captured = false; }

    int focusRequests = 0;
    bool captured = false;
};

}  // namespace kor::hal
