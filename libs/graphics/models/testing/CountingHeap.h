#pragma once

#include "heap/AllocatorStack.h"
#include "heap/IAllocator.h"

#include <atomic>
#include <cstdint>

namespace kor::graphics::testing {

// Sits on top of the allocator stack for its lifetime and counts the allocations and frees that
// reach it, passing them to the allocator below. Only while no other thread allocates.
class CountingHeap final : public memory::IAllocator {
public:
    CountingHeap() : m_below(memory::GetAllocatorStack()->TopAllocator()) { memory::GetAllocatorStack()->PushAllocator(this); }
    ~CountingHeap() override { memory::GetAllocatorStack()->PopAllocator(); }
    CountingHeap(const CountingHeap&) = delete;
    CountingHeap& operator=(const CountingHeap&) = delete;

    void* Allocate(std::uint64_t size, std::uint32_t flags, std::uint32_t category) override
    {
        ++allocations;
        return m_below->Allocate(size, flags, category);
    }
    void* AllocateAligned(std::uint64_t size, std::uint32_t flags, std::uint64_t alignment, std::uint32_t category) override
    {
        ++allocations;
        return m_below->AllocateAligned(size, flags, alignment, category);
    }
    void Free(void* p, std::uint32_t category) override
    {
        ++frees;
        m_below->Free(p, category);
    }
    void FreeAligned(void* p, std::uint32_t category) override
    {
        ++frees;
        m_below->FreeAligned(p, category);
    }

    std::atomic<int> allocations{0};
    std::atomic<int> frees{0};

private:
    memory::IAllocator* m_below;
};

}  // namespace kor::graphics::testing
