#pragma once

#include "ui/components/Visuals.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::ui {

struct DrawContext;

// One font as the widgets' labels measure, break and draw with it (the text library stands behind it
// in the program). Main thread.
class LabelFont {
public:
    virtual ~LabelFont() = default;
    virtual std::int32_t GetLineHeight() const = 0;
    // The font's ascent and descent margins together.
    virtual std::int32_t GetVerticalMargins() const = 0;
    // Appends the text's lines; wraps at wrapWidth when it is above 0.
    virtual void BreakLines(std::string_view text, std::int32_t wrapWidth, std::vector<std::string>& lines) const = 0;
    virtual std::int32_t GetLineWidth(std::string_view line) const = 0;
    // The line, or its longest start that fits before "..." in maxWidth; force adds "..." in any case.
    virtual std::string TruncateWithEllipsis(std::string_view line, std::int32_t maxWidth, bool force) const = 0;
    // Spaces at which the text may break.
    virtual std::int32_t CountBreakSpaces(std::string_view text) const = 0;
    // Baseline of the first line for a vertical alignment; may widen lineStep.
    virtual std::int32_t GetFirstBaseline(std::int32_t alignVertical, std::int32_t& lineStep, std::int32_t boxHeight,
                                          std::int32_t lineCount, std::int32_t boxTop) const = 0;
    // One line with its baseline at y; spacePadding extra units after each space.
    virtual void DrawLine(std::string_view line, std::int32_t x, std::int32_t y, const TextStyle::LayoutLook& look,
                          std::int32_t spacePadding) = 0;
};

// Where labels find their fonts: null when the font is not (yet) there.
class LabelFontSource {
public:
    virtual ~LabelFontSource() = default;
    virtual LabelFont* GetFont(std::int32_t fontId) = 0;
};

// The label routine of buttons, check boxes and carousels: text in the box (x, y, width, height)
// with the label's font, line height and alignments, coloured colour (0xRRGGBBAA) times the label's
// colour, shadow at shadowAlpha. Wraps unless the box is lower than two lines and than one line with
// the font's margins; keeps the lines that fit (at least one), the last of them cut with "..." when
// it is too wide or lines were dropped. Nothing without font, text or line height.
void DrawLabel(DrawContext* context, const TextStyle& label, std::string_view text, std::int32_t x, std::int32_t y,
               std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint8_t shadowAlpha);

}  // namespace kor::ui
