#pragma once

#include <cstdint>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

// The block bits of one entity's update (bits 0 to 39).
using UpdateMask = std::uint64_t;

// Reads the plain bytes of an update mask (up to 5 for NPCs, 4 for players): byte k + 1 follows
// when the continuation bit of byte k is set in the mask read so far. A short payload fails the
// reader and gives the bits read.
struct UpdateMaskReader {
    static constexpr std::uint8_t kNoMore = 0xff;
    struct Continuations {
        std::uint8_t bits[4];
    };
    static constexpr Continuations kNpc{{2, 13, 22, 24}};
    static constexpr Continuations kPlayer{{6, 14, 23, kNoMore}};

    static UpdateMask Read(io::ByteReader& reader, const Continuations& continuations = kNpc);
};

}  // namespace kor::game
