/*
 * Test allocators that let a test see which heap calls were made and with what arguments. Plain
 * and aligned calls have separate counters but share the last-value fields, so a test reads those
 * before the next call overwrites them. Only aligned blocks are remembered by address.
 */
#pragma once

#include "heap/IAllocator.h"

#include <cstdint>
#include <cstdlib>

namespace kor::memory::testing {

// Records what reaches it and serves from the C heap.
class RecordingAllocator : public kor::memory::IAllocator {
public:
    void* Allocate(std::uint64_t size, std::uint32_t flags, std::uint32_t category) override
    {
        lastSize = size;
        lastFlags = flags;
        lastCategory = category;
        ++allocations;
        return std::malloc(size);
    }
    void* AllocateAligned(std::uint64_t size, std::uint32_t flags, std::uint64_t alignment, std::uint32_t category) override
    {
        lastSize = size;
        lastFlags = flags;
        lastCategory = category;
        lastAlignment = alignment;
        ++alignedAllocations;
        void* aligned = nullptr;
        // posix_memalign takes no alignment below a pointer's size, so 4 is raised to 8 where
        // pointers are 8 bytes, while lastAlignment keeps the 4. Size 0 becomes 1.
        if (posix_memalign(&aligned, alignment < sizeof(void*) ? sizeof(void*) : alignment, size ? size : 1) != 0)
            return nullptr;
        Remember(served, aligned);
        return aligned;
    }
    void Free(void* p, std::uint32_t category) override
    {
        lastCategory = category;
        ++frees;
        std::free(p);
    }
    void FreeAligned(void* p, std::uint32_t category) override
    {
        lastCategory = category;
        ++alignedFrees;
        Remember(released, p);
        std::free(p);
    }

    // The latest blocks served and released (fixed storage: recording must not allocate).
    static constexpr int kRemembered = 64;
    struct Blocks {
        void* blocks[kRemembered] = {};
        int count = 0;
        bool Holds(const void* p) const
        {
            // count is a running total that may exceed the storage, hence both limits; slots not
            // yet written are not compared.
            for (int i = 0; i < count && i < kRemembered; ++i) {
                if (blocks[i] == p)
                    return true;
            }
            return false;
        }
    };
    Blocks served;
    Blocks released;

    std::uint64_t lastSize = 0;
    std::uint64_t lastAlignment = 0;
    std::uint32_t lastFlags = ~0u;
    std::uint32_t lastCategory = ~0u;
    int allocations = 0;
    int alignedAllocations = 0;
    int frees = 0;
    int alignedFrees = 0;

private:
    // Overwrites the oldest entry once full: the 65th block goes to slot 0.
    static void Remember(Blocks& blocks, void* p) { blocks.blocks[blocks.count++ % kRemembered] = p; }
};

// Every request fails, as a heap out of memory does.
class FailingAllocator : public RecordingAllocator {
public:
    // Failed requests are not counted or recorded; the inherited frees still are.
    void* Allocate(std::uint64_t, std::uint32_t, std::uint32_t) override { return nullptr; }
    void* AllocateAligned(std::uint64_t, std::uint32_t, std::uint64_t, std::uint32_t) override { return nullptr; }
};

}  // namespace kor::memory::testing
