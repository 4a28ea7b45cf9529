/*
 * Shows strings as a scrolling list with one selected row and turns keys, wheel, drags and
 * hovering into changes of that selection. The input methods may push m_selected and
 * m_firstVisible out of range; KeepSelectionVisible then brings both back and reports a changed
 * row. Hit tests use the area and row height stored by measuring and drawing, so input follows
 * what was last shown. Hovering takes the panel's focus, and it is through this focus that the
 * panel delivers keys, wheel, moves and releases.
 */
#include "console/widgets/ConsoleList.h"

#include "console/widgets/ConsolePanel.h"
#include "console/widgets/src/WidgetStyle.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kor::ui {
namespace {

constexpr std::uint32_t kHighlight = 0x8080FFFF;
constexpr std::uint32_t kHighlightText = 0x000000FF;
constexpr std::int32_t kScrollbarRoom = 5;

constexpr std::uint32_t kKeyPageUp = 33;
constexpr std::uint32_t kKeyPageDown = 34;
constexpr std::uint32_t kKeyEnd = 35;
constexpr std::uint32_t kKeyHome = 36;
constexpr std::uint32_t kKeyUp = 38;
constexpr std::uint32_t kKeyDown = 40;

std::int32_t ItemCount(const std::vector<std::string>& items)
{
    // Capped so that row numbers fit the signed 32-bit arithmetic used throughout.
    return static_cast<std::int32_t>(std::min<std::size_t>(items.size(), INT32_MAX));
}

// Pointer positions are compared as whole pixels.
bool InArea(const ConsoleRect& area, float x, float y)
{
    // With a right edge of 100, x = 100.9 is cut to 100 and still counts as inside.
    return area.Contains(static_cast<float>(static_cast<std::int32_t>(x)), static_cast<float>(static_cast<std::int32_t>(y)));
}

}  // namespace

ConsoleList::ConsoleList(std::string name, std::vector<std::string> items)
    : ConsoleWidget(std::move(name)), m_items(std::move(items))
{
}

const std::string& ConsoleList::GetSelectedText() const
{
    if (m_selected >= 0 && m_selected < ItemCount(m_items))
        return m_items[static_cast<std::size_t>(m_selected)];
    // Reached for an empty list, where the selection rests at 0 without a row behind it.
    return ConsoleWidget::GetSelectedText();
}

void ConsoleList::InvalidateLayout()
{
    // A negative width marks the widest item as unmeasured; the next MeasureIn with a font
    // measures all items again.
    m_textWidth = -1;
    ConsoleWidget::InvalidateLayout();
}

bool ConsoleList::MeasureIn(ConsolePanel* panel, std::int32_t& width, std::int32_t& height)
{
    const std::int32_t count = ItemCount(m_items);
    const std::int32_t rows = std::min(m_wantedRows, count);
    if (!panel || !panel->HasFont())
        return false;
    if (!m_name.empty()) {
        m_titleWidth = panel->GetPlainWidth(m_name);
        m_titleHeight = panel->GetTextHeight();
    } else {
        m_titleWidth = 0;
        m_titleHeight = 0;
    }
    m_rowHeight = std::max(panel->GetTextHeight(), style::kMinTextHeight) + 4;
    // With a view height of 200, rows of 20 and a title of 16, the room is 200 - 20 - 16 - 12 =
    // 152. Ten wanted rows need 200, so the list gets 152 and counts 152 / 20 = 7 whole rows as
    // visible.
    const std::int32_t room = panel->GetViewHeight() - m_rowHeight - m_titleHeight - 12;
    // A view too small for one row shows none rather than a frame of negative height.
    const std::int32_t listHeight = std::max(0, std::min(rows * m_rowHeight, room));
    // The items never change, so their widest is measured once per font (InvalidateLayout drops it):
    // a frame then touches only the rows it shows.
    if (m_textWidth < 0) {
        m_textWidth = 0;
        for (const std::string& item : m_items)
            m_textWidth = std::max(m_textWidth, panel->GetPlainWidth(item) + 4);
    }
    m_height = listHeight + 4;
    m_visibleRows = listHeight / m_rowHeight;
    m_width = m_textWidth + 8;
    if (m_titleWidth > 0) {
        m_width = std::max(m_width, m_titleWidth + 24);
        m_height = m_titleHeight + listHeight + 4;
    }
    width = m_width;
    height = m_height;
    return true;
}

void ConsoleList::DrawIn(ConsolePanel* panel, std::int32_t x, std::int32_t y)
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!MeasureIn(panel, width, height))
        return;
    PlaceAt(x, y);
    // MeasureIn fails without a panel, so the pointer is not null from here on.
    const std::int32_t sx = panel->GetScrollX();
    const std::int32_t sy = panel->GetScrollY();
    const std::int32_t half = m_titleHeight > 0 ? m_titleHeight / 2 : 0;
    panel->SetColour(style::kFrame);
    panel->DrawBevel(x, y + half, m_width - 3, m_height - half - 3, false);
    std::int32_t top = y + 4;
    std::int32_t bottomMargin = 8;
    std::int32_t clipMargin = 6;
    if (m_titleWidth > 0) {
        panel->SetColour(style::kBackground);
        panel->FillRect(x + 6, y, m_titleWidth + 4, m_titleHeight);
        panel->SetColour(style::kText);
        panel->DrawText(x + 8, y, m_name, 0, 0, 0);
        top = y + m_titleHeight;
        bottomMargin = m_titleHeight + 4;
        clipMargin = m_titleHeight + 4;
    }
    // Kept in content coordinates for the hit tests. Its bottom is y + m_height - 4 with or
    // without a title, because the margins make up for the different tops.
    m_listArea = {x + 4, top, x + 4 + m_width - 10, top + m_height - bottomMargin};

    // The clip is in screen coordinates, hence the scroll offsets are subtracted.
    panel->PushClip(m_listArea.left - sx, m_listArea.top - sy, m_listArea.right - sx,
                    top + m_height - clipMargin - sy);
    const std::int32_t count = ItemCount(m_items);
    const bool scrollbar = count > m_visibleRows;
    std::int32_t rowTop = m_listArea.top;
    const std::int32_t textDown = m_rowHeight / 2 - panel->GetCentreOffset() + 2;
    for (std::int32_t row = std::max(0, m_firstVisible); row < count; ++row) {
        if (row == m_selected) {
            panel->SetColour(kHighlight);
            panel->FillRect(x + 4, rowTop, m_width - 10 - (scrollbar ? kScrollbarRoom : 0), m_rowHeight);
            panel->SetColour(kHighlightText);
        } else {
            panel->SetColour(style::kText);
        }
        panel->DrawLine(x + 5, rowTop + textDown, m_items[static_cast<std::size_t>(row)]);
        rowTop += m_rowHeight;
        // A row cut by the lower edge is still drawn and left to the clip; the loop ends once the
        // next row would start below the list, so a long list costs only the rows near the view.
        if (rowTop > m_rect.bottom)
            break;
    }
    panel->PopClip();
    // Drawn after PopClip because the bar reaches 2 pixels past the right edge of the list area,
    // which the clip would cut off.
    if (scrollbar)
        panel->DrawScrollbar({m_listArea.right - 4 - sx, m_listArea.top - sy, m_listArea.right + 2 - sx,
                              m_listArea.bottom - sy},
                             true, count, m_visibleRows, m_firstVisible);
}

void ConsoleList::KeepSelectionVisible()
{
    const std::int32_t count = ItemCount(m_items);
    // The outer max wins for an empty list: count - 1 is -1, and the selection becomes 0.
    m_selected = std::max(0, std::min(m_selected, count - 1));
    // With 5 visible rows from row 0, selecting row 7 makes 7 - 5 + 1 = 3 the first row. The check
    // below must come second: with no visible rows this one overshoots by one and the next puts it
    // right.
    if (m_selected >= m_firstVisible + m_visibleRows)
        m_firstVisible = m_selected - m_visibleRows + 1;
    if (m_selected < m_firstVisible)
        m_firstVisible = m_selected;
    // Stops the list at its last full page: 20 items with 5 visible allow a first row of at most
    // 15.
    m_firstVisible = std::max(0, std::min(m_firstVisible, count - m_visibleRows));
    // Compared with the last reported row, so repeated calls for the same row post a single event.
    if (m_selected != m_lastReported) {
        m_lastReported = m_selected;
        PostEvent({SharedFromThis(), kWidgetSelectionChanged});
    }
}

void ConsoleList::MoveBy(std::int32_t rows)
{
    // Moving both keeps the selected row at the same height on screen. Neither value is limited
    // here, so KeepSelectionVisible must follow.
    m_selected += rows;
    m_firstVisible += rows;
}

bool ConsoleList::OnKeyDown(std::uint32_t key)
{
    switch (key) {
    case kKeyPageUp:
        MoveBy(-m_visibleRows);
        break;
    case kKeyPageDown:
        MoveBy(m_visibleRows);
        break;
    case kKeyEnd:
        m_selected = ItemCount(m_items) - 1;
        break;
    case kKeyHome:
        m_selected = 0;
        break;
    case kKeyUp:
        --m_selected;
        break;
    case kKeyDown:
        ++m_selected;
        break;
    default:
        return false;
    }
    // Brings steps past the ends back: Up on row 0 gives -1, which returns to 0 without an event.
    KeepSelectionVisible();
    return true;
}

bool ConsoleList::OnWheel(float x, float y, float delta)
{
    if (!InArea(m_listArea, x, y))
        return false;
    // A quarter of the visible rows: 12 visible rows move by 3, fewer than 8 by 1.
    const std::int32_t step = std::max(1, m_visibleRows / 4);
    if (delta > 0 && m_firstVisible != 0) {
        MoveBy(-step);
        KeepSelectionVisible();
    } else if (delta < 0 && m_firstVisible + m_visibleRows != ItemCount(m_items)) {
        MoveBy(step);
        KeepSelectionVisible();
    }
    // Taken even at either end of the list, which keeps the panel from scrolling its own view
    // instead.
    return true;
}

std::int32_t ConsoleList::RowAt(float y) const
{
    // Avoids a division by zero while no row height is known.
    if (m_rowHeight <= 0)
        return m_firstVisible;
    const auto offset = static_cast<float>(static_cast<std::int32_t>(y) - m_listArea.top);
    // With the area's top at 100, rows of 20 and first row 3, y = 145 gives 45 / 20 = 2 and so row
    // 5. The result can lie past the last item; callers follow with KeepSelectionVisible.
    return m_firstVisible + static_cast<std::int32_t>(offset / static_cast<float>(m_rowHeight));
}

bool ConsoleList::OnMouseButton(float x, float y, bool pressed)
{
    // Set before the area test, so that a release outside the list also ends the drag.
    m_pressed = pressed;
    if (!pressed)
        return Click(x, y);
    if (!InArea(m_listArea, x, y))
        return false;
    m_lastPointerY = static_cast<float>(static_cast<std::int32_t>(y));
    m_dragged = false;
    m_dragSum = 0;
    return true;
}

bool ConsoleList::Click(float x, float y)
{
    if (!InArea(m_listArea, x, y))
        return false;
    // A release that ends a scrolling drag is taken but does not activate a row.
    if (m_dragged)
        return true;
    m_selected = RowAt(y);
    KeepSelectionVisible();
    PostEvent({SharedFromThis(), kWidgetActivated});
    return true;
}

bool ConsoleList::OnMouseMove(float x, float y)
{
    if (!m_pressed || !InArea(m_listArea, x, y))
        return false;
    const auto py = static_cast<float>(static_cast<std::int32_t>(y));
    // Adds up pixels until they exceed one row: with rows of 20, a sum of 21 moves the list back
    // by one row and starts again at 0.
    m_dragSum += py - m_lastPointerY;
    m_lastPointerY = py;
    const auto rowHeight = static_cast<float>(m_rowHeight);
    if (m_dragSum > rowHeight) {
        MoveBy(-1);
        KeepSelectionVisible();
        m_dragged = true;
        m_dragSum = 0;
    } else if (m_dragSum < -rowHeight) {
        MoveBy(1);
        KeepSelectionVisible();
        m_dragged = true;
        m_dragSum = 0;
    }
    // Whether or not the list scrolled, the row now under the pointer becomes the selected one.
    m_selected = RowAt(y);
    KeepSelectionVisible();
    return true;
}

bool ConsoleList::OnHover(float x, float y)
{
    if (!InArea(m_listArea, x, y))
        return false;
    const kor::shared_ptr<ConsolePanel> panel = m_panel.Lock();
    if (!panel)
        return false;
    // Without the focus the panel would not pass the list its wheel, keys, moves or releases.
    panel->SetFocus(SharedFromThis());
    m_selected = RowAt(y);
    KeepSelectionVisible();
    return true;
}

bool ConsoleList::RestoreState(const ConsoleWidgetState& state)
{
    // Leading digits only, as a C conversion reads them; anything else selects row 0.
    const long row = std::strtol(state.text.c_str(), nullptr, 10);
    // Limited before narrowing, then to the last row: with 20 items "-5" selects row 0 and "500"
    // row 19.
    m_selected = static_cast<std::int32_t>(std::clamp<long>(row, 0, INT32_MAX));
    KeepSelectionVisible();
    return true;
}

void ConsoleList::SaveState(ConsoleWidgetState& state) const { state.text = std::to_string(m_selected); }

}  // namespace kor::ui
