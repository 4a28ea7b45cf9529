/*
 * Turns hex digits into bytes, two digits to a byte; empty input or a bad digit returns false and
 * leaves the output empty.
 */
#include "core/text/HexText.h"

namespace kor::text {

bool DecodeHex(std::string_view hex, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (hex.empty())
        return false;
    std::size_t i = 0;
    // An odd length reads as if a zero stood in front: "ABC" gives 0x0A, 0xBC.
    if (hex.size() % 2) {
        const int d = HexDigitValue(hex[0]);
        if (d < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(d));
        i = 1;
    }
    for (; i < hex.size(); i += 2) {
        const int hi = HexDigitValue(hex[i]);
        const int lo = HexDigitValue(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

}  // namespace kor::text
