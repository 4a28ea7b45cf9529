#pragma once
// Counts the allocation requests that reach the allocator stack while a scope lives, for the
// benchmarks that report heap calls.

#include "heap/AllocatorStack.h"
#include "heap/IAllocator.h"

#include <atomic>
#include <cstdint>

namespace kor::bench {

// Counts the requests that reach it and hands them to the allocator below it.
class CountingAllocator final : public memory::IAllocator {
public:
    explicit CountingAllocator(memory::IAllocator* next) : m_next(next) {}
    void* Allocate(std::uint64_t size, std::uint32_t flags, std::uint32_t category) override
    {
        m_count.fetch_add(1, std::memory_order_relaxed);
        return m_next->Allocate(size, flags, category);
    }
    void* AllocateAligned(std::uint64_t size, std::uint32_t flags, std::uint64_t alignment, std::uint32_t category) override
    {
        m_count.fetch_add(1, std::memory_order_relaxed);
        return m_next->AllocateAligned(size, flags, alignment, category);
    }
    void Free(void* p, std::uint32_t category) override { m_next->Free(p, category); }
    void FreeAligned(void* p, std::uint32_t category) override { m_next->FreeAligned(p, category); }
    std::uint64_t Count() const { return m_count.load(std::memory_order_relaxed); }

private:
    memory::IAllocator* m_next;
    std::atomic<std::uint64_t> m_count{0};
};

// Counts the allocations made while it lives (sanitizer builds route around the stack: 0 there).
class AllocationScope {
public:
    AllocationScope() : m_counter(memory::GetAllocatorStack()->TopAllocator())
    {
        m_pushed = memory::GetAllocatorStack()->PushAllocator(&m_counter);
    }
    ~AllocationScope()
    {
        if (m_pushed)
            memory::GetAllocatorStack()->PopAllocator();
    }
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;
    std::uint64_t Count() const { return m_counter.Count(); }

private:
    CountingAllocator m_counter;
    bool m_pushed = false;
};

}  // namespace kor::bench
