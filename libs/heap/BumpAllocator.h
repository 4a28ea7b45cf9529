#pragma once

#include "heap/IOffsetAllocator.h"

#include <cstddef>
#include <cstdint>

namespace kor::memory {

// An arena that only grows: offsets into one owned buffer, sized by the owner for its worst case
// (model decoding, per-frame command storage). One thread at a time.
class BumpAllocator final : public IOffsetAllocator {
public:
    // The buffer holds capacity bytes, aligned to 64.
    explicit BumpAllocator(std::uint64_t capacity);
    ~BumpAllocator() override;
    BumpAllocator(const BumpAllocator&) = delete;
    BumpAllocator& operator=(const BumpAllocator&) = delete;

    // Start = the current offset rounded up to the alignment (0 counts as 1); the offset then moves
    // past the size rounded up the same way. Running past the buffer is a fatal error.
    std::uint64_t Allocate(std::uint64_t size, std::uint64_t alignment) override;
    // Blocks are not given back one by one.
    void Release(std::uint64_t) override {}

    std::byte* GetData() const { return m_data; }
    std::uint64_t GetCapacity() const { return m_capacity; }
    std::uint64_t GetOffset() const { return m_offset; }

private:
    std::byte* m_data = nullptr;
    std::uint64_t m_capacity = 0;
    std::uint64_t m_offset = 0;
};

}  // namespace kor::memory
