#pragma once

#include "heap/IAllocator.h"

#include <cstddef>
#include <cstdint>

namespace kor::memory {

class SystemAllocator;

// The process-wide allocator selection: three fixed-capacity stacks (allocator, flags, category).
// The top of a stack is its last entry, or its default while it is empty. Built before any other
// allocation and never changed while threads run, so it is read without a lock.
class AllocatorStack {
public:
    static constexpr std::size_t kCapacity = 16;
    static constexpr std::uint32_t kDefaultFlags = 1;
    static constexpr std::uint32_t kDefaultCategory = 0;

    explicit AllocatorStack(IAllocator* defaultAllocator) : m_allocators(defaultAllocator), m_flags(kDefaultFlags), m_categories(kDefaultCategory) {}

    // Any thread. The top allocator's AllocateAligned with the top flags and category; null on failure.
    void* Allocate(std::uint64_t size, std::uint64_t alignment)
    {
        return m_allocators.Top()->AllocateAligned(size, m_flags.Top(), alignment, m_categories.Top());
    }
    // Any thread. The top allocator's plain Allocate (blocks released with FreeUnaligned); null on failure.
    void* AllocateUnaligned(std::uint64_t size) { return m_allocators.Top()->Allocate(size, m_flags.Top(), m_categories.Top()); }
    // Any thread. Releases a block of Allocate; null does nothing.
    void Free(void* p)
    {
        if (p)
            m_allocators.Top()->FreeAligned(p, m_categories.Top());
    }
    void FreeUnaligned(void* p)
    {
        if (p)
            m_allocators.Top()->Free(p, m_categories.Top());
    }

    IAllocator* TopAllocator() const { return m_allocators.Top(); }
    std::uint32_t TopFlags() const { return m_flags.Top(); }
    std::uint32_t TopCategory() const { return m_categories.Top(); }
    IAllocator* DefaultAllocator() const { return m_allocators.Default(); }

    // Only while no other thread allocates. Push returns false when the stack is full; Pop returns
    // false when it is empty.
    bool PushAllocator(IAllocator* allocator) { return m_allocators.Push(allocator); }
    bool PopAllocator() { return m_allocators.Pop(); }
    bool PushFlags(std::uint32_t flags) { return m_flags.Push(flags); }
    bool PopFlags() { return m_flags.Pop(); }
    bool PushCategory(std::uint32_t category) { return m_categories.Push(category); }
    bool PopCategory() { return m_categories.Pop(); }

private:
    template <typename T>
    class FixedStack {
    public:
        explicit FixedStack(T defaultValue) : m_default(defaultValue) {}
        T Top() const { return m_size ? m_entries[m_size - 1] : m_default; }
        T Default() const { return m_default; }
        bool Push(T value)
        {
            if (m_size == kCapacity)
                return false;
            m_entries[m_size++] = value;
            return true;
        }
        bool Pop()
        {
            if (m_size == 0)
                return false;
            --m_size;
            return true;
        }

    private:
        T m_entries[kCapacity] = {};
        std::size_t m_size = 0;
        T m_default;
    };

    FixedStack<IAllocator*> m_allocators;
    FixedStack<std::uint32_t> m_flags;
    FixedStack<std::uint32_t> m_categories;
};

// Creates the system allocator and the stack (once; later calls return the same stack) and
// registers RemoveAllocatorStack as an exit handler. Runs as the first static initialiser; the
// allocation entries also call it if a library allocates before that. Null after removal.
AllocatorStack* InstallAllocatorStack();

// Exit handler, registered first so it runs last: pops and finishes a pushed allocator. The stack
// and the system allocator stay in place for threads and exit handlers that still free or allocate
// afterwards; their requests reach the C heap through the system allocator.
void RemoveAllocatorStack();

namespace detail {
extern AllocatorStack* g_allocatorStack;
extern SystemAllocator* g_systemAllocator;
}  // namespace detail

// Any thread. The process-wide stack.
inline AllocatorStack* GetAllocatorStack()
{
    AllocatorStack* stack = detail::g_allocatorStack;
    if (!stack) [[unlikely]]
        stack = InstallAllocatorStack();
    return stack;
}

// Any thread. Null before installation.
inline SystemAllocator* GetSystemAllocator() { return detail::g_systemAllocator; }

}  // namespace kor::memory
