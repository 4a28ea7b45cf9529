/*
 * Checks the conversions between Windows code page 1252, UTF-8 and UTF-16. The byte table is
 * compared with a reference row first, and the inverse mapping is then tested against that same
 * table, so a table error can surface in both places. Later tests push whole strings through the
 * converters and compare the text, the returned count and the separately computed length. Two
 * rules recur: zero and undefined bytes disappear on the way to UTF-8, while unmappable or
 * malformed input becomes "?" on the way back.
 */
#include "core/text/Cp1252.h"
#include "core/text/Utf16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::text {
namespace {

// Bytes 0x80 to 0x9F decoded by Python's cp1252 codec, 0 where it reports the byte undefined:
//   python3 -c "print([hex(ord(bytes([b]).decode('cp1252', 'ignore') or '\0')) for b in range(0x80, 0xA0)])"
constexpr std::uint16_t kReferenceRow80[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};

// These five bytes must stay in step with the zero entries of kReferenceRow80: 0x81 is index 1,
// 0x8D is 13, 0x8F is 15, 0x90 is 16 and 0x9D is 29.
bool IsUndefined(int b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

// Building from iterators keeps embedded zero bytes, so {0x41, 0x00, 0x42} gives a string of
// length 3. Going through a C string would cut it to "A".
std::string Str(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Cp1252Test, TableMatchesReferenceCodec)
{
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(::testing::Message() << "byte " << b);
        // Outside 0x80 to 0x9F a byte equals its code point, so 0xE9 expects 0x00E9. Inside, 0x9F
        // reads index 31 and expects 0x0178.
        const std::uint16_t expected = b >= 0x80 && b < 0xA0 ? kReferenceRow80[b - 0x80] : static_cast<std::uint16_t>(b);
        EXPECT_EQ(Cp1252Table[b], expected);
    }
}

// Checks the inverse in both directions: from each defined byte back to itself, then from each
// 16-bit code point to a byte whose entry must be that code point.
TEST(Cp1252Test, UnicodeToCp1252IsTheInverseOfTheTable)
{
    // Byte 0 is left out because code point 0 converts to "?" (63), not to 0. The undefined bytes
    // are skipped for the same reason, as their table entry is 0.
    for (int b = 1; b < 256; ++b) {
        if (IsUndefined(b))
            continue;
        EXPECT_EQ(util::UnicodeToCp1252(Cp1252Table[b]), b) << "byte " << b;
    }
    // Every code point that maps to a byte other than "?" is that byte's table entry.
    for (std::uint32_t c = 0; c <= 0x10000; ++c) {
        // The loop also takes 0x10000, one past what a 16-bit table entry can hold, so it has to
        // give "?". A result of "?" is not checked here; the first loop covers the genuine 0x3F.
        const std::uint8_t b = util::UnicodeToCp1252(c);
        if (b != '?') {
            // ASSERT ends the test at the first mismatch, where EXPECT could report tens of
            // thousands.
            ASSERT_EQ(Cp1252Table[b], c) << "code point " << c;
        }
    }
    struct Case {
        std::uint32_t codePoint;
        std::uint8_t byte;
    };
    // 0x0080 and 0x009F give 63 because bytes 0x80 and 0x9F stand for 0x20AC and 0x0178, so no
    // byte is left for those two control characters.
    const Case cases[] = {{0x20AC, 128}, {0x0080, 63}, {0x009F, 63}, {0x00E9, 233}, {0x0100, 63},
                          {0x0178, 0x9F}, {0x0000, 63}, {0x0041, 0x41}, {0xFFFD, 63}, {0x1F600, 63}};
    for (const Case& c : cases)
        EXPECT_EQ(util::UnicodeToCp1252(c.codePoint), c.byte) << "code point " << c.codePoint;
}

TEST(Cp1252Test, EveryDefinedByteRoundTrips)
{
    std::vector<std::uint8_t> bytes;
    // Leaves 250 bytes: 255 non-zero values less the five undefined ones. A dropped byte could not
    // come back, so including one would break the round trip.
    for (int b = 1; b < 256; ++b)
        if (!IsUndefined(b))
            bytes.push_back(static_cast<std::uint8_t>(b));
    std::string utf8;
    // The count returned here is input bytes consumed, not UTF-8 bytes written, which are more
    // because the upper half needs two or three bytes each.
    EXPECT_EQ(Cp1252ToUtf8(bytes.data(), bytes.size(), utf8), bytes.size());
    std::string back;
    EXPECT_EQ(Utf8ToCp1252(utf8, back), bytes.size());
    EXPECT_EQ(back, Str(bytes));
    EXPECT_EQ(Utf8Length(utf8), bytes.size());
}

TEST(Cp1252Test, UndefinedAndZeroBytesVanishTowardsUtf8)
{
    // Only 0x41, 0x80 and 0x9F leave output, as "A", E2 82 AC and C5 B8. The other six bytes
    // vanish but still count as consumed, so the result is 9.
    const std::uint8_t bytes[] = {0x41, 0x81, 0x80, 0x00, 0x8D, 0x8F, 0x90, 0x9D, 0x9F};
    // The old content shows that the converter replaces the string instead of appending to it.
    std::string out = "stale";
    EXPECT_EQ(Cp1252ToUtf8(bytes, sizeof bytes, out), sizeof bytes);
    EXPECT_EQ(out, "A\xE2\x82\xAC\xC5\xB8");
    EXPECT_EQ(Latin1ToUtf8(bytes + 8, 1, out), 1u);  // 0x9F is U+0178 in every decoder of the program
    EXPECT_EQ(out, "\xC5\xB8");
}

// Malformed UTF-8 becomes "?" and never a zero byte; the character count (which sizes wire buffers)
// follows the lead bytes: three bytes for a lead of 0xE0 and above, two for 0xC0 to 0xDF, one for a
// cut-off sequence or any other byte.
TEST(Cp1252Test, Utf8ToCp1252MapsMalformedInputToQuestionMarks)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> utf8;
        std::string cp1252;
    };
    // The less obvious cases follow from how many bytes each step takes. F0 9F 98 80 uses three
    // bytes for one "?" and leaves 80 as a stray for the second. E2 82 is too short for its lead,
    // so each byte gives its own "?". E2 41 42 43 swallows "A" and "B" with the lead and leaves
    // "?C".
    const Case cases[] = {
        {"ascii, e acute, euro", {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, "A\xE9\x80"},
        {"y diaeresis", {0xC5, 0xB8}, "\x9F"},
        {"unmapped U+0100", {0xC4, 0x80}, "?"},
        {"U+0080 control", {0xC2, 0x80}, "?"},
        {"cut-off three-byte lead", {0x41, 0xE2}, "A?"},
        {"cut-off three-byte sequence", {0xE2, 0x82}, "??"},
        {"cut-off two-byte lead", {0xC3}, "?"},
        {"four-byte character", {0xF0, 0x9F, 0x98, 0x80}, "??"},
        {"four-byte lead that would decode to e acute", {0xF0, 0x83, 0xA9, 0x41}, "?A"},
        {"stray continuation byte", {0xA1, 0x41}, "?A"},
        {"overlong zero", {0xC0, 0x80}, "?"},
        {"overlong letter", {0xC1, 0x81}, "?"},
        {"overlong three-byte zero", {0xE0, 0x80, 0x80}, "?"},
        {"lead without continuations", {0xE2, 0x41, 0x42, 0x43}, "?C"},
        {"two-byte lead without continuation", {0xC3, 0x41, 0x42}, "?B"},
        {"zero character", {0x41, 0x00, 0x42}, "A?B"},
        {"surrogate", {0xED, 0xA0, 0x80}, "?"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Str(c.utf8);
        std::string out = "stale";
        EXPECT_EQ(Utf8ToCp1252(in, out), c.cp1252.size());
        EXPECT_EQ(out, c.cp1252);
        // Utf8Length has to walk malformed input in the same steps as the converter, or a length
        // computed beforehand would differ from the bytes later produced.
        EXPECT_EQ(Utf8Length(in), c.cp1252.size());
        EXPECT_EQ(out.find('\0'), std::string::npos);
    }
}

TEST(Cp1252Test, EncodedSizes)
{
    // An empty string still takes one byte, and the versioned form of "abc" takes two beyond its
    // three letters.
    EXPECT_EQ(EncodedStringSize("", false), 1u);
    EXPECT_EQ(EncodedStringSize("\xC3\xA9", true), 3u);
    EXPECT_EQ(EncodedVersionedStringSize("abc"), 5u);
}

TEST(Cp1252Test, AppendUtf8Lengths)
{
    struct Case {
        std::uint32_t codePoint;
        std::string bytes;
    };
    // The values sit on both sides of each length change: 0x7F takes one byte and 0x80 two, 0x7FF
    // two and 0x800 three. Zero and anything from 0x10000 append nothing and return 0.
    const Case cases[] = {{0, ""},           {0x41, "A"},          {0x7F, "\x7F"},        {0x80, "\xC2\x80"},
                          {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, ""}};
    for (const Case& c : cases) {
        std::string out = "x";
        EXPECT_EQ(AppendUtf8(c.codePoint, out), c.bytes.size()) << c.codePoint;
        EXPECT_EQ(out, "x" + c.bytes) << c.codePoint;
    }
}

// The result counts the 16-bit units consumed. Dropped surrogates are included, but a zero unit
// that ends the text is not.
TEST(Utf16Test, ConvertsPairsAndDropsLoneSurrogates)
{
    struct Case {
        const char* name;
        std::u16string units;
        std::size_t count;
        std::string utf8;
        std::size_t consumed;
    };
    // Braced lists keep a zero unit inside the string, where a pointer to a literal would stop at
    // it. The pair D83D DE00 combines to 0x1F600, hence four bytes. After a lone D83D the next
    // unit is still read on its own, so "A" survives.
    const Case cases[] = {
        {"pair", std::u16string{0xD83D, 0xDE00}, 2, "\xF0\x9F\x98\x80", 2},
        {"lone high then letter", std::u16string{0xD83D, 0x0041}, 2, "A", 2},
        {"lone low", std::u16string{0x0041, 0xDC00, 0x0042}, 3, "AB", 3},
        {"three-byte and two-byte", u"\u20AC\u00E9", 2, "\xE2\x82\xAC\xC3\xA9", 2},
        {"stops at zero unit", std::u16string{0x0041, 0x0000, 0x0042}, 3, "A", 1},
        {"stops at count", u"ABC", 2, "AB", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "stale";
        EXPECT_EQ(Utf16ToUtf8(c.units.data(), c.count, out), c.consumed);
        EXPECT_EQ(out, c.utf8);
    }
}

}  // namespace
}  // namespace kor::text
