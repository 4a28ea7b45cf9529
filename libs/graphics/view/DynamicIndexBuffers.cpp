/*
 * Keeps a queue of short-lived index or vertex buffers: each Upload adds one at the back, and Trim
 * releases from the front those that have aged through three marks. ReleaseAll empties the queue,
 * handing it to the render context when a frame may still use the buffers. Buffers are recycled
 * through the pool on the main thread and destroyed directly on other threads.
 */
#include "graphics/view/DynamicIndexBuffers.h"

#include "core/SharedPtr.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "heap/ThreadId.h"

#include <algorithm>
#include <utility>

namespace kor::render {
namespace {

// Upload flag of the per-frame buffers: they stay out of the released-object bookkeeping.
constexpr std::uint32_t kDynamicBufferUploadFlags = BufferFlag_Untracked;

// Overloaded by buffer type, like the recycle pair below, so the template can call one name for
// both kinds.
bool AllocateDynamicBuffer(IndexBuffer& buffer, std::uint32_t size, const void* data)
{
    return BufferPool::AllocateIndexBuffer(buffer, size, kDynamicBufferUploadFlags, data);
}

bool AllocateDynamicBuffer(VertexBuffer& buffer, std::uint32_t size, const void* data)
{
    return BufferPool::AllocateVertexBuffer(buffer, size, kDynamicBufferUploadFlags, data);
}

void RecycleDynamicBuffer(IndexBuffer& buffer) { BufferPool::RecycleIndexBuffer(buffer); }
void RecycleDynamicBuffer(VertexBuffer& buffer) { BufferPool::RecycleVertexBuffer(buffer); }

// The queue handed to a recorded frame: its buffers go when the frame's last holder lets go.
template <class Buffer>
struct RetiredBufferQueue {
    using Queue = typename DynamicBuffers<Buffer>::Queue;

    explicit RetiredBufferQueue(std::unique_ptr<Queue> queue) : buffers(std::move(queue)) {}
    // Runs on whichever thread drops the last reference, which is why ReleaseBuffer checks the
    // thread. The queue is never null: ReleaseAll returns early without one.
    ~RetiredBufferQueue()
    {
        for (Buffer& buffer : *buffers)
            DynamicBuffers<Buffer>::ReleaseBuffer(buffer);
    }
    RetiredBufferQueue(const RetiredBufferQueue&) = delete;
    RetiredBufferQueue& operator=(const RetiredBufferQueue&) = delete;

    std::unique_ptr<Queue> buffers;
};

template <class Buffer>
void ReleaseBufferQueueNow(typename DynamicBuffers<Buffer>::Queue& queue)
{
    for (Buffer& buffer : queue)
        DynamicBuffers<Buffer>::ReleaseBuffer(buffer);
    queue.clear();
}

}  // namespace

template <class Buffer>
DynamicBuffers<Buffer>::DynamicBuffers() : m_queue(CreateQueue())
{
}

template <class Buffer>
DynamicBuffers<Buffer>::~DynamicBuffers()
{
    // Must come before Replace, which releases at once; this way buffers a recorded frame may need
    // are handed over first.
    ReleaseAll();
    Replace(nullptr);
}

template <class Buffer>
std::unique_ptr<typename DynamicBuffers<Buffer>::Queue> DynamicBuffers<Buffer>::CreateQueue()
{
    return std::make_unique<Queue>();
}

template <class Buffer>
void DynamicBuffers<Buffer>::ReleaseBuffer(Buffer& buffer)
{
    if (hal::IsMainThread())
        RecycleDynamicBuffer(buffer);
    else
        buffer.Destroy();
}

template <class Buffer>
void DynamicBuffers<Buffer>::PushNew()
{
    // The queue is null after Replace(nullptr), so it is created again on demand.
    if (!m_queue)
        m_queue = CreateQueue();
    m_queue->emplace_back();
}

template <class Buffer>
bool DynamicBuffers<Buffer>::Upload(std::uint32_t size, const void* data)
{
    PushNew();
    // A failed allocation answers false, but its entry stays at the back and Trim counts it like
    // any other.
    return AllocateDynamicBuffer(m_queue->back(), size, data);
}

template <class Buffer>
void DynamicBuffers<Buffer>::Trim()
{
    if (!m_queue || m_queue->size() < 2)
        return;
    // A negative mark counts as zero, and the minimum guards against a shorter queue put in by
    // Replace, which leaves the marks as they were.
    const std::size_t count = std::min<std::size_t>(m_queue->size(), static_cast<std::size_t>(std::max(m_markOld, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        ReleaseBuffer(m_queue->front());
        m_queue->pop_front();
    }
    const auto released = static_cast<std::int32_t>(count);
    // Each mark is a position in the queue, so it shifts down by what was just released. From zero
    // marks with three uploads per Trim, the first three calls release nothing and leave 2, 5, 8;
    // the fourth releases 2 of 12 and leaves 3, 6, 9; from then on each releases 3.
    m_markOld = m_markMid - released;
    m_markMid = m_markNew - released;
    m_markNew = static_cast<std::int32_t>(m_queue->size()) - 1;
}

template <class Buffer>
void DynamicBuffers<Buffer>::ReleaseAll()
{
    if (!m_queue || m_queue->empty())
        return;
    RenderDevice* device = RenderDevice::Get();
    RenderContext* context = device ? device->GetContext() : nullptr;
    if (!context || RenderDevice::IsRenderThread()) {
        ReleaseBufferQueueNow<Buffer>(*m_queue);
    } else {
        // The exchange puts an empty queue in place at once, so uploads can go on while the
        // retired buffers wait for the context to let go.
        auto retired = kor::MakeShared<RetiredBufferQueue<Buffer>>(std::exchange(m_queue, CreateQueue()));
        context->RetainResource(retired, 1);
    }
    m_markOld = m_markMid = m_markNew = 0;
}

template <class Buffer>
void DynamicBuffers<Buffer>::Replace(std::unique_ptr<Queue> queue)
{
    std::unique_ptr<Queue> previous = std::exchange(m_queue, std::move(queue));
    if (previous)
        ReleaseBufferQueueNow<Buffer>(*previous);
}

// The member definitions live in this source file, so only the types instantiated here link; a new
// one also needs its allocate and recycle overloads.
template class DynamicBuffers<IndexBuffer>;
template class DynamicBuffers<VertexBuffer>;

}  // namespace kor::render
