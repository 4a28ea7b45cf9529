#pragma once

#include "core/SharedPtr.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {

// Pooled GPU buffers kept in allocation order in blocks of kPerBlock, oldest first. Objects are
// made in place when appended and destroyed when removed; emptied blocks are freed, except one
// kept as a spare for the next block needed. Main thread; moved whole into a holder when released
// off the render thread.
template <class Buffer, std::size_t kPerBlock>
class BufferBlockList {
public:
    BufferBlockList() { m_ring.resize(8, nullptr); }
    ~BufferBlockList();
    BufferBlockList(const BufferBlockList&) = delete;
    BufferBlockList& operator=(const BufferBlockList&) = delete;

    std::size_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    // Element i counted from the oldest.
    Buffer& At(std::size_t i)
    {
        const std::size_t index = m_front + i;
        return Slot(m_ring[(m_head + index / kPerBlock) % m_ring.size()], index % kPerBlock);
    }
    const Buffer& At(std::size_t i) const { return const_cast<BufferBlockList*>(this)->At(i); }
    Buffer& Back() { return At(m_size - 1); }
    // A new empty object at the back.
    Buffer& EmplaceBack();
    // Destroys the oldest object.
    void PopFront();
    // Blocks allocated over the list's life (a test's view of block reuse).
    std::size_t GetBlocksAllocated() const { return m_blocksAllocated; }
    std::size_t GetBlockCount() const { return m_blockCount; }
    bool HasSpare() const { return m_spare != nullptr; }

private:
    struct Block {
        alignas(Buffer) unsigned char bytes[kPerBlock * sizeof(Buffer)];
    };
    static Buffer& Slot(Block* block, std::size_t i) { return reinterpret_cast<Buffer*>(block->bytes)[i]; }
    Block* TakeBlock();
    void GiveBackBlock(Block* block);

    std::vector<Block*> m_ring;  // a ring of block pointers: m_blockCount of them from m_head
    std::size_t m_head = 0;
    std::size_t m_blockCount = 0;
    std::size_t m_front = 0;  // index of the oldest object in the first block
    std::size_t m_size = 0;
    Block* m_spare = nullptr;
    std::size_t m_blocksAllocated = 0;
};

// How a queue fills and empties a buffer of its kind through the device's buffer pools.
template <class Buffer>
struct BufferQueueTraits;

template <>
struct BufferQueueTraits<render::VertexBuffer> {
    static bool Allocate(render::VertexBuffer& buffer, std::uint32_t bytes, const void* data);
    // Rewrites a buffer the queue kept (its capacity holds bytes).
    static void Refill(render::VertexBuffer& buffer, std::uint32_t bytes, const void* data);
    static void Release(render::VertexBuffer& buffer);
};

template <>
struct BufferQueueTraits<render::IndexBuffer> {
    // 16-bit indices.
    static bool Allocate(render::IndexBuffer& buffer, std::uint32_t bytes, const void* data);
    static void Refill(render::IndexBuffer& buffer, std::uint32_t bytes, const void* data);
    static void Release(render::IndexBuffer& buffer);
};

// One GPU buffer per upload, each kept alive for four to five frame starts, so that the GPU never
// reads a buffer that is being rewritten. A buffer whose frames have passed waits in the queue's
// own ring of idle buffers and serves a later upload it fits, so that a queue flushing about the
// same bytes every frame takes nothing from the device's pool once warm; one left idle for
// kIdleTrims frame starts goes back to the pool, so that an idle interface holds no more than its
// last upload. Main thread.
template <class Buffer, std::size_t kPerBlock>
class BufferBlockQueue {
public:
    using List = BufferBlockList<Buffer, kPerBlock>;

    static constexpr std::int32_t kIdleTrims = 2;

    BufferBlockQueue();
    ~BufferBlockQueue();
    BufferBlockQueue(const BufferBlockQueue&) = delete;
    BufferBlockQueue& operator=(const BufferBlockQueue&) = delete;

    // Appends a buffer of at least bytes bytes holding data; false when the pool made none (the
    // empty object stays and is trimmed like any other).
    bool Upload(std::uint32_t bytes, const void* data);
    // The newest buffer; the queue must not be empty.
    Buffer& Newest() { return m_list->Back(); }
    const Buffer& Newest() const { return m_list->At(m_list->Size() - 1); }
    // Per frame start: gives back the buffers whose frames have passed.
    void Trim();
    // Drops every buffer: at once on the render thread (or without a render context), else after
    // the frame being recorded has run.
    void ReleaseAll();

    std::size_t Size() const { return m_list->Size(); }
    const List& GetList() const { return *m_list; }
    std::int32_t GetReleaseNow() const { return m_releaseNow; }
    std::int32_t GetReleaseNext() const { return m_releaseNext; }
    std::int32_t GetNewestMark() const { return m_newestMark; }
    // Idle buffers kept for the next uploads.
    std::size_t GetIdleCount() const { return m_idle.size(); }
    // Uploads that had to take a buffer from the device's pool (none fitted among the idle ones).
    std::uint64_t GetPoolTakes() const { return m_poolTakes; }

private:
    struct IdleBuffer {
        Buffer buffer;
        std::int32_t idleTrims = 0;
    };
    static void ReleaseFront(List& list);
    void ReleaseIdle();

    std::unique_ptr<List> m_list;
    std::vector<IdleBuffer> m_idle;
    std::uint64_t m_poolTakes = 0;
    std::int32_t m_releaseNow = 0;
    std::int32_t m_releaseNext = 0;
    std::int32_t m_newestMark = 0;
};

// The queues of the 2-D renderer: 64 vertex buffers a block for the quad and line batches, 8 a
// block for the triangle batch's vertex and index buffers.
using DynamicBufferQueue = BufferBlockQueue<render::VertexBuffer, 64>;
using TriangleVertexQueue = BufferBlockQueue<render::VertexBuffer, 8>;
using IndexBufferQueue = BufferBlockQueue<render::IndexBuffer, 8>;

extern template class BufferBlockList<render::VertexBuffer, 64>;
extern template class BufferBlockList<render::VertexBuffer, 8>;
extern template class BufferBlockList<render::IndexBuffer, 8>;
extern template class BufferBlockQueue<render::VertexBuffer, 64>;
extern template class BufferBlockQueue<render::VertexBuffer, 8>;
extern template class BufferBlockQueue<render::IndexBuffer, 8>;

}  // namespace kor::graphics
