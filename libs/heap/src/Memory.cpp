#include "heap/Memory.h"

#include "heap/Assert.h"

#include <cstdlib>
#include <malloc.h>

namespace kor::memory {

void* AllocateAligned(std::size_t size, std::size_t alignment)
{
    void* p = nullptr;
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    if (posix_memalign(&p, alignment, size ? size : 1) != 0 || !p)
        KOR_FATAL("Failed to allocate %llu bytes with alignment %llu", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(alignment));
    return p;
}

void* Allocate(std::size_t size) { return AllocateAligned(size, 16); }
void Deallocate(void* p) { std::free(p); }
void* SmallAlloc(std::size_t size, std::size_t alignment) { return AllocateAligned(size, alignment < 16 ? 16 : alignment); }
void* PoolAllocate(std::size_t size, std::size_t alignment) { return SmallAlloc(size, alignment); }
void Free(void* p) { std::free(p); }
std::size_t GetAllocationSize(const void* p) { return p ? malloc_usable_size(const_cast<void*>(p)) : 0; }

}  // namespace kor::memory
