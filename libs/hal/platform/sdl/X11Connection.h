#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// What the SDL platform layer does about an X server that goes away while the program runs.
//
// Xlib reacts to a lost connection by calling exit() on whichever thread noticed it, which runs the
// program's static destructors under the threads still running. A watched display instead sets its
// lost flag, and its calls then return at once without result: the window layer sees the flag and
// ends the window. Xlib takes the reaction to a loss from the display before it reports the loss,
// so a display must be watched before the loss happens: from its opening on (X11OpenWatch) for the
// connections SDL opens as its video subsystem starts, or from the window's creation on.
namespace kor::hal::sdl {

// While one lives, every X display that the calling thread opens is watched from its opening on,
// and all of them share one lost flag. It sees the displays opened through the program's own
// XOpenDisplay (the one the system's SDL calls); a library that looks Xlib up at run time passes
// it by (GetOpenedCount stays 0). Used on one thread; an inner watch takes the displays while it
// lives.
class X11OpenWatch {
public:
    X11OpenWatch();
    ~X11OpenWatch();
    X11OpenWatch(const X11OpenWatch&) = delete;
    X11OpenWatch& operator=(const X11OpenWatch&) = delete;

    // Set once any display opened under this watch loses its connection; lives until the process
    // ends (Xlib may report a loss at any time while a display is open).
    const std::atomic<bool>* GetLostFlag() const { return m_lost; }
    // How many displays were opened under this watch.
    int GetOpenedCount() const { return m_opened; }

private:
    friend void OnX11DisplayOpened(void* display);

    std::atomic<bool>* m_lost;
    X11OpenWatch* m_outer;
    int m_opened = 0;
};

// Watches display (an X11 Display*) and returns its lost flag; null for a null display. A display
// watched since its opening keeps its flag. window (an X11 Window id, 0 for none) is remembered
// with it: when the connection is lost, a wait for that window's map or unmap notification (SDL's
// show and hide wait for one with nothing else to end the wait) is given one, so that it returns.
//
// Any thread; a display is watched once however often it is passed.
const std::atomic<bool>* WatchX11Window(void* display, std::uint64_t window);

// Tests: called on the opening thread after each display that an X11OpenWatch took has opened
// (in the middle of SDL's video start); empty for none.
void SetX11DisplayOpenedHook(std::function<void()> hook);

}  // namespace kor::hal::sdl
