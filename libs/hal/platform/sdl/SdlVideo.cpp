#include "hal/platform/sdl/SdlVideo.h"

#include <SDL.h>

namespace kor::hal::sdl {
namespace {

struct VideoState {
    std::mutex mutex;
    int users = 0;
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
    if (state.users == 0) {
        // The program installs its own crash and signal handling.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Closing the window is the application's decision (its close handlers), not a quit event.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (error)
                *error = std::string("SDL video cannot start: ") + SDL_GetError();
            return false;
        }
        if (state.wakeEvent == 0) {
            const Uint32 type = SDL_RegisterEvents(1);
            state.wakeEvent = type == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : type;
        }
    }
    ++state.users;
    return true;
}

void ReleaseVideo()
{
    VideoState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.users > 0 && --state.users == 0)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::uint32_t WakeEventType() { return State().wakeEvent; }

std::mutex& GlAttributeMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

}  // namespace kor::hal::sdl
