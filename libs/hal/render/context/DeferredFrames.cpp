/*
 * Manages the storage of a recorded frame and passes two such frames between a recording and a
 * render thread. One mutex guards the hand-over flags, and both threads wait on one condition
 * variable for different conditions, hence notify_all throughout. Frame contents are not under
 * that mutex, so a thread must leave a frame alone once it has passed it on.
 */
#include "hal/render/context/DeferredFrames.h"

#include <cstdlib>
#include <new>

namespace kor::render {

DeferredFrame::DeferredFrame()
{
    m_arenaBase = m_arena.GetData() + m_arena.Allocate(kArenaSize, 64);
    m_commands.reserve(kReservedCommands);
}

DeferredFrame::~DeferredFrame() { Reset(); }

void DeferredFrame::Reset()
{
    for (const FrameAllocation& allocation : m_allocations) {
        if (allocation.kind == 1)
            std::free(allocation.pointer);
    }
    m_commands.clear();
    m_vertexInputStates.Clear();
    m_pipelineStates.Clear();
    m_outputStates.Clear();
    m_computeStates.Clear();
    m_keepAlive.clear();
    m_tracked.clear();
    m_arenaTop = 0;
    m_allocations.clear();
    m_hasWork = false;
}

FrameAllocation DeferredFrame::Allocate(std::uint64_t size)
{
    FrameAllocation allocation{size, nullptr, 0};
    const std::uint64_t rounded = (size + 15) / 16 * 16;
    // Sizes are rounded up to 16, so 20 bytes take 32. A request too large for the rest goes to
    // the heap, and a later smaller one can still fit the arena.
    if (rounded <= kArenaSize - m_arenaTop) {
        allocation.pointer = m_arenaBase + m_arenaTop;
        m_arenaTop += rounded;
        if (m_arenaTop > m_arenaPeak)
            m_arenaPeak = m_arenaTop;
    } else {
        allocation.pointer = std::aligned_alloc(16, (size + 15) / 16 * 16);
        if (!allocation.pointer)
            throw std::bad_alloc();
        allocation.kind = 1;
    }
    m_allocations.push_back(allocation);
    return allocation;
}

void DeferredCommandBuffers::SubmitWriteFrame()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_shutdown || (!m_renderBusy && !m_submitted); });
    if (m_shutdown)
        return;
    // Swapping the indices empties nothing: the new write frame keeps its old commands until
    // Reset.
    std::swap(m_renderIndex, m_writeIndex);
    m_submitted = true;
    m_changed.notify_all();
}

DeferredFrame* DeferredCommandBuffers::AcquireForRender()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_shutdown || m_submitted || m_wake; });
    m_wake = false;
    if (m_shutdown || !m_submitted)
        return nullptr;
    // Both flags change under one lock, so a submitter never sees the frame as neither pending nor
    // busy and cannot swap it away while it runs.
    m_submitted = false;
    m_renderBusy = true;
    return &m_frames[m_renderIndex];
}

void DeferredCommandBuffers::ReleaseRendered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renderBusy = false;
    m_changed.notify_all();
}

void DeferredCommandBuffers::Wake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = true;
    m_changed.notify_all();
}

void DeferredCommandBuffers::Shutdown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutdown = true;
    m_changed.notify_all();
}

bool DeferredCommandBuffers::IsShutdown() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shutdown;
}

}  // namespace kor::render
