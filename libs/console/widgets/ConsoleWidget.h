#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kor::ui {

class ConsolePanel;
class ConsoleWidget;

// What a widget reports to its callback. The sender is the widget itself, or the group that holds
// it for a child's click.
struct ConsoleWidgetEvent {
    kor::shared_ptr<ConsoleWidget> sender;
    std::int32_t code = 0;
};

// Event codes.
inline constexpr std::int32_t kWidgetShown = 1;             // drawn again after at least one frame without
inline constexpr std::int32_t kWidgetActivated = 2;         // a click
inline constexpr std::int32_t kWidgetSelectionChanged = 3;  // a list's selected row moved

// A saved state of a widget tree: a list keeps its selected row in text, a group its children's
// states by name.
struct ConsoleWidgetState {
    std::string text;
    std::map<std::string, ConsoleWidgetState> children;
};

// A rectangle in content coordinates, edges included when testing a point.
struct ConsoleRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;

    bool Contains(float x, float y) const
    {
        return x >= static_cast<float>(left) && x <= static_cast<float>(right) && y >= static_cast<float>(top) &&
               y <= static_cast<float>(bottom);
    }
};

// A node of a console widget tree. Made only through kor::MakeShared, so that the widget can hand
// out strong references to itself. It holds its panel and its parent weakly: every call out of a
// widget first locks the reference it needs and does nothing when the object is gone.
//
// Threads: made and drawn on the main thread; the pointer and key operations arrive on the window
// thread. The owner serialises the two (the console window takes its lock for both); callbacks are
// posted and always run on the main thread.
class ConsoleWidget : public EnableSharedFromThis<ConsoleWidget> {
public:
    using Callback = std::function<void(const ConsoleWidgetEvent&)>;

    explicit ConsoleWidget(std::string name = {}, std::int32_t offsetX = 0, std::int32_t offsetY = 0)
        : m_offsetX(offsetX), m_offsetY(offsetY), m_name(std::move(name))
    {
    }
    virtual ~ConsoleWidget() = default;
    ConsoleWidget(const ConsoleWidget&) = delete;
    ConsoleWidget& operator=(const ConsoleWidget&) = delete;

    // Empties the callback.
    virtual void Clear() { m_callback = nullptr; }
    // Draws at content position (x, y) and records the rectangle.
    void Draw(std::int32_t x, std::int32_t y);
    // Computes and stores the size; false when there is nothing to show.
    bool Measure(std::int32_t& width, std::int32_t& height);
    // A button press or release at a content position; true when taken.
    virtual bool OnMouseButton(float x, float y, bool pressed) = 0;
    virtual bool OnMouseMove(float, float) { return false; }
    virtual bool OnHover(float x, float y) = 0;
    virtual bool OnWheel(float, float, float) { return false; }
    virtual void OnShown();
    virtual void InvalidateLayout();
    virtual std::int32_t GetSelectedIndex() const { return -1; }
    virtual const std::string& GetSelectedText() const;
    virtual bool RestoreState(const ConsoleWidgetState&) { return true; }
    virtual void SaveState(ConsoleWidgetState&) const {}
    virtual bool OnChar(std::uint32_t) { return false; }
    virtual bool OnKeyDown(std::uint32_t) { return false; }
    virtual bool OnKeyUp(std::uint32_t) { return false; }
    virtual bool CanFocus() const { return false; }
    virtual void SetHovered(bool hovered) { m_hovered = hovered; }
    virtual void SetPanel(const kor::weak_ptr<ConsolePanel>& panel) { m_panel = panel; }

    void SetParent(const kor::weak_ptr<ConsoleWidget>& parent) { m_parent = parent; }
    kor::shared_ptr<ConsoleWidget> GetParent() const { return m_parent.Lock(); }
    kor::shared_ptr<ConsolePanel> GetPanel() const { return m_panel.Lock(); }
    // Posts the callback with the event to the main thread. The task holds the widget and the sender
    // weakly: when either is gone before it runs, the call is dropped.
    void PostEvent(const ConsoleWidgetEvent& event);

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    void SetCallback(Callback callback) { m_callback = std::move(callback); }
    const ConsoleRect& GetRect() const { return m_rect; }
    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    bool IsHovered() const { return m_hovered; }

protected:
    friend class ConsoleGroup;
    friend class ConsolePanel;

    // Draw and Measure with the widget's panel already locked by the caller (null when it is gone):
    // a panel's frame locks once and hands the reference down the tree.
    virtual void DrawIn(ConsolePanel* panel, std::int32_t x, std::int32_t y) = 0;
    virtual bool MeasureIn(ConsolePanel* panel, std::int32_t& width, std::int32_t& height) = 0;
    // The panel for child when it shares this widget's panel (locked as panel), else null: the child
    // then locks its own.
    bool SharesPanel(const ConsoleWidget& child) const
    {
        return child.m_panel.GetControlBlock() == m_panel.GetControlBlock();
    }
    void DrawChild(ConsoleWidget& child, ConsolePanel* panel, std::int32_t x, std::int32_t y)
    {
        if (SharesPanel(child))
            child.DrawIn(panel, x, y);
        else
            child.Draw(x, y);
    }
    bool MeasureChild(ConsoleWidget& child, ConsolePanel* panel, std::int32_t& width, std::int32_t& height)
    {
        return SharesPanel(child) ? child.MeasureIn(panel, width, height) : child.Measure(width, height);
    }

    // The rectangle of a draw at (x, y) with the measured size.
    void PlaceAt(std::int32_t x, std::int32_t y);

    std::int32_t m_offsetX;
    std::int32_t m_offsetY;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::string m_name;
    kor::weak_ptr<ConsolePanel> m_panel;
    kor::weak_ptr<ConsoleWidget> m_parent;
    ConsoleRect m_rect;
    Callback m_callback;
    bool m_hovered = false;
};

}  // namespace kor::ui
