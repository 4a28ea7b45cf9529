/*
 * Connects the two storage policies of FixedArray to the memory layer and compiles the listed
 * array types once for the program. Both policies ask for 16-byte alignment. A block must go back
 * through the policy that supplied it, which holds because the policy is part of the array's type.
 */
#include "core/io/FixedArray.h"

#include "heap/Assert.h"
#include "heap/Memory.h"

namespace kor {

namespace {
constexpr std::size_t kStorageAlignment = 16;
}

void* PoolStorage::Allocate(std::size_t bytes)
{
    void* p = memory::PoolAllocate(bytes, kStorageAlignment);
    if (!p)
        KOR_FATAL("Failed to allocate %llu bytes with alignment %llu", static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(kStorageAlignment));
    return p;
}
void PoolStorage::Release(void* p) { memory::Free(p); }

void* HeapStorage::Allocate(std::size_t bytes) { return memory::AllocateAligned(bytes, kStorageAlignment); }
void HeapStorage::Release(void* p) { memory::Deallocate(p); }

template class FixedArray<std::uint8_t, PoolStorage>;
template class FixedArray<std::uint8_t, HeapStorage>;
template class FixedArray<std::int32_t, HeapStorage>;
template class FixedArray<std::int32_t, PoolStorage>;
template class FixedArray<std::uint16_t, HeapStorage>;
// The -1 fill is part of the type, so it has to match the header's extern declaration.
template class FixedArray<std::int64_t, HeapStorage, std::int64_t{-1}>;
template class FixedArray<std::int64_t, PoolStorage, std::int64_t{-1}>;

}  // namespace kor
