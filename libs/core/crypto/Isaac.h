#pragma once

#include <array>
#include <cstdint>

namespace kor::crypto {

// The ISAAC generator in its published 32-bit form with 256-word tables. The game connection
// uses one state per direction as the opcode key stream; the secure random source hands out its
// values. The fields are public because key-stream readers take values straight from `results`
// with `count`, exactly as Next does.
//
// A state belongs to one owner and is used by one thread at a time. It owns no memory.
class Isaac {
public:
    static constexpr std::uint32_t kSize = 256;

    // A fresh record: counters zero, tables zero. Seed it before taking values.
    Isaac() = default;

    // Initialises `results` and `memory` from the four key words (the reference initialisation with
    // a seed), runs one refill and sets `count` to 256. Leaves accumulator, lastResult and counter
    // as they are (zero on a fresh record).
    void Seed(const std::array<std::uint32_t, 4>& key);

    // One refill: 256 new `results`; updates memory, accumulator, lastResult and counter. Does not
    // touch `count`.
    void Generate();

    // The next value, consumed. Values of a refill come out from results[255] down to results[0];
    // at count 0 a refill happens first.
    std::uint32_t Next();

    // The value Next would return, not consumed (a refill at count 0 stays done).
    std::uint32_t Peek();

    std::uint32_t count = 0;  // results not yet handed out
    std::array<std::uint32_t, kSize> results{};
    std::array<std::uint32_t, kSize> memory{};
    std::uint32_t accumulator = 0;  // a
    std::uint32_t lastResult = 0;   // b
    std::uint32_t counter = 0;      // c
};

}  // namespace kor::crypto
