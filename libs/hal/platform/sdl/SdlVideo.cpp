#include "hal/platform/sdl/SdlVideo.h"

#include "core/log/Logger.h"
#include "hal/platform/sdl/X11Connection.h"

#include <SDL.h>

#include <cstring>

namespace kor::hal::sdl {
namespace {

struct VideoState {
    std::mutex mutex;
    int users = 0;
    bool started = false;
    std::uint32_t wakeEvent = 0;
    // The lost flag of the connections the last start opened; null when it opened none we saw.
    const std::atomic<bool>* lost = nullptr;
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
        // SDL opens its connections to the X server in here and talks to it at once: watched from
        // their opening, a server lost during the start or the window's creation ends the window
        // like a later loss instead of the process.
        X11OpenWatch watch;
        const int failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
        state.lost = watch.GetOpenedCount() > 0 ? watch.GetLostFlag() : nullptr;
        if (!failed && !state.lost && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
            core::Logger::Get().Write("the X server's connections are watched only once the window exists: a server "
                                      "lost before ends the process",
                                      kLogWarning);
        if (failed) {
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

bool IsVideoConnectionLost()
{
    VideoState& state = State();
    std::lock_guard lock(state.mutex);
    return state.lost && state.lost->load(std::memory_order_acquire);
}

std::uint32_t WakeEventType() { return State().wakeEvent; }

std::mutex& GlAttributeMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

}  // namespace kor::hal::sdl
