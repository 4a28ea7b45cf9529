/*
 * Lays its children out in a row or a column inside a bevelled frame with an optional title, and
 * passes input, saved state and layout changes down to them. Drawing measures first, which fills
 * in the title size and the size of each child, then places the children by those stored sizes.
 * The pointer methods test the rectangles left by the last draw, so they follow what is on screen.
 * The hovered child is remembered between calls so that it can be switched off when the pointer
 * moves on.
 */
#include "console/widgets/ConsoleGroup.h"

#include "console/widgets/ConsolePanel.h"
#include "console/widgets/src/WidgetStyle.h"

#include <algorithm>

namespace kor::ui {
namespace {

constexpr std::int32_t kSpacing = 2;

}  // namespace

ConsoleGroup::~ConsoleGroup() = default;

void ConsoleGroup::AddChild(const kor::shared_ptr<ConsoleWidget>& child)
{
    if (!child)
        return;
    // The child gets the panel reference the group holds at this moment, so a group should have
    // its panel before children are added, as ConsolePanel::AddWidget arranges.
    child->SetPanel(m_panel);
    child->SetParent(WeakFromThis());
    m_children.push_back(child);
}

void ConsoleGroup::Clear()
{
    for (const auto& child : m_children)
        child->Clear();
    m_children.clear();
    // The remembered child has to go with the list, or a later hover would still reach a widget
    // that no longer belongs to the group.
    m_hoveredChild = nullptr;
    ConsoleWidget::Clear();
}

bool ConsoleGroup::MeasureIn(ConsolePanel* panel, std::int32_t& width, std::int32_t& height)
{
    std::int32_t w = 0;
    std::int32_t h = 0;
    for (const auto& child : m_children) {
        std::int32_t childWidth = 0;
        std::int32_t childHeight = 0;
        // One child with nothing to show makes the whole group report the same, and the group
        // keeps its earlier size.
        if (!MeasureChild(*child, panel, childWidth, childHeight))
            return false;
        if (m_orientation == kRow) {
            w += childWidth + kSpacing;
            h = std::max(h, childHeight);
        } else {
            w = std::max(w, childWidth);
            h += childHeight + kSpacing;
        }
    }
    if (!m_name.empty() && panel && panel->HasFont()) {
        m_titleWidth = panel->GetPlainWidth(m_name);
        m_titleHeight = panel->GetTextHeight();
    } else {
        m_titleWidth = 0;
        m_titleHeight = 0;
    }
    // Spacing follows the last child too: a row of children 50 and 30 wide gives 50 + 2 + 30 + 2 =
    // 84, and 92 with the frame. A title 100 wide then raises that to 124.
    w += 8;
    h += 8;
    m_width = w;
    m_height = h;
    if (m_titleWidth > 0) {
        m_width = std::max(w, m_titleWidth + 24);
        m_height = h + m_titleHeight / 2 + 4;
    }
    width = m_width;
    height = m_height;
    return true;
}

void ConsoleGroup::DrawIn(ConsolePanel* panel, std::int32_t x, std::int32_t y)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!MeasureIn(panel, width, height))
        return;
    PlaceAt(x, y);
    if (!panel)
        return;
    // The frame starts half a title height down, so that the title sits across its top edge; the
    // background patch below interrupts the frame line behind the text.
    const std::int32_t half = m_titleHeight > 0 ? m_titleHeight / 2 : 0;
    const std::int32_t rectWidth = m_rect.right - m_rect.left;
    const std::int32_t rectHeight = m_rect.bottom - m_rect.top;
    panel->SetColour(style::kBackground);
    panel->FillRect(x, y + half, rectWidth - 2, rectHeight - half - 2);
    panel->SetColour(style::kFrame);
    panel->DrawBevel(x, y + half, rectWidth - 2, rectHeight - half - 2, false);
    std::int32_t childX = x + 4;
    std::int32_t childY = y + 4;
    if (m_titleWidth > 0) {
        panel->SetColour(style::kBackground);
        panel->FillRect(x + 6, y, m_titleWidth + 4, m_titleHeight);
        panel->SetColour(style::kText);
        panel->DrawText(x + 6, y, m_name, 0, 0, 0);
        childY = y + m_titleHeight;
    }
    // Every child measured above (else the group would not draw): their sizes stand for this pass.
    for (const auto& child : m_children) {
        DrawChild(*child, panel, childX, childY);
        if (m_orientation == kRow)
            childX += child->GetWidth() + kSpacing;
        else
            childY += child->GetHeight() + kSpacing;
    }
}

bool ConsoleGroup::OnMouseButton(float x, float y, bool pressed)
{
    const kor::shared_ptr<ConsolePanel> panel = m_panel.Lock();
    if (!m_rect.Contains(x, y)) {
        if (panel)
            panel->ClearFocus();
        return false;
    }
    const kor::shared_ptr<ConsoleWidget> self = SharedFromThis();
    for (const auto& child : m_children) {
        if (!child->GetRect().Contains(x, y) || !child->OnMouseButton(x, y, pressed))
            continue;
        if (!pressed) {
            // A press that a child takes is not reported here; its release tells the child's
            // callback and the group's own, both with the group as sender.
            child->PostEvent({self, kWidgetActivated});
            PostEvent({self, kWidgetActivated});
        }
        return true;
    }
    // Reached by presses and releases alike when no child took them. Returning false from a press
    // lets ConsolePanel::OnMouseDown start dragging the view.
    PostEvent({self, kWidgetActivated});
    if (panel)
        panel->ClearFocus();
    return false;
}

bool ConsoleGroup::OnHover(float x, float y)
{
    if (!m_rect.Contains(x, y))
        return false;
    for (const auto& child : m_children) {
        if (child->GetRect().Contains(x, y)) {
            if (m_hoveredChild && m_hoveredChild != child)
                m_hoveredChild->SetHovered(false);
            m_hoveredChild = child;
            child->SetHovered(true);
            return child->OnHover(x, y);
        }
        // Switches off a remembered child that stands before the one now hit; one that stands
        // after it is caught by the comparison above.
        if (child == m_hoveredChild) {
            child->SetHovered(false);
            m_hoveredChild = nullptr;
        }
    }
    if (m_hoveredChild) {
        m_hoveredChild->SetHovered(false);
        m_hoveredChild = nullptr;
    }
    return false;
}

void ConsoleGroup::OnShown()
{
    for (const auto& child : m_children)
        child->OnShown();
    ConsoleWidget::OnShown();
}

void ConsoleGroup::InvalidateLayout()
{
    for (const auto& child : m_children)
        child->InvalidateLayout();
    ConsoleWidget::InvalidateLayout();
}

bool ConsoleGroup::RestoreState(const ConsoleWidgetState& state)
{
    bool restored = false;
    // Children sharing a name all receive the entry. The call stands left of the || so that it
    // still runs after an earlier child has succeeded.
    for (const auto& [name, entry] : state.children)
        for (const auto& child : m_children)
            if (child->GetName() == name)
                restored = child->RestoreState(entry) || restored;
    return restored;
}

void ConsoleGroup::SaveState(ConsoleWidgetState& state) const
{
    // Indexing creates an entry even if the child writes nothing into it; children with equal
    // names share one entry.
    for (const auto& child : m_children)
        child->SaveState(state.children[child->GetName()]);
}

void ConsoleGroup::SetHovered(bool hovered)
{
    ConsoleWidget::SetHovered(hovered);
    // Only the loss of hover is passed down: which child gains it depends on the position, which
    // OnHover knows.
    if (!hovered)
        for (const auto& child : m_children)
            child->SetHovered(false);
}

}  // namespace kor::ui
