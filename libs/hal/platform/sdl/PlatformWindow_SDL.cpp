/*
 * Runs a top-level window on SDL, from its creation through its event loop to its GL contexts.
 * Creation takes a hold on the video subsystem, makes the window hidden, sets up the slot shared
 * with GL contexts, and only then shows it. After that the window thread alternates WaitEvents,
 * which leaves events queued, with DispatchEvents, which drains them into the window callbacks and
 * the input devices. The slot carries the window pointer, a mutex and the loss state; many calls
 * test that state first, because SDL may wait for answers that a lost display never gives.
 */
#include "hal/platform/sdl/PlatformWindow_SDL.h"

#include "core/log/Logger.h"
#include "hal/platform/sdl/GlContext_SDL.h"
#include "hal/platform/sdl/LostPlatformWindow.h"
#include "hal/platform/sdl/X11Connection.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>

namespace kor::hal {
namespace {

// The system handle behind an SDL window. If SDL gives no information the handle stays as
// default-constructed; a window system without a case of its own gives kind Other, with display
// and window left unset.
NativeWindowHandle NativeHandleOf(SDL_Window* window)
{
    NativeWindowHandle handle;
    SDL_SysWMinfo info;
    // SDL reads the version from the structure to learn which layout the caller was built with, so
    // it has to be filled in before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info))
        return handle;
    switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11:
        handle.kind = NativeWindowHandle::Kind::X11;
        handle.display = info.info.x11.display;
        handle.window = static_cast<std::uint64_t>(info.info.x11.window);
        break;
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND:
        handle.kind = NativeWindowHandle::Kind::Wayland;
        handle.display = info.info.wl.display;
        handle.window = reinterpret_cast<std::uintptr_t>(info.info.wl.surface);
        break;
#endif
    default:
        handle.kind = NativeWindowHandle::Kind::Other;
        break;
    }
    return handle;
}

// Turns position and size into edges, with right and bottom just past the last pixel: x 1920, y 0,
// w 1280, h 1024 gives {1920, 0, 3200, 1024}.
WindowRect FromSdl(const SDL_Rect& rect) { return {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h}; }

// Sets the attributes for the next window. 32 colour bits give 8 per channel with 8 of alpha, 24
// give 8 without alpha, and less, such as 16, gives 5 without alpha. The attributes are global to
// SDL, so the caller holds GlAttributeMutex until the window is made.
void SetFramebufferAttributes(const FramebufferFormat& format)
{
    const int channel = format.colourBits >= 32 ? 8 : format.colourBits >= 24 ? 8 : 5;
    // Drops whatever an earlier window or context request left set, such as a version or profile.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.colourBits >= 32 ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, std::max(format.depthBits, 0));
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, std::max(format.stencilBits, 0));
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffered ? 1 : 0);
}

}  // namespace

std::unique_ptr<PlatformWindow> CreatePlatformWindow(const PlatformWindowDesc& desc, std::string* error)
{
    std::unique_ptr<PlatformWindow> window = PlatformWindow_SDL::Create(desc, error);
    // The window layer ends a window whose server went away while it was being made as it ends one
    // lost later, so that the program stops the same way.
    if (sdl::IsVideoConnectionLost()) {
        window.reset();
        core::Logger::Get().Write(std::string("the connection to the window system was lost while the window was made") +
                                      (error && !error->empty() ? " (" + *error + ")" : ""),
                                  kLogError);
        window = std::make_unique<LostPlatformWindow>(desc);
    }
    // With no window there is no destructor to free SDL's state for this thread, so it is freed
    // here.
    if (!window)
        SDL_TLSCleanup();
    return window;
}

void EndPlatformThread() { SDL_TLSCleanup(); }

std::unique_ptr<PlatformWindow_SDL> PlatformWindow_SDL::Create(const PlatformWindowDesc& desc, std::string* error)
{
    // This hold belongs to the window once it exists: the failure paths below give it back
    // themselves, and after success the destructor does.
    if (!sdl::AcquireVideo(error))
        return nullptr;
    // No window on a lost connection; SDL even goes on with another video driver (an offscreen one)
    // when its X server goes away as it starts.
    if (sdl::IsVideoConnectionLost()) {
        if (error)
            *error = "the video subsystem's connection to the window system is lost";
        sdl::ReleaseVideo();
        return nullptr;
    }
    SDL_Window* window = nullptr;
    {
        // The window system picks the drawable's visual from these attributes at creation.
        std::lock_guard lock(sdl::GlAttributeMutex());
        SetFramebufferAttributes(desc.framebuffer);
        const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
        // A width or height of zero or less becomes 1.
        window = SDL_CreateWindow(desc.title.c_str(), 0, 0, std::max(desc.width, 1), std::max(desc.height, 1), flags);
    }
    if (!window) {
        if (error)
            *error = std::string("the window cannot be made: ") + SDL_GetError();
        sdl::ReleaseVideo();
        return nullptr;
    }
    std::unique_ptr<PlatformWindow_SDL> platform(new PlatformWindow_SDL(window));
    // Shown only once the window is watched: a server lost while SDL waits for the window to be
    // mapped then ends that wait.
    if (desc.visible)
        platform->Show(show::kShow);
    return platform;
}

// The native handle is read before the body runs, since the X11 watch needs its display and
// window. For other window systems no watch is set here, and the slot's loss state stays as
// WindowSlot starts it.
PlatformWindow_SDL::PlatformWindow_SDL(SDL_Window* window)
    : m_window(window),
      m_windowId(SDL_GetWindowID(window)),
      m_slot(std::make_shared<sdl::WindowSlot>()),
      m_native(NativeHandleOf(window)),
      m_input(window)
{
    m_slot->window = window;
    if (m_native.kind == NativeWindowHandle::Kind::X11)
        m_slot->lost = sdl::WatchX11Window(m_native.display, m_native.window);
}

PlatformWindow_SDL::~PlatformWindow_SDL()
{
    {
        // CreateGlContext holds the same mutex while it uses the window, so a call on another
        // thread either finishes before the window is destroyed or finds null and refuses.
        std::lock_guard lock(m_slot->mutex);
        m_slot->window = nullptr;
    }
    // On a lost display SDL would wait for the server to confirm the window's unmapping, which never
    // comes: the window is left to SDL's list (the video subsystem stays up until exit anyway).
    if (!IsConnectionLost())
        SDL_DestroyWindow(m_window);
    // Matches the AcquireVideo in Create. A GL context has a hold of its own, taken in
    // CreateGlContext.
    sdl::ReleaseVideo();
    // The window thread ends after this; SDL frees the per-thread state only of its own threads.
    SDL_TLSCleanup();
}

void PlatformWindow_SDL::WaitEvents(std::int32_t timeoutMs)
{
    if (IsConnectionLost())
        return;
    // With a null event SDL only waits and leaves what arrived in the queue for DispatchEvents.
    // Negative timeouts become 0, as SDL takes -1 to mean waiting without end.
    SDL_WaitEventTimeout(nullptr, std::max(timeoutMs, 0));
}

void PlatformWindow_SDL::DispatchEvents(PlatformWindowEvents& events, InputDevices* inputs)
{
    if (IsConnectionLost())
        return;
    const std::uint32_t wake = sdl::WakeEventType();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // A wake event has done its work by ending the wait; it carries nothing to deliver.
        if (event.type == wake)
            continue;
        if (event.type == SDL_WINDOWEVENT && event.window.windowID == m_windowId)
            HandleWindowEvent(event, events);
        // An event is not used up by one receiver: the same button press can reach the pointer
        // callback here and the input devices below.
        OfferPointerActivity(event, events);
        if (inputs)
            m_input.Forward(event, *inputs);
    }
}

void PlatformWindow_SDL::HandleWindowEvent(const SDL_Event& event, PlatformWindowEvents& events)
{
    switch (event.window.event) {
    // SDL sends this for size changes by the user and by the program alike.
    // SDL_WINDOWEVENT_RESIZED comes in addition for outside changes, so handling it too would
    // report those twice.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        events.OnResized(event.window.data1, event.window.data2);
        break;
    case SDL_WINDOWEVENT_MOVED:
        events.OnMoved();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        events.OnShowStateChanged(WindowShowState::Minimized);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        events.OnShowStateChanged(WindowShowState::Maximized);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        events.OnShowStateChanged(WindowShowState::Normal);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        events.OnCloseRequested();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        events.OnFocusChanged(true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        events.OnFocusChanged(false);
        break;
    default:
        break;
    }
}

// Reports mouse moves and presses of the left, middle and right buttons inside the client area.
// Mouse events that SDL makes up from touches carry SDL_TOUCH_MOUSEID and are left out; releases,
// the wheel and other buttons are not reported here either.
void PlatformWindow_SDL::OfferPointerActivity(const SDL_Event& event, PlatformWindowEvents& events)
{
    PointerActivity activity;
    if (event.type == SDL_MOUSEMOTION && event.motion.windowID == m_windowId && event.motion.which != SDL_TOUCH_MOUSEID) {
        activity.kind = PointerActivity::Kind::Move;
        activity.x = event.motion.x;
        activity.y = event.motion.y;
    } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.windowID == m_windowId &&
               event.button.which != SDL_TOUCH_MOUSEID) {
        activity.kind = PointerActivity::Kind::ButtonDown;
        activity.button = event.button.button == SDL_BUTTON_LEFT     ? PointerActivity::Button::Left
                          : event.button.button == SDL_BUTTON_MIDDLE ? PointerActivity::Button::Middle
                          : event.button.button == SDL_BUTTON_RIGHT  ? PointerActivity::Button::Right
                                                                     : PointerActivity::Button::Other;
        if (activity.button == PointerActivity::Button::Other)
            return;
        // SDL counts the clicks of a quick series, so only the second is a double click; a third
        // has the count 3 and is reported as a plain press.
        activity.doubleClick = event.button.clicks == 2;
        activity.x = event.button.x;
        activity.y = event.button.y;
    } else {
        return;
    }
    // Only the client area counts; a captured mouse reports points outside it too.
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(m_window, &width, &height);
    // The far edges are exclusive: in an 800 by 600 window x 799 passes and x 800 does not.
    if (activity.x < 0 || activity.y < 0 || activity.x >= width || activity.y >= height)
        return;
    events.OnPointerActivity(activity);
}

// Ends a wait in WaitEvents by queueing an event that DispatchEvents throws away. SDL_PushEvent
// may be called from any thread.
void PlatformWindow_SDL::Wake()
{
    SDL_Event event;
    SDL_zero(event);
    event.type = sdl::WakeEventType();
    SDL_PushEvent(&event);
}

// SDL gives the client area's position and size, and the borders are added around it. A client
// area of 800 by 600 at (100, 130) with a top border of 30 and 5 on the other sides gives {95,
// 100, 905, 735}.
WindowRect PlatformWindow_SDL::GetFrameRect() const
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(m_window, &x, &y);
    SDL_GetWindowSize(m_window, &width, &height);
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    // Where the window system does not tell the borders, the frame is taken to be the client area.
    if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    return {x - left, y - top, x + width + right, y + height + bottom};
}

// The reverse of GetFrameRect: the borders are taken off before SDL gets the client position and
// size. With a top border of 30 and 5 elsewhere, {95, 100, 905, 735} gives position (100, 130) and
// size 800 by 600.
void PlatformWindow_SDL::SetFrameRect(const WindowRect& rect)
{
    if (IsConnectionLost())
        return;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // Computed in 64 bits so that far-apart edges do not overflow. A rectangle smaller than its
    // borders gives a negative size, which the clamp below raises to 1.
    const std::int64_t width = std::int64_t{rect.right} - rect.left - left - right;
    const std::int64_t height = std::int64_t{rect.bottom} - rect.top - top - bottom;
    SDL_SetWindowPosition(m_window, rect.left + left, rect.top + top);
    SDL_SetWindowSize(m_window, static_cast<int>(std::clamp<std::int64_t>(width, 1, 16384)),
                      static_cast<int>(std::clamp<std::int64_t>(height, 1, 16384)));
}

void PlatformWindow_SDL::GetClientSize(std::int32_t& width, std::int32_t& height) const
{
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(m_window, &w, &h);
    width = w;
    height = h;
}

void PlatformWindow_SDL::SetClientSize(std::int32_t width, std::int32_t height)
{
    if (IsConnectionLost())
        return;
    SDL_SetWindowSize(m_window, std::clamp(width, 1, 16384), std::clamp(height, 1, 16384));
}

// Maps the show commands onto SDL calls. Minimizing and maximizing show the window first, as it
// may still be hidden; commands without a case of their own simply show it.
void PlatformWindow_SDL::Show(std::int32_t showCommand)
{
    if (IsConnectionLost())
        return;
    switch (showCommand) {
    case show::kHide:
        SDL_HideWindow(m_window);
        return;
    case show::kMinimized:
    case show::kMinimize:
    case show::kMinimizedNoActivate:
    case show::kForceMinimize:
        SDL_ShowWindow(m_window);
        // The connection may go while SDL_ShowWindow waits for the mapping, so it is tested again
        // before the next call.
        if (!IsConnectionLost())
            SDL_MinimizeWindow(m_window);
        return;
    case show::kMaximized:
        SDL_ShowWindow(m_window);
        if (!IsConnectionLost())
            SDL_MaximizeWindow(m_window);
        return;
    case show::kNormal:
    case show::kRestore:
        // A restore shows the window again: on a lost display its wait for the mapping would have
        // nothing left to end it.
        SDL_ShowWindow(m_window);
        // A window that is neither minimized nor maximized after being shown needs no restore.
        if (!IsConnectionLost() && GetShowState() != WindowShowState::Normal)
            SDL_RestoreWindow(m_window);
        return;
    default:
        SDL_ShowWindow(m_window);
        return;
    }
}

WindowShowState PlatformWindow_SDL::GetShowState() const
{
    const Uint32 flags = SDL_GetWindowFlags(m_window);
    // Tested first, so a window with both flags set counts as minimized.
    if (flags & SDL_WINDOW_MINIMIZED)
        return WindowShowState::Minimized;
    if (flags & SDL_WINDOW_MAXIMIZED)
        return WindowShowState::Maximized;
    return WindowShowState::Normal;
}

void PlatformWindow_SDL::SetFullscreen(bool on)
{
    if (IsConnectionLost())
        return;
    // The desktop variant covers the screen at its present resolution instead of switching the
    // display mode; 0 returns to a window.
    SDL_SetWindowFullscreen(m_window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void PlatformWindow_SDL::SetMinimumClientSize(std::int32_t width, std::int32_t height)
{
    if (IsConnectionLost())
        return;
    // SDL refuses 0; one pixel is no limit.
    SDL_SetWindowMinimumSize(m_window, std::max(width, 1), std::max(height, 1));
}

std::vector<DisplayArea> PlatformWindow_SDL::GetDisplays() const
{
    std::vector<DisplayArea> displays;
    // A negative count, SDL's sign of failure, skips the loop and gives an empty list.
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0)
            continue;
        SDL_Rect usable = bounds;
        // If the area free of panels and docks cannot be had, the whole display counts as usable.
        if (SDL_GetDisplayUsableBounds(i, &usable) != 0)
            usable = bounds;
        displays.push_back({FromSdl(bounds), FromSdl(usable)});
    }
    return displays;
}

void PlatformWindow_SDL::Raise()
{
    if (!IsConnectionLost())
        SDL_RaiseWindow(m_window);
}

bool PlatformWindow_SDL::Focus(std::string* error)
{
    if (IsConnectionLost()) {
        if (error)
            *error = "the connection to the window system is lost";
        return false;
    }
    if (SDL_SetWindowInputFocus(m_window) != 0) {
        if (error)
            *error = std::string("the window system refuses the focus: ") + SDL_GetError();
        return false;
    }
    return true;
}

// The window systems here scale the whole desktop; no per-window density is offered, as on systems
// without a per-window DPI query.
std::int32_t PlatformWindow_SDL::GetDpi() const { return 96; }

std::unique_ptr<GlContext> PlatformWindow_SDL::CreateGlContext(const GlContextRequest& request, std::string* error)
{
    // Held until the context exists, because the attributes set below are global and another
    // thread's request could change them in between. This mutex is taken before the slot's; code
    // that needs both must keep that order to avoid a deadlock.
    std::lock_guard attributes(sdl::GlAttributeMutex());
    std::lock_guard lock(m_slot->mutex);
    if (!m_slot->window || m_slot->IsLost()) {
        if (error)
            *error = m_slot->window ? "the connection to the window system is lost" : "the window is gone";
        return nullptr;
    }
    SDL_GLContext share = nullptr;
    if (request.shareWith) {
        auto* other = dynamic_cast<GlContext_SDL*>(request.shareWith);
        // SDL shares with whichever context is current on the calling thread, not with one passed
        // in, so the other context is made current on this window first. A context of another
        // class fails the cast and is refused.
        if (!other || SDL_GL_MakeCurrent(m_slot->window, static_cast<SDL_GLContext>(other->GetHandle())) != 0) {
            if (error)
                *error = std::string("the context to share with cannot be made current: ") + SDL_GetError();
            return nullptr;
        }
        share = static_cast<SDL_GLContext>(other->GetHandle());
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, request.majorVersion);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, request.minorVersion);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        request.coreProfile ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, request.debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    std::string videoError;
    // A hold for the context, separate from the window's, so that the window's release does not
    // end the video subsystem under it. It is given back here only if the context cannot be made.
    if (!sdl::AcquireVideo(&videoError)) {
        if (error)
            *error = videoError;
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(m_slot->window);
    // Switched off on success and failure alike, so that sharing does not carry over to a context
    // made later.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!context) {
        if (error)
            *error = std::string("the GL context cannot be made: ") + SDL_GetError();
        sdl::ReleaseVideo();
        return nullptr;
    }
    // The context is handed the slot rather than the bare window pointer, because the window's
    // destructor clears the pointer in the slot.
    return std::make_unique<GlContext_SDL>(m_slot, context);
}

}  // namespace kor::hal
