/*
 * Hands out offsets into one 64-byte aligned buffer by moving m_offset forward. Single pieces
 * cannot be given back; the destructor releases the whole buffer.
 */
#include "heap/BumpAllocator.h"

#include "heap/Assert.h"
#include "heap/Memory.h"

namespace kor::memory {
namespace {
std::uint64_t RoundUp(std::uint64_t value, std::uint64_t alignment)
{
    // Dividing works for any nonzero alignment, not just powers of two: 100 at 64 gives 163 / 64 *
    // 64 = 128.
    std::uint64_t rounded = (value + alignment - 1) / alignment * alignment;
    KOR_ASSERT(rounded >= value, "offset %llu overflows when aligned to %llu", static_cast<unsigned long long>(value),
               static_cast<unsigned long long>(alignment));
    return rounded;
}
}  // namespace

BumpAllocator::BumpAllocator(std::uint64_t capacity)
    : m_data(static_cast<std::byte*>(AllocateAligned(capacity, 64))), m_capacity(capacity)
{
}

BumpAllocator::~BumpAllocator() { Deallocate(m_data); }

std::uint64_t BumpAllocator::Allocate(std::uint64_t size, std::uint64_t alignment)
{
    if (alignment == 0)
        alignment = 1;
    std::uint64_t start = RoundUp(m_offset, alignment);
    // The size is rounded too: from offset 100, 10 bytes at alignment 16 start at 112 and end at
    // 128.
    std::uint64_t end = start + RoundUp(size, alignment);
    // Writing past the owner's buffer would corrupt whatever follows it.
    KOR_ASSERT(end >= start && end <= m_capacity, "%llu bytes at offset %llu run past the %llu-byte arena",
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(start),
               static_cast<unsigned long long>(m_capacity));
    m_offset = end;
    return start;
}

}  // namespace kor::memory
