/*
 * Implements a GL surface on top of a platform window's render view. The surface owns the contexts
 * it creates in a map keyed by their raw pointers, which double as the handles given to callers.
 * Two thread-local pointers record which surface and context are current on a thread, while each
 * map entry records the thread its context is current on; binding, releasing and deleting keep the
 * two views in step. Platform extension queries go through the loader of an existing context, so
 * they yield nothing until CreateContext has succeeded once.
 */
#include "hal/render/surface/GLSurface_Window.h"

#include "hal/platform/GlContext.h"
#include "hal/platform/PlatformWindow.h"
#include "hal/window/RenderView.h"
#include "hal/window/Window.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kor::render {
namespace {

constexpr int kRendererAcceleratedMesa = 0x8186;  // GLX_RENDERER_ACCELERATED_MESA

// The window system's entry points are reached through the context's loader, so this layer links
// no window-system library of its own.
using QueryExtensionsString = const char* (*)(void* display, int screen);
using QueryRendererInteger = int (*)(int attribute, unsigned int* value);

// Matches whole space-separated words, since one extension name can be the start of another.
// Looking for GLX_EXT_swap_control in "GLX_EXT_swap_control_tear GLX_EXT_swap_control", the hit at
// 0 is followed by an underscore and rejected; the search resumes at 1 and accepts the hit at 26,
// which ends with the list.
bool ListsExtension(const std::string& list, const char* name)
{
    const std::size_t length = std::strlen(name);
    for (std::size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
        const bool startOk = at == 0 || list[at - 1] == ' ';
        const bool endOk = at + length == list.size() || list[at + length] == ' ';
        if (startOk && endOk)
            return true;
    }
    return false;
}

class GLSurface_Window;

// The surface and context current on this thread through a window surface.
thread_local const GLSurface_Window* t_currentSurface = nullptr;
// Set and cleared together with t_currentSurface, so a surface that finds itself there may use
// this pointer without a null test. It does not own the context; the map entry does.
thread_local hal::GlContext* t_currentContext = nullptr;

class GLSurface_Window final : public GLSurface {
public:
    explicit GLSurface_Window(kor::shared_ptr<hal::RenderView> view) : m_view(std::move(view)) {}

    ~GLSurface_Window() override
    {
        // Runs before the members are destroyed, so a context current on this thread is released
        // before m_contexts deletes it.
        if (t_currentSurface == this) {
            t_currentContext->ReleaseCurrent();
            t_currentSurface = nullptr;
            t_currentContext = nullptr;
        }
    }

    const hal::RenderView* GetView() const { return m_view.Get(); }

    bool SelectPixelFormat(const GLPixelFormatRequest& request) override
    {
        // The window system fixed the format when the window was made; it must cover the request.
        const hal::FramebufferFormat fixed;
        // More bits than requested are accepted: with 24 depth bits fixed, a request for 16 passes
        // and one for 32 fails.
        if (request.colourBits > fixed.colourBits || request.depthBits > fixed.depthBits ||
            request.stencilBits > fixed.stencilBits) {
            SetError("the window's framebuffer (colour " + std::to_string(fixed.colourBits) + ", depth " +
                     std::to_string(fixed.depthBits) + ", stencil " + std::to_string(fixed.stencilBits) +
                     ") cannot give colour " + std::to_string(request.colourBits) + ", depth " +
                     std::to_string(request.depthBits) + ", stencil " + std::to_string(request.stencilBits));
            return false;
        }
        return true;
    }

    GLFramebufferConfig GetFramebufferConfig() const override
    {
        const hal::FramebufferFormat fixed;
        GLFramebufferConfig config;
        // Channel sizes are derived from the total: 32 colour bits give 8 per channel with 8 of
        // alpha, 24 give 8 with no alpha, and anything below 24 is reported as 5 with no alpha.
        const auto channel = static_cast<std::uint8_t>(fixed.colourBits >= 24 ? 8 : 5);
        config.redBits = channel;
        config.greenBits = channel;
        config.blueBits = channel;
        config.alphaBits = static_cast<std::uint8_t>(fixed.colourBits >= 32 ? 8 : 0);
        config.depthBits = static_cast<std::uint8_t>(fixed.depthBits);
        config.stencilBits = static_cast<std::uint8_t>(fixed.stencilBits);
        config.doubleBuffered = fixed.doubleBuffered;
        // A software renderer says so through the renderer query; without the query assume hardware.
        unsigned int accelerated = 1;
        auto query = reinterpret_cast<QueryRendererInteger>(Lookup("glXQueryCurrentRendererIntegerMESA"));
        // The query asks about the current context, so one of this surface must be current on this
        // thread. The extension list is checked as well, because a GLX loader may return a
        // non-null address for a function that is not supported.
        if (query && t_currentSurface == this && ListsExtension(GetPlatformExtensions(), "GLX_MESA_query_renderer"))
            query(kRendererAcceleratedMesa, &accelerated);
        config.accelerated = accelerated != 0;
        return config;
    }

    // Before the first context exists the extension list is empty, so every flag set here is
    // false. Any one of the three swap control extensions is enough for swapControl.
    GLSurfaceFeatures GetFeatures() const override
    {
        const std::string extensions = GetPlatformExtensions();
        GLSurfaceFeatures features;
        features.versionedContexts = ListsExtension(extensions, "GLX_ARB_create_context");
        features.swapControl = ListsExtension(extensions, "GLX_EXT_swap_control") ||
                               ListsExtension(extensions, "GLX_MESA_swap_control") ||
                               ListsExtension(extensions, "GLX_SGI_swap_control");
        features.swapControlTear = ListsExtension(extensions, "GLX_EXT_swap_control_tear");
        return features;
    }

    // Returns an empty string for a window that is not X11, for a missing display and when the
    // entry point cannot be found. It reaches m_mutex through Lookup, so it must not be called
    // with that mutex held.
    std::string GetPlatformExtensions() const override
    {
        const hal::NativeWindowHandle handle = m_view->GetNativeHandle();
        if (handle.kind != hal::NativeWindowHandle::Kind::X11 || !handle.display)
            return {};
        auto query = reinterpret_cast<QueryExtensionsString>(Lookup("glXQueryExtensionsString"));
        // The window's screen: the default one of its display connection.
        const char* text = query ? query(handle.display, 0) : nullptr;
        return text ? text : "";
    }

    // Makes a context, stores it and records it as current on the calling thread. A major version
    // of 0 asks for a 2.1 context without the core profile. On failure it returns null, leaves the
    // reason in GetLastError and keeps the thread's current records unchanged.
    GLContextHandle CreateContext(const GLContextRequest& request, GLContextHandle share) override
    {
        hal::GlContextRequest platformRequest;
        if (request.major == 0) {
            // The platform's plain context: no version, no profile.
            platformRequest.majorVersion = 2;
            platformRequest.minorVersion = 1;
            platformRequest.coreProfile = false;
        } else {
            platformRequest.majorVersion = request.major;
            platformRequest.minorVersion = request.minor;
            platformRequest.coreProfile = request.coreProfile;
        }
        platformRequest.debug = request.debug;
        // Held across the platform call too, so that DeleteContext on another thread cannot
        // destroy the share context while it is in use. The error paths unlock before SetError, so
        // the two mutexes are not held together.
        std::unique_lock lock(m_mutex);
        if (share) {
            auto found = m_contexts.find(static_cast<hal::GlContext*>(share));
            if (found == m_contexts.end()) {
                lock.unlock();
                SetError("the context to share with is not one of this window's");
                return nullptr;
            }
            platformRequest.shareWith = found->first;
        }
        std::string error;
        std::unique_ptr<hal::GlContext> context = m_view->CreateGlContext(platformRequest, &error);
        if (!context) {
            lock.unlock();
            SetError(error.empty() ? "the window refused the context" : error);
            return nullptr;
        }
        // Taken before the move below empties the pointer; it is both the map key and the caller's
        // handle.
        hal::GlContext* handle = context.get();
        m_contexts.emplace(handle, Entry{std::move(context), std::this_thread::get_id(), false});
        // Has to come before the two assignments, because it reads the thread-locals to find the
        // context this thread held until now. If that one was waiting for deletion, it is deleted
        // here.
        ForgetCurrentLocked();
        t_currentSurface = this;
        t_currentContext = handle;
        return handle;
    }

    // Deletes at once when the context is current nowhere or on this thread. If thread A has it
    // current and thread B deletes it, B only sets deletePending, and A erases the entry when it
    // switches contexts or calls MakeCurrent with null. An unknown handle is ignored.
    void DeleteContext(GLContextHandle handle) override
    {
        // Declared outside the locked block so that the context is destroyed after m_mutex is
        // released.
        std::unique_ptr<hal::GlContext> doomed;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_contexts.find(static_cast<hal::GlContext*>(handle));
            if (found == m_contexts.end())
                return;
            Entry& entry = found->second;
            if (entry.currentOn != std::thread::id() && entry.currentOn != std::this_thread::get_id()) {
                // Still current elsewhere: that thread deletes it when it lets go.
                entry.deletePending = true;
                return;
            }
            if (t_currentContext == found->first) {
                found->first->ReleaseCurrent();
                t_currentSurface = nullptr;
                t_currentContext = nullptr;
            }
            doomed = std::move(entry.context);
            m_contexts.erase(found);
        }
    }

    // A null handle releases whatever context the thread has and succeeds.
    bool MakeCurrent(GLContextHandle handle) override
    {
        std::unique_lock lock(m_mutex);
        if (!handle) {
            ForgetCurrentLocked();
            return true;
        }
        auto* context = static_cast<hal::GlContext*>(handle);
        auto found = m_contexts.find(context);
        if (found == m_contexts.end()) {
            lock.unlock();
            SetError("MakeCurrent: not a context of this window");
            return false;
        }
        // Binding the context that is already current must skip this call: with a delete pending
        // it would erase the entry and leave context and found dangling. Erasing a different entry
        // keeps found valid, as std::map leaves other iterators alone.
        if (t_currentContext != context)
            ForgetCurrentLocked();
        if (!context->MakeCurrent()) {
            lock.unlock();
            SetError("the window's context could not be made current");
            return false;
        }
        found->second.currentOn = std::this_thread::get_id();
        t_currentSurface = this;
        t_currentContext = context;
        return true;
    }

    GLContextHandle GetCurrentContext() const override { return t_currentSurface == this ? t_currentContext : nullptr; }

    bool SwapBuffers() override
    {
        // The surface test comes first and guards the context pointer, which may be null when this
        // surface is not current.
        if (t_currentSurface != this || !t_currentContext->SwapBuffers()) {
            SetError("the window could not present (no current context of this window, or the window is gone)");
            return false;
        }
        return true;
    }

    bool SetSwapInterval(std::int32_t interval) override
    {
        // Unlike SwapBuffers, a failure here leaves the last error text as it was.
        return t_currentSurface == this && t_currentContext->SetSwapInterval(interval);
    }

    GLDrawableSize GetDrawableSize() const override
    {
        const hal::WindowRect rect = m_view->GetClientRect();
        return {rect.Width(), rect.Height()};
    }

    // Returns a copy, because another thread may replace the text. Successful calls do not clear
    // it, so it is meaningful only right after a failure.
    std::string GetLastError() const override
    {
        std::lock_guard lock(m_errorMutex);
        return m_lastError;
    }

    bool IsLost() const override
    {
        // A view that no longer has a window counts as not lost; only a broken window connection
        // does.
        const hal::Window* window = m_view->GetWindow();
        return window && window->IsConnectionLost();
    }

private:
    struct Entry {
        std::unique_ptr<hal::GlContext> context;
        std::thread::id currentOn;  // none when current on no thread
        bool deletePending = false;
    };

    // Leaves the calling thread without a current context, deleting it when that was asked meanwhile.
    void ForgetCurrentLocked()
    {
        // The caller holds m_mutex. The context is released before its entry is touched, since
        // erasing the entry destroys it.
        if (!t_currentContext)
            return;
        if (t_currentSurface != this) {
            // Current through another surface: that surface owns it.
            t_currentContext->ReleaseCurrent();
            t_currentSurface = nullptr;
            t_currentContext = nullptr;
            return;
        }
        hal::GlContext* context = t_currentContext;
        context->ReleaseCurrent();
        t_currentSurface = nullptr;
        t_currentContext = nullptr;
        auto found = m_contexts.find(context);
        if (found == m_contexts.end())
            return;
        found->second.currentOn = std::thread::id();
        if (found->second.deletePending)
            m_contexts.erase(found);
    }

    void* Lookup(const char* name) const
    {
        std::lock_guard lock(m_mutex);
        // Any context of this surface will do, and it need not be current. Takes m_mutex, which is
        // not recursive.
        return m_contexts.empty() ? nullptr : m_contexts.begin()->first->GetProcAddress(name);
    }

    void SetError(std::string text) const
    {
        std::lock_guard lock(m_errorMutex);
        m_lastError = std::move(text);
    }

    // Declared first and so destroyed last, after the contexts that were created through it.
    kor::shared_ptr<hal::RenderView> m_view;
    mutable std::mutex m_mutex;
    std::map<hal::GlContext*, Entry> m_contexts;
    // Separate from m_mutex and mutable, so that const methods can record an error.
    mutable std::mutex m_errorMutex;
    mutable std::string m_lastError;
};

}  // namespace

kor::shared_ptr<GLSurface> MakeWindowSurface(const kor::shared_ptr<hal::RenderView>& view)
{
    // The methods of the surface dereference m_view without a test, so a null view has to stop
    // here.
    if (!view)
        return {};
    return kor::MakeShared<GLSurface_Window>(view);
}

bool IsWindowSurfaceOf(const GLSurface* surface, const hal::RenderView* view)
{
    // The cast yields null for a null surface or one of another kind. Testing view as well keeps a
    // null view from ever matching.
    const auto* window = dynamic_cast<const GLSurface_Window*>(surface);
    return window && view && window->GetView() == view;
}

}  // namespace kor::render
