/*
 * Holds the common behaviour of overlay panels and the layout of those with a graph. In a graph
 * panel Draw first works out the animated height and alpha, then draws the graph to the left of
 * the anchor, then calls DrawText, whose DrawLine calls shift each line past the graph and record
 * the width. The rectangle for the manager's mouse test is stored last, since it depends on that
 * width.
 */
#include "graphics/view/overlays/OverlayPanel.h"

#include "graphics/ui/gui/GuiCanvas.h"
#include "graphics/view/overlays/OverlayManager.h"

#include <algorithm>
#include <cstdio>

namespace kor::graphics {

namespace {

// Replaces the lowest byte: 0xFF0000FF with alpha 128 becomes 0xFF000080.
std::uint32_t WithAlpha(std::uint32_t colour, std::int32_t alpha)
{
    return (colour & 0xFFFFFF00u) | static_cast<std::uint32_t>(std::clamp(alpha, 0, 255));
}

}  // namespace

std::string ColourMarkup(std::uint32_t colour)
{
    char text[16];
    // 0x00FF00FF becomes "01FF00FF", while 0xFF0000FF has the bit already and stays the same.
    std::snprintf(text, sizeof text, "%08X", colour | 0x01000000u);
    return text;
}

OverlayPanel::OverlayPanel(OverlayManager& manager, std::int32_t id, bool visible)
    : m_manager(manager), m_visible(visible), m_id(id)
{
}

bool OverlayPanel::Update(std::uint64_t)
{
    return false;
}

void OverlayPanel::Tick(std::uint64_t) {}

void OverlayPanel::DrawDebugUI() {}

void OverlayPanel::SetLineHeight(std::int32_t height)
{
    // With the expanded height equal to the line height, the manager never expands such a panel.
    m_lineHeight = m_expandedHeight = m_height = height;
}

std::int32_t OverlayPanel::DrawLine(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                                    std::int32_t alpha, std::int32_t alignment)
{
    // The shadow is black with the text's own alpha, so both fade together.
    m_width = m_manager.DrawText(text, x, y, WithAlpha(colour, alpha), WithAlpha(0, alpha), alignment);
    return m_width;
}

std::int32_t OverlayPanel::LineAlpha(std::int32_t index) const
{
    if (m_lineHeight <= 0)
        return 0;
    const float shown = static_cast<float>(m_height - index * m_lineHeight) / static_cast<float>(m_lineHeight);
    return static_cast<std::int32_t>(std::clamp(shown, 0.0f, 1.0f) * 255.0f);
}

void GraphOverlayPanel::SetLineHeight(std::int32_t height)
{
    // A font height of 14 gives 16 collapsed and 50 expanded, enough for three lines of 16 at full
    // alpha.
    m_lineHeight = height + 2;
    m_heightAnimation = {0, static_cast<float>(m_lineHeight), 0, static_cast<float>(m_lineHeight)};
    m_height = m_lineHeight;
    m_expandedHeight = 3 * height + 8;
}

void GraphOverlayPanel::Draw(std::uint64_t now, std::int32_t x, std::int32_t y)
{
    m_height = static_cast<std::int32_t>(math::LerpOverTime(m_heightAnimation, now));
    m_alpha = static_cast<std::int32_t>(math::LerpOverTime(m_alphaAnimation, now));
    GuiCanvas* canvas = m_manager.GetRenderer().GetCanvas();
    if (m_manager.m_showGraphs && canvas) {
        // The graph widens with the panel, for example from 80 at height 16 to 250 at height 50.
        // With no graph the width is 0 and the text moves up to the anchor.
        m_graphWidth = 5 * m_height;
        m_graph.Draw(*canvas, x - m_graphWidth, y, m_graphWidth, m_height - 2, now, kGraphWindowSeconds, m_alpha);
    } else {
        m_graphWidth = 0;
    }
    DrawText(x, y);
    m_rectX = x - m_width;
    m_rectY = y;
    m_rectWidth = m_width;
    m_rectHeight = m_height - 1;
}

std::int32_t GraphOverlayPanel::DrawLine(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                                         std::int32_t alpha, std::int32_t alignment)
{
    const std::int32_t textWidth = m_manager.DrawText(text, x - m_graphWidth - 2, y + m_height - m_lineHeight,
                                                      WithAlpha(colour, alpha), WithAlpha(0, alpha), alignment);
    const std::int32_t width = m_graphWidth + textWidth + 2;
    // Expanded, the panel is as wide as its widest line; the manager zeroes the width each frame.
    m_width = m_expanded ? std::max(m_width, width) : width;
    return textWidth;
}

}  // namespace kor::graphics
