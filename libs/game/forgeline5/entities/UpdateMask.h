#pragma once

#include <cstdint>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

// The block bits of one entity's update (bits 0 to 39).
using UpdateMask = std::uint64_t;

// Reads the 1 to 5 plain bytes of an update mask: byte k + 1 follows when the continuation bit of
// byte k is set in the mask read so far. A short payload fails the reader and gives the bits read.
struct UpdateMaskReader {
    struct Continuations {
        std::uint8_t bits[4];
    };
    static constexpr Continuations kNpc{{2, 13, 22, 24}};

    static UpdateMask Read(io::ByteReader& reader, const Continuations& continuations = kNpc);
};

}  // namespace kor::game
