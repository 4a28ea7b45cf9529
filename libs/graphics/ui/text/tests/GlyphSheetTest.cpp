#include "graphics/ui/text/tests/GlyphSheet.h"
#include "graphics/ui/text/VectorFont.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace kor::graphics {
namespace {

// The printable ASCII glyphs of DejaVu Sans at 12 pixels, packed and rasterised as vector fonts are,
// against the sheet kept in tests/data. A changed rasteriser or packer shows up as a picture.
TEST(GlyphSheetTest, DejaVuSansTwelvePixelAsciiSheet)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto face = FontFace::Open(FontLibrary::Instance(), file);
    ASSERT_TRUE(face);
    const VectorBuildContext context{FontLibrary::Instance(), face->Handle(), 12, 12};
    FontMetrics metrics;
    VectorFont::BuildMetrics(context, metrics);
    std::array<GlyphSize, 256> sizes{};
    for (std::size_t c = 32; c < 127; ++c)
        sizes[c] = {metrics.glyphs[c].width, metrics.glyphs[c].height};
    VectorFont::PackGlyphRects(sizes, metrics);
    Image sheet;
    ASSERT_TRUE(VectorFont::Rasterise(context, sheet, metrics.atlasWidth, metrics.atlasHeight, metrics.glyphRects));
    EXPECT_TRUE(testing::GlyphSheetMatches(sheet, KOR_TEXT_TEST_DATA "/dejavu-sans-12-ascii.png"));
}

}  // namespace
}  // namespace kor::graphics
