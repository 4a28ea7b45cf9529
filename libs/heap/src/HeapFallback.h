#pragma once

#include "heap/AllocatorStack.h"

#include <cstdlib>

// Heap requests of the pools: through the allocator stack, null on failure. After the stack was
// removed at exit they go straight to the C heap, where every block came from.
namespace kor::memory::detail {

inline void* HeapAllocate(std::uint64_t size, std::uint64_t alignment)
{
    if (AllocatorStack* stack = GetAllocatorStack()) [[likely]]
        return alignment ? stack->Allocate(size, alignment) : stack->AllocateUnaligned(size);
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}

inline void HeapFree(void* p, bool aligned)
{
    if (AllocatorStack* stack = GetAllocatorStack()) [[likely]] {
        if (aligned)
            stack->Free(p);
        else
            stack->FreeUnaligned(p);
        return;
    }
    std::free(p);
}

}  // namespace kor::memory::detail
