#pragma once

#include "heap/BumpAllocator.h"

#include <cstddef>
#include <cstdint>

namespace kor::memory {

// Overflow allocator of the model decoder's staging lists: requests that fit the rest of the
// decoder's arena bump it, larger ones come from the calling thread's pools (else the allocator
// stack). Arena storage is never freed one by one: the arena goes as a whole with its owner.
class StagingAllocator {
public:
    StagingAllocator() = default;
    explicit StagingAllocator(BumpAllocator* arena, std::uint64_t alignment = 1) : m_arena(arena), m_alignment(alignment) {}

    void* Allocate(std::size_t bytes);
    // Nothing for arena storage; anything else goes to kor::memory::Free.
    void Free(void* p);

    bool IsArenaStorage(const void* p) const;

private:
    BumpAllocator* m_arena = nullptr;
    std::uint64_t m_alignment = 1;
};

}  // namespace kor::memory
