/*
 * Drives and observes a client window over Xlib, picking the window by its exact size instead of
 * by a handle. CaptureWindow, MovePointerInto, ButtonEvents and GetShownCursor each open a
 * connection of their own to the server named in DISPLAY, do one job and close it. DeviceInput
 * instead holds one connection for its lifetime and has the server generate the input, where
 * SendButton builds events itself and sends them to the window. PrivateDisplay starts an Xvfb and
 * puts its number in DISPLAY, so it must be constructed before any connection meant for that
 * server is opened.
 */
#include "sk2client/tests/gl/WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

extern char** environ;

namespace kor::testing {
namespace {

// The client's windows come and go while the tree is walked (a window listed by XQueryTree may be
// gone by the next request): such errors mean "not found this time", not the end of the process,
// which is what Xlib's default handler makes of them.
int IgnoreCaptureError(Display*, XErrorEvent*) { return 0; }

// Tests the window itself before its children, so a parent wins over a child of the same size.
// IsViewable also requires mapped ancestors, which rules out a mapped window inside a hidden one.
// Returns 0 when nothing matches.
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
    // XQueryTree lists children from the bottom of the stack to the top, so of two matching
    // siblings the lower one is found.
    for (unsigned int i = 0; i < count && !found; ++i)
        found = FindWindow(display, children[i], width, height);
    if (children)
        XFree(children);
    return found;
}

}  // namespace

PrivateDisplay::PrivateDisplay()
{
    // The server picks a free display number itself and writes it to the pipe once it accepts
    // connections, so no two servers started at once race for a number.
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the server; only the copy made on descriptor 3
    // below survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 clears close-on-exec on 3
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that exits without writing gives end of file at
    // once; otherwise the poll below would sit out its whole timeout.
    close(fds[1]);
    // posix_spawnp returns the error number itself, so the message is made from spawned and not
    // from errno.
    if (spawned != 0) {
        close(fds[0]);
        m_error = std::string("Xvfb could not be started: ") + std::strerror(spawned);
        return;
    }
    std::string number;
    // Collects the digits one byte at a time up to the newline: "99\n" gives "99". The 30 seconds
    // apply to each wait for a byte, not to the whole number.
    for (;;) {
        pollfd ready{fds[0], POLLIN, 0};
        if (poll(&ready, 1, 30000) <= 0)
            break;
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);
    // The child is ended and reaped here because m_started is still false, and the destructor does
    // nothing in that case.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        m_error = "Xvfb did not report its display";
        return;
    }
    m_pid = pid;
    // Kept apart from m_pid: Kill resets m_pid, but the destructor still has to restore DISPLAY.
    m_started = true;
    // Copied before setenv replaces the value; an empty optional records that DISPLAY was not set
    // at all.
    if (const char* previous = std::getenv("DISPLAY"))
        m_previousDisplay = previous;
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

void PrivateDisplay::Kill()
{
    // The guard matters beyond repeated calls: kill with -1 would signal every process this one
    // may signal.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    // After the reaping the system may give the number to another process, so the destructor must
    // not signal it again.
    m_pid = -1;
}

PrivateDisplay::~PrivateDisplay()
{
    if (!m_started)
        return;
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_previousDisplay)
        setenv("DISPLAY", m_previousDisplay->c_str(), 1);
    else
        unsetenv("DISPLAY");
}

std::optional<WindowPixels> CaptureWindow(std::int32_t width, std::int32_t height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    // The handler is shared by the whole process, so the previous one is kept and put back before
    // returning.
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
                // XGetPixel deals with the image's byte order and row layout; the mask drops
                // whatever lies above the 24 colour bits.
                for (std::int32_t x = 0; x < width; ++x)
                    pixels->rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
            }
            XDestroyImage(image);
        }
    }
    // Errors arrive asynchronously, so the outstanding ones are drawn in while the ignoring
    // handler is still installed.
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
        // With None as the source window the pointer moves wherever it was before, and x, y count
        // from the target window's top left.
        XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

namespace {

// Sends the window a press or release of button at (x, y), as the server would.
void SendButton(Display* display, Window window, std::int32_t x, std::int32_t y, unsigned int button, int type)
{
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
    // In X the state field describes the buttons just before the event: nothing held for a press,
    // the button itself for a release. Every button other than 1 is given Button3Mask.
    event.xbutton.state = type == ButtonRelease ? (button == 1 ? Button1Mask : Button3Mask) : 0;
    // The mask selects the clients that asked for this kind of event; with propagation on, the
    // event climbs to an ancestor if nobody selected it on the window.
    XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    XSync(display, False);
}

// Moves the pointer to (x, y) of the window and sends it the button events of types there.
bool ButtonEvents(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, unsigned int button,
                  std::initializer_list<int> types)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Window window = FindWindow(display, DefaultRootWindow(display), width, height);
    if (window) {
        XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
        XSync(display, False);
        for (const int type : types)
            SendButton(display, window, x, y, button, type);
    }
    XCloseDisplay(display);
    return window != 0;
}

}  // namespace

bool ClickWindow(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, unsigned int button)
{
    return ButtonEvents(width, height, x, y, button, {ButtonPress, ButtonRelease});
}

bool PressWindowButton(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, unsigned int button)
{
    return ButtonEvents(width, height, x, y, button, {ButtonPress});
}

bool ReleaseWindowButton(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y, unsigned int button)
{
    return ButtonEvents(width, height, x, y, button, {ButtonRelease});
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
            // Xlib stores each 32-bit pixel in an unsigned long, which is 64 bits wide on common
            // 64-bit systems, so the pixels are narrowed one by one and not copied as a block.
            for (std::size_t i = 0; i < count; ++i)
                picture->argb.push_back(static_cast<std::uint32_t>(image->pixels[i]));
            XFree(image);
        }
    }
    XCloseDisplay(display);
    return picture;
}

namespace {

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

}  // namespace

DeviceInput::DeviceInput(std::int32_t width, std::int32_t height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    // Stored before the checks that can return early, so that the destructor closes the connection
    // even when m_window stays 0.
    m_display = display;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        return;
    m_window = FindWindow(display, DefaultRootWindow(display), width, height);
    // The keys without symbols, to map characters onto that no key of the map types.
    int first = 0, last = 0, perKey = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perKey);
    // Each key owns perKey symbols in a row: with first 8 and perKey 7, key 10 starts at index 14.
    // Walking downwards leaves the lowest spare key at the back of m_spareKeys, where KeyFor takes
    // from first.
    for (int key = last; map && key >= first; --key) {
        bool empty = true;
        for (int i = 0; i < perKey; ++i)
            empty = empty && map[(key - first) * perKey + i] == NoSymbol;
        if (empty)
            m_spareKeys.push_back(key);
    }
    if (map)
        XFree(map);
}

DeviceInput::~DeviceInput()
{
    if (!m_display)
        return;
    // The keyboard map belongs to the server and outlives this connection, so each borrowed key is
    // emptied again.
    for (const auto& [keysym, key] : m_mapped) {
        KeySym none[1] = {NoSymbol};
        XChangeKeyboardMapping(AsDisplay(m_display), key, 1, none, 1);
    }
    XCloseDisplay(AsDisplay(m_display));
}

void DeviceInput::Sync() { XSync(AsDisplay(m_display), False); }

void DeviceInput::MoveTo(std::int32_t x, std::int32_t y)
{
    Display* display = AsDisplay(m_display);
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTEST motion takes screen coordinates: for a window whose origin is at (100, 50), the point
    // (10, 5) becomes (110, 55).
    XTranslateCoordinates(display, m_window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    Sync();
}

void DeviceInput::Press(unsigned int button)
{
    XTestFakeButtonEvent(AsDisplay(m_display), button, True, CurrentTime);
    Sync();
}

void DeviceInput::Release(unsigned int button)
{
    XTestFakeButtonEvent(AsDisplay(m_display), button, False, CurrentTime);
    Sync();
}

void DeviceInput::Click(unsigned int button)
{
    Press(button);
    Release(button);
}

unsigned int DeviceInput::KeyFor(unsigned long keysym)
{
    Display* display = AsDisplay(m_display);
    // A key whose first symbol it is types it without a modifier.
    const KeyCode key = XKeysymToKeycode(display, keysym);
    // On a usual layout 'A' is found on the key whose first symbol is 'a', so the comparison fails
    // and 'A' gets a spare key, with no Shift to simulate.
    if (key != 0 && XkbKeycodeToKeysym(display, key, 0, 0) == keysym)
        return key;
    // An earlier mapping is reused, so a release reaches the same key as its press and repeated
    // characters use up only one spare key.
    for (const auto& [mappedSym, mappedKey] : m_mapped) {
        if (mappedSym == keysym)
            return static_cast<unsigned int>(mappedKey);
    }
    if (m_spareKeys.empty())
        return 0;
    const std::int32_t spare = m_spareKeys.back();
    m_spareKeys.pop_back();
    // The same symbol fills the plain and the shifted place, so a held Shift does not change what
    // the key types.
    KeySym both[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, spare, 2, both, 1);
    Sync();
    m_mapped.emplace_back(keysym, spare);
    return static_cast<unsigned int>(spare);
}

void DeviceInput::PressKey(unsigned long keysym)
{
    // KeyFor gives 0 when no key types the symbol and the spare keys have run out; the press is
    // then dropped silently.
    if (const unsigned int key = KeyFor(keysym)) {
        // Keys go to the focused window: another test's window on the same display may have taken
        // the focus since the client's was mapped.
        if (m_window)
            XSetInputFocus(AsDisplay(m_display), m_window, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(AsDisplay(m_display), key, True, CurrentTime);
        Sync();
    }
}

void DeviceInput::ReleaseKey(unsigned long keysym)
{
    if (const unsigned int key = KeyFor(keysym)) {
        XTestFakeKeyEvent(AsDisplay(m_display), key, False, CurrentTime);
        Sync();
    }
}

void DeviceInput::TapKey(unsigned long keysym)
{
    PressKey(keysym);
    ReleaseKey(keysym);
}

namespace {

// Latin-1 keysyms equal their code points, and others carry the Unicode flag: U+0041 stays 0x41,
// U+0416 becomes 0x01000416.
unsigned long KeysymOf(char32_t c) { return c < 0x100 ? c : 0x01000000u | c; }

}  // namespace

void DeviceInput::Type(std::u32string_view text)
{
    for (const char32_t c : text)
        TapKey(KeysymOf(c));
}

void DeviceInput::Prepare(std::u32string_view text)
{
    // Only KeyFor's side effect is wanted: the mappings stay in m_mapped, where a later Type finds
    // them without changing the map again.
    for (const char32_t c : text)
        KeyFor(KeysymOf(c));
}

}  // namespace kor::testing
