/*
 * Holds a fixed array of pools and chooses among them by size class, best fit or overflow block.
 * AddPool appends an entry, and MapSizeClasses may then point small sizes at it. Entries are not
 * removed singly, so an index stays valid until DestroyAll.
 */
#include "heap/PoolTable.h"

#include "heap/src/OverflowIndex.h"

namespace kor::memory {

std::size_t PoolTable::AddPool(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment,
                               std::uint32_t flags)
{
    std::size_t index = m_count.load(std::memory_order_relaxed);
    if (index >= kMaxEntries)
        return kNoPool;
    PoolTableEntry& entry = m_entries[index];
    entry.Create(blockSize, blockCount, alignment, flags);
    m_ranges[index] = {reinterpret_cast<std::uintptr_t>(entry.begin), static_cast<std::uint64_t>(entry.end - entry.begin)};
    // Stored last with release, so a reader that acquires the new count sees a finished entry and
    // range.
    m_count.store(index + 1, std::memory_order_release);
    return index;
}

void PoolTable::MapSizeClasses(std::size_t index)
{
    std::uint64_t size = m_entries[index].blockSize;
    if (size >= kMaxClassSize)
        return;
    // Walks down until a smaller pool already serves the size: adding 48 after 32 maps 48 to 33
    // and stops at 32.
    for (std::uint64_t r = size; r >= 1; --r) {
        if (m_entries[GetSizeClass(r)].blockSize < size)
            break;
        m_sizeClass[r - 1].store(static_cast<std::uint8_t>(index), std::memory_order_release);
    }
}

std::size_t PoolTable::FindBestPool(std::size_t size, std::size_t alignment) const
{
    std::size_t count = GetCount();
    std::size_t best = 0;
    std::uint64_t bestSize = ~std::uint64_t{0};
    for (std::size_t i = 0; i < count; ++i) {
        const PoolTableEntry& entry = m_entries[i];
        if (entry.blockSize == 0 || entry.alignment == 0 || entry.blockSize < size)
            continue;
        // For a power of two the mask gives the remainder: block alignment 16 against 64 leaves
        // 16, so the pool is skipped.
        if (alignment != 0 && ((alignment & (alignment - 1)) == 0 ? (entry.blockAlignment & (alignment - 1))
                                                                   : entry.blockAlignment % alignment) != 0)
            continue;
        if (entry.blockSize < bestSize) {
            bestSize = entry.blockSize;
            best = i + 1;
        }
    }
    // Index plus one, so that 0 can mean no pool fits.
    return best;
}

PoolTableEntry* PoolTable::FindOverflowOwner(const void* p)
{
    BlockPool* pool = OverflowIndex::Find(p);
    if (!pool)
        return nullptr;
    std::size_t count = GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (&m_entries[i].pool == pool)
            return &m_entries[i];
    }
    // The block overflowed from a pool of some other table.
    return nullptr;
}

void PoolTable::DestroyAll()
{
    std::size_t count = m_count.load(std::memory_order_relaxed);
    for (std::size_t i = count; i-- > 0;) {
        m_entries[i].Destroy();
        m_ranges[i] = {};
    }
    m_count.store(0, std::memory_order_release);
    for (auto& sizeClass : m_sizeClass)
        sizeClass.store(0, std::memory_order_relaxed);
}

}  // namespace kor::memory
