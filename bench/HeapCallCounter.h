#pragma once
// Counts the allocations that reach the allocator stack while the counter is on top of it, handing
// every call on to the allocator that was on top when it was made. A sanitizer build's operators
// bypass the stack, so there it counts nothing.

#include "heap/AllocatorStack.h"
#include "heap/IAllocator.h"

#include <atomic>
#include <cstdint>

namespace kor::bench {

class HeapCallCounter final : public kor::memory::IAllocator {
public:
    HeapCallCounter() : m_below(kor::memory::GetAllocatorStack()->TopAllocator()) {}
    void* Allocate(std::uint64_t size, std::uint32_t flags, std::uint32_t category) override
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        return m_below->Allocate(size, flags, category);
    }
    void* AllocateAligned(std::uint64_t size, std::uint32_t flags, std::uint64_t alignment,
                          std::uint32_t category) override
    {
        calls.fetch_add(1, std::memory_order_relaxed);
        return m_below->AllocateAligned(size, flags, alignment, category);
    }
    void Free(void* p, std::uint32_t category) override { m_below->Free(p, category); }
    void FreeAligned(void* p, std::uint32_t category) override { m_below->FreeAligned(p, category); }
    std::atomic<std::uint64_t> calls{0};

private:
    kor::memory::IAllocator* m_below;
};

}  // namespace kor::bench
