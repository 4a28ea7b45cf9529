/*
 * Checks the markup reader against answers obtained another way: a fixed code page table, the C
 * library's number parsing, and hand-worked cases. The path under test runs from bytes to code
 * points, from code points to one-byte character codes, and from text to units such as characters,
 * entities, breaks, images and other tags; style tags then act on a TextStyleState. The fast
 * routes (the inline scan, the ordinary-tag test and the quick entity lookup) are compared with
 * the full ones, so a change to either side has to keep them in step. The tests need no order
 * among themselves, but the one for image widths fills the shared image table and sprite provider
 * and has to empty both before it ends.
 */
#include "graphics/ui/text/TextMarkup.h"

#include "graphics/ui/text/InlineImages.h"
#include "graphics/ui/text/testing/TextFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Windows-1252 byte -> code point, made once with Python's cp1252 codec (0 for undefined bytes).
constexpr std::uint16_t kPythonCp1252[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

TEST(TextMarkupTest, CharacterMapsAgreeWithTheReferenceCodePage)
{
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        // A 0 in the table stands for byte 0 itself and for the five undefined bytes 0x81, 0x8D,
        // 0x8F, 0x90 and 0x9D. All six must read as 63, the code of '?'.
        const std::uint32_t expected = (code == 0 || kPythonCp1252[code] == 0) ? 63u : kPythonCp1252[code];
        EXPECT_EQ(TextMarkup::UnmapCharacter(code), expected);
        // The way back is checked only for defined bytes. An undefined byte has no code point to
        // start from, and code point 0 maps to '?', not to byte 0.
        if (kPythonCp1252[code] != 0 && code != 0) {
            EXPECT_EQ(TextMarkup::MapCodePoint(kPythonCp1252[code]), code);
        }
    }
    // The upper row's punctuation comes from a table of its own page; the rest of the page reads '?'.
    for (std::uint32_t codePoint = 0x2000; codePoint < 0x2100; ++codePoint) {
        // Start from '?' and let a match in bytes 128 to 159 replace it: 0x20AC is found at byte
        // 128, while 0x2000 is in no row and stays 63. Characters of that range outside this page,
        // such as 0x2122 at byte 153, are covered by the loop above.
        std::uint8_t expected = 63;
        for (int code = 128; code < 160; ++code) {
            if (kPythonCp1252[code] == codePoint)
                expected = static_cast<std::uint8_t>(code);
        }
        EXPECT_EQ(TextMarkup::MapCodePoint(codePoint), expected) << codePoint;
    }
    EXPECT_EQ(TextMarkup::MapCodePoint(0), 63);
    // Code point 128 is a control character, not the euro sign that byte 128 stands for, so the
    // number must not pass through unchanged.
    EXPECT_EQ(TextMarkup::MapCodePoint(128), 63);
    EXPECT_EQ(TextMarkup::MapCodePoint(0x10000), 63);
    EXPECT_EQ(TextMarkup::UnmapCharacter(129), 63u);
    EXPECT_EQ(TextMarkup::UnmapCharacter(256), 63u);
    // A negative code must not wrap round to a byte: -1 taken as 255 would give 0xFF instead of
    // '?'.
    EXPECT_EQ(TextMarkup::UnmapCharacter(-1), 63u);
    // IsPrintable takes code points, not bytes, as 0x20AC shows. Tab passes but carriage return
    // does not, and 0x81 and 0x263A fail because the code page has no character for them.
    EXPECT_TRUE(TextMarkup::IsPrintable(127));
    EXPECT_TRUE(TextMarkup::IsPrintable(9));
    EXPECT_TRUE(TextMarkup::IsPrintable(0x20AC));
    EXPECT_FALSE(TextMarkup::IsPrintable(13));
    EXPECT_FALSE(TextMarkup::IsPrintable(0x81));
    EXPECT_FALSE(TextMarkup::IsPrintable(0x263A));
}

TEST(TextMarkupTest, LenientDecoderNeverReadsPastTheEnd)
{
    struct Case {
        std::string bytes;
        std::uint32_t codePoint;
        std::uint32_t length;
    };
    // A cut-off sequence gives code point 0 but length 1, so a caller stepping by the length still
    // moves forward. The complete ones work out by bits: E2 82 AC is 0x2000 + 0x80 + 0x2C =
    // 0x20AC; F0 9F 98 taken as three bytes is 0 + 0x7C0 + 0x18 = 0x7D8; C3 41 is 0xC0 + 0x01 =
    // 0xC1.
    const Case cases[] = {
        {"\xE2", 0, 1},                 // cut-off three-byte lead
        {"\xE2\x82", 0, 1},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xC3", 0, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xBE", 0x3E, 1},              // stray continuation byte keeps its low seven bits
        {"\xF0\x9F\x98\x80", 0x7D8, 3},  // a four-byte sequence reads as its first three bytes
        {"\xC3\x41", 0xC1, 2},          // continuation bits unchecked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        const DecodedCharacter d = TextMarkup::DecodeUtf8(c.bytes, 0);
        EXPECT_EQ(d.codePoint, c.codePoint);
        EXPECT_EQ(d.length, c.length);
    }
    // The code point 0 of a cut-off sequence ends up as '?', so broken input shows as a visible
    // character instead of vanishing.
    EXPECT_EQ(TextMarkup::MapCodePoint(TextMarkup::DecodeUtf8("\xE2", 0).codePoint), 63);
    EXPECT_EQ(TextMarkup::MapCodePoint(TextMarkup::DecodeUtf8("\xE2\x82\xAC", 0).codePoint), 128);
    EXPECT_EQ(TextMarkup::CountCharacters(""), 0);
    // Seven bytes hold four characters: 'a', the three-byte euro sign, a two-byte letter, and the
    // cut-off lead byte, which counts as one.
    EXPECT_EQ(TextMarkup::CountCharacters("a\xE2\x82\xAC\xC3\xA9\xE2"), 4);
}

TEST(TextMarkupTest, StyleTagsChangeTheState)
{
    struct Case {
        const char* tag;
        std::int32_t colour;        // expected colour, from FFFFFF80
        std::int32_t shadowColour;  // expected shadow, from 11223344
    };
    const auto u = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
    // Colours are held with alpha in the lowest byte. Up to six digits give only red, green and
    // blue and keep the current alpha: fff becomes 0x000FFF, then 80 is appended. Seven or eight
    // digits replace the alpha too, so 1234567 is taken whole as 0x01234567. An 0x prefix does not
    // count as digits, and reading stops at the first bad one, so ff00zz reads as ff00. With argb
    // the leading alpha moves to the end: 80ff0000 becomes FF000080.
    const Case cases[] = {
        {"col=ff0000", u(0xFF000080), 0x11223344},
        {"col=ff000080", u(0xFF000080), 0x11223344},
        {"col=0xff0000", u(0xFF000080), 0x11223344},
        {"col=0xff000080", u(0xFF000080), 0x11223344},
        {"col=1234567", 0x01234567, 0x11223344},
        {"col=fff", 0x000FFF80, 0x11223344},
        {"col=ff00zz", 0x00FF0080, 0x11223344},
        {"col=", u(0xFFFFFF80), 0x11223344},
        {"col=zz", u(0xFFFFFF80), 0x11223344},
        {"COL=ff0000", u(0xFFFFFF80), 0x11223344},
        {"argb=80ff0000", u(0xFF000080), 0x11223344},
        {"argb=ffffffff", u(0xFFFFFFFF), 0x11223344},
        {"shad=-1", u(0xFFFFFF80), 0},
        {"shad=xyz", u(0xFFFFFF80), 0},
        {"shad=00ff00", u(0xFFFFFF80), 0x00FF0080},
        {"shad", u(0xFFFFFF80), 0x00000080},
        {"br/", u(0xFFFFFF80), 0x11223344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        TextStyleState st;
        st.colour = st.baseColour = u(0xFFFFFF80);
        // The shadow starts with alpha 44 and the text with 80, which shows where a new shadow's
        // alpha comes from: shad=00ff00 gives 0x00FF0080, so it is taken from the text colour. A
        // bare shad is black with that same alpha, and -1 or an unreadable value gives 0.
        st.shadowColour = st.baseShadowColour = 0x11223344;
        TextMarkup::ParseStyleTag(st, c.tag);
        EXPECT_EQ(st.colour, c.colour);
        EXPECT_EQ(st.shadowColour, c.shadowColour);
        // Even the tags that set a shadow colour leave this flag alone; below, "br" is seen to set
        // it.
        EXPECT_EQ(st.shadowEnabled, 0);
    }

    // From here one state is carried through the tags, so the order of the steps matters: each
    // expected alpha depends on the colour left by the tag before.
    TextStyleState st;
    st.baseColour = u(0xFFFFFF80);
    st.colour = u(0x12345678);
    st.baseShadowColour = 5;
    TextMarkup::ParseStyleTag(st, "/col");
    // The closing col tag brings back red, green and blue from the base colour but keeps the
    // current alpha 78. The closing argb tag further down restores the alpha 80 as well.
    EXPECT_EQ(st.colour, u(0xFFFFFF78));
    TextMarkup::ParseStyleTag(st, "str");
    // Without a value the strike colour is 0x800000 with the text's current alpha appended.
    EXPECT_EQ(st.strikeColour, u(0x80000078));
    TextMarkup::ParseStyleTag(st, "u=00ff00");
    EXPECT_EQ(st.underlineColour, u(0x00FF0078));
    TextMarkup::ParseStyleTag(st, "/argb");
    EXPECT_EQ(st.colour, u(0xFFFFFF80));
    // Fields that "br" must reset are first given values other than their reset ones, otherwise
    // the checks below would pass even if the tag did nothing.
    st.extraSpaceWidth = 3;
    st.shadowColour = 9;
    TextMarkup::ParseStyleTag(st, "br");
    // -1 means that no line is drawn. The shadow colour goes back to its base value, and the
    // shadow is switched on even though no shadow tag came before.
    EXPECT_EQ(st.strikeColour, -1);
    EXPECT_EQ(st.underlineColour, -1);
    EXPECT_EQ(st.extraSpaceWidth, 0);
    EXPECT_EQ(st.shadowColour, 5);
    EXPECT_EQ(st.shadowEnabled, 1);
}

// Closing tags, strike and underline tags and near misses of each name: only the exact tag acts.
TEST(TextMarkupTest, StrikeUnderlineAndClosingTags)
{
    struct Case {
        const char* tag;
        std::int32_t shadowColour;
        std::int32_t strikeColour;
        std::int32_t underlineColour;
    };
    // 9, 7 and 8 are the starting values, so one of them in a row means the tag left that field
    // alone. A value is shifted up to make room for the text's alpha 80: str=ff gives 0xFF80 and
    // u=1 gives 0x180.
    const Case cases[] = {
        {"/str", 9, -1, 8},      {"/u", 9, 7, -1},           {"/shad", 0x11223344, 7, 8},
        {"str=ff", 9, 0xFF80, 8}, {"str", 9, static_cast<std::int32_t>(0x80000080u), 8},
        {"u", 9, 7, 0x80},       {"u=1", 9, 7, 0x180},       {"/strx", 9, 7, 8},
        {"stri", 9, 7, 8},       {"ux", 9, 7, 8},            {"/", 9, 7, 8},
        {"bx", 9, 7, 8},         {"shadow", 9, 7, 8},        {"", 9, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        TextStyleState st;
        st.colour = st.baseColour = static_cast<std::int32_t>(0xFFFFFF80u);
        st.shadowColour = 9;
        st.baseShadowColour = 0x11223344;
        st.strikeColour = 7;
        st.underlineColour = 8;
        TextMarkup::ParseStyleTag(st, c.tag);
        EXPECT_EQ(st.colour, static_cast<std::int32_t>(0xFFFFFF80u));
        EXPECT_EQ(st.shadowColour, c.shadowColour);
        EXPECT_EQ(st.strikeColour, c.strikeColour);
        EXPECT_EQ(st.underlineColour, c.underlineColour);
    }
}

TEST(TextMarkupTest, UnitsAndEntities)
{
    struct Case {
        std::string text;
        UnitKind kind;
        std::uint32_t length;
        std::uint8_t code;
    };
    // Lengths count bytes including both signs, so a caller can step straight to the next unit;
    // the code is a code page byte and stays 0 for anything but characters and entities. A second
    // '<' does not restart a tag: "<a<b>" is one tag of five bytes. An image or sprite tag without
    // a value is just another tag.
    const Case cases[] = {
        {"<b", UnitKind::Character, 1, '<'},  // no closing sign: an ordinary character
        {"<>x", UnitKind::EmptyTag, 2, 0},
        {"<br>", UnitKind::Break, 4, 0},
        {"<br/>", UnitKind::OtherTag, 5, 0},
        {"<lt>", UnitKind::Entity, 4, 60},
        {"<nbsp>", UnitKind::Entity, 6, 160},
        {"<euro>", UnitKind::Entity, 6, 128},
        {"<img=>", UnitKind::OtherTag, 6, 0},
        {"<img=3>", UnitKind::Image, 7, 0},
        {"<sprite=4,1>", UnitKind::Sprite, 12, 0},
        {"<a<b>", UnitKind::OtherTag, 5, 0},
        {"\xE2\x82\xAC", UnitKind::Character, 3, 128},
        // Tags longer than a machine word, signs written with more than one byte, every entity.
        {"<col=ff0000>red", UnitKind::OtherTag, 12, 0},
        {"<sprite=1234567,89>", UnitKind::Sprite, 19, 0},
        {"<abcdefghijklmnop", UnitKind::Character, 1, '<'},
        {"<abcdefg\xC0\xBEx", UnitKind::OtherTag, 10, 0},   // an overlong '>' closes the tag
        {"<ab\xC3>cdefghij>", UnitKind::OtherTag, 14, 0},   // the '>' after a lead byte is part of it
        {"<a\xE2\x82\xAC>", UnitKind::OtherTag, 6, 0},
        {"<gt>", UnitKind::Entity, 4, 62},
        {"<shy>", UnitKind::Entity, 5, 173},
        {"<times>", UnitKind::Entity, 7, 215},
        {"<copy>", UnitKind::Entity, 6, 169},
        {"<reg>", UnitKind::Entity, 5, 174},
        {"<shad>", UnitKind::OtherTag, 6, 0},
        {"<sprite=>", UnitKind::OtherTag, 9, 0},
        {"<imgx=1>", UnitKind::OtherTag, 8, 0},
        {"<b>", UnitKind::OtherTag, 3, 0},
        {"<e>", UnitKind::OtherTag, 3, 0},
        {"\xC0\xBC" "br>", UnitKind::Break, 5, 0},  // an overlong '<' opens one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The inline scan and the full one alike.
        const TextUnit units[] = {TextMarkup::ScanUnit(c.text, 0, false), TextMarkup::ScanUnitSlow(c.text, 0, false)};
        for (const TextUnit& unit : units) {
            EXPECT_EQ(unit.kind, c.kind);
            EXPECT_EQ(unit.length, c.length);
            EXPECT_EQ(unit.code, c.code);
        }
    }
    // With the last argument true, markup is off and even a complete tag is read one character at
    // a time.
    const TextUnit plain = TextMarkup::ScanUnit("<br>", 0, true);
    EXPECT_EQ(plain.kind, UnitKind::Character);
    EXPECT_EQ(plain.length, 1u);
    // Entity names are case-sensitive.
    EXPECT_FALSE(TextMarkup::DecodeEntity("LT"));
    EXPECT_EQ(TextMarkup::DecodeEntity("times"), 215);
}

// The quick test that a tag is ordinary never passes one that ClassifyTag answers otherwise: each
// name it compares, an image or sprite tag of every length, and every first byte at every length.
TEST(TextMarkupTest, OrdinaryTagsAreOnlyThoseClassifiedSo)
{
    std::vector<std::string> named = {"lt", "gt", "nbsp", "shy", "times", "euro", "copy", "reg", "br"};
    // Values start at one character because "img=" and "sprite=" with nothing after them are
    // classified as other tags, and so could rightly pass the quick test.
    for (std::size_t value = 1; value <= 16; ++value) {
        named.push_back("img=" + std::string(value, '1'));
        named.push_back("sprite=" + std::string(value, '2'));
    }
    for (const std::string& tag : named) {
        SCOPED_TRACE(tag);
        EXPECT_FALSE(TextMarkup::IsOrdinaryTag(tag));
    }
    for (int first = 0; first < 256; ++first) {
        for (std::size_t length = 1; length <= 20; ++length) {
            std::string tag(length, 'x');
            tag[0] = static_cast<char>(first);
            SCOPED_TRACE(tag);
            const UnitKind kind = TextMarkup::ClassifyTag(tag).kind;
            // The check runs one way only. A false answer for an ordinary tag is allowed, but a
            // true answer for an entity, break, image or sprite would make a caller that trusts it
            // miss the tag's meaning.
            if (TextMarkup::IsOrdinaryTag(tag)) {
                EXPECT_TRUE(kind == UnitKind::OtherTag || kind == UnitKind::EmptyTag);
            }
        }
    }
    EXPECT_TRUE(TextMarkup::IsOrdinaryTag(""));
    EXPECT_TRUE(TextMarkup::IsOrdinaryTag("col=ff0000"));
    EXPECT_TRUE(TextMarkup::IsOrdinaryTag("/shad"));
}

// The one-compare entity lookup answers what ClassifyTag answers for the names and for tags near
// them, with other bytes after the tag inside the eight it reads; and reads nothing when fewer than
// eight bytes may be read.
TEST(TextMarkupTest, QuickEntityCodesAgreeWithClassifyTag)
{
    const std::vector<std::string> tags = {"lt",  "gt",    "nbsp", "shy", "times", "euro", "copy", "reg",
                                           "l",   "ltt",   "lT",   "eur", "euros", "nbs",  "br",   "col=ff0000",
                                           "gtx", "times2", ""};
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag);
        // Eight more bytes make the lookup's read possible even for the empty tag. They are also
        // chosen to mislead: the tag "l" is followed by "t", so a lookup that ignored the tag's
        // length would see "lt" and answer 60 instead of 0.
        const std::string text = tag + "tltgtreg";
        const TagClass expected = TextMarkup::ClassifyTag(tag);
        // The second argument is the number of bytes readable from the tag's start, not the tag's
        // length.
        EXPECT_EQ(TextMarkup::QuickEntityCode(std::string_view(text.data(), tag.size()), text.size()),
                  expected.kind == UnitKind::Entity ? expected.code : 0);
    }
    // Seven readable bytes are one too few, so even the real name "lt" gives 0. A result of 0
    // therefore does not prove that a tag is no entity.
    const std::string shortText = "lt>>>>>";
    EXPECT_EQ(TextMarkup::QuickEntityCode(std::string_view(shortText.data(), 2), shortText.size()), 0);
}

// The scan for a tag's end reads blocks of bytes: a '>' or a byte above ASCII at every place in
// and around them, with the bytes after the text's end left unread.
TEST(TextMarkupTest, TagStopsAtEveryPlace)
{
    for (std::size_t size = 0; size <= 40; ++size) {
        // When stop equals size the text holds no stopping byte at all, and the search must return
        // the size.
        for (std::size_t stop = 0; stop <= size; ++stop) {
            // Both a lead byte and a lone continuation byte have to halt the search, since a '>'
            // can be written in more than one byte and a lead byte can take in the '>' after it.
            for (const char sign : {'>', '\xC3', '\x80'}) {
                std::string text(size, 'a');
                if (stop < size)
                    text[stop] = sign;
                if (stop + 1 < size)
                    text[stop + 1] = '>';  // a later stop does not count
                // The copy has exactly the text's length, without the terminator a std::string
                // keeps behind its characters, so a memory checker can notice a block read that
                // runs over the end.
                const std::vector<char> exact(text.begin(), text.end());
                const std::string_view view(exact.data(), exact.size());
                // Starting on the stop itself is included: the search must return that place and
                // not look for the next one.
                for (std::size_t from = 0; from <= std::min(stop, size); ++from) {
                    SCOPED_TRACE(std::to_string(size) + " " + std::to_string(stop) + " " + std::to_string(from));
                    ASSERT_EQ(TextMarkup::FindTagStop(view, from), stop);
                }
            }
        }
    }
}

TEST(TextMarkupTest, SpriteReferences)
{
    struct Case {
        const char* value;
        bool valid;
        std::int32_t group;
        std::int32_t frame;
    };
    // The group is required and the frame is optional: "12" and "12," both mean frame 0. Once
    // something follows the comma it has to begin with a number, so "12,x" fails as a whole, while
    // "-4,2z" reads 2 and ignores the rest.
    const Case cases[] = {
        {"12", true, 12, 0},  {"12,", true, 12, 0}, {"12,3", true, 12, 3},
        {",3", false, 0, 0},  {"12,x", false, 0, 0}, {"x", false, 0, 0},
        {"-4,2z", true, -4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto ref = TextMarkup::ParseSpriteReference(c.value);
        // This has to end the test on a mismatch, because the block below looks only at references
        // that were read.
        ASSERT_EQ(ref.has_value(), c.valid);
        if (ref) {
            EXPECT_EQ(ref->groupId, c.group);
            EXPECT_EQ(ref->frame, c.frame);
        }
    }
}

TEST(TextMarkupTest, ImageWidthsComeFromTheTableAndProvider)
{
    const FontMetrics metrics = fixtures::MakeFixedMetrics(10);  // ascent 8 + descent 2
    InlineImageTable table;
    table.entries.push_back({14, 9, fixtures::MakeTextSprite(true, 14, 9)});
    // An entry without a sprite takes no room, although its width says 30.
    table.entries.push_back({30, 9, {}});
    ReplaceInlineImageTable(std::move(table));
    // The provider knows only group 5. Frames 0 and 1 differ in height to reach both sides of the
    // limit set by the font, and later frames get a sprite that measures 0.
    InstallSpriteProvider([](const std::int32_t& group, const std::int32_t& frame, ProvidedSprite& out) {
        if (group != 5)
            return false;
        out.width = 999;  // the provider's own size is not used
        out.sprite = frame == 0 ? fixtures::MakeTextSprite(true, 30, 20)
                     : frame == 1 ? fixtures::MakeTextSprite(true, 6, 6)
                                  : fixtures::MakeTextSprite(false, 6, 6);
        return true;
    });
    struct Case {
        const char* text;
        std::int32_t width;
    };
    // Drawn height is the smaller of the font's 10 and the sprite's own height, so small sprites
    // are not enlarged: the 6x6 one gives 1.0 * 6 + 0.5, cut to 6. An index past the table, a
    // negative one and an unreadable one all give 0.
    const Case cases[] = {
        {"<img=0>", 14}, {"<img=1>", 0},      {"<img=2>", 0},        {"<img=-1>", 0},       {"<img=x>", 0},
        {"<sprite=5>", 15},  // 30x20 drawn at height min(10, 20): 1.5 * 10 + 0.5
        {"<sprite=5,1>", 6}, {"<sprite=5,2>", 0}, {"<sprite=6>", 0},     {"<sprite=,1>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextMarkup::ImageWidth(TextMarkup::ScanUnit(c.text, 0, false), metrics), c.width);
    }
    EXPECT_EQ(TextMarkup::SpriteDrawnWidth(7, 0, metrics), 0);
    // The table and the provider outlive this test, so both are cleared here; otherwise later
    // tests would find these images. The same sprite tag then measures 0.
    TextMarkup::ReleaseInlineImages();
    InstallSpriteProvider({});
    EXPECT_TRUE(GetInlineImageTable().entries.empty());
    EXPECT_EQ(TextMarkup::ImageWidth(TextMarkup::ScanUnit("<sprite=5>", 0, false), metrics), 0);
}

// Tag numbers against the C library on random strings, folded to 32 bits as the tags read them.
TEST(TextMarkupTest, NumbersReadAsTheCLibraryReadsThem)
{
    // A fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(40);
    // Blanks, signs, an x and letters beyond hexadecimal are mixed in to produce odd prefixes,
    // digits cut short and strings with no number at all.
    const char alphabet[] = " \t+-0123456789abcdefxXABCDEFgz";
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        const int n = static_cast<int>(rng() % 14);
        for (int k = 0; k < n; ++k)
            s.push_back(alphabet[rng() % (sizeof(alphabet) - 1)]);
        for (const int base : {10, 16}) {
            SCOPED_TRACE(s + " base " + std::to_string(base));
            char* end = nullptr;
            errno = 0;
            const long sv = std::strtol(s.c_str(), &end, base);
            // An end pointer still at the start means that no number was found, for which the
            // reader must return no value instead of 0.
            const bool read = end != s.c_str();
            const auto gotSigned = TextMarkup::ReadSigned(s, base);
            ASSERT_EQ(gotSigned.has_value(), read);
            if (read) {
                // Out-of-range values stop at the 32-bit limits instead of wrapping: 3000000000 in
                // base 10 reads as 2147483647.
                EXPECT_EQ(*gotSigned, static_cast<std::int32_t>(std::clamp<long>(sv, INT32_MIN, INT32_MAX)));
            }

            // The C library sets errno on failure but never clears it, so a range error left by
            // strtol would be mistaken for one from strtoul.
            errno = 0;
            const unsigned long uv = std::strtoul(s.c_str(), &end, base);
            const bool overflow64 = errno == ERANGE;
            const auto gotUnsigned = TextMarkup::ReadUnsigned(s, base);
            ASSERT_EQ(gotUnsigned.has_value(), read);
            if (!read)
                continue;
            // strtoul accepts a minus sign and negates the result in its own width, so the sign
            // has to be found in the string. Skipping blanks and tabs is enough because the
            // alphabet has no other white space.
            const bool negative = s.find_first_not_of(" \t") != std::string::npos &&
                                  s[s.find_first_not_of(" \t")] == '-';
            // Undoing the negation gives the size that was written, which is what the 32-bit limit
            // applies to: for "-5" this is 5, and the expected result is 0xFFFFFFFB.
            const unsigned long magnitude = negative ? 0ul - uv : uv;
            std::uint32_t expected;
            // The range error must be tested as well as the size: on overflow strtoul returns its
            // largest value whatever the sign, which for a negative string would turn into a
            // magnitude of 1.
            if (overflow64 || magnitude > 0xFFFFFFFFul)
                expected = UINT32_MAX;
            else
                expected = negative ? 0u - static_cast<std::uint32_t>(magnitude) : static_cast<std::uint32_t>(magnitude);
            EXPECT_EQ(*gotUnsigned, expected);
        }
    }
}

}  // namespace
}  // namespace kor::graphics
