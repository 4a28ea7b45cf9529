/*
 * Serves allocations from a linear arena while they fit and from the pool otherwise. Free tells
 * the two apart by address: arena blocks are left alone, pool blocks are released.
 */
#include "graphics/models/StagingAllocator.h"

#include "heap/Memory.h"

namespace kor::memory {

void* StagingAllocator::Allocate(std::size_t bytes)
{
    if (m_arena) {
        const std::uint64_t alignment = m_alignment ? m_alignment : 1;
        // Rounds up to the alignment: offset 10 with alignment 16 starts at 16. The later test of
        // rounded against bytes catches a size that wrapped around.
        const std::uint64_t start = (m_arena->GetOffset() + alignment - 1) / alignment * alignment;
        const std::uint64_t rounded = (bytes + alignment - 1) / alignment * alignment;
        if (rounded >= bytes && start <= m_arena->GetCapacity() && rounded <= m_arena->GetCapacity() - start)
            return m_arena->GetData() + m_arena->Allocate(bytes, alignment);
    }
    return PoolAllocate(bytes, 16);
}

bool StagingAllocator::IsArenaStorage(const void* p) const
{
    if (!m_arena || m_arena->GetCapacity() == 0)
        return false;
    const auto* byte = static_cast<const std::byte*>(p);
    return byte >= m_arena->GetData() && byte < m_arena->GetData() + m_arena->GetCapacity();
}

void StagingAllocator::Free(void* p)
{
    if (!IsArenaStorage(p))
        memory::Free(p);
}

}  // namespace kor::memory
