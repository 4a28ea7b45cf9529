#pragma once

#include "graphics/ui/text/EditableText.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextStyleState.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

class GuiCanvas;

// The look of one text call. Colours are 0xRRGGBBAA; flags are the layout's kText* bits.
struct TextStyle {
    Font* font = nullptr;
    std::uint8_t horizontalAlign = 0;  // 0 left, 1 centre, 2 right, 3 justify
    std::uint8_t verticalAlign = 0;    // 0 top, 1 middle, 2 bottom, 3 spread
    std::uint32_t colour = 0xFFFFFFFF;
    std::uint32_t shadowColour = 0x000000FF;
    std::uint8_t hasShadow = 0;
    std::uint8_t flags = 0;
    std::int32_t lineSpacing = 0;
    std::uint8_t hasLineSpacing = 0;
};

// A per-character move {dx, dy}; entry i moves the line's i-th decoded character.
struct CharacterOffset {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

struct CharacterOffsets {
    const CharacterOffset* data = nullptr;
    std::size_t count = 0;
};

// Draws marked-up text as glyph quads, lines and inline images on a 2-D canvas, which must
// outlive it. The style state that tags change survives between calls; the entry points that take
// a whole text reset it first. Holds no resources. One thread at a time (the main thread).
class TextRenderer {
public:
    explicit TextRenderer(GuiCanvas& canvas) : m_canvas(canvas) {}

    void ResetStyle(const TextStyle& style);

    // One glyph of font code `code` with its top-left offset from (x, y); codes outside the font's
    // 256 draw nothing.
    void DrawGlyph(std::int32_t code, std::int32_t x, std::int32_t y, std::uint32_t colour, const Font& font,
                   render::Texture_OGL* pageTexture);

    // One line at a baseline, "br" tags only resetting the style; the pen's advance, 0 while the
    // font has no page texture. Does not reset the style.
    std::int32_t DrawTextLine(std::string_view text, std::int32_t x, std::int32_t baseline,
                              const CharacterOffsets* offsets, const TextStyle& style);
    // One line aligned at x by the style; the width. Does not reset the style.
    std::int32_t DrawText(std::string_view text, std::int32_t x, std::int32_t baseline, std::int32_t justifyWidth,
                          const CharacterOffsets* offsets, const TextStyle& style);
    // One line by its top; resets the style (not for an empty text). The width.
    std::int32_t DrawStyledText(std::string_view text, std::int32_t x, std::int32_t top, std::int32_t justifyWidth,
                                const TextStyle& style);
    // A label at a world position through two row-major 4x4 matrices: (x, y, z, 1) x second x first.
    void DrawTextAtWorldPosition(float x, float y, float z, const float* first, const float* second,
                                 std::string_view text, const TextStyle& style);
    // Wrapped, truncated and aligned inside a box; maxLines 0 or less: no limit, none: by the height.
    void DrawTextInBox(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, std::optional<std::int32_t> maxLines, const TextStyle& style);
    // The laid-out glyphs of an editable text; returns where the caret after the drawn part goes.
    EditableText::Position DrawTextRun(const EditableText::GlyphRun& run, std::int32_t x, std::int32_t y,
                                       const TextStyle& style, std::int32_t clipY);

    const TextStyleState& State() const { return m_state; }
    TextStyleState& State() { return m_state; }

private:
    // The image or sprite of a tag at (x0, y0); the pen's advance, 0 when nothing is drawn.
    std::int32_t DrawImageTag(std::string_view tag, bool isSprite, std::int32_t x0, std::int32_t y0,
                              const FontMetrics& metrics);
    void DrawLines(std::uint8_t code, std::int32_t x0, std::int32_t y0, const FontMetrics& metrics);

    TextStyleState m_state;
    GuiCanvas& m_canvas;
};

}  // namespace kor::graphics
