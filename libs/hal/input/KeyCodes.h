#pragma once

#include <cstdint>

// Key codes of the input events: the platform's virtual-key numbering, which messages to the server
// carry, plus the program's own console key.
namespace kor::hal {

constexpr std::int32_t kKeyBackspace = 8;
constexpr std::int32_t kKeyTab = 9;
constexpr std::int32_t kKeyEnter = 13;
constexpr std::int32_t kKeyShift = 16;
constexpr std::int32_t kKeyCtrl = 17;
constexpr std::int32_t kKeyAlt = 18;
constexpr std::int32_t kKeyEscape = 27;
constexpr std::int32_t kKeyA = 65;
constexpr std::int32_t kKeyZ = 90;
constexpr std::int32_t kKeyF4 = 115;
// The punctuation keys that sit left of 1 on the layouts the console key table knows.
constexpr std::int32_t kKeyOem3 = 192;
constexpr std::int32_t kKeyOem5 = 220;
constexpr std::int32_t kKeyOem7 = 222;
constexpr std::int32_t kKeyOem8 = 223;

// Sent just before the real code whenever the layout's console key goes down or up.
constexpr std::int32_t kKeyConsole = 7331;

}  // namespace kor::hal
