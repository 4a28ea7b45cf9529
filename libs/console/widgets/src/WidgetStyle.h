#pragma once

#include <cstdint>

// The colours and sizes every console widget shares (0xRRGGBBAA).
namespace kor::ui::style {

inline constexpr std::uint32_t kBackground = 0x303030FF;
inline constexpr std::uint32_t kFrame = 0x707070FF;
inline constexpr std::uint32_t kText = 0xE0E0E0FF;
inline constexpr std::int32_t kMinTextHeight = 15;

}  // namespace kor::ui::style
