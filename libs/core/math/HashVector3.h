#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "core/hash/Fnv.h"

// A 64-bit hash of three floats, for keys built from positions and box corners. Any thread.
namespace kor::math {

// 64-bit FNV-1a of the float's four bytes in memory order; -0.0 hashes as +0.0 and a NaN by its bits.
inline std::uint64_t HashFloatBytes(float value)
{
    if (value == 0.0f)
        value = 0.0f;
    const auto bytes = std::bit_cast<std::array<std::uint8_t, 4>>(value);
    return hash::Fnv1aHash64(std::span<const std::uint8_t>(bytes));
}

// Starts from 0 and folds in the byte hash of x, y and z in that order.
inline std::uint64_t HashVector3(float x, float y, float z)
{
    std::uint64_t seed = 0;
    seed = hash::HashCombine(seed, HashFloatBytes(x));
    seed = hash::HashCombine(seed, HashFloatBytes(y));
    seed = hash::HashCombine(seed, HashFloatBytes(z));
    return seed;
}

}  // namespace kor::math
