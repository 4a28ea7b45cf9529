#pragma once

#include "core/SharedPtr.h"
#include "graphics/ui/text/FontMetrics.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kor::graphics {

// The text of an input field as laid-out glyph records, with insertion, deletion, relayout, hit
// testing and caret movement by lines. Owned by its interface component, which sets the settings
// and relays the whole text out after changing the font or the visibility. Main thread.
class EditableText {
public:
    struct Glyph {
        std::int32_t code = 0;  // font code; 10 is a line break
        std::int32_t x = 0;     // left edge relative to the line's alignment anchor
        std::int32_t y = 0;     // top of the glyph's line
    };

    struct InsertResult {
        std::uint64_t position = 0;  // just after the last glyph inserted
        bool limited = false;
        std::uint16_t rejected = 0;
    };

    struct Position {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };

    // A run of glyphs the text renderer draws, with the settings that size its last glyph.
    struct GlyphRun {
        const FontMetrics* font = nullptr;
        std::int32_t visibility = 0;
        const Glyph* first = nullptr;
        const Glyph* end = nullptr;
        bool revealLast = false;
    };

    using Filter = std::function<bool(std::int32_t code)>;

    // Inserts one typed code point at position; maxGlyphs 0 is unlimited.
    InsertResult InsertCodePoint(std::uint32_t codePoint, std::size_t position, const Filter& filter,
                                 std::size_t maxGlyphs);
    // Inserts lenient UTF-8 at position, stopping at the first refusal when asked.
    InsertResult InsertText(std::string_view utf8, std::size_t position, const Filter& filter, bool stopOnReject,
                            std::size_t maxGlyphs);
    InsertResult InsertTextUnfiltered(std::string_view utf8, std::size_t position, std::size_t maxGlyphs);

    // Removes the glyphs between a and b (either order); returns the lower index.
    std::size_t DeleteRange(std::size_t a, std::size_t b);
    // Recomputes the positions that a change between a and b affects; nothing without glyphs or font.
    void Relayout(std::size_t a, std::size_t b);

    std::size_t HitTest(std::int32_t x, std::int32_t y) const;
    std::size_t MoveLines(std::size_t index, std::int32_t lines) const;
    std::int32_t GetWidth() const;
    std::int32_t GetLineCount() const;
    static Position GetEndPosition(const GlyphRun& run);

    kor::shared_ptr<const FontMetrics> font;
    std::int32_t maxWidth = 0;
    std::int32_t lineHeight = 0;  // 0: the font's
    std::int32_t alignment = 0;   // 0 left, 1 centre, 2 right
    std::uint8_t maxLines = 0;    // 0 unlimited, 1 one line, 2+ wrapping at maxWidth
    std::int32_t visibility = 0;  // not 0: every glyph takes the advance of '*'
    std::int32_t wrapMode = 0;    // 1: break at the last space or tab that fits
    std::vector<Glyph> glyphs;

private:
    std::int32_t Advance(std::int32_t code) const;
    std::int32_t Kerning(std::int32_t previous, std::int32_t code) const;
    std::int32_t LineStep() const;
    std::int32_t CaretX(std::size_t position) const;
};

}  // namespace kor::graphics
