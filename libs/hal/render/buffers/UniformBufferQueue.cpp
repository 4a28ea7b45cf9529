/*
 * Keeps uniform-buffer records in raw blocks, constructing each in place at the back and
 * destroying it at the front, so growth moves block pointers and not records. The back position
 * always points at a free slot, because a filled block gets its successor at once; popping, Newest
 * and Clear rely on that. Popping hands a record's GL buffer back to the source, whereas appending
 * leaves the record empty.
 */
#include "hal/render/buffers/UniformBufferQueue.h"

#include "hal/render/buffers/BufferPool.h"
#include "heap/Memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kor::render {
namespace {

class PooledUniformBufferSource final : public UniformBufferSource {
public:
    bool Allocate(BufferInterface_OGL& buffer, std::uint32_t size, std::uint32_t flags, const void* data) override
    {
        return BufferPool::AllocateUniformBuffer(buffer, size, flags, data);
    }
    void Recycle(BufferInterface_OGL& buffer) override { BufferPool::RecycleUniformBuffer(buffer); }
};

}  // namespace

UniformBufferSource& UniformBufferSource::Pooled()
{
    static PooledUniformBufferSource source;
    return source;
}

UniformBufferQueue::UniformBufferQueue(std::uint32_t buffersPerBlock, UniformBufferSource& source)
    : m_perBlock(buffersPerBlock == 0 ? 1 : buffersPerBlock), m_source(&source)
{
    m_mapSize = kInitialMapSize;
    m_map = static_cast<BufferInterface_OGL**>(memory::AllocateAligned(m_mapSize * sizeof(void*), 16));
    std::fill_n(m_map, m_mapSize, nullptr);
    BufferInterface_OGL* block = AllocateBlock();
    m_map[kFirstBlockEntry] = block;
    m_front.Set(block, kFirstBlockEntry, m_perBlock);
    m_back = m_front;
}

UniformBufferQueue::~UniformBufferQueue()
{
    // Draining leaves front and back in the same block, so only that block and a possible spare
    // remain to be freed.
    while (m_size != 0)
        PopFront();
    FreeBlock(m_map[m_front.entry]);
    FreeBlock(m_spare);
    memory::Deallocate(m_map);
}

BufferInterface_OGL* UniformBufferQueue::AllocateBlock()
{
    return static_cast<BufferInterface_OGL*>(
        memory::AllocateAligned(sizeof(BufferInterface_OGL) * m_perBlock, alignof(BufferInterface_OGL) > 16 ? alignof(BufferInterface_OGL) : 16));
}

void UniformBufferQueue::FreeBlock(BufferInterface_OGL* block) { memory::Deallocate(block); }

void UniformBufferQueue::RetireBlock(BufferInterface_OGL* block)
{
    if (!m_spare)
        m_spare = block;
    else
        FreeBlock(block);
}

void UniformBufferQueue::GrowMap()
{
    const std::size_t used = m_back.entry - m_front.entry + 1;
    // With no free entry in front, the map itself grows, from 8 entries to 18 the first time.
    // Blocks keep their entry numbers, so both positions stay valid.
    if (m_front.entry == 0) {
        const std::size_t newSize = m_mapSize + std::max<std::size_t>(m_mapSize, 1) + 2;
        auto** map = static_cast<BufferInterface_OGL**>(memory::AllocateAligned(newSize * sizeof(void*), 16));
        std::fill_n(map, newSize, nullptr);
        std::copy_n(m_map, m_mapSize, map);
        memory::Deallocate(m_map);
        m_map = map;
        m_mapSize = newSize;
        return;
    }
    // Free entries in front are reused instead: front 6 and back 7 shift by 3 to entries 3 and 4,
    // and entries 5 to 7 are cleared.
    const std::size_t shift = std::max<std::size_t>(m_front.entry / 2, 1);
    std::memmove(m_map + m_front.entry - shift, m_map + m_front.entry, used * sizeof(void*));
    std::fill_n(m_map + m_back.entry + 1 - shift, shift, nullptr);
    m_front.entry -= shift;
    m_back.entry -= shift;
}

BufferInterface_OGL& UniformBufferQueue::EmplaceEmpty()
{
    BufferInterface_OGL* slot = m_back.current;
    ::new (slot) BufferInterface_OGL();
    ++m_size;
    if (m_back.current + 1 != m_back.end) {
        ++m_back.current;
        return *slot;
    }
    if (m_back.entry + 1 >= m_mapSize)
        GrowMap();
    BufferInterface_OGL* block = m_spare;
    m_spare = nullptr;
    if (!block)
        block = AllocateBlock();
    m_map[m_back.entry + 1] = block;
    m_back.Set(block, m_back.entry + 1, m_perBlock);
    return *slot;
}

void UniformBufferQueue::PopFront()
{
    if (m_size == 0)
        return;
    BufferInterface_OGL* record = m_front.current;
    // Must come before the destructor, which would release a GL name still held instead of giving
    // it back to the source.
    m_source->Recycle(*record);
    record->~BufferInterface_OGL();
    --m_size;
    if (++m_front.current != m_front.end)
        return;
    BufferInterface_OGL* emptied = m_map[m_front.entry];
    m_map[m_front.entry] = nullptr;
    RetireBlock(emptied);
    m_front.Set(m_map[m_front.entry + 1], m_front.entry + 1, m_perBlock);
}

void UniformBufferQueue::Clear()
{
    while (m_size != 0)
        PopFront();
    // Front and back now stand at the same place of the one block left.
    m_front.current = m_front.first;
    m_back = m_front;
}

BufferInterface_OGL* UniformBufferQueue::Newest()
{
    if (m_size == 0)
        return nullptr;
    // The back slot is still free, so at the start of a block the newest record is the last one of
    // the block before.
    if (m_back.current != m_back.first)
        return m_back.current - 1;
    return m_map[m_back.entry - 1] + (m_perBlock - 1);
}

BufferInterface_OGL& UniformBufferQueue::At(std::size_t i)
{
    // Counted from the start of the front block: with 4 per block, front slot 3 and i 2 give
    // offset 5, which is slot 1 of the next block.
    const std::size_t offset = static_cast<std::size_t>(m_front.current - m_front.first) + i;
    return m_map[m_front.entry + offset / m_perBlock][offset % m_perBlock];
}

}  // namespace kor::render
