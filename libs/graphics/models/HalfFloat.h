#pragma once

#include <cstdint>

namespace kor::graphics {

// IEEE 754 binary16 to single precision: subnormals, infinities and NaNs (quiet, payload kept)
// included. Uses the F16C instruction when the host has it. Any thread.
float HalfToFloat(std::uint16_t half);
// The portable conversion alone (the reference the instruction path is tested against).
float HalfToFloatPortable(std::uint16_t half);
// Single precision to binary16, rounded to nearest even; overflow gives infinity.
std::uint16_t FloatToHalf(float value);
// Whether HalfToFloat uses the instruction on this host.
bool HasHalfInstruction();

}  // namespace kor::graphics
