#pragma once

#include <cstdint>

// Keyboard layout identifiers, as the window system reports them (the layout in the high half, the
// language in the low half), of the layouts that the input tests switch between.
namespace kor::hal {

inline constexpr std::uint32_t kUnitedStates = 0x04090409;
inline constexpr std::uint32_t kUnitedKingdom = 0x08090809;
inline constexpr std::uint32_t kGerman = 0x04070407;

}  // namespace kor::hal
