#include "hal/platform/sdl/X11Connection.h"

#include "core/log/Logger.h"

#include <X11/Xlib.h>

#include <map>
#include <mutex>
#include <string>

namespace kor::hal::sdl {
namespace {

struct Watches {
    std::mutex mutex;
    std::map<Display*, std::atomic<bool>*> lost;
    XIOErrorHandler previous = nullptr;
};

Watches& GetWatches()
{
    static Watches* watches = new Watches();  // lives until exit: a display may be lost at any time
    return *watches;
}

std::atomic<bool>* FindFlag(Display* display)
{
    Watches& watches = GetWatches();
    std::lock_guard lock(watches.mutex);
    const auto found = watches.lost.find(display);
    return found == watches.lost.end() ? nullptr : found->second;
}

// Process-wide; Xlib calls it first on a lost connection. Its default prints and calls exit(), so
// for a watched display it only reports and returns, leaving the rest to OnConnectionLostExit.
int OnIoError(Display* display)
{
    if (!FindFlag(display)) {
        const XIOErrorHandler previous = GetWatches().previous;
        return previous ? previous(display) : 0;
    }
    const char* name = DisplayString(display);
    core::Logger::Get().Write(std::string("the connection to the X server ") + (name && *name ? name : "(unnamed)") +
                                  " is lost (the server ended or dropped the client)",
                              kLogError);
    return 0;
}

// Per display; Xlib calls it after OnIoError instead of exit(). Xlib took the display's user lock
// for the thread that noticed the loss and does not give it back when this returns: released here,
// or any other thread that touches the display (a GL swap on the render thread) would wait forever.
// Returning lets Xlib finish the call that failed; the display then refuses every further request.
void OnConnectionLostExit(Display* display, void* flag)
{
    static_cast<std::atomic<bool>*>(flag)->store(true, std::memory_order_release);
    XUnlockDisplay(display);
}

}  // namespace

const std::atomic<bool>* WatchX11Display(void* handle)
{
    auto* display = static_cast<Display*>(handle);
    if (!display)
        return nullptr;
    Watches& watches = GetWatches();
    std::atomic<bool>* flag = nullptr;
    {
        std::lock_guard lock(watches.mutex);
        std::atomic<bool>*& entry = watches.lost[display];
        if (entry)
            return entry;
        entry = new std::atomic<bool>(false);
        flag = entry;
        static std::once_flag installed;
        std::call_once(installed, [&watches] { watches.previous = XSetIOErrorHandler(OnIoError); });
    }
    XSetIOErrorExitHandler(display, OnConnectionLostExit, flag);
    return flag;
}

}  // namespace kor::hal::sdl
