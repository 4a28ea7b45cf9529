#pragma once

#include "console/widgets/ConsoleWidget.h"

#include <string>
#include <vector>

namespace kor::ui {

// A scrolling single-selection list of text rows, moved by keys (Page Up/Down, End, Home, Up, Down),
// the wheel, dragging and hovering. Every change of the selection reports event 3 once per new row;
// a click reports event 2.
class ConsoleList final : public ConsoleWidget {
public:
    ConsoleList(std::string name, std::vector<std::string> items);

    bool OnMouseButton(float x, float y, bool pressed) override;
    bool OnMouseMove(float x, float y) override;
    bool OnHover(float x, float y) override;
    bool OnWheel(float x, float y, float delta) override;
    void InvalidateLayout() override;
    std::int32_t GetSelectedIndex() const override { return m_selected; }
    const std::string& GetSelectedText() const override;
    bool RestoreState(const ConsoleWidgetState& state) override;
    void SaveState(ConsoleWidgetState& state) const override;
    bool OnKeyDown(std::uint32_t key) override;
    bool CanFocus() const override { return true; }

    // Limits the selection and the first row shown, and reports a new selection.
    void KeepSelectionVisible();
    bool Click(float x, float y);

    const std::vector<std::string>& GetItems() const { return m_items; }
    std::int32_t GetFirstVisible() const { return m_firstVisible; }
    std::int32_t GetVisibleRows() const { return m_visibleRows; }
    std::int32_t GetRowHeight() const { return m_rowHeight; }
    const ConsoleRect& GetListArea() const { return m_listArea; }
    void SetWantedRows(std::int32_t rows) { m_wantedRows = rows; }

protected:
    void DrawIn(ConsolePanel* panel, std::int32_t x, std::int32_t y) override;
    bool MeasureIn(ConsolePanel* panel, std::int32_t& width, std::int32_t& height) override;

private:
    std::int32_t RowAt(float y) const;
    void MoveBy(std::int32_t rows);

    std::vector<std::string> m_items;
    std::int32_t m_wantedRows = 10;
    std::int32_t m_selected = 0;
    std::int32_t m_lastReported = -1;
    std::int32_t m_firstVisible = 0;
    std::int32_t m_titleHeight = 0;
    std::int32_t m_titleWidth = 0;
    std::int32_t m_visibleRows = 0;
    std::int32_t m_rowHeight = 0;
    // The widest item + 4 in the current font; -1 until measured.
    std::int32_t m_textWidth = -1;
    ConsoleRect m_listArea;
    float m_dragSum = 0;
    float m_lastPointerY = 0;
    bool m_pressed = false;
    bool m_dragged = false;
};

}  // namespace kor::ui
