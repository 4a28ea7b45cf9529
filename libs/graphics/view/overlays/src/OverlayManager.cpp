/*
 * Stacks the panels downwards from the anchor and runs their hover animation. For each panel in
 * the order added, Update refreshes its data, draws it at the current y, moves y down by the
 * height that draw produced, and tests the mouse against the rectangle it left behind. An
 * animation started here is first seen in the next frame's Draw.
 */
#include "graphics/view/overlays/OverlayManager.h"

#include "graphics/view/overlays/OverlayPanel.h"

#include <algorithm>

namespace kor::graphics {

OverlayManager::OverlayManager(OverlayRenderer& renderer, std::int32_t lineHeight)
    : m_lineHeight(lineHeight), m_renderer(renderer)
{
    m_panels.reserve(20);
}

OverlayManager::~OverlayManager() = default;

void OverlayManager::AddPanel(kor::shared_ptr<OverlayPanel> panel)
{
    if (!panel)
        return;
    // The height goes in before the panel joins the list, so Update never meets a panel without
    // its sizes.
    panel->SetLineHeight(m_lineHeight);
    m_panels.push_back(std::move(panel));
}

void OverlayManager::SetLineHeight(std::int32_t height)
{
    if (height == m_lineHeight)
        return;
    m_lineHeight = height;
    for (const kor::shared_ptr<OverlayPanel>& panel : m_panels) {
        panel->SetLineHeight(height);
        // The panel's SetLineHeight leaves this flag alone. Were it still 1, a panel under the
        // mouse would stay collapsed until the mouse had left and come back.
        panel->m_expanded = 0;
        panel->m_alphaAnimation = {0, 0.0f, 0, static_cast<float>(OverlayPanel::kCollapsedAlpha)};
    }
}

void OverlayManager::Update(std::uint64_t nowMs)
{
    const std::array<std::int32_t, 2> mouse = m_renderer.GetMousePosition();
    const std::int32_t x = m_anchorX;
    std::int32_t y = m_anchorY;
    for (const kor::shared_ptr<OverlayPanel>& handle : m_panels) {
        OverlayPanel& panel = *handle;
        // Comes before the visibility test, so hidden panels still refresh their data and may
        // change m_visible here. A skipped panel leaves no gap in the stack.
        if (!panel.Update(nowMs))
            continue;
        // Must precede Draw: an expanded graph panel takes the widest of its lines, and without
        // this an old width would never shrink.
        panel.m_width = 0;
        if (!panel.m_visible)
            continue;
        panel.Draw(nowMs, x, y);
        y += panel.m_height;
        const bool inside = mouse[0] >= panel.m_rectX && mouse[0] <= panel.m_rectX + panel.m_rectWidth &&
                            mouse[1] >= panel.m_rectY && mouse[1] <= panel.m_rectY + panel.m_rectHeight;
        const bool hovered = m_hoverExpansion && (inside || panel.m_pinned);
        const std::uint64_t end = nowMs + kExpandMs;
        // The m_expanded flag keeps the animation from restarting each frame. Both directions
        // start from the present height and alpha, so a panel left at height 33 on its way from 16
        // to 50 shrinks from 33 without a jump. Panels whose two heights are equal never expand.
        if (hovered && !panel.m_expanded && panel.m_expandedHeight != panel.m_lineHeight) {
            panel.m_heightAnimation = {nowMs, static_cast<float>(panel.m_height), end,
                                       static_cast<float>(panel.m_expandedHeight)};
            panel.m_alphaAnimation = {nowMs, static_cast<float>(panel.m_alpha), end, 255.0f};
            panel.m_expanded = 1;
        } else if (!hovered && panel.m_expanded) {
            panel.m_heightAnimation = {nowMs, static_cast<float>(panel.m_height), end,
                                       static_cast<float>(panel.m_lineHeight)};
            panel.m_alphaAnimation = {nowMs, static_cast<float>(panel.m_alpha), end,
                                      static_cast<float>(OverlayPanel::kCollapsedAlpha)};
            panel.m_expanded = 0;
        }
    }
}

void OverlayManager::Tick(std::uint64_t nowMs)
{
    for (const kor::shared_ptr<OverlayPanel>& panel : m_panels)
        panel->Tick(nowMs);
}

std::int32_t OverlayManager::DrawText(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                                      std::uint32_t shadowColour, std::int32_t alignment)
{
    if (text.empty())
        return 0;
    return m_renderer.DrawText(text, x, y, colour, shadowColour, alignment);
}

void OverlayManager::ShowOnly(const std::int32_t* ids, std::size_t count)
{
    // A count of 0 clears the flag on every panel, and an id that no panel has is ignored.
    for (const kor::shared_ptr<OverlayPanel>& panel : m_panels)
        panel->m_visible = std::find(ids, ids + count, panel->GetId()) != ids + count;
}

// The pointer does not share ownership. If several panels have the same id, the first one added is
// found.
OverlayPanel* OverlayManager::FindPanel(std::int32_t id) const
{
    for (const kor::shared_ptr<OverlayPanel>& panel : m_panels) {
        if (panel->GetId() == id)
            return panel.Get();
    }
    return nullptr;
}

}  // namespace kor::graphics
