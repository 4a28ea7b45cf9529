#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kor::text {

// Hexadecimal digits (either case), most significant first, into bytes; an odd count has an
// implied leading zero digit. False (out emptied) for an empty text or any other character.
bool DecodeHex(std::string_view hex, std::vector<std::uint8_t>& out);

}  // namespace kor::text
