/*
 * Turns a FreeType face into 256 glyph metrics, an optional kerning table and an atlas layout,
 * then draws the glyphs into that layout as a font sprite. FreeTypeMetricsBuilder::Build opens the
 * font file and has BuildMetrics measure it, with PackGlyphRects placing the rectangles.
 * CreateFont takes finished metrics and has Rasterise fill the same rectangles. Both passes resize
 * the face they are given, so each sets its pixel size first, and the atlas size must agree
 * between them for the bitmaps to fit.
 */
#include "graphics/ui/text/VectorFont.h"

#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/text/SpriteFonts.h"
#include "graphics/ui/text/TextMarkup.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <utility>

namespace kor::graphics {
namespace {

// Falls back to index 0, the missing glyph, when the face has no character map or the index is
// beyond its glyph count.
FT_UInt GlyphIndexOf(FT_Face face, std::size_t code)
{
    if (!face->charmap)
        return 0;
    const FT_UInt index = FT_Get_Char_Index(face, TextMarkup::UnmapCharacter(static_cast<std::int32_t>(code)));
    return index < static_cast<FT_UInt>(face->num_glyphs) ? index : 0;
}

// FreeType measures in 1/64 pixel. The division truncates towards zero and the cast keeps the low
// 8 bits, so -192 becomes -3, held as 253, which callers turn back into -3 through int8_t.
std::uint8_t Pixels8(FT_Pos value) { return static_cast<std::uint8_t>(value / 64); }

}  // namespace

// A failed query counts as no kerning. Otherwise 1/64 pixels are truncated towards zero, so -100
// gives -1.
std::int32_t VectorFont::KerningFromQuery(bool succeeded, long x)
{
    return succeeded ? static_cast<std::int32_t>(x / 64) : 0;
}

// Fills rows from left to right, leaving 2 pixels between neighbours and at the edges. A first
// glyph of 10 by 12 lands at (2, 2), moves x to 14 and makes the row 14 high. An empty glyph still
// gets a rectangle and uses up a gap.
void VectorFont::PackGlyphRects(const std::array<GlyphSize, 256>& sizes, FontMetrics& out)
{
    std::uint16_t x = 2, y = 2, rowHeight = 2, widest = 0;
    for (std::size_t c = 0; c < sizes.size(); ++c) {
        const std::uint16_t w = sizes[c].width;
        const std::uint16_t h = sizes[c].height;
        // The limit applies to the glyph's right edge, not to the gap after it, so x can reach
        // 402.
        if (x + w <= 400) {
            out.glyphRects[c] = {x, y, w, h};
            x = static_cast<std::uint16_t>(x + w + 2);
            rowHeight = std::max(rowHeight, static_cast<std::uint16_t>(h + 2));
        } else {
            // The finished row's extent must be recorded before x restarts. The glyph that did not
            // fit opens the new row at 2, so the one after it starts at w + 4.
            widest = std::max(widest, x);
            y = static_cast<std::uint16_t>(y + rowHeight);
            out.glyphRects[c] = {2, y, w, h};
            x = static_cast<std::uint16_t>(w + 4);
            rowHeight = static_cast<std::uint16_t>(h + 2);
        }
    }
    // widest covers only rows that were wrapped, so the last row's x has to be compared here.
    out.atlasWidth = std::max(widest, x);
    out.atlasHeight = static_cast<std::uint16_t>(y + rowHeight + 2);
}

void VectorFont::BuildMetrics(const VectorBuildContext& context, FontMetrics& out)
{
    FT_Face face = context.face;
    // Without a face, or when the size is refused, out is left as it came in.
    if (!face || FT_Set_Pixel_Sizes(face, 0, context.metricsPixelSize) != 0)
        return;
    std::array<FT_UInt, 256> glyphIndex{};
    for (std::size_t c = 0; c < glyphIndex.size(); ++c)
        glyphIndex[c] = GlyphIndexOf(face, c);
    // A null table means the face has no kerning, and also skips the 65,536 pair queries below.
    if (FT_HAS_KERNING(face))
        out.kerning = std::make_unique<KerningTable>();

    std::uint8_t ascentMax = 0, descentMax = 0, capMax = 0, xMax = 0;
    for (std::size_t c = 0; c < 256; ++c) {
        FT_Load_Glyph(face, glyphIndex[c], FT_LOAD_FORCE_AUTOHINT);
        const FT_Glyph_Metrics& gm = face->glyph->metrics;
        GlyphMetrics& g = out.glyphs[c];
        g.width = Pixels8(gm.width);
        g.height = Pixels8(gm.height);
        g.advance = Pixels8(gm.horiAdvance);
        g.xOffset = static_cast<std::int8_t>(Pixels8(gm.horiBearingX));
        // t is the height of the glyph's top above the baseline. The offset is its negation, so a
        // top 9 pixels up gives -9.
        const auto t = static_cast<std::int8_t>(Pixels8(gm.horiBearingY));
        g.yOffset = static_cast<std::int8_t>(-t);

        const auto above = static_cast<std::uint8_t>(std::max<int>(t, 0));
        // Depth reached under the baseline: height 10 with top 7 gives 3. A glyph lying wholly
        // beneath it, height 1 with top -2, also gives 3.
        const int below = g.height - t;
        ascentMax = std::max(ascentMax, above);
        descentMax = std::max(descentMax, static_cast<std::uint8_t>(std::max(t < 0 ? -t : 0, below > 0 ? below : 0)));
        if (c >= 'A' && c <= 'Z')
            capMax = std::max(capMax, above);
        if (c >= 'a' && c <= 'z')
            xMax = std::max(xMax, above);

        if (out.kerning) {
            auto& row = out.kerning->rows[c];
            for (std::size_t k = 0; k < 256; ++k) {
                FT_Vector kern{};
                // c is the left glyph and k the right one. The query depends on the current pixel
                // size, so it must run before the face is resized for the atlas.
                const bool ok = FT_Get_Kerning(face, glyphIndex[c], glyphIndex[k], FT_KERNING_DEFAULT, &kern) == 0;
                row[k] = KerningFromQuery(ok, kern.x);
            }
        }
    }
    // Must follow the loop, which measures the space and would overwrite the tab. The tab takes
    // the space's box and four times its advance, so 5 gives 20.
    GlyphMetrics& tab = out.glyphs[9];
    const GlyphMetrics& space = out.glyphs[32];
    tab.width = space.width;
    tab.height = space.height;
    tab.xOffset = space.xOffset;
    tab.yOffset = space.yOffset;
    tab.advance = static_cast<std::uint8_t>(4 * space.advance);
    out.capHeight = capMax;
    out.xHeight = xMax;
    out.ascent = ascentMax;
    out.descent = descentMax;
    out.lineHeight = ascentMax + descentMax;

    // The atlas may use a different pixel size, so the boxes are measured again. If the size is
    // refused, the metrics above stay and no rectangles are packed.
    if (FT_Set_Pixel_Sizes(face, 0, context.atlasPixelSize) != 0)
        return;
    std::array<GlyphSize, 256> sizes{};
    for (std::size_t c = 0; c < sizes.size(); ++c) {
        FT_Load_Glyph(face, glyphIndex[c], FT_LOAD_FORCE_AUTOHINT);
        sizes[c] = {static_cast<std::uint16_t>(face->glyph->metrics.width >> 6),
                    static_cast<std::uint16_t>(face->glyph->metrics.height >> 6)};
    }
    PackGlyphRects(sizes, out);
}

// Draws each glyph into its rectangle as white pixels with the coverage in alpha. False means the
// face or the image could not be set up; a single glyph that fails is skipped and the result is
// still true.
bool VectorFont::Rasterise(const VectorBuildContext& context, Image& image, std::uint32_t width,
                           std::uint32_t height, const std::array<GlyphRect, 256>& glyphRects)
{
    FT_Face face = context.face;
    if (!context.library || !face || FT_Set_Pixel_Sizes(face, 0, context.atlasPixelSize) != 0)
        return false;
    // Resize takes signed sizes, so values above the int32 maximum are refused before the casts.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
        !image.Resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
        return false;
    FT_Library library = context.library->Handle();

    for (std::size_t c = 0; c < glyphRects.size(); ++c) {
        const GlyphRect& rect = glyphRects[c];
        if (rect.width == 0 || rect.height == 0)
            continue;
        if (FT_Load_Glyph(face, GlyphIndexOf(face, c), FT_LOAD_FORCE_AUTOHINT) != 0 || !face->glyph)
            continue;
        FT_GlyphSlot slot = face->glyph;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            continue;
        const bool mono = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        FT_Bitmap converted;
        FT_Bitmap_Init(&converted);
        // The conversion unpacks one-bit pixels to one byte each, 0 or 1, with rows aligned to 1
        // byte. The converted bitmap owns its buffer, so it is released on failure here and after
        // the copy below.
        if (mono && FT_Bitmap_Convert(library, &slot->bitmap, &converted, 1) != 0) {
            FT_Bitmap_Done(library, &converted);
            continue;
        }
        const FT_Bitmap& bitmap = mono ? converted : slot->bitmap;
        // Only inside the rendered bitmap and the image: the rest of the rectangle stays transparent.
        const std::uint32_t cols = std::min<std::uint32_t>(rect.width, bitmap.width);
        const std::uint32_t rows = std::min<std::uint32_t>(rect.height, bitmap.rows);
        const std::size_t stride = static_cast<std::size_t>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
        for (std::uint32_t row = 0; row < rows && rect.y + row < height; ++row) {
            // A negative pitch stores the rows bottom up from the buffer's start.
            const std::size_t sourceRow = bitmap.pitch < 0 ? bitmap.rows - 1 - row : row;
            const std::uint8_t* source = bitmap.buffer + sourceRow * stride;
            std::uint8_t* dest = image.Pixels() + (static_cast<std::size_t>(rect.y + row) * width + rect.x) * 4;
            for (std::uint32_t col = 0; col < cols && rect.x + col < width; ++col) {
                dest[col * 4 + 0] = 255;
                dest[col * 4 + 1] = 255;
                dest[col * 4 + 2] = 255;
                // A converted pixel is 0 or 1, and subtracting it from 0 in a byte turns 1 into
                // 255, full opacity.
                dest[col * 4 + 3] = mono ? static_cast<std::uint8_t>(0 - source[col]) : source[col];
            }
        }
        if (mono)
            FT_Bitmap_Done(library, &converted);
    }
    return true;
}

kor::shared_ptr<Font> VectorFont::CreateFont(const kor::shared_ptr<const FontMetrics>& metrics,
                                             const VectorBuildContext& context, SpriteCache& sprites,
                                             const SpritePageRef& pageHint)
{
    kor::shared_ptr<Font> font = MakeShared<Font>();
    font->metrics = metrics;
    const std::uint32_t width = metrics->atlasWidth;
    const std::uint32_t height = metrics->atlasHeight;
    Image image;
    Rasterise(context, image, width, height, metrics->glyphRects);
    // A failed rasterise leaves no pixels: the cache then places a transparent picture of that size.
    const std::uint8_t* pixels = image.Width() == static_cast<std::int32_t>(width) &&
                                         image.Height() == static_cast<std::int32_t>(height)
                                     ? image.Pixels()
                                     : nullptr;
    // The pixel pointer refers to the image's own storage, so the image may be cleared only after
    // this call.
    SpriteRef sprite = sprites.CreateFromImage(pixels, static_cast<std::int32_t>(width),
                                               static_cast<std::int32_t>(height), 0, ImageMargins{}, pageHint);
    image.Clear();
    if (sprite)
        font->sprite = MakeShared<SpriteTextSprite>(std::move(sprite));
    font->EnsureGlyphAtlas();
    return font;
}

// If the face does not open, the record stays unchanged. Metrics and atlas both use the record's
// pixelSize, and fields that are not assigned below, such as source, keep their decoded values.
void FreeTypeMetricsBuilder::Build(FontMetrics& record, std::span<const std::uint8_t> fontFile)
{
    FontLibrary* library = FontLibrary::Instance();
    const auto face = FontFace::Open(library, fontFile);
    if (!face)
        return;
    // Built into a fresh body, then moved over the record's tables.
    FontMetrics body;
    const VectorBuildContext context{library, face->Handle(), record.pixelSize, record.pixelSize};
    VectorFont::BuildMetrics(context, body);
    record.glyphs = body.glyphs;
    record.glyphRects = body.glyphRects;
    record.atlasWidth = body.atlasWidth;
    record.atlasHeight = body.atlasHeight;
    record.lineHeight = body.lineHeight;
    record.capHeight = body.capHeight;
    record.xHeight = body.xHeight;
    record.ascent = body.ascent;
    record.descent = body.descent;
    // The table has a single owner, so it is moved; a face without kerning leaves the record's
    // pointer null.
    record.kerning = std::move(body.kerning);
}

}  // namespace kor::graphics
