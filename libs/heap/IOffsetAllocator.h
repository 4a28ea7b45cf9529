#pragma once

#include <cstdint>

namespace kor::memory {

// Hands out byte offsets into storage its owner keeps, rather than pointers.
class IOffsetAllocator {
public:
    virtual ~IOffsetAllocator() = default;
    // Returns the offset of size bytes at the given alignment.
    virtual std::uint64_t Allocate(std::uint64_t size, std::uint64_t alignment) = 0;
    virtual void Release(std::uint64_t offset) = 0;
};

}  // namespace kor::memory
