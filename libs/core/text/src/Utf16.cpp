/*
 * Converts UTF-16 units to UTF-8, stopping at a zero unit or after count units. The return value
 * is the number of units consumed, without the zero, and not the number of bytes written.
 */
#include "core/text/Utf16.h"

#include <cstdint>

namespace kor {

namespace {

void AppendCodePoint(std::uint32_t c, std::string& out)
{
    // The lead byte shows the length and each following byte carries six bits: U+20AC becomes E2
    // 82 AC.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | ((c >> 18) & 0x07)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::size_t Utf16ToUtf8(const char16_t* units, std::size_t count, std::string& out)
{
    out.clear();
    out.reserve(count);
    std::uint32_t pending = 0;  // a high surrogate's contribution, waiting for its low half
    std::size_t i = 0;
    for (; i < count && units[i] != 0; ++i) {
        const std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // With the 0x10000 offset added here, the low half only has to fill the lower ten
            // bits: D83D gives 0x1F400 and DE00 completes U+1F600. The sum is never 0, so 0 can
            // mean that nothing is pending.
            pending = ((u - 0xD800) << 10) + 0x10000;
            continue;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            // A low half without its high half has no character to complete.
            if (pending != 0)
                AppendCodePoint(pending | (u - 0xDC00), out);
        } else {
            AppendCodePoint(u, out);
        }
        // A high half not followed at once by a low half is dropped without output.
        pending = 0;
    }
    return i;
}

}  // namespace kor
