#pragma once

#include <atomic>

// What the SDL platform layer does about an X server that goes away while the program runs.
namespace kor::hal::sdl {

// Keeps the loss of display's connection (an X11 Display*) from ending the process and returns the
// flag that is set once it is lost; null for a null display. Without it Xlib reacts to a lost
// connection by calling exit() on whichever thread noticed (usually the window thread), which runs
// the program's static destructors under the threads still running. Once lost, the connection's
// calls return at once without result: the window layer sees the flag and ends the window.
//
// Any thread; a display is watched once however often it is passed. The flags live until the process
// ends (Xlib may report a loss at any time while the display is open).
const std::atomic<bool>* WatchX11Display(void* display);

}  // namespace kor::hal::sdl
