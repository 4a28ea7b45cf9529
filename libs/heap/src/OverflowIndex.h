#pragma once

#include <cstddef>
#include <cstdint>

namespace kor::memory {

class BlockPool;

// Which pool each overflow block belongs to, process-wide, so that a free finds the pool of a heap
// block in one lookup instead of asking every pool's overflow set. Spread over independently
// locked shards; a pool's own lock may be held while calling in, never the reverse.
class OverflowIndex {
public:
    static void Insert(void* p, BlockPool* pool);
    static void Erase(void* p);
    // The pool whose overflow block p is, or null.
    static BlockPool* Find(const void* p);
    // Any thread; a hint without a lock: 0 means no overflow block is out anywhere.
    static std::uint64_t Count();
};

}  // namespace kor::memory
