#include "hal/window/Window.h"

#include "core/testing/WaitFor.h"
#include "hal/testing/FakeMainThreadQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status ...) must not reach the headers above.
#include <X11/Xlib.h>

// The window system's own view of the main window after BringToForeground, read over an X
// connection of the test's own: its place in the stacking order and the keyboard focus.
namespace kor::hal {
namespace {

using core::testing::WaitFor;

constexpr std::chrono::seconds kXWait{5};

// Where window stands among the root's children, bottom first; -1 when it is not one of them.
int StackIndex(Display* display, ::Window window)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return -1;
    int index = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == window)
            index = static_cast<int>(i);
    }
    if (children)
        XFree(children);
    return index;
}

::Window FocusOf(Display* display)
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

bool IsOnScreen(Display* display, ::Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

TEST(ForegroundGlTest, BringingTheWindowToTheForegroundRaisesItAndGivesItTheFocus)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    FakeMainThreadQueue mainThread;
    WindowSettings settings;
    settings.width = 400;
    settings.height = 300;
    Window window(settings, mainThread);
    ASSERT_TRUE(window.HasNativeWindow()) << window.GetCreateError();
    const NativeWindowHandle handle = window.GetNativeHandle();
    if (handle.kind != NativeWindowHandle::Kind::X11)
        GTEST_SKIP() << "the window is not an X11 window";
    const auto ours = static_cast<::Window>(handle.window);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Another client's window over ours, holding the focus.
    const ::Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 500, 400, 0, 0, 0);
    XMapRaised(display, cover);
    XSync(display, False);
    ASSERT_TRUE(WaitFor([&] { return IsOnScreen(display, cover); }, kXWait));
    XSetInputFocus(display, cover, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(WaitFor([&] { return !window.HasFocus(); }, kXWait));
    const int ourIndex = StackIndex(display, ours);
    if (ourIndex < 0) {
        XDestroyWindow(display, cover);
        XCloseDisplay(display);
        GTEST_SKIP() << "a window manager holds the window in a frame";
    }
    ASSERT_LT(ourIndex, StackIndex(display, cover));

    window.BringToForeground();
    EXPECT_TRUE(WaitFor([&] { return StackIndex(display, ours) > StackIndex(display, cover); }, kXWait));
    EXPECT_TRUE(WaitFor([&] { return FocusOf(display) == ours; }, kXWait));
    // The window thread hears of the focus from the window system.
    EXPECT_TRUE(WaitFor([&] { return window.HasFocus(); }, kXWait));

    XDestroyWindow(display, cover);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace kor::hal
