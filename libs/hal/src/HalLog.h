#pragma once

// The logger levels the platform layer's messages use.
namespace kor::hal {

inline constexpr int kLogError = 2;
inline constexpr int kLogWarning = 3;

}  // namespace kor::hal
