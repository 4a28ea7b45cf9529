/*
 * Draws a text label inside a box: it breaks the text into lines, cuts them to what the height
 * allows, and places each by the label's alignment.
 */
#include "ui/components/LabelDrawing.h"

#include "ui/components/DrawContext.h"

#include <algorithm>

namespace kor::ui {

void DrawLabel(DrawContext* context, const TextStyle& label, std::string_view text, std::int32_t x, std::int32_t y,
               std::int32_t width, std::int32_t height, std::uint32_t colour, std::uint8_t shadowAlpha)
{
    if (!context || !context->fonts || label.fontId == -1 || text.empty())
        return;
    LabelFont* font = context->fonts->GetFont(label.fontId);
    if (!font)
        return;
    const TextStyle::LayoutLook look = label.GetLayoutLook(colour, shadowAlpha);
    std::int32_t h = look.lineHeight != 0 ? look.lineHeight : font->GetLineHeight();
    if (h <= 0)  // no line step: nothing can be placed
        return;
    // Text wraps unless the box is too low for a line with its margins and for two bare lines.
    // With line height 12 and margins 4, height 15 stays on one line and height 20 wraps.
    const bool wraps = !(height < h + font->GetVerticalMargins() && height < 2 * h);
    std::vector<std::string> lines;
    font->BreakLines(text, wraps ? width : 0, lines);
    if (lines.empty())
        return;
    const std::size_t fit = static_cast<std::size_t>(std::max(1, height / h));
    // A full box is included, as an unwrapped last line can still be wider than the box. Height 40
    // with line height 12 fits 3 lines; a fourth is dropped and the third is told so.
    if (lines.size() >= fit) {
        const bool dropped = lines.size() > fit;
        lines.resize(fit);
        lines.back() = font->TruncateWithEllipsis(lines.back(), width, dropped);
    }
    std::int32_t step = h;
    std::int32_t lineY =
        font->GetFirstBaseline(label.alignVertical, step, height, static_cast<std::int32_t>(lines.size()), y);
    for (std::size_t i = 0; i < lines.size(); ++i, lineY += step) {
        const std::string& line = lines[i];
        const std::int32_t lineWidth = font->GetLineWidth(line);
        std::int32_t padding = 0;
        std::int32_t lineX = x;
        switch (label.alignHorizontal) {
        case 0:
            break;
        case 1:
            lineX = x + (width - lineWidth) / 2;
            break;
        case 2:
            lineX = x + width - lineWidth;
            break;
        case 3:
            if (i + 1 == lines.size()) {
                const std::int32_t spaces = font->CountBreakSpaces(text);
                padding = spaces > 0 ? (width - lineWidth) / spaces : 0;
            }
            break;
        // An unknown alignment draws nothing, but the loop still advances lineY.
        default:
            continue;
        }
        font->DrawLine(line, lineX, lineY, look, padding);
    }
}

}  // namespace kor::ui
