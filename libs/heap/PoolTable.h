#pragma once

#include "heap/PoolTableEntry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kor::memory {

// Pools grouped by block size, with a lookup from request size to the smallest fitting pool. One
// per thread (its own pools, used without locks) and one process-wide (shared pools). A table only
// grows while the process runs; its owner (the thread, or the main thread during start-up for the
// process-wide one) is the only writer.
class PoolTable {
public:
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxClassSize = 256;
    static constexpr std::size_t kNoPool = ~std::size_t{0};

    PoolTable() = default;
    ~PoolTable() { DestroyAll(); }
    PoolTable(const PoolTable&) = delete;
    PoolTable& operator=(const PoolTable&) = delete;

    // Any thread. Entries 0 .. count-1 are in use.
    std::size_t GetCount() const { return m_count.load(std::memory_order_acquire); }
    PoolTableEntry& GetEntry(std::size_t index) { return m_entries[index]; }
    const PoolTableEntry& GetEntry(std::size_t index) const { return m_entries[index]; }
    // The pool index the size-class table gives a request of size bytes (1 .. 256).
    std::size_t GetSizeClass(std::size_t size) const
    {
        return m_sizeClass[size - 1].load(std::memory_order_acquire);
    }

    // Owner. Creates the next entry (PoolTableEntry::Create) and returns its index; kNoPool, with
    // nothing changed, when all 256 entries are in use.
    std::size_t AddPool(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment, std::uint32_t flags);
    // Owner. Points the request sizes that entry index serves at it: from its block size down to
    // the first size a smaller pool already serves. Pools of 256 bytes or more are left to best fit.
    void MapSizeClasses(std::size_t index);

    // Any thread. The smallest pool with blockSize >= size whose blocks are aligned to a multiple
    // of alignment (0 = any); the first of equal sizes wins. Returns its index + 1, or 0.
    std::size_t FindBestPool(std::size_t size, std::size_t alignment) const;

    // The pool to serve a request, or null for the heap: the size class when the request fits it
    // and its blocks are aligned enough, else the best fit.
    PoolTableEntry* SelectPool(std::size_t size, std::size_t alignment)
    {
        if (size == 0)
            size = 1;
        if (size <= kMaxClassSize && (alignment & 15) == 0) {
            PoolTableEntry& entry = m_entries[GetSizeClass(size)];
            if (entry.blockSize >= size && entry.blockAlignment >= alignment) [[likely]]
                return &entry;
        }
        std::size_t best = FindBestPool(size, alignment);
        return best ? &m_entries[best - 1] : nullptr;
    }

    // Any thread. The entry whose storage holds p, or null.
    PoolTableEntry* FindRangeOwner(const void* p)
    {
        auto address = reinterpret_cast<std::uintptr_t>(p);
        std::size_t count = GetCount();
        for (std::size_t i = 0; i < count; ++i) {
            if (address - m_ranges[i].begin < m_ranges[i].length)
                return &m_entries[i];
        }
        return nullptr;
    }
    // Any thread. The entry whose overflow set holds p, or null.
    PoolTableEntry* FindOverflowOwner(const void* p);
    // Storage ranges first, then overflow sets.
    PoolTableEntry* FindOwningPool(const void* p)
    {
        PoolTableEntry* entry = FindRangeOwner(p);
        return entry ? entry : FindOverflowOwner(p);
    }

    // Owner. Destroys every pool, last first, and empties the table.
    void DestroyAll();

private:
    // The entries' ranges packed together, so that a free scans a few cache lines.
    struct Range {
        std::uintptr_t begin = 0;
        std::uint64_t length = 0;
    };

    std::atomic<std::size_t> m_count{0};
    std::atomic<std::uint8_t> m_sizeClass[kMaxClassSize] = {};
    Range m_ranges[kMaxEntries];
    PoolTableEntry m_entries[kMaxEntries];
};

}  // namespace kor::memory
