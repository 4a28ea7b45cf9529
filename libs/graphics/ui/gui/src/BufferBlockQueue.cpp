/*
 * Keeps the GPU buffers of recent uploads in first-in, first-out order and reuses them before
 * asking the buffer pool for more. BufferBlockList is the storage: fixed-size blocks behind a ring
 * of pointers, so elements stay put while the ring grows. Upload appends a buffer, taken from the
 * idle ones if one fits and otherwise from the pool. Trim moves old buffers from the front to the
 * idle set and returns long-idle ones to the pool. Its delay counts calls, so it has to be called
 * at a regular rhythm.
 */
#include "graphics/ui/gui/BufferBlockQueue.h"

#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"

#include <algorithm>
#include <new>

namespace kor::graphics {

template <class Buffer, std::size_t kPerBlock>
BufferBlockList<Buffer, kPerBlock>::~BufferBlockList()
{
    // This destroys buffers without offering them to the pool, so whoever wants them pooled must
    // call the traits' Release first, as ReleaseAll and ~ReleasedBufferList do.
    while (m_size != 0)
        PopFront();
    for (std::size_t i = 0; i < m_blockCount; ++i)
        delete m_ring[(m_head + i) % m_ring.size()];
    delete m_spare;
}

template <class Buffer, std::size_t kPerBlock>
typename BufferBlockList<Buffer, kPerBlock>::Block* BufferBlockList<Buffer, kPerBlock>::TakeBlock()
{
    // The spare goes first, so a list that fills one block while emptying another need not
    // allocate. m_blocksAllocated counts just the real allocations.
    if (Block* spare = m_spare) {
        m_spare = nullptr;
        return spare;
    }
    ++m_blocksAllocated;
    return new Block;
}

template <class Buffer, std::size_t kPerBlock>
void BufferBlockList<Buffer, kPerBlock>::GiveBackBlock(Block* block)
{
    if (!m_spare)
        m_spare = block;
    else
        delete block;
}

template <class Buffer, std::size_t kPerBlock>
Buffer& BufferBlockList<Buffer, kPerBlock>::EmplaceBack()
{
    // Position counted from the start of the first block. With 8 per block, m_front 6 and m_size 2
    // it is 8; 8 / 8 equals a block count of 1, so a block is added and its slot 0 used.
    const std::size_t index = m_front + m_size;
    if (index / kPerBlock == m_blockCount) {
        if (m_blockCount == m_ring.size()) {
            // Grow the ring, laying the blocks out from entry 0 again.
            std::vector<Block*> grown(m_ring.size() * 2, nullptr);
            for (std::size_t i = 0; i < m_blockCount; ++i)
                grown[i] = m_ring[(m_head + i) % m_ring.size()];
            m_ring.swap(grown);
            m_head = 0;
        }
        m_ring[(m_head + m_blockCount) % m_ring.size()] = TakeBlock();
        ++m_blockCount;
    }
    // The address holds until the element is popped, because growing the ring copies block
    // pointers and not blocks.
    Buffer* slot = &Slot(m_ring[(m_head + index / kPerBlock) % m_ring.size()], index % kPerBlock);
    new (slot) Buffer();
    ++m_size;
    return *slot;
}

template <class Buffer, std::size_t kPerBlock>
void BufferBlockList<Buffer, kPerBlock>::PopFront()
{
    // The list must not be empty here.
    Slot(m_ring[m_head], m_front).~Buffer();
    --m_size;
    if (++m_front == kPerBlock) {
        // The first block is empty: it leaves the ring unless it is the only one.
        m_front = 0;
        if (m_blockCount > 1 || m_size == 0) {
            GiveBackBlock(m_ring[m_head]);
            m_ring[m_head] = nullptr;
            m_head = (m_head + 1) % m_ring.size();
            --m_blockCount;
        }
    } else if (m_size == 0) {
        // The list ran empty inside a block, which stays in the ring and is refilled from slot 0.
        m_front = 0;
    }
}

namespace {

// A kept buffer serves an upload it holds without wasting more than the pool's own size classes
// would (a class serves requests down to 1 / 1.55 of its size).
bool Fits(std::uint32_t capacity, std::uint32_t bytes)
{
    const std::uint32_t wanted = render::BufferPool::GetSizeClass(bytes, 0);
    // If the size class for the request is 1024, capacities up to 1587 pass (1024 * 1.55 = 1587.2)
    // and 1588 is refused.
    return capacity >= bytes && static_cast<float>(wanted) * 1.55f >= static_cast<float>(capacity);
}

}  // namespace

bool BufferQueueTraits<render::VertexBuffer>::Allocate(render::VertexBuffer& buffer, std::uint32_t bytes,
                                                       const void* data)
{
    return render::BufferPool::AllocateVertexBuffer(buffer, bytes, render::BufferFlag_Untracked, data);
}

void BufferQueueTraits<render::VertexBuffer>::Refill(render::VertexBuffer& buffer, std::uint32_t bytes,
                                                     const void* data)
{
    buffer.SetSize(bytes);
    buffer.Update("pooled", render::kArrayBuffer, render::kDynamicDraw, 0, bytes, data, render::BufferUpdate_Direct);
}

void BufferQueueTraits<render::VertexBuffer>::Release(render::VertexBuffer& buffer)
{
    // The pool gets the buffer before Destroy; the other order would hand it a destroyed one.
    render::BufferPool::RecycleVertexBuffer(buffer);
    buffer.Destroy();
}

bool BufferQueueTraits<render::IndexBuffer>::Allocate(render::IndexBuffer& buffer, std::uint32_t bytes,
                                                      const void* data)
{
    buffer.m_indexType = 0x1403;  // GL_UNSIGNED_SHORT
    const bool ok = render::BufferPool::AllocateIndexBuffer(buffer, bytes, render::BufferFlag_Untracked, data);
    // Set again so that UpdateIndexCount runs with the 16-bit type whatever the allocation leaves
    // in the field.
    buffer.m_indexType = 0x1403;
    buffer.UpdateIndexCount();
    return ok;
}

void BufferQueueTraits<render::IndexBuffer>::Refill(render::IndexBuffer& buffer, std::uint32_t bytes,
                                                    const void* data)
{
    buffer.SetSize(bytes);
    buffer.Update("pooled", render::kElementArrayBuffer, render::kDynamicDraw, 0, bytes, data, render::BufferUpdate_Direct);
    buffer.m_indexType = 0x1403;
    buffer.UpdateIndexCount();
}

void BufferQueueTraits<render::IndexBuffer>::Release(render::IndexBuffer& buffer)
{
    render::BufferPool::RecycleIndexBuffer(buffer);
    buffer.Destroy();
}

template <class Buffer, std::size_t kPerBlock>
BufferBlockQueue<Buffer, kPerBlock>::BufferBlockQueue() : m_list(std::make_unique<List>())
{
}

template <class Buffer, std::size_t kPerBlock>
BufferBlockQueue<Buffer, kPerBlock>::~BufferBlockQueue()
{
    ReleaseAll();
}

template <class Buffer, std::size_t kPerBlock>
bool BufferBlockQueue<Buffer, kPerBlock>::Upload(std::uint32_t bytes, const void* data)
{
    if (bytes == 0)
        bytes = 1;
    // The entry is added before its storage is found and stays queued on failure, for Trim to
    // dispose of later.
    Buffer& buffer = m_list->EmplaceBack();
    // The best fit among the idle buffers, the newest of equals (the others may yet go back).
    std::size_t best = m_idle.size();
    for (std::size_t i = m_idle.size(); i-- > 0;) {
        const std::uint32_t capacity = m_idle[i].buffer.GetCapacity();
        // The strict comparison, walking from the back, is what lets the newest of equal
        // capacities win.
        if (Fits(capacity, bytes) && (best == m_idle.size() || capacity < m_idle[best].buffer.GetCapacity()))
            best = i;
    }
    if (best != m_idle.size()) {
        buffer = std::move(m_idle[best].buffer);
        // The hole is filled from the back, which is cheap but does not keep the order; the test
        // avoids moving an element onto itself.
        if (best + 1 != m_idle.size())
            m_idle[best] = std::move(m_idle.back());
        m_idle.pop_back();
        BufferQueueTraits<Buffer>::Refill(buffer, bytes, data);
        return true;
    }
    ++m_poolTakes;
    return BufferQueueTraits<Buffer>::Allocate(buffer, bytes, data);
}

template <class Buffer, std::size_t kPerBlock>
void BufferBlockQueue<Buffer, kPerBlock>::ReleaseFront(List& list)
{
    BufferQueueTraits<Buffer>::Release(list.At(0));
    list.PopFront();
}

template <class Buffer, std::size_t kPerBlock>
void BufferBlockQueue<Buffer, kPerBlock>::ReleaseIdle()
{
    for (IdleBuffer& idle : m_idle)
        BufferQueueTraits<Buffer>::Release(idle.buffer);
    m_idle.clear();
}

template <class Buffer, std::size_t kPerBlock>
void BufferBlockQueue<Buffer, kPerBlock>::Trim()
{
    // Walking backwards is what makes the swap with the back correct: the element moved into the
    // hole has already been counted in this pass.
    for (std::size_t i = m_idle.size(); i-- > 0;) {
        if (++m_idle[i].idleTrims < kIdleTrims)
            continue;
        BufferQueueTraits<Buffer>::Release(m_idle[i].buffer);
        if (i + 1 != m_idle.size())
            m_idle[i] = std::move(m_idle.back());
        m_idle.pop_back();
    }
    const std::size_t size = m_list->Size();
    if (size < 2)
        return;
    // Buffers counted at one Trim leave three calls later, less the newest of them. With 5 uploads
    // before the first call, m_newestMark becomes 4, then m_releaseNext, then m_releaseNow, and
    // the fourth call removes 4.
    const std::int32_t removed = std::clamp<std::int32_t>(m_releaseNow, 0, static_cast<std::int32_t>(size));
    for (std::int32_t i = 0; i < removed; ++i) {
        Buffer& front = m_list->At(0);
        // A buffer whose update failed is left to the pool's rule (which destroys it).
        if (front.GetGLName() != 0 && !(front.GetFlags() & render::BufferFlag_NotPooled) && !front.IsMapped()) {
            m_idle.push_back({std::move(front), 0});
            m_list->PopFront();
        } else {
            ReleaseFront(*m_list);
        }
    }
    // The marks count from the front of the list, so each shift subtracts what has just been
    // removed.
    m_releaseNow = m_releaseNext - removed;
    m_releaseNext = m_newestMark - removed;
    m_newestMark = static_cast<std::int32_t>(m_list->Size()) - 1;
}

namespace {

// A released list whose buffers die with the last handle, which the frame being recorded holds.
template <class Buffer, std::size_t kPerBlock>
struct ReleasedBufferList {
    std::unique_ptr<BufferBlockList<Buffer, kPerBlock>> list;

    ~ReleasedBufferList()
    {
        // The body runs before the member is destroyed, so list is still alive; it must have been
        // set by then.
        while (!list->IsEmpty()) {
            BufferQueueTraits<Buffer>::Release(list->At(0));
            list->PopFront();
        }
    }
};

}  // namespace

template <class Buffer, std::size_t kPerBlock>
void BufferBlockQueue<Buffer, kPerBlock>::ReleaseAll()
{
    m_releaseNow = m_releaseNext = m_newestMark = 0;
    // Idle buffers are past their frames: the pool takes them at once.
    ReleaseIdle();
    if (m_list->IsEmpty())
        return;
    render::RenderDevice* device = render::RenderDevice::Get();
    render::RenderContext* context = device ? device->GetContext() : nullptr;
    // Without a context, or on the render thread, buffers are released at once. Otherwise the
    // whole list is handed to the context and a new one takes its place, so m_list is not left
    // null.
    if (!context || render::RenderDevice::IsRenderThread()) {
        while (!m_list->IsEmpty())
            ReleaseFront(*m_list);
        return;
    }
    auto released = kor::MakeShared<ReleasedBufferList<Buffer, kPerBlock>>();
    released->list = std::exchange(m_list, std::make_unique<List>());
    context->RetainResource(released, 1);
}

// The member templates are defined in this source file, so other files can use just the
// combinations instantiated here.
template class BufferBlockList<render::VertexBuffer, 64>;
template class BufferBlockList<render::VertexBuffer, 8>;
template class BufferBlockList<render::IndexBuffer, 8>;
template class BufferBlockQueue<render::VertexBuffer, 64>;
template class BufferBlockQueue<render::VertexBuffer, 8>;
template class BufferBlockQueue<render::IndexBuffer, 8>;

}  // namespace kor::graphics
