#pragma once

#include <cstdint>

// The process-wide 30-bit filler generator of the login and web sign-on blocks: state = (state x
// multiplier + 1) mod 2^30. Filler only: never a key or a token. Any thread.
namespace kor::util {

// Steps the generator once; its new state.
std::uint32_t NextFillerState();
// Steps once; the byte s / 32768 x 255 / 32768 of the new state s.
std::uint8_t NextFillerByte();

}  // namespace kor::util
