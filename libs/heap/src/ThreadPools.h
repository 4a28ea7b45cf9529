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

    PoolTableEntry* FindRangeOwner(const void* p)
    {
        auto address = reinterpret_cast<std::uintptr_t>(p);
        CachedRange& cached = rangeCache[(address >> kRangeCacheShift) % kRangeCacheSize];
        if (address - cached.begin < cached.length) [[likely]]
            return cached.entry;
        PoolTableEntry* entry = table.FindRangeOwner(p);
        if (entry)
            cached = {reinterpret_cast<std::uintptr_t>(entry->begin), static_cast<std::uint64_t>(entry->end - entry->begin), entry};
        return entry;
    }

    CachedRange rangeCache[kRangeCacheSize];
    PoolTable table;
    BlockPool pages[kMaxPagePools];
    std::size_t pageCount = 0;
    // Pools kept after the thread ended; written with the registry held exclusively.
    std::size_t orphans = 0;
};

}  // namespace kor::memory
