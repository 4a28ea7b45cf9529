/*
 * Measures, breaks, truncates and draws subtitle lines with the label fonts. Each method looks its
 * font up by id and has its own answer when there is none, so callers can go on without a font.
 */
#include "ui/SubtitleLabelLayout.h"

#include "ui/components/LabelDrawing.h"

namespace kor::ui {

bool SubtitleLabelLayout::GetFont(std::int32_t fontId, Cutscene2DFontMetrics& metrics)
{
    const LabelFont* font = m_fonts.GetFont(fontId);
    if (!font)
        return false;
    metrics.lineHeight = font->GetLineHeight();
    // The first baseline of a top-aligned block lies the ascent below its top.
    std::int32_t step = metrics.lineHeight;
    metrics.ascent = font->GetFirstBaseline(0, step, 0, 1, 0);
    // The descent is what remains of the font's vertical margins below the baseline: margins of 16
    // with an ascent of 12 leave 4.
    metrics.descent = font->GetVerticalMargins() - metrics.ascent;
    return true;
}

void SubtitleLabelLayout::BreakLines(std::int32_t fontId, std::string_view text, std::int32_t width,
                                     std::vector<std::string>& lines)
{
    if (const LabelFont* font = m_fonts.GetFont(fontId))
        font->BreakLines(text, width, lines);
    // Without a font, or when breaking yields nothing, the whole text becomes one line, so the
    // list is never left empty.
    if (lines.empty())
        lines.emplace_back(text);
}

std::int32_t SubtitleLabelLayout::GetTextWidth(std::int32_t fontId, std::string_view line)
{
    const LabelFont* font = m_fonts.GetFont(fontId);
    // A missing font measures as width 0.
    return font ? font->GetLineWidth(line) : 0;
}

std::string SubtitleLabelLayout::Truncate(std::int32_t fontId, std::string_view line, std::int32_t width,
                                          bool ellipsis)
{
    const LabelFont* font = m_fonts.GetFont(fontId);
    // Without a font the line comes back uncut, whatever the width.
    return font ? font->TruncateWithEllipsis(line, width, ellipsis) : std::string(line);
}

void SubtitleLabelLayout::DrawLine(std::int32_t fontId, std::string_view line, std::int32_t x, std::int32_t baselineY,
                                   std::uint32_t colour, std::uint32_t shadowColour)
{
    LabelFont* font = m_fonts.GetFont(fontId);
    if (!font)
        return;
    TextStyle::LayoutLook look;
    look.colour = colour;
    // The shadow is always on; only its colour is up to the caller.
    look.shadow = true;
    look.shadowColour = shadowColour;
    font->DrawLine(line, x, baselineY, look, 0);
}

}  // namespace kor::ui
