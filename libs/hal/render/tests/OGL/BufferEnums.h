#pragma once

#include <cstdint>

// GL buffer targets and usages as the buffer tests expect them in logged calls.
namespace kor::render {

inline constexpr std::uint32_t kArray = 0x8892, kUniform = 0x8A11;
inline constexpr std::uint32_t kStaticDraw = 0x88E4, kDynamicDraw = 0x88E8;

}  // namespace kor::render
