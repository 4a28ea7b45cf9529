#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

struct SDL_Window;

// Process-wide use of SDL's video subsystem by the windows and GL contexts of this folder.
namespace kor::hal::sdl {

// Counts a user of the video subsystem, starting it for the first; false (with *error) when it
// cannot start. Every successful call is paired with one ReleaseVideo. Once started, the subsystem
// stays up until the process ends.
bool AcquireVideo(std::string* error);
void ReleaseVideo();
// True once a connection that the video subsystem opened to the window system is lost (its server
// ended), also one opened by a start that then failed; false where that cannot be seen.
bool IsVideoConnectionLost();
// The event type that only wakes the window thread (valid once AcquireVideo succeeded).
std::uint32_t WakeEventType();
// Held around SDL's process-wide GL attributes and the calls that read them (window and context
// creation), so that two threads never mix their requests.
std::mutex& GlAttributeMutex();

// The native window shared by its PlatformWindow_SDL and the GL contexts made on it. The window
// thread clears window (under mutex) before it destroys the window; contexts check it under mutex.
struct WindowSlot {
    std::mutex mutex;
    SDL_Window* window = nullptr;
    // Set once the window system's connection is lost (null where that cannot be seen): the
    // contexts then leave the window alone, as every call on a lost display fails or never ends.
    const std::atomic<bool>* lost = nullptr;

    bool IsLost() const { return lost && lost->load(std::memory_order_acquire); }
};

}  // namespace kor::hal::sdl
