#include "hal/platform/sdl/X11Connection.h"

#include "core/log/Logger.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kor::hal::sdl {
namespace {

// Events taken off a lost display's queue at most (see ReleaseNotifyWaits); a queue holds far fewer.
constexpr int kMaxDroppedEvents = 100000;

struct WatchedDisplay {
    std::atomic<bool>* lost = nullptr;
    std::vector<::Window> windows;
};

struct Watches {
    std::mutex mutex;
    std::map<Display*, WatchedDisplay> displays;
    // Every flag ever handed out: they live until exit, as a loss may be reported at any time.
    std::vector<std::unique_ptr<std::atomic<bool>>> flags;
    std::function<void()> openedHook;
    XIOErrorHandler previous = nullptr;
};

Watches& GetWatches()
{
    static Watches* watches = new Watches();  // lives until exit: a display may be lost at any time
    return *watches;
}

thread_local X11OpenWatch* t_openWatch = nullptr;

// Under watches.mutex.
std::atomic<bool>* NewFlag(Watches& watches)
{
    watches.flags.push_back(std::make_unique<std::atomic<bool>>(false));
    return watches.flags.back().get();
}

bool IsWatched(Display* display)
{
    Watches& watches = GetWatches();
    std::lock_guard lock(watches.mutex);
    return watches.displays.count(display) != 0;
}

// Process-wide; Xlib calls it first on a lost connection. Its default prints and returns, and the
// display's exit handler then calls exit(), so for a watched display it only reports.
int OnIoError(Display* display)
{
    if (!IsWatched(display)) {
        const XIOErrorHandler previous = GetWatches().previous;
        return previous ? previous(display) : 0;
    }
    const char* name = DisplayString(display);
    core::Logger::Get().Write(std::string("the connection to the X server ") + (name && *name ? name : "(unnamed)") +
                                  " is lost (the server ended or dropped the client)",
                              kLogError);
    return 0;
}

Bool IsAnyEvent(Display*, XEvent*, XPointer) { return True; }

// SDL's show and hide wait for the window's map or unmap notification (XIfEvent) with nothing else
// to end the wait, and a lost display sends none: each watched window is given one of each. The
// queue is emptied first: a wait resumes its scan after the last event it looked at, but starts
// again from the queue's head when that event was taken meanwhile, and a given-back event goes to
// the head. Nothing else reads the queue of a lost display.
void ReleaseNotifyWaits(Display* display, const std::vector<::Window>& windows)
{
    if (windows.empty())
        return;
    XEvent dropped;
    for (int count = 0; count < kMaxDroppedEvents && XCheckIfEvent(display, &dropped, IsAnyEvent, nullptr); ++count) {
    }
    for (const ::Window window : windows) {
        XEvent unmapped{};
        unmapped.xunmap = {UnmapNotify, 0, True, display, window, window, False};
        XPutBackEvent(display, &unmapped);
        XEvent mapped{};
        mapped.xmap = {MapNotify, 0, True, display, window, window, False};
        XPutBackEvent(display, &mapped);
    }
}

// Per display; Xlib calls it after OnIoError instead of exit(). Xlib took the display's user lock
// for the thread that noticed the loss and does not give it back when this returns. The waits are
// released while it is held: no other thread can then start a wait (which, on a lost display, would
// spin holding the display) before the notifications are in the queue. Released then, or any other
// thread that touches the display (a GL swap on the render thread) would wait forever. Returning
// lets Xlib finish the call that failed; the display then refuses every further request.
void OnConnectionLostExit(Display* display, void*)
{
    std::atomic<bool>* lost = nullptr;
    std::vector<::Window> windows;
    {
        Watches& watches = GetWatches();
        std::lock_guard lock(watches.mutex);
        const auto found = watches.displays.find(display);
        if (found != watches.displays.end()) {
            lost = found->second.lost;
            windows = found->second.windows;
        }
    }
    if (lost)
        lost->store(true, std::memory_order_release);
    ReleaseNotifyWaits(display, windows);
    XUnlockDisplay(display);
}

// Watches display with lost as its flag (null: a flag of its own) unless it is watched already, and
// remembers window (0: none) with it; returns the display's flag.
std::atomic<bool>* Watch(Display* display, std::atomic<bool>* lost, ::Window window)
{
    Watches& watches = GetWatches();
    {
        std::lock_guard lock(watches.mutex);
        const auto found = watches.displays.find(display);
        if (found != watches.displays.end()) {
            std::vector<::Window>& windows = found->second.windows;
            if (window != 0 && std::find(windows.begin(), windows.end(), window) == windows.end())
                windows.push_back(window);
            return found->second.lost;
        }
        WatchedDisplay& entry = watches.displays[display];
        entry.lost = lost ? lost : NewFlag(watches);
        lost = entry.lost;
        if (window != 0)
            entry.windows.push_back(window);
        static std::once_flag installed;
        std::call_once(installed, [&watches] { watches.previous = XSetIOErrorHandler(OnIoError); });
    }
    // Outside the lock: it takes the display's own lock, which the handlers above run under.
    XSetIOErrorExitHandler(display, OnConnectionLostExit, nullptr);
    return lost;
}

}  // namespace

void OnX11DisplayOpened(void* handle)
{
    auto* display = static_cast<Display*>(handle);
    if (!display)
        return;
    X11OpenWatch* watch = t_openWatch;
    {
        // A display closed earlier may have had the same address.
        Watches& watches = GetWatches();
        std::lock_guard lock(watches.mutex);
        watches.displays.erase(display);
    }
    if (!watch)
        return;
    Watch(display, watch->m_lost, 0);
    ++watch->m_opened;
    std::function<void()> hook;
    {
        Watches& watches = GetWatches();
        std::lock_guard lock(watches.mutex);
        hook = watches.openedHook;
    }
    if (hook)
        hook();
}

X11OpenWatch::X11OpenWatch() : m_outer(t_openWatch)
{
    Watches& watches = GetWatches();
    {
        std::lock_guard lock(watches.mutex);
        m_lost = NewFlag(watches);
    }
    t_openWatch = this;
}

X11OpenWatch::~X11OpenWatch() { t_openWatch = m_outer; }

const std::atomic<bool>* WatchX11Window(void* handle, std::uint64_t window)
{
    auto* display = static_cast<Display*>(handle);
    return display ? Watch(display, nullptr, static_cast<::Window>(window)) : nullptr;
}

void SetX11DisplayOpenedHook(std::function<void()> hook)
{
    Watches& watches = GetWatches();
    std::lock_guard lock(watches.mutex);
    watches.openedHook = std::move(hook);
}

}  // namespace kor::hal::sdl

// The program's XOpenDisplay: the system's SDL links Xlib and reaches it through this one, so that a
// display SDL opens under an X11OpenWatch is watched before its first request. Everything else
// passes through to Xlib unchanged.
extern "C" __attribute__((visibility("default"))) Display* XOpenDisplay(const char* name)
{
    using OpenDisplay = Display* (*)(const char*);
    static const auto xlibOpen = reinterpret_cast<OpenDisplay>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    if (!xlibOpen)
        return nullptr;
    Display* display = xlibOpen(name);
    kor::hal::sdl::OnX11DisplayOpened(display);
    return display;
}
