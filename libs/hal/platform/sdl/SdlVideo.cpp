#include "hal/platform/sdl/SdlVideo.h"

#include <SDL.h>

namespace kor::hal::sdl {
namespace {

struct VideoState {
    std::mutex mutex;
    int users = 0;
    bool started = false;
    std::uint32_t wakeEvent = 0;
};

VideoState& State()
{
    static VideoState* state = new VideoState();  // lives until exit: contexts may go late
    return *state;
}

}  // namespace

bool AcquireVideo(std::string* error)
{
    VideoState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.started) {
        // The program installs its own crash and signal handling.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Closing the window is the application's decision (its close handlers), not a quit event.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (error)
                *error = std::string("SDL video cannot start: ") + SDL_GetError();
            return false;
        }
        const Uint32 type = SDL_RegisterEvents(1);
        state.wakeEvent = type == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : type;
        state.started = true;
    }
    ++state.users;
    return true;
}

void ReleaseVideo()
{
    VideoState& state = State();
    std::lock_guard lock(state.mutex);
    // The subsystem stays up when the last user goes: stopping it unloads the GL driver, which the
    // next window would load again, and a driver does not always unload cleanly.
    if (state.users > 0)
        --state.users;
}

std::uint32_t WakeEventType() { return State().wakeEvent; }

std::mutex& GlAttributeMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

}  // namespace kor::hal::sdl
