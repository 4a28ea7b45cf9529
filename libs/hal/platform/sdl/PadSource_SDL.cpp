/*
 * Polls game controllers through SDL and reports them under fixed pad numbers. The factory starts
 * SDL's controller subsystem before the source exists, and the source's destructor stops it again.
 * A poll begins with BeginPoll, which refreshes SDL's controller state; ReadPad then checks its
 * slot, fills an empty one with a controller that no slot holds, and converts the raw reading with
 * PadStateFromController. The slot array is the only state kept between polls.
 */
#include "hal/platform/sdl/PadSource_SDL.h"

#include "hal/platform/sdl/InputMapping_SDL.h"

#include <SDL.h>

#include <array>

namespace kor::hal {
namespace {

class PadSource_SDL final : public PadSource {
public:
    ~PadSource_SDL() override
    {
        // Controllers are closed before their subsystem is stopped, while the pointers are still
        // valid.
        for (SDL_GameController*& controller : m_controllers) {
            if (controller)
                SDL_GameControllerClose(controller);
        }
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    void BeginPoll() override { SDL_GameControllerUpdate(); }

    PadReadResult ReadPad(int pad, PadState& state) override
    {
        if (pad < 0 || pad >= kMaxPads)
            return PadReadResult::Failed;
        // A reference, so that the closing and opening below change the slot itself.
        SDL_GameController*& controller = m_controllers[pad];
        // An unplugged controller gives up its slot here, and the same call may already fill it
        // with another one.
        if (controller && !SDL_GameControllerGetAttached(controller)) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
        }
        if (!controller)
            controller = OpenUnassigned();
        if (!controller)
            return PadReadResult::NotConnected;
        state = PadStateFromController(Read(controller));
        return PadReadResult::Success;
    }

private:
    // The first controller that no pad number holds yet.
    SDL_GameController* OpenUnassigned()
    {
        // Device indexes shift as controllers come and go, so they serve only within this scan.
        // Slots are compared by instance id, which stays the same while a controller is connected.
        const int count = SDL_NumJoysticks();
        for (int index = 0; index < count; ++index) {
            if (!SDL_IsGameController(index) || IsAssigned(SDL_JoystickGetDeviceInstanceID(index)))
                continue;
            // One that fails to open is passed over and the scan goes on.
            if (SDL_GameController* controller = SDL_GameControllerOpen(index))
                return controller;
        }
        return nullptr;
    }

    // Without this check two pad numbers could hold the same controller, since SDL lets an open
    // one be opened again.
    bool IsAssigned(SDL_JoystickID instance) const
    {
        for (SDL_GameController* controller : m_controllers) {
            if (controller && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == instance)
                return true;
        }
        return false;
    }

    static ControllerReading Read(SDL_GameController* controller)
    {
        const auto button = [controller](SDL_GameControllerButton b) {
            return SDL_GameControllerGetButton(controller, b) != 0;
        };
        const auto axis = [controller](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(controller, a); };
        ControllerReading reading;
        reading.a = button(SDL_CONTROLLER_BUTTON_A);
        reading.b = button(SDL_CONTROLLER_BUTTON_B);
        reading.x = button(SDL_CONTROLLER_BUTTON_X);
        reading.y = button(SDL_CONTROLLER_BUTTON_Y);
        reading.back = button(SDL_CONTROLLER_BUTTON_BACK);
        reading.start = button(SDL_CONTROLLER_BUTTON_START);
        reading.leftStick = button(SDL_CONTROLLER_BUTTON_LEFTSTICK);
        reading.rightStick = button(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
        reading.leftShoulder = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
        reading.rightShoulder = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
        reading.dpadUp = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
        reading.dpadDown = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        reading.dpadLeft = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        reading.dpadRight = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        reading.leftX = axis(SDL_CONTROLLER_AXIS_LEFTX);
        reading.leftY = axis(SDL_CONTROLLER_AXIS_LEFTY);
        reading.rightX = axis(SDL_CONTROLLER_AXIS_RIGHTX);
        reading.rightY = axis(SDL_CONTROLLER_AXIS_RIGHTY);
        reading.leftTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        reading.rightTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        return reading;
    }

    std::array<SDL_GameController*, kMaxPads> m_controllers{};
};

}  // namespace

std::unique_ptr<PadSource> CreatePadSource_SDL(std::string* error)
{
    // The source is made only after a successful start, so the quit in its destructor has an init
    // to match.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (error)
            *error = std::string("game controllers unavailable: ") + SDL_GetError();
        return nullptr;
    }
    return std::make_unique<PadSource_SDL>();
}

}  // namespace kor::hal
