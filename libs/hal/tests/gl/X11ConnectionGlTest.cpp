#include "hal/platform/sdl/X11Connection.h"

#include "PrivateXServer.h"
#include "core/testing/WaitFor.h"

// Before Xlib, whose macros (None, Bool ...) would clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// A wait for a window's map or unmap notification (what SDL's show and hide do after their
// request) on a display whose server is killed: nothing but the notification ends such a wait.
namespace kor::hal::sdl {
namespace {

struct NotifyWait {
    const char* name;
    int type;  // MapNotify or UnmapNotify
    // An event already in the queue when the wait starts: the wait then resumes its scans after it.
    bool queueHoldsEvent;
};

const NotifyWait kNotifyWaits[] = {
    {"map, empty queue", MapNotify, false},
    {"map, queue holding an event", MapNotify, true},
    {"unmap, empty queue", UnmapNotify, false},
    {"unmap, queue holding an event", UnmapNotify, true},
};

struct Awaited {
    int type;
    ::Window window;
};

Bool IsAwaitedNotify(Display*, XEvent* event, XPointer arg)
{
    const auto* awaited = reinterpret_cast<const Awaited*>(arg);
    if (event->type != awaited->type)
        return False;
    return (event->type == MapNotify ? event->xmap.window : event->xunmap.window) == awaited->window;
}

// Runs in a process of its own; the exit code says which step failed (0: none).
int RunNotifyWait(const NotifyWait& wait)
{
    PrivateXServer server;
    const std::string name = server.Start();
    if (name.empty())
        return 20;
    Display* display = nullptr;
    const std::atomic<bool>* lost = nullptr;
    {
        X11OpenWatch watch;
        display = XOpenDisplay(name.c_str());
        lost = watch.GetLostFlag();
        if (!display || watch.GetOpenedCount() != 1)
            return 21;
    }
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    if (WatchX11Window(display, window) != lost)
        return 22;
    if (wait.type == UnmapNotify) {
        XMapWindow(display, window);
        XEvent mapped;
        Awaited awaitedMap{MapNotify, window};
        XIfEvent(display, &mapped, IsAwaitedNotify, reinterpret_cast<XPointer>(&awaitedMap));
    }
    if (wait.queueHoldsEvent) {
        XEvent other{};
        other.xclient.type = ClientMessage;
        other.xclient.window = window;
        other.xclient.format = 32;
        XPutBackEvent(display, &other);
    }
    XSync(display, False);

    server.Kill();
    std::atomic<bool> returned{false};
    Awaited awaited{wait.type, window};
    std::thread waiter([&] {
        XEvent event;
        XIfEvent(display, &event, IsAwaitedNotify, reinterpret_cast<XPointer>(&awaited));
        returned = true;
    });
    if (!core::testing::WaitFor([&returned] { return returned.load(); }, std::chrono::seconds(20))) {
        waiter.detach();
        return 23;
    }
    waiter.join();
    if (!lost->load())
        return 24;
    XCloseDisplay(display);
    return 0;
}

TEST(X11ConnectionGlTest, AKilledServerEndsAWaitForAWindowsMapOrUnmapNotification)
{
    if (!PrivateXServer::IsAvailable())
        GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const NotifyWait& wait : kNotifyWaits) {
        SCOPED_TRACE(wait.name);
        EXPECT_EXIT(std::exit(RunNotifyWait(wait)), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace kor::hal::sdl
