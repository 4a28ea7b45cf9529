#pragma once

#include <cstdint>

namespace kor::math {

// A 30-bit linear congruential generator: a draw sets state = (state × multiplier + 1) mod 2^30
// and returns it. The program's generators start at state 123456789 with multiplier 31415821.
// Plain value; one thread at a time.
struct Lcg30 {
    static constexpr uint32_t kProgramSeed = 123456789;
    static constexpr uint32_t kProgramMultiplier = 31415821;

    uint32_t state = kProgramSeed;
    uint32_t multiplier = kProgramMultiplier;

    uint32_t Next() {
        // Only the low 30 bits of the product matter, so 64-bit arithmetic gives the exact value.
        state = static_cast<uint32_t>((static_cast<uint64_t>(state) * multiplier + 1) & 0x3FFFFFFFu);
        return state;
    }
    // A drawn value as a fraction in [0, 1]: value × 2^-30 in single precision.
    static float ToFraction(uint32_t drawn) { return static_cast<float>(drawn) * 9.313226e-10f; }
    // A drawn value as a percentage, 0 to 99.
    static uint32_t ToPercentage(uint32_t drawn) { return ((drawn >> 15) * 100) >> 15; }
    float NextFraction() { return ToFraction(Next()); }
};

}  // namespace kor::math
