#pragma once

#include "content/testing/SyntheticContent.h"

#include <cstdint>

namespace kor::content::testing {

// Appends v to out as four bytes, most significant first.
inline void PutBigEndian32(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace kor::content::testing
