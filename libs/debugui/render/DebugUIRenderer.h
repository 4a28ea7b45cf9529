#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct ImDrawData;

namespace kor::render {
class RenderContext;
}

namespace kor {

// Draws the debug UI's frames with the library's OpenGL backend on the thread that owns the render
// context, over whatever the frame drew before. The library's GL objects (program, buffers, font
// texture) are made by the first frame drawn and freed by Shutdown.
class DebugUIRenderer {
public:
    DebugUIRenderer();
    ~DebugUIRenderer();
    DebugUIRenderer(const DebugUIRenderer&) = delete;
    DebugUIRenderer& operator=(const DebugUIRenderer&) = delete;

    // Main thread, inside a frame, with the debug UI's library context current: hands a copy of
    // data to the render thread (at once on an immediate context). The data may change afterwards.
    void Render(render::RenderContext& context, const ImDrawData& data);
    // Main thread, outside a frame, before the debug UI's library context goes: frees the GL
    // objects on the render thread and waits for it. Null context: the GL objects are abandoned
    // (their context is gone) and only the backend's own memory is freed.
    void Shutdown(render::RenderContext* context);
    // The first frame has made the GL objects.
    bool IsReady() const { return m_state->ready.load(std::memory_order_acquire); }

    struct State {
        std::atomic<bool> ready{false};
        bool failed = false;
        // Counts the shutdowns: a draw queued before one and run on the render thread after it does
        // nothing (the library's context it would set the backend up in may be gone).
        std::atomic<std::uint32_t> generation{0};
    };

private:
    std::shared_ptr<State> m_state;
};

}  // namespace kor
