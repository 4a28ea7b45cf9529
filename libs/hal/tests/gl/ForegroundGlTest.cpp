#include "hal/window/Window.h"

#include "core/testing/WaitFor.h"
#include "hal/input/InputDevices.h"
#include "hal/input/InputState.h"
#include "hal/testing/FakeMainThreadQueue.h"
#include "hal/testing/ManualClock.h"
#include "hal/window/RenderView.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

// Last: Xlib's macros (None, Bool, Status ...) must not reach the headers above.
#include <X11/Xlib.h>

// The window system's own view of the main window after BringToForeground, read over an X
// connection of the test's own: its place in the stacking order and the keyboard focus; and keys
// typed while the focus follows the pointer.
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

// With the focus following the pointer (no window manager names a focus window), the X server hands
// keys to the window under the pointer and SDL gives them no window: they are typed into the main
// window while the pointer is over it, and dropped while it is elsewhere.
TEST(ForegroundGlTest, KeysWithoutAFocusWindowCountWhileThePointerIsOverTheWindow)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    ManualClock clock(500);
    InputDevices router;
    InputHandler game(clock);
    router.SetDefaultHandler(&game);
    InputState keyboard(game, clock);

    FakeMainThreadQueue mainThread;
    WindowSettings settings;
    settings.width = 400;
    settings.height = 300;
    Window window(settings, mainThread);
    ASSERT_TRUE(window.HasNativeWindow()) << window.GetCreateError();
    const NativeWindowHandle handle = window.GetNativeHandle();
    if (handle.kind != NativeWindowHandle::Kind::X11)
        GTEST_SKIP() << "the window is not an X11 window";
    shared_ptr<RenderView> view = RenderView::Create(window, &router, 400, 300);
    window.SetRenderView(view);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto ours = static_cast<::Window>(handle.window);
    ASSERT_TRUE(WaitFor([&] { return IsOnScreen(display, ours); }, kXWait));
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XWarpPointer(display, 0, ours, 0, 0, 0, 0, 200, 150);
    XSync(display, False);
    ASSERT_TRUE(WaitFor([] { return SDL_GetMouseFocus() != nullptr; }, kXWait));
    const Uint32 id = SDL_GetWindowID(SDL_GetMouseFocus());

    const auto push = [](Uint32 windowId, SDL_Scancode scancode) {
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_KEYDOWN;
        event.key.windowID = windowId;
        event.key.keysym.scancode = scancode;
        return SDL_PushEvent(&event) == 1;
    };
    std::optional<KeyEvent> typed;
    const auto next = [&] { return (typed = keyboard.TakeKeyEvent()).has_value(); };
    ASSERT_TRUE(push(0, SDL_SCANCODE_A));
    ASSERT_TRUE(WaitFor(next, kXWait));
    EXPECT_EQ(typed->virtualKey, 65);

    // The pointer leaves: a key without a window is no longer ours; one named for the window is.
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, 1000, 900);
    XSync(display, False);
    ASSERT_TRUE(WaitFor([] { return SDL_GetMouseFocus() == nullptr; }, kXWait));
    ASSERT_TRUE(push(0, SDL_SCANCODE_B));
    ASSERT_TRUE(push(id, SDL_SCANCODE_C));
    ASSERT_TRUE(WaitFor(next, kXWait));
    EXPECT_EQ(typed->virtualKey, 67);

    window.SetInputDevices(nullptr);
    router.SetDefaultHandler(nullptr);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace kor::hal
