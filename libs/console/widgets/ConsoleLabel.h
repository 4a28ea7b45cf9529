#pragma once

#include "console/widgets/ConsoleWidget.h"

namespace kor::ui {

// One line of text (its name), cut with "..." at the wrap width and brightened under the pointer.
// With grow only, its measured size never shrinks, so a pop-up does not jump as its text changes.
class ConsoleLabel final : public ConsoleWidget {
public:
    using ConsoleWidget::ConsoleWidget;

    bool OnMouseButton(float, float, bool) override { return false; }
    bool OnHover(float, float) override { return false; }

    void SetGrowOnly(bool growOnly) { m_growOnly = growOnly; }
    // The largest width of the text; -1 or 0: no limit.
    void SetWrapWidth(std::int32_t width) { m_wrapWidth = width; }

protected:
    void DrawIn(ConsolePanel* panel, std::int32_t x, std::int32_t y) override;
    bool MeasureIn(ConsolePanel* panel, std::int32_t& width, std::int32_t& height) override;

private:
    bool m_growOnly = false;
    std::int32_t m_wrapWidth = -1;
};

}  // namespace kor::ui
