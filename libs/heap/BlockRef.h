#pragma once

#include <cstdint>

namespace kor::memory {

enum class BlockKind : std::int32_t { None = 0, Storage = 1, Overflow = 2 };

// A block handed out by a BlockPool: one of its storage blocks, or an overflow block from the
// heap taken while the storage was full.
struct BlockRef {
    BlockKind kind = BlockKind::None;
    void* pointer = nullptr;
    // Index in the storage; for an overflow block only its order among the pool's blocks.
    std::uint64_t index = 0;
};

}  // namespace kor::memory
