#include "sk2client/tests/gl/WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace kor::testing {
namespace {

// The client's windows come and go while the tree is walked (a window listed by XQueryTree may be
// gone by the next request): such errors mean "not found this time", not the end of the process,
// which is what Xlib's default handler makes of them.
int IgnoreCaptureError(Display*, XErrorEvent*) { return 0; }

Window FindWindow(Display* display, Window window, std::int32_t width, std::int32_t height)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        attributes.width == width && attributes.height == height)
        return window;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = FindWindow(display, children[i], width, height);
    if (children)
        XFree(children);
    return found;
}

}  // namespace

std::optional<WindowPixels> CaptureWindow(std::int32_t width, std::int32_t height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    const XErrorHandler previous = XSetErrorHandler(IgnoreCaptureError);
    std::optional<WindowPixels> pixels;
    if (const Window window = FindWindow(display, DefaultRootWindow(display), width, height)) {
        if (XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
            pixels.emplace();
            pixels->width = width;
            pixels->height = height;
            pixels->rgb.reserve(static_cast<std::size_t>(width) * height);
            for (std::int32_t y = 0; y < height; ++y) {
                for (std::int32_t x = 0; x < width; ++x)
                    pixels->rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
            }
            XDestroyImage(image);
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return pixels;
}

bool MovePointerInto(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window window = FindWindow(display, DefaultRootWindow(display), width, height);
    if (window) {
        XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

bool ClickWindow(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, unsigned int button)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window window = FindWindow(display, DefaultRootWindow(display), width, height);
    if (window) {
        XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
        XSync(display, False);
        for (const int type : {ButtonPress, ButtonRelease}) {
            XEvent event{};
            event.xbutton.type = type;
            event.xbutton.display = display;
            event.xbutton.window = window;
            event.xbutton.root = DefaultRootWindow(display);
            event.xbutton.subwindow = None;
            event.xbutton.time = CurrentTime;
            event.xbutton.x = x;
            event.xbutton.y = y;
            event.xbutton.same_screen = True;
            event.xbutton.button = button;
            event.xbutton.state = type == ButtonRelease ? (button == 1 ? Button1Mask : Button3Mask) : 0;
            XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            XSync(display, False);
        }
    }
    XCloseDisplay(display);
    return window != 0;
}

std::optional<CursorPicture> GetShownCursor()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    std::optional<CursorPicture> picture;
    int eventBase = 0;
    int errorBase = 0;
    if (XFixesQueryExtension(display, &eventBase, &errorBase)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            picture.emplace();
            picture->width = image->width;
            picture->height = image->height;
            picture->hotX = image->xhot;
            picture->hotY = image->yhot;
            const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
            for (std::size_t i = 0; i < count; ++i)
                picture->argb.push_back(static_cast<std::uint32_t>(image->pixels[i]));
            XFree(image);
        }
    }
    XCloseDisplay(display);
    return picture;
}

}  // namespace kor::testing
