#pragma once

#include "sk2client/app/FrameTimeHistory.h"

#include <cstdint>
#include <mutex>

namespace kor {

// The frame-time history of the render thread of a deferred context: the render thread adds each
// frame it ran; the main thread's frame-rate panel and console commands read and change it, each
// under the history's lock.
class RenderThreadFrameStats {
public:
    // Render thread: one frame's start and end on a steady clock (ns). A frame's duration runs from
    // the previous frame's start, so the first frame only starts the count.
    void AddFrame(std::uint64_t startNs, std::uint64_t endNs);

    // Any thread: runs fn with the history, under the lock; fn must not wait for the render thread.
    template <class F>
    auto With(F&& fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return fn(m_history);
    }

private:
    std::mutex m_mutex;
    FrameTimeHistory m_history;
    bool m_started = false;
};

}  // namespace kor
