#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kor::hal {

// How the main window is made: client size, title, the launcher's stored placement. The
// application base fills the size from its launch settings; the launcher pipe may change the rest
// before the window exists.
struct WindowSettings {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool startFlag = false;
    // Set when the launcher manages the window: created hidden, at the stored placement and title.
    bool launcherManaged = false;
    std::string title;
    std::int32_t minWidth = 320;
    std::int32_t minHeight = 180;
    // The launcher's stored placement record; empty when there is none.
    std::vector<std::uint8_t> placement;
};

}  // namespace kor::hal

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
};

}  // namespace kor
