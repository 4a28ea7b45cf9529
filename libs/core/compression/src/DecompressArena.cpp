#include "core/compression/DecompressArena.h"

#include "heap/Assert.h"
#include "heap/Memory.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>

namespace kor::io {
namespace {

// One buffer and the blocks cut from it, front to back. Blocks are not given back one by one:
// the whole room returns when the last block out is freed, which is how a decode ends. In an
// AddressSanitizer build the room no block covers is poisoned, so that instrumented code reaching
// past a block, or into one after its decode ended, is caught as it would be on the heap.
struct ArenaRegion {
    const std::size_t size;
    std::uint8_t* base = nullptr;
    std::size_t used = 0;
    std::size_t live = 0;

    ~ArenaRegion() { memory::Deallocate(base); }

    ArenaRegion& Created()
    {
        if (base == nullptr) {
            base = static_cast<std::uint8_t*>(memory::AllocateAligned(size, DecompressArena::kAlignment));
            PoisonRoom();
        }
        return *this;
    }

    void* Take(std::size_t requested, std::size_t rounded)
    {
        if (rounded > size - used)
            return nullptr;
        void* block = base + used;
        ASAN_UNPOISON_MEMORY_REGION(block, requested);
        used += rounded;
        ++live;
        return block;
    }

    void PoisonRoom() { ASAN_POISON_MEMORY_REGION(base + used, size - used); }

    void RollBack(std::size_t toUsed, std::size_t toLive)
    {
        used = toUsed;
        live = toLive;
        if (base != nullptr)
            PoisonRoom();
    }

    bool Holds(const void* address) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        const auto start = reinterpret_cast<std::uintptr_t>(base);
        return base != nullptr && at >= start && at - start < size;
    }

    void GiveBack()
    {
        KOR_ASSERT(live != 0, "decompression arena: block freed twice (%zu bytes used)", used);
        if (--live == 0)
            RollBack(0, 0);
    }
};

struct ArenaBuffers {
    ArenaRegion large{DecompressArena::kLargeSize};
    ArenaRegion small{DecompressArena::kSmallSize};
};

thread_local ArenaBuffers t_arena;

}  // namespace

void* DecompressArena::GetLarge()
{
    return t_arena.large.Created().base;
}

void* DecompressArena::GetSmall()
{
    return t_arena.small.Created().base;
}

void* DecompressArena::Alloc(std::size_t size)
{
    if (size <= kLargeSize) {
        const std::size_t rounded = (std::max<std::size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
        if (rounded <= kSmallSize) {
            if (void* block = t_arena.small.Created().Take(size, rounded))
                return block;
        }
        if (void* block = t_arena.large.Created().Take(size, rounded))
            return block;
    }
    return memory::PoolAllocate(size, kAlignment);
}

void DecompressArena::Free(void* address)
{
    if (address == nullptr)
        return;
    if (t_arena.small.Holds(address)) {
        t_arena.small.GiveBack();
        return;
    }
    if (t_arena.large.Holds(address)) {
        t_arena.large.GiveBack();
        return;
    }
    memory::Free(address);
}

DecompressArena::Scope::Scope()
    : m_large{t_arena.large.used, t_arena.large.live}, m_small{t_arena.small.used, t_arena.small.live}
{
}

DecompressArena::Scope::~Scope()
{
    t_arena.large.RollBack(m_large.used, m_large.live);
    t_arena.small.RollBack(m_small.used, m_small.live);
}

}  // namespace kor::io
