#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::ui {

class Component;
class InterfaceHost;

// What the interface manager holds pending for a widget (choices waiting for its click): a button or
// check box whose press was released outside asks for it to be dropped. Main thread.
class WidgetInputSide {
public:
    virtual ~WidgetInputSide() = default;
    // True when something was held for component.
    virtual bool DropPending(Component& component) = 0;
};

// The record handed to the components each frame and tick: the pointer of this tick, the wheel steps,
// the loading text of the interface language and the web-service base address.
struct FrameContext {
    InterfaceHost* host = nullptr;
    WidgetInputSide* widgetSide = nullptr;
    bool pointerPressed = false;
    bool leftHeld = false;
    bool anyHeld = false;
    float pointerX = 0.0f;
    float pointerY = 0.0f;
    std::int32_t wheelSteps = 0;
    std::string_view loadingText;
    std::string serviceUrl;
};

}  // namespace kor::ui
