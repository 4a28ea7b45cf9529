#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text operations of the client scripts. Texts are UTF-8 read with the lenient decoding step
// (NextCodePointLenient); pure, any thread.
namespace kor::text {

// The decimal digits of value with separator before every third digit from the right ("1,234,567");
// the minimum keeps its sign and digits.
std::string FormatGrouped(std::int64_t value, std::string_view separator);

// Levenshtein distance over the decoded characters (insertion, deletion and substitution cost 1,
// code points compared as they are).
std::int32_t EditDistance(std::string_view a, std::string_view b);

// Form encoding per decoded character: ' ' to '+', '*', '-', '.', '_' and ASCII letters and digits
// kept, any other character '%' and the two upper-case hexadecimal digits of its Windows-1252 byte.
std::string FormEncode(std::string_view text);

// w = c & 0xFFFF with 'A'-'Z' lowered (upper: 'a'-'z' raised) when w <= 255, else w.
constexpr std::int32_t LowerAscii(std::int32_t c)
{
    const std::int32_t w = c & 0xFFFF;
    return w <= 255 && w >= 'A' && w <= 'Z' ? w + ('a' - 'A') : w;
}
constexpr std::int32_t UpperAscii(std::int32_t c)
{
    const std::int32_t w = c & 0xFFFF;
    return w <= 255 && w >= 'a' && w <= 'z' ? w - ('a' - 'A') : w;
}

// The colour and effect words a chat line may start with ("red:wave:hello"), in the language of
// entry language (0-6; 4 and 5 have none). Candidates are lowered byte by byte, ASCII only, so
// capital non-ASCII letters never match.
struct ChatEffects {
    std::int32_t colour = 0;
    std::int32_t effect = 0;
    std::string text;
};
ChatEffects ParseChatEffectPrefixes(std::string_view text, std::int32_t language);

}  // namespace kor::text
