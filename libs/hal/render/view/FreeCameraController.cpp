/*
 * Turns held keys, middle-button drags and the game pad into pending movement and rotation,
 * accumulated in the controller's public fields. Update handles the keyboard first, so a speed
 * change there already scales the pad's movement in the same call, and mouse look comes last.
 * Contributions are added rather than assigned, so the devices sum up until the owner zeroes the
 * fields. Button states from the previous call mark the start of a drag and the press of the look
 * toggle.
 */
#include "hal/render/view/FreeCameraController.h"

#include <cstdlib>

namespace kor::render {

namespace {

constexpr std::int32_t kKeyPlus = 0xBB;
constexpr std::int32_t kKeyMinus = 0xBD;
constexpr std::int32_t kKeyControl = 0x11;
constexpr std::int32_t kKeyAlt = 0x12;
constexpr std::int32_t kKeySpace = 0x20;
constexpr std::int32_t kKeyW = 0x57;
constexpr std::int32_t kKeyS = 0x53;
constexpr std::int32_t kKeyA = 0x41;
constexpr std::int32_t kKeyD = 0x44;

// Sticks rest near 0 but rarely at it: a tenth of their range is ignored.
constexpr int kStickDeadZone = 6553;

// The stick value, or 0 inside the dead zone.
float Stick(std::int16_t value) { return std::abs(static_cast<int>(value)) > kStickDeadZone ? value : 0.0f; }

}  // namespace

void FreeCameraController::Update()
{
    if (m_input == nullptr)
        return;
    const FreeCameraInput& in = *m_input;
    if (in.IsKeyDown(kKeyPlus))
        speed += 10.0f;
    if (in.IsKeyDown(kKeyMinus))
        speed -= 10.0f;
    // A local copy, so boosting leaves the stored speed alone; holding several boost keys still
    // multiplies only once.
    float step = speed;
    if (in.IsKeyDown(kKeyControl) || in.IsKeyDown(kKeyAlt) || in.IsKeyDown(kKeySpace))
        step *= boost;
    if (in.IsKeyDown(kKeyW))
        moveForward += step;
    if (in.IsKeyDown(kKeyS))
        moveForward -= step;
    if (in.IsKeyDown(kKeyA))
        moveRight -= step;
    if (in.IsKeyDown(kKeyD))
        moveRight += step;

    ApplyGamePad();

    // Drags that start over the left 400 pixels (where the developer windows sit) do not turn the
    // camera.
    const bool buttonDown = in.IsMiddleButtonDown();
    if (buttonDown) {
        const float x = in.GetMouseX();
        const float y = in.GetMouseY();
        // On the first call of a press the last position becomes the current one, so the first
        // delta is 0 and the view does not jump. Whether the press counts as a drag is decided
        // here once and holds until release.
        if (!mouseWasDown) {
            lastMouseX = x;
            lastMouseY = y;
            dragging = x > 400.0f;
        }
        if (dragging) {
            yaw += (x - lastMouseX) * 6.0f;
            pitch += (y - lastMouseY) * 6.0f;
        }
        lastMouseX = x;
        lastMouseY = y;
    }
    mouseWasDown = buttonDown;
}

void FreeCameraController::ApplyGamePad()
{
    if (m_input == nullptr)
        return;
    const FreeCameraPad pad = m_input->GetPad();
    if (pad.buttons[FreeCameraPad::kA])
        speed += 10.0f;
    if (pad.buttons[FreeCameraPad::kB]) {
        speed -= 10.0f;
        if (speed < 0.0f)
            speed = 0.0f;
    }

    float leftFactor = 1.0f;
    if (pad.leftTrigger > 1) {
        const float d = 1.0f - pad.leftTrigger / 255.0f;
        leftFactor = (0.25f - d) + d;
    }
    float rightFactor = 1.0f;
    if (pad.rightTrigger > 1)
        rightFactor = boost * 0.125f * (pad.rightTrigger / 255.0f);

    // With speed 2048 and both triggers released this is 16.384; a full stick (32767 / 40, about
    // 819) then adds roughly 13,421.
    float move = speed * 8.0f * 0.001f;
    move *= leftFactor;
    move *= rightFactor;
    moveRight += Stick(pad.leftX) / 40.0f * move;
    moveForward += Stick(pad.leftY) / 40.0f * move;

    // Brings the on/off shoulder buttons close to the strength of a full stick: 800 against about
    // 819.
    move *= 800.0f;
    if (pad.buttons[FreeCameraPad::kLeftShoulder])
        moveUp += move;
    if (pad.buttons[FreeCameraPad::kRightShoulder])
        moveUp -= move;

    float lookScale = 1.0f;
    if (scaledLook)
        lookScale = lookSpeed / 200.0f * leftFactor * rightFactor;
    pitch -= Stick(pad.rightY) / 600.0f * lookScale;
    yaw += Stick(pad.rightX) / 600.0f * lookScale;

    const bool toggleDown = pad.buttons[FreeCameraPad::kX] != 0;
    // Flips only on the change from up to down, so holding the button does not toggle on every
    // call.
    if (toggleDown && !lookToggleWasDown)
        scaledLook = !scaledLook;
    lookToggleWasDown = toggleDown;
}

}  // namespace kor::render
