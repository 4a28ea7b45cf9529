#pragma once

#include "core/math/Lcg30.h"

#include <cstdint>

namespace kor::math {

// The process-wide generator of the main thread: one Lcg30 state that every user steps in turn, so
// the values any one user sees depend on all the others. Main thread only; not locked.
class GlobalRandom {
public:
    // One step, then a value below n: (n × (state >> 15)) >> 15 in unsigned 32-bit arithmetic
    // (0 for n 0).
    static std::uint32_t NextBelow(std::uint32_t n)
    {
        const std::uint32_t state = Generator().Next();
        return (n * (state >> 15)) >> 15;
    }

    // One step; the new 30-bit state.
    static std::uint32_t Next() { return Generator().Next(); }

    // Test seam: the state the next step starts from.
    static void SetState(std::uint32_t state) { Generator().state = state & 0x3FFFFFFFu; }
    static std::uint32_t GetState() { return Generator().state; }

private:
    static Lcg30& Generator();
};

}  // namespace kor::math
