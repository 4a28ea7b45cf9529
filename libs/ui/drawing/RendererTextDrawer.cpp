/*
 * Draws component text in a box by translating the component's style into the renderer's own. The
 * font is fetched from the source on each call and not stored, so one that loads later is picked
 * up by itself.
 */
#include "ui/drawing/RendererTextDrawer.h"

#include "graphics/ui/text/TextRenderer.h"

namespace kor::ui {

bool RendererTextDrawer::IsFontReady(std::int32_t fontId) const
{
    // Calling an empty std::function throws, so a missing source counts as not ready.
    return m_fonts && m_fonts(fontId) != nullptr;
}

void RendererTextDrawer::DrawTextInBox(const TextStyle& style, std::string_view text, std::uint32_t colour,
                                       std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                       std::optional<std::int32_t> maxLines)
{
    graphics::Font* font = m_fonts ? m_fonts(style.fontId) : nullptr;
    // A font that is not loaded makes the text silently absent for this call.
    if (!font || text.empty())
        return;
    const TextStyle::LayoutLook look = style.GetLayoutLook(colour, static_cast<std::uint8_t>(colour & 0xFF));
    graphics::TextStyle layout;
    layout.font = font;
    layout.horizontalAlign = style.alignHorizontal;
    layout.verticalAlign = style.alignVertical;
    layout.colour = look.colour;
    layout.hasShadow = look.shadow ? 1 : 0;
    layout.shadowColour = look.shadowColour;
    layout.lineSpacing = look.lineHeight;
    // A line height of 0 means none was set, so the flag stays off.
    layout.hasLineSpacing = look.lineHeight != 0 ? 1 : 0;
    graphics::TextRenderer renderer(m_canvas);
    renderer.DrawTextInBox(text, x, y, width, height, maxLines, layout);
}

}  // namespace kor::ui
