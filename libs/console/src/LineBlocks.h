#pragma once

#include <cstddef>
#include <cstring>

namespace kor::console_detail {

// Copies n >= 16 bytes in 16-byte blocks from the start, the last block ending at the text's end
// (overlapping the one before it). The standard-output echo reads a slot's text in the same blocks
// right after Print wrote it, so each of its reads finds one whole earlier write to take its bytes
// from. out and in must not overlap.
inline void CopyLineBlocks(char* out, const char* in, std::size_t n)
{
    char block[16];
    std::size_t i = 0;
    for (; n - i >= 16; i += 16) {
        std::memcpy(block, in + i, 16);
        std::memcpy(out + i, block, 16);
    }
    if (i < n) {
        std::memcpy(block, in + n - 16, 16);
        std::memcpy(out + n - 16, block, 16);
    }
}

}  // namespace kor::console_detail
