#pragma once

#include "hal/platform/InputWindow.h"
#include "hal/platform/sdl/InputMapping_SDL.h"

#include <cstdint>

union SDL_Event;
struct SDL_Window;

namespace kor::hal {

class InputDevices;
struct WindowInputEvent;

// The keyboard layout of the current locale (LC_ALL, LC_CTYPE, then LANG).
std::uint32_t CurrentKeyboardLayout();

// Feeds the input router from SDL's events for one window: each SDL event becomes the window input
// events it stands for (a key also types its control character; a text becomes one character per
// Windows-1252 byte; fingers get small ids and window coordinates; mouse events that SDL makes up
// from touches are dropped, since the router's touch emulation makes its own). Used on the thread
// that pumps the window's events.
class InputEventSource_SDL final : public InputWindow {
public:
    // window must outlive this source.
    explicit InputEventSource_SDL(SDL_Window* window);

    // True when the router handled the event.
    bool Forward(const SDL_Event& event, InputDevices& devices);

    void FocusAndCaptureMouse() override;
    void ReleaseMouseCapture() override;

private:
    // Whether keys and text of an event for windowId are typed into this window.
    bool IsFocusedWindow(std::uint32_t windowId) const;
    bool Send(const WindowInputEvent& event, InputDevices& devices);
    bool ForwardKey(const SDL_Event& event, InputDevices& devices);
    bool ForwardText(const SDL_Event& event, InputDevices& devices);
    bool ForwardButton(const SDL_Event& event, InputDevices& devices);
    bool ForwardWheel(const SDL_Event& event, InputDevices& devices);
    bool ForwardFinger(const SDL_Event& event, InputDevices& devices);

    SDL_Window* m_window;
    std::uint32_t m_windowId;
    std::uint32_t m_layout;
    std::uint32_t m_heldButtons = 0;
    TouchIdMap m_touchIds;
};

}  // namespace kor::hal
