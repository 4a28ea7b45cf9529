#pragma once

#include <cstdint>

namespace kor::net {
class Buffer;
}

namespace kor::game {

class NpcList;

// The NPC update message: movement of the local NPCs, removals, new NPCs, then each listed NPC's
// update mask and blocks. Every read is bounded by the payload. Main thread.
class NpcUpdate {
public:
    enum class Result {
        Applied,
        // The message could not be decoded to its end: what was applied stays, the cursor is at the
        // payload's end and the camera is not refreshed.
        Stopped,
    };

    static Result Decode(NpcList& list, net::Buffer& message, std::int32_t payloadSize);
};

}  // namespace kor::game
