#pragma once

#include "hal/window/WindowSettings.h"

#include <functional>

namespace kor::hal {
class Window;
}

namespace kor {

// What the application base needs of its main window. The window runs on its own thread; these
// calls come from the main thread.
class AppWindow {
public:
    virtual ~AppWindow() = default;

    // Identity of the render view (the child window the context draws into); null without one.
    virtual const void* GetRenderView() const = 0;
    // True when the render view exists and holds the keyboard focus.
    virtual bool HasInputFocus() const = 0;
    // Takes the "changed" flag that the window thread sets on size and move changes (atomic
    // exchange with false).
    virtual bool TakeChanged() = 0;
    virtual float GetClientWidth() const = 0;
    virtual float GetClientHeight() const = 0;
    // Calls the resize listeners in order until one returns true.
    virtual void NotifyResizeListeners(float width, float height) = 0;
    // True once the window thread has finished creating the window.
    virtual bool IsCreated() const = 0;
    // Adds a close handler unless already added; handler stays owned by the caller and must
    // outlive the window. When the user closes the window the handlers run on the main thread; one
    // that returns true keeps the window open.
    virtual void AddCloseHandler(const std::function<bool()>* handler) = 0;
    // Any thread. The window is gone for good without anyone closing it (the connection to the
    // display was lost); the application stops.
    virtual bool IsLost() const { return false; }
    // The platform layer's window (fullscreen, placement, menu), or null for a window without one.
    virtual hal::Window* GetPlatformWindow() { return nullptr; }
};

}  // namespace kor
