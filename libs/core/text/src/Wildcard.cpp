#include "core/text/Wildcard.h"

#include <cstddef>
#include <cstdint>

namespace kor::util {

namespace {

// Length of the UTF-8 character at text[i]: its lead byte's length, cut short at the first byte that
// is not a continuation byte and at the end of the text; a stray byte is a character of its own.
std::size_t CharLength(std::string_view text, std::size_t i)
{
    const auto b = static_cast<std::uint8_t>(text[i]);
    const std::size_t want = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
    std::size_t n = 1;
    while (n < want && i + n < text.size() && (static_cast<std::uint8_t>(text[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

}  // namespace

bool WildcardMatch(std::string_view text, std::string_view pattern)
{
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t t = 0;
    std::size_t p = 0;
    // Where the latest star stands in the pattern, and where its run currently ends in the text: on a
    // mismatch the star takes one more character and matching resumes after it.
    std::size_t star = kNone;
    std::size_t starEnd = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starEnd = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            t += CharLength(text, t);
            ++p;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++t;
            ++p;
        } else if (star != kNone) {
            starEnd += CharLength(text, starEnd);
            t = starEnd;
            p = star + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace kor::util
