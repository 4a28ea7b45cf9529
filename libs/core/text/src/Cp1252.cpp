/*
 * Converts between UTF-8 and Windows-1252 in both directions, with one table, kRow80, as the
 * source for both. Towards UTF-8, each byte is looked up in Cp1252Table and its code point goes
 * through AppendUtf8. Towards Windows-1252, Utf8ToCp1252 sizes the output with Utf8Length, then
 * EncodeCp1252 fills it by passing decoded characters to UnicodeToCp1252. Utf8Length and DecodeOne
 * must step over the same bytes for every input, since the count is the only bound on what is
 * written. NextCodePointLenient is a separate decoder that does not validate.
 */
#include "core/text/Cp1252.h"

#include <array>

namespace kor::text {

namespace {

constexpr std::uint8_t kQuestionMark = 63;

// Stands for every malformed sequence; it has no Windows-1252 byte and so becomes "?".
constexpr std::uint32_t kMalformed = 0xFFFD;

// Code points of bytes 0x80 to 0x9F, indexed by byte minus 0x80. A zero marks an undefined byte,
// so the reverse search must never be run for code point 0.
constexpr std::uint16_t kRow80[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,  // 0x88
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,  // 0x98
};

// Outside 0x80 to 0x9F a byte is its own code point; inside, kRow80 decides, so 0x80 gives 0x20AC
// and 0x81 gives 0.
constexpr std::array<std::uint16_t, 256> BuildTable()
{
    std::array<std::uint16_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<std::uint16_t>(b >= 0x80 && b < 0xA0 ? kRow80[b - 0x80] : b);
    return table;
}

struct Decoded {
    std::uint32_t codePoint;
    std::size_t length;
};

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// One character at s[i] of an n-byte text. The step length follows the lead byte alone (three bytes
// for any lead of 0xE0 or above, two for 0xC0 to 0xDF, else one; one for a cut-off sequence), which
// fixes the character count; the value is kMalformed wherever the bytes do not form a valid
// character of at most three bytes.
inline Decoded DecodeOne(const std::uint8_t* s, std::size_t n, std::size_t i)
{
    const std::uint8_t b = s[i];
    if ((b & 0xE0) == 0xE0) {
        // Checked before the continuation bytes are read, so the reads stay inside the text.
        if (n - i < 3)
            return {kMalformed, 1};
        // A lead of 0xF0 or above still takes three bytes: F0 9F 98 80 gives one malformed
        // character, then the stray 80 gives another.
        if (b >= 0xF0 || !IsContinuation(s[i + 1]) || !IsContinuation(s[i + 2]))
            return {kMalformed, 3};
        const std::uint32_t c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
        // Rejects overlong forms: E0 80 AF would decode to 0x2F, which belongs in one byte.
        return {c < 0x800 ? kMalformed : c, 3};
    }
    if ((b & 0xC0) == 0xC0) {
        if (n - i < 2)
            return {kMalformed, 1};
        if (!IsContinuation(s[i + 1]))
            return {kMalformed, 2};
        const std::uint32_t c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
        return {c < 0x80 ? kMalformed : c, 2};
    }
    if (b >= 0x80)
        return {kMalformed, 1};
    return {b, 1};
}

}  // namespace

// constinit forces the table to be built at compile time, so initialisers of other static objects
// can already use it.
constinit const std::array<std::uint16_t, 256> Cp1252Table = BuildTable();

std::size_t AppendUtf8Alt(std::uint32_t c, std::string& out)
{
    if (c == 0) {
        out.push_back('\0');
        return 1;
    }
    return AppendUtf8(c, out);
}

std::size_t AppendUtf8(std::uint32_t c, std::string& out)
{
    if (c == 0 || c > 0xFFFF)
        return 0;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        return 1;
    }
    if (c < 0x800) {
        const char bytes[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 2);
        return 2;
    }
    // For example, 0x20AC becomes E2 82 AC.
    const char bytes[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
    out.append(bytes, 3);
    return 3;
}

std::size_t Cp1252ToUtf8(const void* bytes, std::size_t length, std::string& out)
{
    const auto* s = static_cast<const std::uint8_t*>(bytes);
    // The leading run of plain ASCII (no zero byte, which converts to nothing) is copied whole.
    std::size_t plain = 0;
    // The subtraction is unsigned, so byte 0 wraps to a huge value and ends the run, as does any
    // byte from 0x80 on.
    while (plain < length && s[plain] - 1u < 0x7Fu)
        ++plain;
    out.assign(reinterpret_cast<const char*>(s), plain);
    if (plain == length)
        return length;
    // Only a starting size: one byte can become three, and the string then grows by itself.
    out.reserve(length);
    for (std::size_t i = plain; i < length; ++i)
        AppendUtf8(Cp1252Table[s[i]], out);
    return length;
}

std::size_t EncodeCp1252(std::string_view utf8, std::uint8_t* out)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t written = 0;
    for (std::size_t i = 0; i < n;) {
        const std::uint8_t b = s[i];
        // Zero is kept off this fast path so that it reaches UnicodeToCp1252 and becomes "?".
        if (b != 0 && b < 0x80) {
            out[written++] = b;
            ++i;
            continue;
        }
        const Decoded d = DecodeOne(s, n, i);
        out[written++] = util::UnicodeToCp1252(d.codePoint);
        i += d.length;
    }
    return written;
}

std::uint32_t NextCodePointLenient(std::string_view text, std::size_t& at)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    const std::uint8_t lead = bytes[at];
    if ((lead & 0xE0) == 0xE0) {
        if (at + 2 >= size) {
            ++at;
            return 0;
        }
        // Continuation bytes are masked, not checked, so malformed input still yields a value.
        const std::uint32_t c = (lead & 0x0Fu) << 12 | (bytes[at + 1] & 0x3Fu) << 6 | (bytes[at + 2] & 0x3Fu);
        at += 3;
        return c;
    }
    if ((lead & 0xC0) == 0xC0) {
        if (at + 1 >= size) {
            ++at;
            return 0;
        }
        const std::uint32_t c = (lead & 0x1Fu) << 6 | (bytes[at + 1] & 0x3Fu);
        at += 2;
        return c;
    }
    ++at;
    return lead & 0x7Fu;
}

std::size_t Utf8Length(std::string_view utf8)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++count) {
        const std::uint8_t b = s[i];
        const std::size_t step = (b & 0xE0) == 0xE0 ? 3 : (b & 0xC0) == 0xC0 ? 2 : 1;
        // A sequence cut off by the end counts as one character per remaining byte, as in
        // DecodeOne.
        i += n - i < step ? 1 : step;
    }
    return count;
}

std::size_t Utf8ToCp1252(std::string_view utf8, std::string& out)
{
    // Overwrites out before utf8 is read, so utf8 must not view out's own storage.
    out.assign(Utf8Length(utf8), '\0');
    return EncodeCp1252(utf8, reinterpret_cast<std::uint8_t*>(out.data()));
}

}  // namespace kor::text

namespace kor::util {

std::uint8_t UnicodeToCp1252(std::uint32_t c)
{
    if (c == 0)
        return text::kQuestionMark;
    if (c < 0x80 || (c >= 0xA0 && c < 0x100))
        return static_cast<std::uint8_t>(c);
    // U+0080 to U+009F have no byte here, although bytes with those values exist.
    if (c < 0x100 || c > 0xFFFF)
        return text::kQuestionMark;
    // Only 0x100 to 0xFFFF gets this far, so the zero entries cannot match; 0x2122 is found at
    // index 25 and gives 0x99.
    for (int i = 0; i < 32; ++i)
        if (text::kRow80[i] == c)
            return static_cast<std::uint8_t>(0x80 + i);
    return text::kQuestionMark;
}

}  // namespace kor::util
