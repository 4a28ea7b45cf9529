#pragma once

#include <cstdint>

namespace kor::memory {

// Division of an offset by a fixed block or slot size through a precomputed reciprocal: one
// multiply in place of a division, exact whenever the offset and the size both fit 32 bits.

// ceil(2^64 / size) for a size of 2 .. 2^32 - 1; 0 (no reciprocal: divide) for any other size.
constexpr std::uint64_t ReciprocalOf(std::uint64_t size)
{
    return size > 1 && size <= 0xFFFFFFFFu ? ~std::uint64_t{0} / size + 1 : 0;
}

// offset / size, for reciprocal = ReciprocalOf(size) other than 0 and an offset below 2^32.
inline std::uint64_t DivideByReciprocal(std::uint64_t offset, std::uint64_t reciprocal)
{
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(reciprocal) * offset) >> 64);
}

}  // namespace kor::memory
