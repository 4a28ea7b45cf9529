/*
 * Gives the console its drawing surface by turning text measuring, line breaking, clipping and
 * filling into calls on the GUI, the owning object and the text layout and renderer classes.
 * Measuring and drawing share one font and one rule for turning the markup choice into layout
 * flags. With no usable font, text is not drawn and each measuring call returns a fixed fallback.
 * Rectangles come in as edges and go out as position plus size.
 */
#include "console/window/ConsoleCanvas.h"

#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/TextRenderer.h"

#include <algorithm>

namespace kor::ui {
namespace {

std::uint8_t LayoutFlags(bool markup) { return markup ? 0 : graphics::kTextPlain; }

// A shadow colour of 0 means no shadow, so callers switch it off by passing 0 rather than through
// a separate flag.
graphics::TextStyle ConsoleStyle(graphics::Font* font, std::uint32_t colour, std::uint32_t shadow, bool markup)
{
    graphics::TextStyle style;
    style.font = font;
    style.colour = colour;
    style.shadowColour = shadow;
    style.hasShadow = shadow != 0 ? 1 : 0;
    style.flags = LayoutFlags(markup);
    return style;
}

}  // namespace

// Must hold before m_font->metrics is dereferenced: a font object without metrics counts as no
// font.
bool GuiConsoleCanvas::HasFont() const { return m_font && m_font->metrics; }

std::int32_t GuiConsoleCanvas::GetScreenWidth() const { return std::max(0, m_gui.GetTargetWidth()); }

std::int32_t GuiConsoleCanvas::GetScreenHeight() const { return std::max(0, m_gui.GetTargetHeight()); }

std::int32_t GuiConsoleCanvas::GetLineAdvance() const { return HasFont() ? m_font->metrics->lineHeight : 0; }

std::int32_t GuiConsoleCanvas::GetAscent() const { return HasFont() ? m_font->metrics->ascent : 0; }

std::int32_t GuiConsoleCanvas::GetDescent() const { return HasFont() ? m_font->metrics->descent : 0; }

std::int32_t GuiConsoleCanvas::GetTextWidth(std::string_view text, bool markup) const
{
    // The last argument is inverted because GetTextWidth here receives a plain-text switch, not a
    // markup switch.
    return HasFont() ? graphics::TextLayout::GetTextWidth(text, *m_font->metrics, !markup) : 0;
}

std::int32_t GuiConsoleCanvas::CountLines(std::string_view text, std::int32_t wrapWidth, bool markup) const
{
    if (!HasFont())
        return 1;
    graphics::TextLayout::LineList lines;
    // A wrapWidth of zero or less becomes nullopt, meaning no width limit, rather than a limit of
    // zero.
    const std::int32_t count = graphics::TextLayout::BreakLines(
        lines, text, *m_font->metrics, wrapWidth > 0 ? std::optional<std::int32_t>(wrapWidth) : std::nullopt,
        LayoutFlags(markup));
    // Empty text still takes up one line, the same answer as without a font. BreakLines below
    // differs: without a font its list is empty.
    return std::max(1, count);
}

// Uses the plain flag, so results fit text measured and drawn with markup off.
std::int32_t GuiConsoleCanvas::IndexAtPoint(std::string_view text, std::int32_t x) const
{
    if (!HasFont())
        return 0;
    return graphics::TextLayout::GetCharIndexAt(text, 0, x, 0, *m_font->metrics, graphics::kTextPlain, std::nullopt);
}

std::vector<std::string> GuiConsoleCanvas::BreakLines(std::string_view text, std::int32_t wrapWidth, bool markup) const
{
    std::vector<std::string> out;
    if (!HasFont())
        return out;
    graphics::TextLayout::LineList lines;
    graphics::TextLayout::BreakLines(lines, text, *m_font->metrics,
                                     wrapWidth > 0 ? std::optional<std::int32_t>(wrapWidth) : std::nullopt,
                                     LayoutFlags(markup));
    // Each line is copied into its own string, so the result outlives both the local list and the
    // caller's text.
    for (std::size_t i = 0; i < lines.Size(); ++i)
        out.emplace_back(lines[i].View());
    return out;
}

std::string GuiConsoleCanvas::TruncateWithEllipsis(std::string_view text, std::int32_t maxWidth, bool markup,
                                                   bool force) const
{
    // Without metrics there is nothing to measure against, so the text comes back whole, even when
    // force is set.
    if (!HasFont())
        return std::string(text);
    std::string out;
    graphics::TextLayout::TruncateWithEllipsis(out, text, *m_font->metrics, maxWidth, LayoutFlags(markup), force);
    return out;
}

void GuiConsoleCanvas::BeginPass() { m_gui.RefreshTargetSize(false); }

// Edges 10 and 110 give a width of 100. The final true is the one difference from NarrowClip,
// which passes false.
void GuiConsoleCanvas::SetClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    m_owner.SetClipRect(left, top, right - left, bottom - top, true);
}

void GuiConsoleCanvas::NarrowClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    m_owner.SetClipRect(left, top, right - left, bottom - top, false);
}

// x1 and y1 are exclusive: x0 = 5 and x1 = 6 fill a column one pixel wide.
void GuiConsoleCanvas::FillQuad(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                std::uint32_t colour)
{
    m_gui.FillRect(x0, y0, x1 - x0, y1 - y0, colour, 1);
}

void GuiConsoleCanvas::DrawLine(std::string_view text, std::int32_t x, std::int32_t top, std::uint32_t colour,
                                std::uint32_t shadow, Align align, bool markup)
{
    if (!HasFont() || text.empty())
        return;
    graphics::TextStyle style = ConsoleStyle(m_font, colour, shadow, markup);
    style.horizontalAlign = align == Align::Right ? 2 : 0;
    graphics::TextRenderer renderer(m_gui);
    renderer.DrawStyledText(text, x, top, 0, style);
}

void GuiConsoleCanvas::DrawTextInBox(std::string_view text, std::int32_t x, std::int32_t y, std::int32_t width,
                                     std::int32_t height, std::uint32_t colour, std::uint32_t shadow, bool markup)
{
    if (!HasFont() || text.empty())
        return;
    const graphics::TextStyle style = ConsoleStyle(m_font, colour, shadow, markup);
    graphics::TextRenderer renderer(m_gui);
    // The alignment stays at the TextStyle default here, whereas DrawLine sets it from its align
    // argument.
    renderer.ResetStyle(style);
    renderer.DrawTextInBox(text, x, y, width, height, std::nullopt, style);
}

}  // namespace kor::ui
