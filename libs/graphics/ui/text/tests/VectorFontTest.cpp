/*
 * Checks font metrics, glyph packing and atlas rasterising against direct FreeType calls,
 * hand-computed positions and a small bitmap font built in memory. In the face-based tests, font
 * bytes go into OpenFace, BuildMetrics fills the metrics and glyph rectangles from its context,
 * and Rasterise then draws into those rectangles, so it needs BuildMetrics to have run. The
 * reference queries use the same FT_Face as the code under test, so pixel size and glyph slot are
 * shared state and the order of calls matters. The last test takes the longer way through
 * TextSystem, with one usable font file and one unusable.
 */
#include "graphics/ui/text/VectorFont.h"

#include "graphics/ui/text/TextMarkup.h"
#include "graphics/ui/text/TextSystem.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::vector<std::uint8_t> ReadFontFile(const char* path)
{
    // A path that cannot be opened raises no error here: both iterators compare equal at once and
    // the result is an empty vector.
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators read raw bytes; formatted extraction would skip those that look like
    // white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A one-strike bitmap font at 16 pixels: 'A' a filled 8 x 16 box with a hole, '.' two pixels.
std::string SixteenPixelBdf()
{
    std::string s =
        "STARTFONT 2.1\nFONT -test-fixed-medium-r-normal--16-160-75-75-c-80-iso10646-1\nSIZE 16 75 75\n"
        "FONTBOUNDINGBOX 8 16 0 -3\nSTARTPROPERTIES 5\nPIXEL_SIZE 16\nFONT_ASCENT 13\nFONT_DESCENT 3\n"
        "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS 2\n"
        "STARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 16 0 -3\nBITMAP\n";
    // Row 7 sets just the two outer pixels, so 'A' has 15 * 8 + 2 = 122 set pixels, enough for the
    // opaque count above 100 expected later.
    for (int row = 0; row < 16; ++row)
        s += row == 7 ? "81\n" : "FF\n";
    s += "ENDCHAR\nSTARTCHAR period\nENCODING 46\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 2 1 3 0\nBITMAP\nC0\nENDCHAR\n"
         "ENDFONT\n";
    return s;
}

// Keeps the font bytes, the face and the context together. The file member is declared before
// face, so the face is destroyed while its bytes still exist. The context borrows the face's
// handle and must not outlive this object.
struct OpenFace {
    OpenFace(std::vector<std::uint8_t> bytes, std::uint8_t size) : file(std::move(bytes))
    {
        // Opens from the member, not the parameter, which has been moved from. A failed open
        // leaves face null and the context's handle null, so tests assert face before using
        // either.
        face = FontFace::Open(FontLibrary::Instance(), file);
        context = {FontLibrary::Instance(), face ? face->Handle() : nullptr, size, size};
    }
    std::vector<std::uint8_t> file;
    std::unique_ptr<FontFace> face;
    VectorBuildContext context;
};

TEST(VectorFontTest, MetricsAndKerningEqualDirectQueries)
{
    for (const char* path : {kSans, kMono}) {
        SCOPED_TRACE(path);
        OpenFace f(ReadFontFile(path), 16);
        ASSERT_TRUE(f.face);
        FontMetrics m;
        VectorFont::BuildMetrics(f.context, m);
        FT_Face face = f.face->Handle();
        const bool hasKerning = FT_HAS_KERNING(face);
        // Compares pointers, not text; this works because the loop copies the two constants
        // themselves.
        EXPECT_EQ(hasKerning, path == kSans);  // the sans face carries a kerning table, the mono one not
        EXPECT_EQ(m.kerning != nullptr, hasKerning);

        // The reference: the same calls made here, at 16 pixels.
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 16), 0);
        std::vector<FT_UInt> index(256);
        // Indices go through UnmapCharacter, so the table is by the font's character byte, not by
        // Unicode value.
        for (int c = 0; c < 256; ++c)
            index[c] = FT_Get_Char_Index(face, TextMarkup::UnmapCharacter(c));
        int ascent = 0, descent = 0;
        for (int c = 0; c < 256; ++c) {
            ASSERT_EQ(FT_Load_Glyph(face, index[c], FT_LOAD_FORCE_AUTOHINT), 0);
            const FT_Glyph_Metrics& gm = face->glyph->metrics;
            // FreeType reports 26.6 fixed point, 64 units to a pixel: 704 / 64 = 11.
            const int t = static_cast<std::int8_t>(gm.horiBearingY / 64);
            ascent = std::max(ascent, t);
            // The part below the baseline is height minus top: height 14 with top 11 gives 3. The
            // -t term covers a glyph whose top itself lies below the baseline.
            descent = std::max({descent, -t, static_cast<int>(gm.height / 64) - t});
            // The tab's metrics derive from the space and are checked after the loop; its glyph
            // has still counted towards ascent and descent above.
            if (c == 9)
                continue;
            SCOPED_TRACE(c);
            EXPECT_EQ(m.glyphs[c].width, static_cast<std::uint8_t>(gm.width / 64));
            EXPECT_EQ(m.glyphs[c].height, static_cast<std::uint8_t>(gm.height / 64));
            EXPECT_EQ(m.glyphs[c].advance, static_cast<std::uint8_t>(gm.horiAdvance / 64));
            EXPECT_EQ(m.glyphs[c].xOffset, static_cast<std::int8_t>(gm.horiBearingX / 64));
            // Offsets grow downwards, so a top 11 pixels above the baseline is stored as -11.
            EXPECT_EQ(m.glyphs[c].yOffset, -t);
            if (hasKerning)
                for (int k = 0; k < 256; ++k) {
                    FT_Vector v{};
                    ASSERT_EQ(FT_Get_Kerning(face, index[c], index[k], FT_KERNING_DEFAULT, &v), 0);
                    // The row is the left character, the column the right one.
                    ASSERT_EQ(m.kerning->rows[c][k], v.x / 64) << k;
                }
        }
        EXPECT_EQ(m.ascent, ascent);
        EXPECT_EQ(m.descent, descent);
        EXPECT_EQ(m.lineHeight, ascent + descent);
        EXPECT_EQ(m.glyphs[9].advance, static_cast<std::uint8_t>(4 * m.glyphs[32].advance));
        EXPECT_EQ(m.glyphs[9].width, m.glyphs[32].width);
        EXPECT_LE(m.atlasWidth, 402);
        EXPECT_GT(m.atlasHeight, 16);
        if (hasKerning) {
            EXPECT_LT(m.Kerning('A', 'V'), 0);
        }
    }
    EXPECT_EQ(VectorFont::KerningFromQuery(false, 640), 0);  // a failed query is no kerning
    // Division truncates towards zero: -130 / 64 is -2, where rounding down would give -3.
    EXPECT_EQ(VectorFont::KerningFromQuery(true, -130), -2);
}

TEST(VectorFontTest, PackingRowsOfFourHundredPixels)
{
    std::array<GlyphSize, 256> sizes{};
    for (auto& s : sizes)
        s = {20, 8};
    FontMetrics m;
    VectorFont::PackGlyphRects(sizes, m);
    // Each glyph takes its 20 pixels plus a gap of 2, after a margin of 2. The 18th ends at 376 +
    // 20 = 396; a 19th would start at 398 and run past 400, so it wraps.
    for (int c = 0; c < 18; ++c)
        EXPECT_EQ(m.glyphRects[c].x, 2 + 22 * c);
    EXPECT_EQ(m.glyphRects[17].x, 376);
    EXPECT_EQ(m.glyphRects[18].x, 2);
    EXPECT_EQ(m.glyphRects[18].y, 12);  // rows of height 8 move the next down 10
    EXPECT_EQ(m.glyphRects[36].y, 22);
    EXPECT_EQ(m.atlasWidth, 398);
    // 256 glyphs in rows of 18: the last (15th) row starts at 2 + 14 * 10 = 142.
    EXPECT_EQ(m.glyphRects[255].y, 142);
    EXPECT_EQ(m.atlasHeight, 142 + 10 + 2);

    std::array<GlyphSize, 256> tall{};
    tall[0] = {398, 96};  // fills a row alone: the next row starts at 2 + 98 = 100
    tall[1] = {398, 8};
    FontMetrics t;
    VectorFont::PackGlyphRects(tall, t);
    EXPECT_EQ(t.glyphRects[1].y, 100);
    EXPECT_EQ(t.glyphRects[1].x, 2);
    // 2 + 398 + 2 = 402, the same bound the metrics test puts on real fonts.
    EXPECT_EQ(t.atlasWidth, 402);  // the widest row ends past 400
}

TEST(VectorFontTest, RasteriseWritesWhiteWithCoverageAlpha)
{
    OpenFace f(ReadFontFile(kSans), 16);
    ASSERT_TRUE(f.face);
    FontMetrics m;
    VectorFont::BuildMetrics(f.context, m);
    Image image;
    ASSERT_TRUE(VectorFont::Rasterise(f.context, image, m.atlasWidth, m.atlasHeight, m.glyphRects));
    ASSERT_EQ(image.PixelBytes(), std::size_t{m.atlasWidth} * m.atlasHeight * 4);
    int covered = 0, partial = 0;
    for (std::size_t p = 0; p < image.PixelBytes(); p += 4) {
        const std::uint8_t* px = &image.Pixels()[p];
        if (px[3] == 0)
            continue;
        ++covered;
        partial += px[3] < 255;
        ASSERT_TRUE(px[0] == 255 && px[1] == 255 && px[2] == 255) << p;
    }
    EXPECT_GT(covered, 500);
    EXPECT_GT(partial, 100);  // anti-aliased edges

    // 'A' matches a direct render, pixel for pixel.
    FT_Face face = f.face->Handle();
    // No size is set here, so the match relies on the face still being at 16 pixels after the
    // calls above.
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 'A'), FT_LOAD_FORCE_AUTOHINT), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    // Refers into the face's glyph slot, which the next glyph load overwrites, so the comparison
    // must finish before Rasterise runs again.
    const FT_Bitmap& b = face->glyph->bitmap;
    const GlyphRect& r = m.glyphRects['A'];
    for (unsigned row = 0; row < std::min<unsigned>(r.height, b.rows); ++row)
        for (unsigned col = 0; col < std::min<unsigned>(r.width, b.width); ++col)
            ASSERT_EQ(image.Pixels()[((r.y + row) * image.Width() + r.x + col) * 4 + 3], b.buffer[row * b.pitch + col]);

    // A rectangle larger than the rendered glyph: the copy stays inside the bitmap.
    std::array<GlyphRect, 256> wide{};
    wide['.'] = {0, 0, 60, 60};
    Image big;
    ASSERT_TRUE(VectorFont::Rasterise(f.context, big, 64, 64, wide));
    // The dot covers a few pixels at this size, so the rectangle's far corner must stay clear.
    EXPECT_EQ(big.Pixels()[(59 * 64 + 59) * 4 + 3], 0);

    VectorBuildContext noLibrary = f.context;
    noLibrary.library = nullptr;
    EXPECT_FALSE(VectorFont::Rasterise(noLibrary, big, 64, 64, wide));
}

TEST(VectorFontTest, MonochromeBitmapFontGivesOpaqueOrClearPixels)
{
    const std::string bdf = SixteenPixelBdf();
    OpenFace f(std::vector<std::uint8_t>(bdf.begin(), bdf.end()), 16);
    ASSERT_TRUE(f.face);
    FontMetrics m;
    VectorFont::BuildMetrics(f.context, m);
    ASSERT_GT(m.glyphRects['A'].width, 0);
    Image image;
    ASSERT_TRUE(VectorFont::Rasterise(f.context, image, m.atlasWidth, m.atlasHeight, m.glyphRects));
    int opaque = 0;
    // Starts at 3 and steps by 4 to visit alpha bytes alone.
    for (std::size_t p = 3; p < image.PixelBytes(); p += 4) {
        ASSERT_TRUE(image.Pixels()[p] == 0 || image.Pixels()[p] == 255) << int(image.Pixels()[p]);
        opaque += image.Pixels()[p] == 255;
    }
    EXPECT_GT(opaque, 100);
}

TEST(VectorFontTest, DefinitionsBuildFromTheirFontFiles)
{
    class NoFonts final : public FontFactory {
    public:
        // Returns a non-null font every time, so an empty GetFont result cannot come from the
        // factory.
        kor::shared_ptr<Font> MakeFont(const kor::shared_ptr<const FontMetrics>&, const TextSpritePageRef&) override
        {
            return kor::MakeShared<Font>();
        }
    } factory;
    FreeTypeMetricsBuilder builder;
    TextSystem system(factory, &builder);
    const std::vector<std::uint8_t> sans = ReadFontFile(kSans);
    // Parentheses matter: 300 bytes of value 7, not a two-element list.
    const std::vector<std::uint8_t> junk(300, 7);
    const std::span<const std::uint8_t> files[] = {sans, junk};
    system.DecodeFontDefinition(1, std::vector<std::uint8_t>{2, 0, 0, 0, 0, 16}, files);
    system.DecodeFontDefinition(2, std::vector<std::uint8_t>{2, 0, 0, 0, 1, 16}, files);
    const auto& good = system.FindDefinition(1);
    EXPECT_GT(good->atlasHeight, 0);
    EXPECT_TRUE(good->kerning);
    EXPECT_GT(good->glyphs['M'].advance, 8);
    EXPECT_TRUE(system.GetFont(1, {}));
    // The definition still exists after its font fails to open, but with an empty atlas.
    EXPECT_EQ(system.FindDefinition(2)->atlasHeight, 0);
    EXPECT_FALSE(system.GetFont(2, {}));  // no glyph data: no font
}

}  // namespace
}  // namespace kor::graphics
