#pragma once

#include <cstdint>

namespace kor::Kx5::detail {

// Stores v at p as four bytes, most significant first.
inline void StoreBigEndian32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace kor::Kx5::detail
