/*
 * Gives widgets label fonts that measure, wrap and draw text. GetFont looks the id up in the
 * caller's source and hands out a Face, kept per id in m_faces. Measuring goes through TextLayout
 * with the font's metrics, and drawing through a TextRenderer made for each line on the shared
 * canvas.
 */
#include "ui/drawing/RendererLabelFonts.h"

#include "core/text/String.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/TextRenderer.h"

#include <algorithm>

namespace kor::ui {

// Borrows the font and does not own it; Set repoints it when GetFont is called again for the id.
class RendererLabelFonts::Face final : public LabelFont {
public:
    Face(graphics::GuiCanvas& canvas, graphics::Font& font) : m_canvas(canvas), m_font(&font) {}
    void Set(graphics::Font& font) { m_font = &font; }

    std::int32_t GetLineHeight() const override { return Metrics().lineHeight; }
    std::int32_t GetVerticalMargins() const override { return Metrics().ascent + Metrics().descent; }
    void BreakLines(std::string_view text, std::int32_t wrapWidth, std::vector<std::string>& lines) const override
    {
        graphics::TextLayout::LineList list;
        // A wrap width of zero or less means no limit, passed on as nullopt. The resulting lines
        // are appended to the caller's vector as copies, and what it already held stays.
        graphics::TextLayout::BreakLines(list, text, Metrics(),
                                         wrapWidth > 0 ? std::optional<std::int32_t>(wrapWidth) : std::nullopt, 0);
        for (const graphics::LineRange& line : list)
            lines.emplace_back(line.View());
    }
    std::int32_t GetLineWidth(std::string_view line) const override
    {
        return graphics::TextLayout::GetTextWidth(line, Metrics(), false);
    }
    std::string TruncateWithEllipsis(std::string_view line, std::int32_t maxWidth, bool force) const override
    {
        kor::String out;
        graphics::TextLayout::TruncateWithEllipsis(out, line, Metrics(), maxWidth, 0, force);
        return out;
    }
    std::int32_t CountBreakSpaces(std::string_view text) const override
    {
        // Counts only the plain space character; tabs and other white space get no share of the
        // justification padding.
        return static_cast<std::int32_t>(std::count(text.begin(), text.end(), ' '));
    }
    std::int32_t GetFirstBaseline(std::int32_t alignVertical, std::int32_t& lineStep, std::int32_t boxHeight,
                                  std::int32_t lineCount, std::int32_t boxTop) const override
    {
        return graphics::TextLayout::GetVerticalOffset(Metrics(), alignVertical, lineStep, boxHeight, lineCount, boxTop);
    }
    void DrawLine(std::string_view line, std::int32_t x, std::int32_t y, const TextStyle::LayoutLook& look,
                  std::int32_t spacePadding) override
    {
        graphics::TextStyle style;
        style.font = m_font;
        style.colour = look.colour;
        style.hasShadow = look.shadow ? 1 : 0;
        style.shadowColour = look.shadowColour;
        graphics::TextRenderer renderer(m_canvas);
        renderer.ResetStyle(style);
        if (spacePadding == 0) {
            renderer.DrawTextLine(line, x, y, nullptr, style);
            return;
        }
        // Justified: the spaces take the padding, the line the widened width.
        style.horizontalAlign = 3;
        renderer.DrawText(line, x, y, GetLineWidth(line) + CountBreakSpaces(line) * spacePadding, nullptr, style);
    }

private:
    // Relies on GetFont having rejected fonts without metrics; there is no check here.
    const graphics::FontMetrics& Metrics() const { return *m_font->metrics; }

    graphics::GuiCanvas& m_canvas;
    graphics::Font* m_font;
};

RendererLabelFonts::RendererLabelFonts(graphics::GuiCanvas& canvas, FontSource fonts)
    : m_canvas(canvas), m_fonts(std::move(fonts))
{
}

RendererLabelFonts::~RendererLabelFonts() = default;

LabelFont* RendererLabelFonts::GetFont(std::int32_t fontId)
{
    graphics::Font* font = m_fonts ? m_fonts(fontId) : nullptr;
    // Returns before m_faces is touched, so an id that is not loaded adds no empty entry.
    if (!font || !font->metrics)
        return nullptr;
    // The first request for an id creates an empty slot, filled just below. Later requests reuse
    // the same Face, so a pointer handed out earlier also switches to the new font.
    std::unique_ptr<Face>& face = m_faces[fontId];
    if (face)
        face->Set(*font);
    else
        face = std::make_unique<Face>(m_canvas, *font);
    return face.get();
}

}  // namespace kor::ui
