#pragma once

#include "console/widgets/ConsoleWidget.h"

#include <vector>

namespace kor::ui {

// A container with a bevelled frame and a title that stacks its children in a column, or in a row
// with orientation 1. Every panel's root is a group. It holds its children strongly; a child gets
// the group's panel when it is added, so a group gets its panel before its children.
class ConsoleGroup final : public ConsoleWidget {
public:
    static constexpr std::int32_t kRow = 1;

    using ConsoleWidget::ConsoleWidget;
    ~ConsoleGroup() override;

    void AddChild(const kor::shared_ptr<ConsoleWidget>& child);
    void SetOrientation(std::int32_t orientation) { m_orientation = orientation; }
    const std::vector<kor::shared_ptr<ConsoleWidget>>& GetChildren() const { return m_children; }

    void Clear() override;
    bool OnMouseButton(float x, float y, bool pressed) override;
    bool OnHover(float x, float y) override;
    void OnShown() override;
    void InvalidateLayout() override;
    bool RestoreState(const ConsoleWidgetState& state) override;
    void SaveState(ConsoleWidgetState& state) const override;
    void SetHovered(bool hovered) override;

protected:
    void DrawIn(ConsolePanel* panel, std::int32_t x, std::int32_t y) override;
    bool MeasureIn(ConsolePanel* panel, std::int32_t& width, std::int32_t& height) override;

private:
    std::vector<kor::shared_ptr<ConsoleWidget>> m_children;
    kor::shared_ptr<ConsoleWidget> m_hoveredChild;
    std::int32_t m_titleWidth = 0;
    std::int32_t m_titleHeight = 0;
    std::int32_t m_orientation = 0;
};

}  // namespace kor::ui
