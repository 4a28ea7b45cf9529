/*
 * Keeps a table of contexts and, per thread, the one that is current, so context handling runs
 * without a display. CreateContext adds to both tables, MakeCurrent changes just the calling
 * thread's entry, and DeleteContext clears the context from both. One mutex guards the private
 * state; the public settings are plain fields, to be set before other threads use the surface.
 */
#include "hal/render/testing/FakeGLSurface.h"

namespace kor::render {

FakeGLSurface::Version FakeGLSurface::GetCurrentVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto current = m_current.find(std::this_thread::get_id());
    if (current == m_current.end())
        return {0, 0};
    auto context = m_contexts.find(current->second);
    return context == m_contexts.end() ? Version{0, 0} : context->second.version;
}

std::vector<GLContextRequest> FakeGLSurface::GetRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<std::int32_t> FakeGLSurface::GetSwapIntervals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_intervals;
}

int FakeGLSurface::GetSwapCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_swaps;
}

int FakeGLSurface::GetPixelFormatSelections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pixelFormatSelections;
}

int FakeGLSurface::GetLiveContexts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_contexts.size());
}

GLContextHandle FakeGLSurface::GetShareOf(GLContextHandle context) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_contexts.find(context);
    return it == m_contexts.end() ? nullptr : it->second.share;
}

bool FakeGLSurface::SelectPixelFormat(const GLPixelFormatRequest&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts failed selections as well.
    ++m_pixelFormatSelections;
    if (pixelFormatFails)
        m_lastError = "no matching framebuffer configuration";
    return !pixelFormatFails;
}

GLContextHandle FakeGLSurface::CreateContext(const GLContextRequest& request, GLContextHandle share)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before the checks below, so GetRequests lists refused attempts too.
    m_requests.push_back(request);
    Version version = legacyVersion;
    // Major 0 asks for no particular version: grants and reports are skipped and the context
    // reports legacyVersion.
    if (request.major == 0) {
        if (legacyCreateFails) {
            m_lastError = "context creation refused";
            return nullptr;
        }
    } else {
        const Version requested{request.major, request.minor};
        // Both grants and reports run with the mutex held, so neither may call a method here that
        // locks it.
        if (!grants(requested)) {
            m_lastError = "version refused";
            return nullptr;
        }
        version = reports(requested);
    }
    auto handle = reinterpret_cast<GLContextHandle>(m_nextHandle);
    // Handles run 0x1000, 0x1010, 0x1020 and are not reused after deletion.
    m_nextHandle += 0x10;
    m_contexts[handle] = Context{version, share};
    // Like the platforms: the new context is current on the creating thread.
    m_current[std::this_thread::get_id()] = handle;
    return handle;
}

void FakeGLSurface::DeleteContext(GLContextHandle context)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_contexts.erase(context);
    // MakeCurrent lets several threads hold the same context, so the whole table is searched.
    for (auto it = m_current.begin(); it != m_current.end();) {
        if (it->second == context)
            it = m_current.erase(it);
        else
            ++it;
    }
}

bool FakeGLSurface::MakeCurrent(GLContextHandle context)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!context) {
        m_current.erase(std::this_thread::get_id());
        return true;
    }
    // A refused handle leaves the thread's current context as it was.
    if (m_contexts.count(context) == 0) {
        m_lastError = "no such context";
        return false;
    }
    m_current[std::this_thread::get_id()] = context;
    return true;
}

GLContextHandle FakeGLSurface::GetCurrentContext() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_current.find(std::this_thread::get_id());
    return it == m_current.end() ? nullptr : it->second;
}

bool FakeGLSurface::SwapBuffers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (swapFails) {
        m_lastError = "swap failed";
        return false;
    }
    ++m_swaps;
    return true;
}

bool FakeGLSurface::SetSwapInterval(std::int32_t interval)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded even when swap control is off and the result is false.
    m_intervals.push_back(interval);
    return features.swapControl;
}

std::string FakeGLSurface::GetLastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

}  // namespace kor::render
