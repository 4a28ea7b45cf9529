#pragma once

#include "hal/render/view/ViewTransforms.h"

#include <cstdint>

namespace kor::render {

// The camera the free-camera controller drives: a camera with accumulated yaw, pitch and roll in
// radians, from which the owner rebuilds the orientation.
class EulerCamera : public CameraTransform {
public:
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
};

// The first game pad as the input devices keep it.
struct FreeCameraPad {
    // Bit numbers of the pad's button word.
    static constexpr int kLeftShoulder = 8;
    static constexpr int kRightShoulder = 9;
    static constexpr int kA = 12;
    static constexpr int kB = 13;
    static constexpr int kX = 14;

    std::int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    std::uint8_t leftTrigger = 0, rightTrigger = 0;
    std::uint8_t buttons[16] = {};
};

// What the free camera reads of the input devices: held keys by Windows virtual-key code, the
// middle mouse button and the mouse position in window pixels, and the first game pad.
class FreeCameraInput {
public:
    virtual bool IsKeyDown(std::int32_t virtualKey) const = 0;
    virtual bool IsMiddleButtonDown() const = 0;
    virtual float GetMouseX() const = 0;
    virtual float GetMouseY() const = 0;
    virtual FreeCameraPad GetPad() const = 0;

protected:
    ~FreeCameraInput() = default;
};

// The developer free camera: turns keys, mouse drags and the game pad into pending motion along
// the camera's axes (units per second) and pending rotation (degrees per second). Its owner sets
// the start values (everything 0, dragging true, speed 2048, boost 5, look speed 50), calls Update
// once per frame, applies the pending values to the camera scaled by the frame time, and zeroes
// them. Main thread.
class FreeCameraController {
public:
    explicit FreeCameraController(const FreeCameraInput* input = nullptr) : m_input(input) {}
    virtual ~FreeCameraController() = default;

    // Keyboard (+/- change speed; Ctrl, Alt or Space boost; W S A D move), the game pad, then
    // middle-button mouse look. Does nothing without input.
    virtual void Update();

    // The game-pad part of Update.
    void ApplyGamePad();

    void SetInput(const FreeCameraInput* input) { m_input = input; }

    float moveRight = 0.0f;
    float moveUp = 0.0f;
    float moveForward = 0.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float lastMouseX = 0.0f;
    float lastMouseY = 0.0f;
    bool mouseWasDown = false;
    bool dragging = false;
    EulerCamera* camera = nullptr;
    float speed = 0.0f;
    float boost = 0.0f;
    float lookSpeed = 0.0f;
    bool lookToggleWasDown = false;
    bool scaledLook = false;

private:
    const FreeCameraInput* m_input;
};

}  // namespace kor::render
