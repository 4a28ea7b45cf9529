#pragma once

#include "heap/BlockPool.h"

#include <cstddef>
#include <cstdint>

namespace kor::memory {

// A pool of a PoolTable with what the table's lookups read: its address range, block size and
// alignment. blockSize 0 marks an empty entry.
struct PoolTableEntry {
    BlockPool pool;
    std::byte* begin = nullptr;
    std::byte* end = nullptr;
    std::uint64_t blockSize = 0;
    // The storage alignment asked for, at least 16.
    std::uint64_t alignment = 0;
    // What every block of the pool is aligned to: the storage alignment as far as the block size
    // keeps it (the 4- and 8-byte classes give 4- and 8-byte alignment whatever their storage has).
    std::uint64_t blockAlignment = 0;
    std::uint32_t flags = 0;

    // Initialises the pool with alignment max(alignment, 16) and records its range; on the thread
    // that owns the entry's table.
    void Create(std::uint64_t size, std::uint64_t blockCount, std::uint64_t requestedAlignment, std::uint32_t poolFlags);
    // Destroys the pool and empties the entry.
    void Destroy();
};

}  // namespace kor::memory
