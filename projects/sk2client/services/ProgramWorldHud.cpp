#include "sk2client/services/ProgramWorldHud.h"

#include "game/forgeline5/entities/moving/PathingEntity.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/text/Font.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/TextRenderer.h"
#include "hal/render/view/ViewTransforms.h"

namespace kor {

ProgramHudView::ProgramHudView(const render::ViewTransforms& transforms)
    : m_view(transforms.uViewMatrix), m_viewProjection(transforms.uViewProjMatrix)
{
}

ProgramHudCanvas::ProgramHudCanvas(graphics::GUIManager& gui, kor::shared_ptr<graphics::Font> font)
    : m_gui(gui), m_font(std::move(font))
{
}

void ProgramHudCanvas::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                std::uint32_t colour)
{
    m_gui.FillRect(x, y, width, height, colour, 1);
}

std::optional<HudFontMetrics> ProgramHudCanvas::GetFont(std::int32_t id)
{
    if (id != 0 || !m_font || !m_font->metrics)
        return std::nullopt;
    return HudFontMetrics{m_font->metrics->lineHeight, m_font->metrics->ascent};
}

std::int32_t ProgramHudCanvas::TextWidth(std::int32_t font, std::string_view text)
{
    if (!GetFont(font))
        return 0;
    return graphics::TextLayout::GetTextWidth(text, *m_font->metrics, false);
}

void ProgramHudCanvas::DrawText(std::int32_t font, std::string_view text, std::int32_t x, std::int32_t baseline,
                                std::uint32_t colour)
{
    if (!GetFont(font))
        return;
    graphics::TextStyle style;
    style.font = m_font.Get();
    style.colour = colour;
    style.shadowColour = 0x000000FF;
    style.hasShadow = 1;
    graphics::TextRenderer renderer(m_gui);
    renderer.ResetStyle(style);
    renderer.DrawText(text, x, baseline, 0, nullptr, style);
}

math::Vector3 PathingHudEntity::GetPosition() const { return m_entity.GetPosition(); }

std::int32_t PathingHudEntity::GetLevel() const { return m_entity.GetCurrentPosition().level; }

const std::string* PathingHudEntity::GetOverheadText(std::uint32_t)
{
    const game::OverheadText* text = m_entity.GetOverheadText();
    return text && !text->text.empty() ? &text->text : nullptr;
}

void PathingHudEntity::DrawOverheadText(WorldHudCanvas& canvas, std::string_view text, std::int32_t x,
                                        std::int32_t top, std::int32_t width, std::int32_t font, std::uint32_t)
{
    const std::optional<HudFontMetrics> metrics = canvas.GetFont(font);
    if (metrics)
        canvas.DrawText(font, text, x - width / 2, top + metrics->baseline, kOverheadColour);
}

}  // namespace kor
