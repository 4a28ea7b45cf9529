#include "core/compression/DecompressArena.h"

#include "heap/Memory.h"

#include <cstdint>

namespace kor::io {
namespace {

// Each buffer carries its in-use byte right behind its usable bytes.
struct ArenaBuffers {
    std::uint8_t* large = nullptr;
    std::uint8_t* small = nullptr;

    ~ArenaBuffers()
    {
        memory::Deallocate(large);
        memory::Deallocate(small);
    }

    static std::uint8_t* Make(std::size_t size)
    {
        auto* block = static_cast<std::uint8_t*>(memory::AllocateAligned(size + 1, 16));
        block[size] = 0;
        return block;
    }
};

thread_local ArenaBuffers t_arena;

std::uint8_t* Large()
{
    if (t_arena.large == nullptr)
        t_arena.large = ArenaBuffers::Make(DecompressArena::kLargeSize);
    return t_arena.large;
}

std::uint8_t* Small()
{
    if (t_arena.small == nullptr)
        t_arena.small = ArenaBuffers::Make(DecompressArena::kSmallSize);
    return t_arena.small;
}

}  // namespace

void* DecompressArena::GetLarge()
{
    return Large();
}

void* DecompressArena::GetSmall()
{
    return Small();
}

void* DecompressArena::Alloc(std::size_t size)
{
    if (size <= kSmallSize) {
        std::uint8_t* small = Small();
        if (small[kSmallSize] == 0) {
            small[kSmallSize] = 1;
            return small;
        }
    } else if (size <= kLargeSize) {
        std::uint8_t* large = Large();
        if (large[kLargeSize] == 0) {
            large[kLargeSize] = 1;
            return large;
        }
    }
    return memory::PoolAllocate(size, 16);
}

void DecompressArena::Free(void* address)
{
    if (address == nullptr)
        return;
    if (address == t_arena.large) {
        t_arena.large[kLargeSize] = 0;
        return;
    }
    if (address == t_arena.small) {
        t_arena.small[kSmallSize] = 0;
        return;
    }
    memory::Free(address);
}

}  // namespace kor::io
