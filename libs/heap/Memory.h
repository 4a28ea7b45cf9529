#pragma once

#include <cstddef>
#include <cstdint>

// Program-wide allocation entries. Every heap allocation goes through the allocator stack;
// blocks that may come from the size-class pools are released with Free, heap blocks with
// Deallocate.
namespace kor::memory {

// Any thread. Never returns null: a failed allocation is a fatal error.
void* AllocateAligned(std::size_t size, std::size_t alignment);

// Any thread. AllocateAligned with alignment 16 (also the global operator new).
void* Allocate(std::size_t size);

// Any thread. Releases a block of Allocate/AllocateAligned; null does nothing.
void Deallocate(void* p);

// Pool-aware allocation from the shared (process-wide) pools, or the heap when none fits.
// Any thread; the block may be released on any thread with Free. Null only if the heap fails.
void* SmallAlloc(std::size_t size, std::size_t alignment);

// Allocation from the calling thread's size-class pools when it has any, else the heap.
// Release with Free; a block released on another thread goes back to its owner's pool.
// Null only if the heap fails.
void* PoolAllocate(std::size_t size, std::size_t alignment);

// Pool-aware free: finds the owning pool (any thread's or the shared ones) or falls back to
// Deallocate. Any thread; null does nothing.
void Free(void* p);

// Usable size of a block from the pools or the heap; 0 for null.
std::size_t GetAllocationSize(const void* p);

}  // namespace kor::memory
