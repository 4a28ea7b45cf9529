#pragma once

#include <cstddef>

namespace kor::io {

// Per-thread working memory of the LZMA decoder: a large buffer of 4 MiB (the dictionary) and a
// small one of 32 KiB, each usable by one allocation at a time, so that a thread decodes payload
// after payload without asking the heap. Created on a thread's first use, freed when it exits.
// Everything here acts on the calling thread's arena only; no locks.
class DecompressArena {
public:
    static constexpr std::size_t kLargeSize = 0x400000;
    static constexpr std::size_t kSmallSize = 0x8000;

    // The calling thread's buffers (created on first use; never null).
    static void* GetLarge();
    static void* GetSmall();

    // The decoder's allocation pair. Alloc hands out the small buffer for up to 32 KiB and the
    // large one for up to 4 MiB while they are free; anything else comes from the thread's block
    // pools or the heap (16-byte aligned). Never returns null for sizes the heap can serve.
    // Free takes either kind back on the thread that allocated; null does nothing.
    static void* Alloc(std::size_t size);
    static void Free(void* address);
};

}  // namespace kor::io
