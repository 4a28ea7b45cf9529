#pragma once

#include "core/SharedPtr.h"
#include "hal/render/GLUtils.h"
#include "hal/render/commands/RenderCommand.h"
#include "hal/render/state/StatePool.h"
#include "heap/BumpAllocator.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kor::render {

// An object kept alive for a frame; flags 0 entries are released once the frame has run.
// Holds one counted reference of any shared object.
struct KeptResource {
    KeptResource(SharedControlBlock* block, const void* address, std::int32_t keptFlags)
        : control(block), object(address), flags(keptFlags)
    {
        if (control)
            control->AddStrong();
    }
    KeptResource(const KeptResource& other) : KeptResource(other.control, other.object, other.flags) {}
    KeptResource(KeptResource&& other) noexcept
        : control(std::exchange(other.control, nullptr)), object(other.object), flags(other.flags)
    {
    }
    KeptResource& operator=(KeptResource other) noexcept
    {
        std::swap(control, other.control);
        object = other.object;
        flags = other.flags;
        return *this;
    }
    ~KeptResource()
    {
        if (control)
            control->Release();
    }

    SharedControlBlock* control;
    const void* object;
    std::int32_t flags;
};

// One frame's recorded commands with everything they refer to: a 16 MB arena for their data,
// state pools for draw-state copies and the objects they keep alive.
struct DeferredFrame {
    static constexpr std::uint64_t kArenaSize = 16u * 1024u * 1024u;
    static constexpr std::size_t kReservedCommands = 8192;

    DeferredFrame();
    ~DeferredFrame();
    DeferredFrame(const DeferredFrame&) = delete;
    DeferredFrame& operator=(const DeferredFrame&) = delete;

    // Empties the frame for recording: heap data freed, pools cleared, commands destroyed,
    // references released.
    void Reset();
    // 16-byte aligned bytes that live until the next Reset.
    FrameAllocation Allocate(std::uint64_t size);

    // The arena's whole buffer is taken once; the frame keeps its own top so it can start over.
    memory::BumpAllocator m_arena{kArenaSize};
    std::byte* m_arenaBase = nullptr;
    std::uint64_t m_arenaTop = 0;
    std::uint64_t m_arenaPeak = 0;
    std::vector<RenderCommand> m_commands;
    std::vector<FrameAllocation> m_allocations;
    // 0: nothing to run; 1: recorded without a GL fence; else a GL sync object.
    GLSyncHandle m_fence = nullptr;
    bool m_hasWork = false;
    StatePool<VertexInputState> m_vertexInputStates{16};
    StatePool<PipelineState> m_pipelineStates{16};
    StatePool<OutputState> m_outputStates{16};
    StatePool<ComputeState> m_computeStates{16};
    std::vector<KeptResource> m_keepAlive;
    std::unordered_set<const void*> m_tracked;
};

// The two frames of a deferred context and their hand-over: the recording thread fills one while
// the render thread runs the other. Submitting waits until the render thread has finished its
// frame, so recording runs at most one frame ahead.
class DeferredCommandBuffers {
public:
    DeferredFrame& GetWriteFrame() { return m_frames[m_writeIndex]; }
    DeferredFrame& GetFrame(int index) { return m_frames[index]; }
    static constexpr int FrameCount() { return 2; }

    // Hands the write frame to the render thread once it is idle; the other frame becomes the
    // write frame. Returns at once after Shutdown.
    void SubmitWriteFrame();
    // Render thread: waits for a submitted frame, a Wake or Shutdown; the frame, or null.
    DeferredFrame* AcquireForRender();
    // Render thread: the acquired frame has run.
    void ReleaseRendered();
    // Makes a waiting AcquireForRender return (with null when no frame is pending).
    void Wake();
    void Shutdown();
    bool IsShutdown() const;

private:
    DeferredFrame m_frames[2];
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_renderIndex = 1;
    int m_writeIndex = 0;
    bool m_submitted = false;
    bool m_renderBusy = false;
    bool m_wake = false;
    bool m_shutdown = false;
};

}  // namespace kor::render
