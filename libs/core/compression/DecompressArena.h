#pragma once

#include <cstddef>

namespace kor::io {

// Per-thread working memory of the payload decoders: a large buffer of 4 MiB and a small one of
// 32 KiB, from which a decode's blocks are cut one after the other, so that a thread decodes
// payload after payload without asking the heap. A decoder's blocks (LZMA: its stream state, the
// match finder's state, the probability model and the dictionary; bzip2: its state and block
// tables; zlib: its state and window) fit the two together. Created on a thread's first use,
// freed when it exits. Everything here acts on the calling thread's arena only; no locks.
class DecompressArena {
public:
    static constexpr std::size_t kLargeSize = 0x400000;
    static constexpr std::size_t kSmallSize = 0x8000;
    // Every block starts on this boundary, in the buffers as from the heap.
    static constexpr std::size_t kAlignment = 16;

    // The calling thread's buffers (created on first use; never null). Their bytes are used through
    // Alloc's blocks only.
    static void* GetLarge();
    static void* GetSmall();

    // The decoders' allocation pair. Alloc cuts the block from the room left in the small buffer,
    // else in the large one; a block that fits neither comes from the thread's block pools or the
    // heap. A buffer's room comes back once every block cut from it has been freed. Never returns
    // null for sizes the heap can serve. Free takes either kind back on the thread that allocated;
    // null does nothing.
    static void* Alloc(std::size_t size);
    static void Free(void* address);

    // One decode: when the scope ends, every block cut from the buffers since it began is given
    // back, freed or not, so that a decoder stopped part-way cannot keep the buffers taken. Blocks
    // held from before the scope stay. Heap blocks are the decoder's to free. Calling thread only;
    // scopes nest.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        struct Mark {
            std::size_t used;
            std::size_t live;
        };
        Mark m_large;
        Mark m_small;
    };
};

}  // namespace kor::io
