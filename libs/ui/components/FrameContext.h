#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::graphics {
class GUIManager;
class TextRenderer;
class TextSystem;
class UIScaler;
}  // namespace kor::graphics

namespace kor::hal {
class InputDevices;
class PointerState;
}  // namespace kor::hal

namespace kor::ui {

class Component;
class InterfaceHost;

// The client's services as the components may reach them through the frame record; none owned, any
// may be null while the client has no such service (all null in tests).
struct FrameServices {
    graphics::TextRenderer* textRenderer = nullptr;
    graphics::TextSystem* fonts = nullptr;  // the fonts by id, with their font cache
    graphics::GUIManager* renderer = nullptr;  // the 2-D renderer
    graphics::UIScaler* scaler = nullptr;      // the 2-D renderer's interface scaler
    hal::InputDevices* inputDevices = nullptr;
    hal::PointerState* pointer = nullptr;  // the input devices' pointer record
};

// What the interface manager holds pending for a widget (choices waiting for its click): a button or
// check box whose press was released outside asks for it to be dropped. Main thread.
class WidgetInputSide {
public:
    virtual ~WidgetInputSide() = default;
    // True when something was held for component.
    virtual bool DropPending(Component& component) = 0;
};

// The record handed to the components each frame and tick: the client's services, the pointer of this
// tick, the wheel steps, the loading text of the interface language and the web-service base address.
struct FrameContext {
    FrameServices services;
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
