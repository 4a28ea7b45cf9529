#pragma once

#include "hal/render/GLSurface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kor::render {

// A drawable without a display: it hands out numbered contexts, remembers which is current on
// which thread, and grants or refuses versions by a rule. Paired with FakeGLDriver through
// GetCurrentVersion. Any thread; one lock.
class FakeGLSurface final : public GLSurface {
public:
    using Version = std::pair<std::int32_t, std::int32_t>;

    // Whether a versioned request is granted, and which version the granted context reports.
    std::function<bool(Version)> grants = [](Version) { return true; };
    std::function<Version(Version)> reports = [](Version requested) { return requested; };
    // What a context made without a version reports.
    Version legacyVersion{4, 5};

    GLFramebufferConfig config{8, 8, 8, 8, 24, 8, 0, false, true, true};
    GLSurfaceFeatures features{true, true, false};
    std::string platformExtensions;
    GLDrawableSize size{640, 480};
    bool pixelFormatFails = false;
    bool swapFails = false;
    bool legacyCreateFails = false;

    // The version of the calling thread's current context ({0, 0} without one).
    Version GetCurrentVersion() const;

    std::vector<GLContextRequest> GetRequests() const;
    std::vector<std::int32_t> GetSwapIntervals() const;
    int GetSwapCount() const;
    int GetPixelFormatSelections() const;
    // Contexts made and not yet deleted.
    int GetLiveContexts() const;
    // The share argument each context was made with (null for none), by handle.
    GLContextHandle GetShareOf(GLContextHandle context) const;

    bool SelectPixelFormat(const GLPixelFormatRequest& request) override;
    GLFramebufferConfig GetFramebufferConfig() const override { return config; }
    GLSurfaceFeatures GetFeatures() const override { return features; }
    std::string GetPlatformExtensions() const override { return platformExtensions; }
    GLContextHandle CreateContext(const GLContextRequest& request, GLContextHandle share) override;
    void DeleteContext(GLContextHandle context) override;
    bool MakeCurrent(GLContextHandle context) override;
    GLContextHandle GetCurrentContext() const override;
    bool SwapBuffers() override;
    bool SetSwapInterval(std::int32_t interval) override;
    GLDrawableSize GetDrawableSize() const override { return size; }
    std::string GetLastError() const override;

private:
    struct Context {
        Version version;
        GLContextHandle share;
    };

    mutable std::mutex m_mutex;
    std::map<GLContextHandle, Context> m_contexts;
    std::map<std::thread::id, GLContextHandle> m_current;
    std::uintptr_t m_nextHandle = 0x1000;
    std::vector<GLContextRequest> m_requests;
    std::vector<std::int32_t> m_intervals;
    int m_swaps = 0;
    int m_pixelFormatSelections = 0;
    std::string m_lastError;
};

}  // namespace kor::render
