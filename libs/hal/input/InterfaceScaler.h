#pragma once

namespace kor::hal {

// Turns window coordinates into interface coordinates (the renderer's interface scaler). Any thread.
class InterfaceScaler {
public:
    virtual ~InterfaceScaler() = default;
    // In place. letterbox: remove the margins that keep the interface's aspect within the window.
    virtual void ScreenToInterface(float& x, float& y, bool letterbox) const = 0;
};

}  // namespace kor::hal
