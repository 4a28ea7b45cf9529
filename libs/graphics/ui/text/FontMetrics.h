#pragma once

#include "core/ObjectPool.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kor::graphics {

// One glyph's measures, 5 bytes; yOffset of a vector font is the negated bearing above the baseline.
struct GlyphMetrics {
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t advance = 0;
    std::int8_t xOffset = 0;
    std::int8_t yOffset = 0;
};

// Pen adjustment between two glyphs: row = previous font code, column = current one.
struct KerningTable {
    std::array<std::array<std::int32_t, 256>, 256> rows{};
};

struct GlyphRect {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

enum class FontKind : std::int32_t { Bitmap = 0, BitmapInSprite = 1, Vector = 2 };

// Per-definition glyph and line metrics, indexed by font character code. Shared read-only by the
// definitions table and every loaded font made from it once decoded.
struct FontMetrics {
    FontMetrics() = default;
    FontMetrics(FontMetrics&&) = default;
    FontMetrics& operator=(FontMetrics&&) = default;
    virtual ~FontMetrics() = default;

    bool IsVector() const { return kind == static_cast<std::int32_t>(FontKind::Vector); }
    std::uint8_t Advance(std::uint8_t code) const { return glyphs[code].advance; }
    // 0 for every pair when the font has no table.
    std::int32_t Kerning(std::uint8_t previous, std::uint8_t current) const
    {
        return kerning ? kerning->rows[previous][current] : 0;
    }

    std::int32_t kind = 0;
    std::int32_t fontId = 0;
    std::int32_t source = 0;
    std::uint8_t pixelSize = 0;
    std::array<GlyphRect, 256> glyphRects{};
    std::uint16_t atlasWidth = 0;
    std::uint16_t atlasHeight = 0;
    std::int32_t lineHeight = 0;
    std::uint8_t capHeight = 0;
    std::uint8_t xHeight = 0;
    std::uint8_t ascent = 0;
    std::uint8_t descent = 0;
    std::array<GlyphMetrics, 256> glyphs{};
    std::unique_ptr<KerningTable> kerning;
};

}  // namespace kor::graphics

// Records come from their own pool with the handle's control block; the first block holds 64.
KOR_OBJECT_POOL_TRAITS(kor::graphics::FontMetrics, 64, true);
