#pragma once

#include "heap/BlockPool.h"
#include "heap/PoolTable.h"

#include <cstddef>

namespace kor::memory {

// Everything a thread owns of the pools: its table and its page-block list. Lives on the heap so
// that pools still holding blocks when the thread ends can outlive it (the pool registry frees the
// record once its last orphan is gone).
struct ThreadPools {
    static constexpr std::size_t kMaxPagePools = 32;

    PoolTable table;
    BlockPool pages[kMaxPagePools];
    std::size_t pageCount = 0;
    // Pools kept after the thread ended; written with the registry held exclusively.
    std::size_t orphans = 0;
};

}  // namespace kor::memory
