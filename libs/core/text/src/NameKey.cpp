/*
 * Reduces a name to a folded key, so that spellings differing only in case, common accents or
 * separators give the same string. The name is decoded strictly into code points, trimmed at both
 * ends, held to a length limit, then folded one character at a time and encoded again. An empty
 * result means that the name was refused or that nothing was left after trimming.
 */
#include "core/text/NameKey.h"

#include "core/text/Cp1252.h"

#include <vector>

namespace kor {

namespace {

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Strict UTF-8 of U+0001 to U+FFFF, surrogates excluded. False for anything else.
bool DecodeStrict(std::string_view text, std::vector<std::uint32_t>& out)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = s[i];
        std::uint32_t c = 0;
        if (b < 0x80) {
            c = b;
            i += 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (n - i < 2 || !IsContinuation(s[i + 1]))
                return false;
            c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (n - i < 3 || !IsContinuation(s[i + 1]) || !IsContinuation(s[i + 2]))
                return false;
            c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            // Three bytes can also spell a value that fits in fewer, such as E0 80 AF for 0x2F, or
            // half of a surrogate pair. Refusing both leaves one accepted spelling per character;
            // the two-byte branch does the same by starting at 0xC2.
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                return false;
            i += 3;
        } else {
            return false;
        }
        if (c == 0)
            return false;
        out.push_back(c);
    }
    return true;
}

// Space, hyphen, underscore and no-break space are cut at the ends of a name and become '_' inside
// it.
bool IsTrimmed(std::uint32_t c) { return c == 0x20 || c == 0x2D || c == 0x5F || c == 0xA0; }

std::uint32_t Fold(std::uint32_t c)
{
    if (IsTrimmed(c))
        return '_';
    switch (c) {
    case 0xAA: case 0xBA: case 0x152: case 0x153: case 0x160: case 0x161:
        return 's';
    case 0xC7: case 0xE7:
        return 'c';
    case 0xD1: case 0xF1:
        return 'n';
    case 0xDD: case 0xFD:
        return 'y';
    case 0xDF:
        return 'b';
    default:
        break;
    }
    struct Range {
        std::uint32_t first, last;
        char base;
    };
    static constexpr Range kRanges[] = {
        {0xC0, 0xC4, 'a'}, {0xE0, 0xE4, 'a'}, {0xC8, 0xCB, 'e'}, {0xE8, 0xEB, 'e'}, {0xCD, 0xCF, 'i'},
        {0xED, 0xEF, 'i'}, {0xD2, 0xD6, 'o'}, {0xF2, 0xF6, 'o'}, {0xD9, 0xDC, 'u'}, {0xF9, 0xFC, 'u'},
    };
    // Both cases of an accented letter land on the same lower-case base, so 0xC9 and 0xE9 both
    // give 'e'.
    for (const Range& r : kRanges)
        if (c >= r.first && c <= r.last)
            return static_cast<std::uint32_t>(r.base);
    // The C locale's tolower: only A to Z change.
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return c;
}

}  // namespace

std::string CanonicaliseName(std::string_view name, std::int32_t mode)
{
    std::vector<std::uint32_t> chars;
    chars.reserve(name.size());
    if (name.empty() || !DecodeStrict(name, chars))
        return {};
    std::size_t first = 0;
    std::size_t last = chars.size();
    while (first < last && IsTrimmed(chars[first]))
        ++first;
    while (last > first && IsTrimmed(chars[last - 1]))
        --last;
    // The limit counts code points after trimming, so an accented letter costs one and outer
    // spaces cost nothing. A name of 13 letters passes only in mode 2.
    const std::size_t limit = mode == 2 ? 20 : 12;
    if (last - first > limit)
        return {};
    std::string key;
    key.reserve(last - first);
    for (std::size_t i = first; i < last; ++i)
        text::AppendUtf8(Fold(chars[i]), key);
    return key;
}

}  // namespace kor
