/*
 * Supplies memory for the position maps, trying a cheap source first and a general allocator when
 * a request is too large or the source is used up. BlockPoolAllocator draws on a block pool, while
 * InlineNormalNodes serves nodes and buckets from storage inside itself.
 */
#include "graphics/models/PositionMaps.h"

#include "heap/Assert.h"
#include "heap/Memory.h"
#include "heap/Pools.h"

#include <mutex>

namespace kor::memory {

void* BlockPoolAllocator::TakeBlock()
{
    if (m_pool->IsShared())
        return m_pool->Allocate().pointer;
    return m_pool->AllocateUnlocked().pointer;
}

void* BlockPoolAllocator::Allocate(std::size_t bytes)
{
    if (bytes <= m_pool->GetBlockSize())
        return TakeBlock();
    return PoolAllocate(bytes, 16);
}

void* BlockPoolAllocator::AllocateBuckets(std::size_t bytes)
{
    if (bytes <= m_pool->GetBlockSize())
        return TakeBlock();
    return SmallAlloc(bytes, 16);
}

// The size alone decides where the memory goes back to, so it must be the size given at
// allocation.
void BlockPoolAllocator::Deallocate(void* p, std::size_t bytes)
{
    if (bytes > m_pool->GetBlockSize())
        memory::Free(p);
    else
        m_pool->Free(p);
}

}  // namespace kor::memory

namespace kor::graphics {

memory::BlockPool& GetVertexMapPool()
{
    // Each thread has its own pool, set up on its first call.
    thread_local memory::BlockPool pool;
    if (!pool.IsInitialised())
        pool.Init(16384, sizeof(PositionBoneMap::Node), 0, 16);
    return pool;
}

void* InlineNormalNodes::Allocate(std::size_t bytes)
{
    // Returned slots are reused before untouched ones. The link to the next free slot is stored in
    // the freed slot itself.
    if (bytes <= kNodeSize) {
        if (FreeSlot* slot = m_freeList) {
            m_freeList = slot->next;
            return slot;
        }
        if (m_nextUnused < kSlotCount)
            return m_slots + kNodeSize * m_nextUnused++;
    }
    return memory::PoolAllocate(bytes, 16);
}

void* InlineNormalNodes::AllocateBuckets(std::size_t bytes)
{
    if (bytes <= kBucketBytes)
        return m_buckets;
    return memory::PoolAlloc(bytes, 8, 0).block.pointer;
}

void InlineNormalNodes::Deallocate(void* p, std::size_t)
{
    if (p == m_buckets)
        return;
    if (HoldsSlot(p)) {
        auto* slot = static_cast<FreeSlot*>(p);
        slot->next = m_freeList;
        m_freeList = slot;
        return;
    }
    memory::Free(p);
}

bool InlineNormalNodes::HoldsSlot(const void* p) const
{
    const auto* byte = static_cast<const std::byte*>(p);
    return byte >= m_slots && byte < m_slots + sizeof(m_slots);
}

// Untouched slots plus the free list: 3 never used and 2 returned give 5.
std::size_t InlineNormalNodes::GetFreeSlotCount() const
{
    std::size_t count = kSlotCount - m_nextUnused;
    for (const FreeSlot* slot = m_freeList; slot; slot = slot->next)
        ++count;
    return count;
}

PositionNormalMap::PositionNormalMap() : NodeHashMap(InlineNormalNodes{}, kInitialBuckets) {}

}  // namespace kor::graphics
