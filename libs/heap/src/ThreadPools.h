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

    // Owner thread, after every pool added to the table: points each request size at the pool a
    // request of that size at alignment 16 gets (PoolTable::SelectPool), or null for the heap.
    void MapClassPools()
    {
        for (std::size_t size = 1; size <= PoolTable::kMaxClassSize; ++size) {
            PoolTableEntry* entry = table.SelectPool(size, 16);
            classPools[size - 1] = entry ? &entry->pool : nullptr;
        }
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
};

}  // namespace kor::memory
