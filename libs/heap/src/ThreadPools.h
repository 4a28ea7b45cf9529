#pragma once

#include "heap/BlockPool.h"
#include "heap/PoolTable.h"

#include <cstddef>
#include <cstdint>

namespace kor::memory {

// Everything a thread owns of the pools: its table and its page-block list. Lives on the heap so
// that pools still holding blocks when the thread ends can outlive it (the pool registry frees the
// record once its last orphan is gone).
struct ThreadPools {
    static constexpr std::size_t kMaxPagePools = 32;

    // The entry whose range served the last free in each 64 KiB slice of the address space (by
    // slice number modulo the cache size), so that a free usually skips the scan of the table.
    struct CachedRange {
        std::uintptr_t begin = 0;
        std::uint64_t length = 0;
        PoolTableEntry* entry = nullptr;
    };
    static constexpr std::size_t kRangeCacheSize = 64;
    static constexpr unsigned kRangeCacheShift = 16;

    // The range p's slice is cached under; p lies in its entry's storage when InRange answers true
    // (never for null: no storage starts at address 0, and an unused range has length 0).
    CachedRange& CachedRangeOf(const void* p)
    {
        return rangeCache[(reinterpret_cast<std::uintptr_t>(p) >> kRangeCacheShift) % kRangeCacheSize];
    }
    static bool InRange(const CachedRange& range, const void* p)
    {
        return reinterpret_cast<std::uintptr_t>(p) - range.begin < range.length;
    }

    PoolTableEntry* FindRangeOwner(const void* p)
    {
        CachedRange& cached = CachedRangeOf(p);
        if (InRange(cached, p)) [[likely]]
            return cached.entry;
        PoolTableEntry* entry = table.FindRangeOwner(p);
        if (entry)
            cached = {reinterpret_cast<std::uintptr_t>(entry->begin), static_cast<std::uint64_t>(entry->end - entry->begin), entry};
        return entry;
    }

    // The largest alignment the size-class fast path serves: every pool it names meets it.
    static constexpr std::size_t kMaxClassAlignment = 16;

    // Owner thread, after every pool added to the table: points each request size at the pool a
    // request of that size at alignment 16 gets (PoolTable::SelectPool), or null for the heap, and
    // notes the lower alignments whose requests get the same pool.
    void MapClassPools()
    {
        for (std::size_t size = 1; size <= PoolTable::kMaxClassSize; ++size) {
            PoolTableEntry* entry = table.SelectPool(size, kMaxClassAlignment);
            classPools[size - 1] = entry ? &entry->pool : nullptr;
            classAlignments[size - 1] = entry ? AlignmentsPicking(size, entry) : 0;
        }
    }

    // The alignments below 16 at which the table gives a request of size bytes entry, its pool at
    // alignment 16: bit a set for alignment a (0 asks for any).
    std::uint32_t AlignmentsPicking(std::size_t size, const PoolTableEntry* entry)
    {
        std::uint32_t alignments = 0;
        if (table.SelectPool(size, 0) == entry)
            alignments |= 1u;
        // A pick at a lower alignment chooses among more pools. Once it is entry, whose blocks
        // meet every alignment up to 16, so is each pick above it.
        std::size_t alignment = 1;
        while (alignment < kMaxClassAlignment && table.SelectPool(size, alignment) != entry)
            alignment *= 2;
        for (; alignment < kMaxClassAlignment; alignment *= 2)
            alignments |= 1u << alignment;
        return alignments;
    }

    CachedRange rangeCache[kRangeCacheSize];
    // The pool of each request size (1 .. 256) at alignment 16, or null (MapClassPools): the
    // allocation's fast path reads it in place of the table's size class, entry and best fit.
    BlockPool* classPools[PoolTable::kMaxClassSize] = {};
    PoolTable table;
    BlockPool pages[kMaxPagePools];
    std::size_t pageCount = 0;
    // Pools kept after the thread ended; written with the registry held exclusively.
    std::size_t orphans = 0;
    // For each request size, the alignments below 16 whose requests the table sends to its pool
    // in classPools: bit a set for alignment a (MapClassPools). Those take the fast path as well;
    // the others may pick another pool (a class of 8-byte blocks serves 8 bytes at alignment 8, not
    // at 16) and take the table's search. Placed after the fields every allocation and free reads.
    std::uint32_t classAlignments[PoolTable::kMaxClassSize] = {};
};

}  // namespace kor::memory
