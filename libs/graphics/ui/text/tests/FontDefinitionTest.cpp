/*
 * Checks the decoding of binary font definitions into metrics records. A small writer turns a
 * filled-in structure into the bytes of a bitmap definition, and the tests decode them and compare
 * fields, scaled metrics and kerning. Some cases use hand-written bytes for the other kinds.
 * Truncated input must still give a record with its font id, but without partly read glyph data.
 */
#include "graphics/ui/text/FontDefinition.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kor::graphics {
namespace {

// A bitmap definition as the content tools write it.
struct BitmapDefinition {
    std::uint8_t kind = 1;
    std::int32_t source = 700;
    std::array<std::uint8_t, 256> width{};
    std::array<std::uint8_t, 256> height{};
    std::array<std::int8_t, 256> yOffset{};
    std::uint16_t atlasWidth = 512;
    std::uint16_t atlasHeight = 256;
    std::array<std::uint16_t, 256> x{};
    std::array<std::uint16_t, 256> y{};
    // Selects one of two layouts: row profiles for both glyph edges, or a plain line height byte.
    bool profiles = false;
    std::array<std::vector<std::int8_t>, 256> first;   // row deltas per code
    std::array<std::vector<std::int8_t>, 256> second;
    std::uint8_t lineHeight = 14;
    std::uint8_t capHeight = 9, xHeight = 7, ascent = 11, descent = 3, divisor = 1;

    // The order of the writes is the format itself, so a field moved here would shift what the
    // decoder reads after it.
    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> out;
        const auto u16 = [&](std::uint16_t v) {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        };
        out.push_back(kind);
        out.push_back(profiles ? 1 : 0);
        // Just kind 1 carries a source, four bytes with the high byte first. For kind 0 the
        // decoder takes the font id instead.
        if (kind == 1)
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(source) >> shift));
        out.insert(out.end(), width.begin(), width.end());
        out.insert(out.end(), height.begin(), height.end());
        for (std::int8_t v : yOffset)
            out.push_back(static_cast<std::uint8_t>(v));
        u16(atlasWidth);
        u16(atlasHeight);
        for (std::uint16_t v : x)
            u16(v);
        for (std::uint16_t v : y)
            u16(v);
        // A code contributes as many rows as its height, the first set for the 256 codes and then
        // the second. Rows that a test left out are written as 0, which repeats the edge of the
        // row before.
        if (profiles) {
            for (const auto* set : {&first, &second})
                for (std::size_t c = 0; c < 256; ++c)
                    for (std::uint8_t r = 0; r < height[c]; ++r)
                        out.push_back(static_cast<std::uint8_t>(r < (*set)[c].size() ? (*set)[c][r] : 0));
        } else {
            out.push_back(lineHeight);
        }
        for (std::uint8_t v : {capHeight, xHeight, ascent, descent, divisor})
            out.push_back(v);
        return out;
    }
};

// Gives neighbouring codes different values, so a table read at a wrong offset shows up. Positions
// above 255, such as x = 600 for code 200, need both of their bytes.
BitmapDefinition SampleDefinition()
{
    BitmapDefinition d;
    for (int c = 0; c < 256; ++c) {
        d.width[c] = static_cast<std::uint8_t>(4 + c % 7);
        d.height[c] = static_cast<std::uint8_t>(6 + c % 5);
        d.yOffset[c] = static_cast<std::int8_t>(-(c % 9));
        d.x[c] = static_cast<std::uint16_t>(c * 3);
        d.y[c] = static_cast<std::uint16_t>(c * 2 + 1);
    }
    // Wide enough that a tab of four 'M' advances overflows: 280 - 256 = 24.
    d.width['M'] = 70;
    return d;
}

TEST(FontDefinitionTest, BitmapKindsDecode)
{
    for (const std::uint8_t kind : {0, 1}) {
        SCOPED_TRACE(kind);
        BitmapDefinition d = SampleDefinition();
        d.kind = kind;
        const auto m = FontDefinition::Decode(42, d.Bytes());
        ASSERT_TRUE(m);
        EXPECT_EQ(m->kind, kind);
        EXPECT_EQ(m->fontId, 42);
        EXPECT_EQ(m->source, kind == 1 ? 700 : 42);  // kind 0 names its own sprite group
        EXPECT_EQ(m->atlasWidth, 512);
        EXPECT_EQ(m->atlasHeight, 256);
        EXPECT_EQ(m->lineHeight, 14);
        EXPECT_EQ(m->capHeight, 9);
        EXPECT_EQ(m->ascent, 11);
        EXPECT_EQ(m->descent, 3);
        EXPECT_FALSE(m->kerning);
        EXPECT_EQ(m->glyphs['b'].advance, m->glyphs['b'].width);
        EXPECT_EQ(m->glyphs['b'].width, 4 + 'b' % 7);
        EXPECT_EQ(m->glyphs['b'].yOffset, -('b' % 9));
        EXPECT_EQ(m->glyphRects[200].x, 600);
        EXPECT_EQ(m->glyphRects[200].y, 401);
        EXPECT_EQ(m->glyphRects[200].width, d.width[200]);
        // 'M' advance 70: the tab takes four of them, kept in 8 bits.
        EXPECT_EQ(m->glyphs[9].advance, 24);
        EXPECT_EQ(m->glyphs[9].width, 24);
        EXPECT_EQ(m->glyphs[9].height, 0);
    }
}

TEST(FontDefinitionTest, DivisorScalesMetricsButNotRectangles)
{
    BitmapDefinition d = SampleDefinition();
    d.divisor = 2;
    d.yOffset['q'] = -5;
    const auto m = FontDefinition::Decode(1, d.Bytes());
    // Division drops the remainder: 14 gives 7, 9 gives 4, 11 gives 5 and 3 gives 1.
    EXPECT_EQ(m->lineHeight, 7);
    EXPECT_EQ(m->capHeight, 4);
    EXPECT_EQ(m->ascent, 5);
    EXPECT_EQ(m->descent, 1);
    EXPECT_EQ(m->glyphs['M'].advance, 35);
    EXPECT_EQ(m->glyphs['q'].yOffset, -2);  // toward zero
    EXPECT_EQ(m->glyphs['q'].height, d.height['q'] / 2);
    EXPECT_EQ(m->glyphRects['q'].width, d.width['q']);
    EXPECT_EQ(m->glyphRects['q'].height, d.height['q']);
    EXPECT_EQ(m->atlasWidth, 512);
    // The tab is taken from the scaled advance, 4 * 35 = 140. Scaling after the sum would have
    // halved the wrapped 24 to 12.
    EXPECT_EQ(m->glyphs[9].advance, 140);

    d.divisor = 0;  // counts as 1
    const auto same = FontDefinition::Decode(1, d.Bytes());
    EXPECT_EQ(same->lineHeight, 14);
    EXPECT_EQ(same->glyphs['M'].advance, 70);
}

TEST(FontDefinitionTest, KerningProfiles)
{
    BitmapDefinition d;
    d.profiles = true;
    d.divisor = 2;
    d.width['A'] = 10, d.height['A'] = 2, d.yOffset['A'] = 0;
    d.width['V'] = 8, d.height['V'] = 2, d.yOffset['V'] = 1;
    d.width['x'] = 5;  // height 0: shares no row with anything
    d.width[' '] = 6, d.height[' '] = 5, d.yOffset[' '] = -3;
    // The deltas add up from row to row, so {3, 1} means edges at 3 and 4. The yOffset places the
    // rows: A covers rows 0 and 1, V covers rows 1 and 2.
    d.second['A'] = {3, 1};  // right edge of A: rows 3, 4
    d.first['V'] = {2, 5};   // left edge of V: rows 2, 7
    d.second['V'] = {1, 1};
    d.first['A'] = {0, 9};
    const auto m = FontDefinition::Decode(3, d.Bytes());
    ASSERT_TRUE(m->kerning);
    // Shared row 1: A's row 1 (4) plus V's row 0 (2) = 6, under both widths; then halved.
    EXPECT_EQ(m->Kerning('A', 'V'), -3);
    // In shared row 1 V's right edge is 1 and A's left edge is 0 + 9. Their sum of 10 is capped by
    // V's width of 8.
    EXPECT_EQ(m->Kerning('V', 'A'), -4);  // min(8, 1 + 9) = 8, halved
    EXPECT_EQ(m->Kerning('A', 'x'), -2);  // no shared rows: -min(10, 5), halved
    EXPECT_EQ(m->Kerning('A', ' '), 0);
    // Code 160, the no-break space, is left unkerned like the plain space.
    EXPECT_EQ(m->Kerning(160, 'A'), 0);
    EXPECT_EQ(m->lineHeight, 1);  // space yOffset + height (-3 + 5), halved
}

TEST(FontDefinitionTest, OtherKindsAndShortGroups)
{
    const std::vector<std::uint8_t> vector = {2, 0, 0, 1, 2, 16};
    const auto v = FontDefinition::Decode(9, vector);
    EXPECT_EQ(v->kind, 2);
    // The source bytes 0, 0, 1, 2 read as 1 * 256 + 2 = 258.
    EXPECT_EQ(v->source, 258);
    EXPECT_EQ(v->pixelSize, 16);

    // For a kind the decoder does not know, the record keeps the kind and the font id, and the
    // bytes that follow are not read as a source.
    const std::vector<std::uint8_t> other = {7, 1, 2, 3};
    const auto o = FontDefinition::Decode(9, other);
    EXPECT_EQ(o->kind, 7);
    EXPECT_EQ(o->fontId, 9);
    EXPECT_EQ(o->source, 0);

    // Every cut of a full definition stays inside the group and keeps no glyph data.
    BitmapDefinition d = SampleDefinition();
    d.profiles = true;
    const std::vector<std::uint8_t> full = d.Bytes();
    // The cuts run from no bytes up to one short of the end, where just the divisor is missing.
    // Even then the atlas size must be 0, although its bytes were present.
    for (std::size_t n = 0; n < full.size(); ++n) {
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        const auto m = FontDefinition::Decode(5, cut);
        ASSERT_EQ(m->fontId, 5);
        ASSERT_EQ(m->atlasWidth, 0) << n;
        ASSERT_FALSE(m->kerning) << n;
        ASSERT_EQ(m->glyphs['M'].width, 0) << n;
    }
    // The uncut bytes do give kerning, so the checks in the loop fail for the cut and not for the
    // sample.
    EXPECT_TRUE(FontDefinition::Decode(5, full)->kerning);
}

}  // namespace
}  // namespace kor::graphics
