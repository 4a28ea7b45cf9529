#pragma once

#include <cstdint>

namespace kor::net {
class Buffer;
class BitReader;
}

namespace kor::game {

class PlayerList;

// The player update message's bit part: movement of the players in view, players leaving and
// entering view, the coarse position of those out of view, and the block list of the players whose
// update blocks follow. Every read is bounded by the payload. Main thread.
class PlayerUpdate {
public:
    enum class Result {
        // The message stands at the byte after the bit part, where the blocks start.
        Applied,
        // The bit part could not be decoded to its end: what was applied stays (the index lists
        // follow the players that left or entered view, the skip flags are not passed on) and
        // the cursor is at the payload's end (no blocks are read).
        Stopped,
    };

    static Result Decode(PlayerList& list, net::Buffer& message, std::int32_t payloadSize);

    // After Decode: the update blocks of every player of the block list, from the message's
    // position. A block that cannot be read stops the message: what was applied stays, the
    // cursor is at the payload's end (logged once).
    static Result DecodeBlocks(PlayerList& list, net::Buffer& message);
};

}  // namespace kor::game
