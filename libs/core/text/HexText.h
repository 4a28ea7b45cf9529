#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kor::text {

// The value of one hexadecimal digit (either case); -1 for any other character.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits (either case), most significant first, into bytes; an odd count has an
// implied leading zero digit. False (out emptied) for an empty text or any other character.
bool DecodeHex(std::string_view hex, std::vector<std::uint8_t>& out);

}  // namespace kor::text
