#pragma once

#include "heap/AllocatorStack.h"
#include "heap/IAllocator.h"

#include <atomic>
#include <cstdint>

namespace kor::config::testing {

// Counts the heap calls made while it sits on top of the allocator stack and passes them to the
// allocator below. Push and pop only while no other thread allocates.
class CountingAllocator final : public memory::IAllocator {
public:
    CountingAllocator() : m_below(memory::GetAllocatorStack()->TopAllocator()) {}

    void* Allocate(std::uint64_t size, std::uint32_t flags, std::uint32_t category) override
    {
        ++allocations;
        return m_below->Allocate(size, flags, category);
    }
    void* AllocateAligned(std::uint64_t size, std::uint32_t flags, std::uint64_t alignment,
                          std::uint32_t category) override
    {
        ++allocations;
        return m_below->AllocateAligned(size, flags, alignment, category);
    }
    void Free(void* p, std::uint32_t category) override { m_below->Free(p, category); }
    void FreeAligned(void* p, std::uint32_t category) override { m_below->FreeAligned(p, category); }

    std::atomic<int> allocations{0};

private:
    memory::IAllocator* m_below;
};

// Counts heap calls for its lifetime.
class ScopedHeapCount {
public:
    ScopedHeapCount() { memory::GetAllocatorStack()->PushAllocator(&m_counter); }
    ~ScopedHeapCount() { memory::GetAllocatorStack()->PopAllocator(); }
    ScopedHeapCount(const ScopedHeapCount&) = delete;
    ScopedHeapCount& operator=(const ScopedHeapCount&) = delete;
    int Count() const { return m_counter.allocations.load(); }

private:
    CountingAllocator m_counter;
};

}  // namespace kor::config::testing
