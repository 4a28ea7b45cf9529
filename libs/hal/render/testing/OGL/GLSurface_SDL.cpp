/*
 * Puts the render device's drawing on a hidden SDL window under X11, so tests run against the real
 * GL driver. Create starts SDL's video, SelectPixelFormat then makes the window, and until that
 * has happened contexts can be neither created nor made current and nothing is swapped. SDL's GL
 * attributes are process-wide, so they are set just before the window or context that uses them.
 * What SDL cannot tell about the driver is asked of GLX, which needs a context current on the
 * calling thread. Failures of the window and context calls leave their text in m_lastError,
 * guarded by its own mutex.
 */
#include "hal/render/testing/GLSurface_SDL.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <SDL2/SDL.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kor::render {
namespace {

constexpr int kRendererAcceleratedMesa = 0x8186;  // GLX_RENDERER_ACCELERATED_MESA

// SDL's video stays up for the rest of the process once started: tests open many windows.
bool StartVideo(std::string* error)
{
    // The outcome of the first call is kept for the process: after a failure every later call
    // returns false with the same text, even if DISPLAY has been set since.
    static std::once_flag once;
    static bool started = false;
    static std::string failure;
    std::call_once(once, [] {
        if (!std::getenv("DISPLAY")) {
            failure = "no display (DISPLAY is not set)";
            return;
        }
        // Contexts are made current on worker threads too.
        XInitThreads();
        // XInitThreads has to run before any other Xlib call, so it comes before SDL opens the
        // display.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            failure = std::string("SDL video: ") + SDL_GetError();
            return;
        }
        started = true;
    });
    if (!started && error)
        *error = failure;
    return started;
}

// Finds name as a whole word in a space-separated list; a null list holds nothing. Looking for
// "GLX_EXT_swap_control" in "GLX_EXT_swap_control_tear", strstr matches at once, but p[20] is '_',
// so the match is refused and the search goes on one character later.
bool HasToken(const char* list, const char* name)
{
    if (!list)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
        // The test for the list's start comes first, so p[-1] is not read in front of the list.
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[length] == '\0' || p[length] == ' ';
        if (startOk && endOk)
            return true;
    }
    return false;
}

// Null when the calling thread has no current GLX context; HasToken takes that as a list without
// extensions.
const char* GlxExtensions()
{
    Display* display = glXGetCurrentDisplay();
    if (!display)
        return nullptr;
    return glXQueryExtensionsString(display, DefaultScreen(display));
}

// Keeps every shared library loaded now (the GL driver and what it pulls in) until the process
// ends. A window's driver is unloaded with it, and blocks it still holds then show at the exit leak
// check with no library to name, so the suppressions cannot tell them from the program's own.
void KeepLoadedLibraries()
{
    // The names are copied first and the libraries reopened after the walk, so the loader's list
    // is not changed while it is being iterated.
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            // The main program is listed with an empty name and is passed over.
            if (info->dlpi_name && info->dlpi_name[0])
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    // RTLD_NOLOAD finds only what is loaded already, and RTLD_NODELETE marks it to stay. The
    // handles are dropped on purpose, as nothing is to be closed.
    for (const std::string& name : names)
        ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

// Returns an empty pointer, with the reason in error, when video cannot start. The window itself
// waits for SelectPixelFormat.
kor::shared_ptr<GLSurface_SDL> GLSurface_SDL::Create(std::int32_t width, std::int32_t height, std::string* error)
{
    if (!StartVideo(error))
        return {};
    return kor::MakeShared<GLSurface_SDL>(width, height);
}

GLSurface_SDL::GLSurface_SDL(std::int32_t width, std::int32_t height) : m_width(width), m_height(height) {}

GLSurface_SDL::~GLSurface_SDL()
{
    if (m_window)
        SDL_DestroyWindow(m_window);
}

// The first successful call fixes the format; later ones return true whatever they ask for. 16
// colour bits give 5-6-5 without alpha, 24 give 8-8-8 without alpha, and 32 add 8 bits of alpha.
// The attributes must precede SDL_CreateWindow, since on X11 the window's visual is chosen from
// them.
bool GLSurface_SDL::SelectPixelFormat(const GLPixelFormatRequest& request)
{
    if (m_window)
        return true;
    const int alpha = request.colourBits >= 32 ? 8 : 0;
    const int channel = request.colourBits >= 24 ? 8 : 5;
    // Clears what an earlier surface or context request left in SDL's shared attributes.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, request.colourBits >= 24 ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, request.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, request.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    m_window = SDL_CreateWindow("gl test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, m_width, m_height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!m_window) {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError = SDL_GetError();
        return false;
    }
    return true;
}

// Reports what the driver gave, which can differ from the request, so it needs a current context.
// Negative answers count as 0.
GLFramebufferConfig GLSurface_SDL::GetFramebufferConfig() const
{
    GLFramebufferConfig config;
    auto attribute = [](SDL_GLattr attr) {
        int value = 0;
        SDL_GL_GetAttribute(attr, &value);
        return static_cast<std::uint8_t>(value < 0 ? 0 : value);
    };
    config.redBits = attribute(SDL_GL_RED_SIZE);
    config.greenBits = attribute(SDL_GL_GREEN_SIZE);
    config.blueBits = attribute(SDL_GL_BLUE_SIZE);
    config.alphaBits = attribute(SDL_GL_ALPHA_SIZE);
    config.depthBits = attribute(SDL_GL_DEPTH_SIZE);
    config.stencilBits = attribute(SDL_GL_STENCIL_SIZE);
    config.samples = attribute(SDL_GL_MULTISAMPLESAMPLES);
    config.srgbCapable = attribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE) != 0;
    config.doubleBuffered = attribute(SDL_GL_DOUBLEBUFFER) != 0;
    // The renderer query tells a software renderer apart; without it assume hardware.
    using QueryRenderer = Bool (*)(int, unsigned int*);
    // GLX may return an address even for a function it does not support, so the extension list is
    // checked as well before the call.
    auto query = reinterpret_cast<QueryRenderer>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned int accelerated = 1;
    if (query && HasToken(GlxExtensions(), "GLX_MESA_query_renderer"))
        query(kRendererAcceleratedMesa, &accelerated);
    config.accelerated = accelerated != 0;
    return config;
}

GLSurfaceFeatures GLSurface_SDL::GetFeatures() const
{
    const char* extensions = GlxExtensions();
    GLSurfaceFeatures features;
    features.versionedContexts = HasToken(extensions, "GLX_ARB_create_context");
    features.swapControl = HasToken(extensions, "GLX_EXT_swap_control") ||
                           HasToken(extensions, "GLX_MESA_swap_control") ||
                           HasToken(extensions, "GLX_SGI_swap_control");
    features.swapControlTear = HasToken(extensions, "GLX_EXT_swap_control_tear");
    return features;
}

std::string GLSurface_SDL::GetPlatformExtensions() const
{
    const char* extensions = GlxExtensions();
    return extensions ? extensions : "";
}

// Returns null without a window or when SDL fails. On success SDL leaves the new context current
// on the calling thread, so a caller that needs another one there must call MakeCurrent again.
GLContextHandle GLSurface_SDL::CreateContext(const GLContextRequest& request, GLContextHandle share)
{
    if (!m_window)
        return nullptr;
    // Held from the first attribute to the creation, so that two threads creating contexts on this
    // surface cannot mix their versions or flags. m_errorMutex is taken inside it; keep that
    // order.
    std::lock_guard<std::mutex> lock(m_createMutex);
    if (request.major == 0) {
        // SDL's defaults make a plain (legacy) context.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        // Attributes persist between calls, so the profile and flags of an earlier core or debug
        // request are cleared here.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    } else {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, request.major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, request.minor);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            request.coreProfile ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, request.debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    }
    // SDL shares with the calling thread's current context.
    if (share && SDL_GL_MakeCurrent(m_window, share) != 0) {
        std::lock_guard<std::mutex> errorLock(m_errorMutex);
        m_lastError = SDL_GetError();
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share ? 1 : 0);
    SDL_GLContext context = SDL_GL_CreateContext(m_window);
    // Reset before the result is looked at, so that after a failure too the next context does not
    // share by accident.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!context) {
        std::lock_guard<std::mutex> errorLock(m_errorMutex);
        m_lastError = SDL_GetError();
    } else {
        // The first context loads the driver; later ones load nothing new.
        static std::once_flag kept;
        // Only a successful creation uses up the flag; after a failed one the next attempt still
        // pins the libraries.
        std::call_once(kept, KeepLoadedLibraries);
    }
    return context;
}

void GLSurface_SDL::DeleteContext(GLContextHandle context)
{
    if (context)
        SDL_GL_DeleteContext(context);
}

// A null context releases the one current on the calling thread.
bool GLSurface_SDL::MakeCurrent(GLContextHandle context)
{
    if (!m_window)
        return false;
    if (SDL_GL_MakeCurrent(m_window, context) != 0) {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError = SDL_GetError();
        return false;
    }
    return true;
}

// A context current on another surface's window counts as none here, so surfaces used on one
// thread do not take each other's.
GLContextHandle GLSurface_SDL::GetCurrentContext() const
{
    if (!m_window || SDL_GL_GetCurrentWindow() != m_window)
        return nullptr;
    return SDL_GL_GetCurrentContext();
}

// SDL_GL_SwapWindow reports no result, so true means only that there was a window to swap.
bool GLSurface_SDL::SwapBuffers()
{
    if (!m_window)
        return false;
    SDL_GL_SwapWindow(m_window);
    ++m_swaps;
    return true;
}

bool GLSurface_SDL::SetSwapInterval(std::int32_t interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

// Before the window exists only the stored size changes, and SelectPixelFormat then creates the
// window with it.
void GLSurface_SDL::Resize(std::int32_t width, std::int32_t height)
{
    m_width = width;
    m_height = height;
    if (m_window)
        SDL_SetWindowSize(m_window, width, height);
}

GLDrawableSize GLSurface_SDL::GetDrawableSize() const
{
    GLDrawableSize size;
    if (m_window)
        SDL_GL_GetDrawableSize(m_window, &size.width, &size.height);
    return size;
}

// Returns a copy made under the lock, since other threads may store an error meanwhile. A later
// success does not clear the text.
std::string GLSurface_SDL::GetLastError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}

}  // namespace kor::render
