#pragma once

#include <cstdint>

namespace kor::game {

// The animation time line: monotonic nanoseconds as of the start of the current client tick.
// The client's tick writes it once before anything animates; readers take `now` and never ask the
// system, so every player and controller of one tick sees the same time (and tests set it).
// Main thread only.
struct AnimationClock {
    std::uint64_t now = 0;

    static AnimationClock& Get();
};

}  // namespace kor::game
