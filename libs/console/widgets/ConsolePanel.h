#pragma once

#include "console/widgets/ConsoleWidget.h"
#include "core/SharedPtr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kor::ui {

class ConsoleCanvas;
class ConsoleGroup;
class ConsoleList;

// What a panel reads from its surroundings; empty members take the program's defaults.
struct ConsolePanelEnv {
    // Runs a task later on the main thread, appending without waiting; empty: events are dropped.
    std::function<void(std::function<void()>)> postToMainThread;
    // The application's frame number; empty: 0 (no shown events).
    std::function<std::uint64_t()> frameNumber;
    // Whether any mouse button is held; default: the process-wide pointer state.
    std::function<bool()> isButtonHeld;
    // Whether a key code is down; default: the input devices' key-state table.
    std::function<bool(std::int32_t)> isKeyHeld;
};

// The host of one console widget tree: it owns the root group (a column), places and draws the
// tree with clipping and scrolling, keeps the keyboard focus (weakly), routes pointer and key input
// into the tree and offers the drawing helpers every widget uses. Made only through
// MakeConsolePanel (or kor::MakeShared), so that it can hand out references to itself.
//
// Positions handed to widgets are content coordinates: screen position + scroll offset. Colours are
// 0xRRGGBBAA. Threads: as for the widgets; the panel takes no lock of its own.
class ConsolePanel final : public EnableSharedFromThis<ConsolePanel> {
public:
    // The canvas must outlive the panel.
    explicit ConsolePanel(ConsoleCanvas& canvas, ConsolePanelEnv env = {});
    ~ConsolePanel();
    ConsolePanel(const ConsolePanel&) = delete;
    ConsolePanel& operator=(const ConsolePanel&) = delete;

    // Adds the widget to the root.
    void AddWidget(const kor::shared_ptr<ConsoleWidget>& widget);
    // Lays out and draws the tree at screen position (x, y); width and height only matter when the
    // root has nothing to show.
    void Draw(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

    // Pointer input at a screen position; true when taken.
    bool OnMouseDown(float x, float y);
    bool OnMouseUp(float x, float y);
    bool OnMouseMove(float x, float y);
    bool OnHover(float x, float y);
    bool OnWheel(float x, float y, float delta);
    // Keyboard input; true when taken. Escape and Tab are always taken.
    bool OnChar(std::uint32_t character);
    bool OnKeyDown(std::uint32_t key);
    bool OnKeyUp(std::uint32_t key);
    bool HasFocusTaker() const;

    void SetFocus(const kor::shared_ptr<ConsoleWidget>& widget);
    void ClearFocus() { m_focus = {}; }
    kor::shared_ptr<ConsoleWidget> GetFocus() const { return m_focus.Lock(); }
    void FocusNext() { MoveFocus(true); }
    void FocusPrevious() { MoveFocus(false); }
    void ClampScroll();

    // The owner changed the font: the layout is measured anew, the scroll offsets return to 0.
    // textOffset is subtracted from the top of every text the panel draws.
    void FontChanged(std::int32_t textOffset);
    void SetFixedSize(std::int32_t width, std::int32_t height)
    {
        m_fixedWidth = width;
        m_fixedHeight = height;
    }
    void SetScroll(std::int32_t x, std::int32_t y)
    {
        m_scrollX = x;
        m_scrollY = y;
    }
    std::int32_t GetScrollX() const { return m_scrollX; }
    std::int32_t GetScrollY() const { return m_scrollY; }
    void SetShowScrollbars(bool show) { m_showScrollbars = show; }
    const kor::shared_ptr<ConsoleGroup>& GetRoot() const { return m_root; }
    bool IsDragging() const { return m_dragging; }
    // The panel's rectangle as of the last Draw.
    ConsoleRect GetRect() const { return {m_left, m_top, m_right, m_bottom}; }
    std::int32_t GetViewWidth() const { return m_fixedWidth != -1 ? m_fixedWidth : m_right - m_left; }
    std::int32_t GetViewHeight() const { return m_fixedHeight != -1 ? m_fixedHeight : m_bottom - m_top; }

    // ---- Helpers for the widgets (content coordinates unless said otherwise) ---------------------
    bool HasFont() const;
    std::int32_t GetTextHeight() const;
    std::int32_t GetLineAdvance() const;
    // From a text's top to the middle of its glyphs.
    std::int32_t GetCentreOffset() const { return GetTextHeight() / 2; }
    std::int32_t GetPlainWidth(const std::string& text) const;
    void SetColour(std::uint32_t colour) { m_colour = colour; }
    std::uint32_t GetColour() const { return m_colour; }
    void FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void DrawBevel(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool sunken);
    // Track and thumb in a screen rectangle; nothing when everything is visible.
    void DrawScrollbar(const ConsoleRect& rect, bool vertical, std::int32_t total, std::int32_t visible,
                       std::int32_t first);
    // One line, or with maxWidth >= 1 a box of lines no wider than maxWidth whose last kept line ends
    // in "..." when cut.
    void DrawText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t maxWidth,
                  std::int32_t maxHeight, std::uint32_t flags);
    void DrawLine(std::int32_t x, std::int32_t y, const std::string& text);
    bool MeasureText(const std::string& text, std::int32_t maxWidth, std::int32_t& width,
                     std::int32_t& height) const;
    // The clip rectangle (screen coordinates) while a widget draws part of itself.
    void PushClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void PopClip();
    void Post(std::function<void()> task) const;

private:
    void MoveFocus(bool forward);
    bool IsInView(float x, float y) const;
    bool ButtonHeld() const;
    bool KeyHeld(std::int32_t key) const;
    void ClampTo(std::int32_t contentWidth, std::int32_t contentHeight);

    ConsoleCanvas& m_canvas;
    ConsolePanelEnv m_env;
    kor::shared_ptr<ConsoleGroup> m_root;
    kor::weak_ptr<ConsoleWidget> m_focus;
    std::int32_t m_textOffset = 0;
    std::uint64_t m_lastFrame = 0;
    std::int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    bool m_dragging = false;
    float m_anchorX = 0, m_anchorY = 0;
    std::int32_t m_scrollY = 0, m_scrollX = 0;
    std::int32_t m_fixedWidth = -1, m_fixedHeight = -1;
    std::uint32_t m_colour = 0xFFFFFFFF;
    std::uint32_t m_shadowColour = 0x20202080;
    bool m_showScrollbars = true;
    struct SavedClip;
    std::vector<SavedClip> m_clips;
};

// Red, green and blue of a 0xRRGGBBAA colour times factor, truncated and limited to 255; alpha kept.
std::uint32_t ScaleColour(std::uint32_t colour, float factor);

// A new panel for the canvas, its self reference set.
kor::shared_ptr<ConsolePanel> MakeConsolePanel(ConsoleCanvas& canvas, ConsolePanelEnv env = {});
// A new list named "Matches" holding the strings.
kor::shared_ptr<ConsoleList> MakeConsoleList(std::vector<std::string>&& items);

}  // namespace kor::ui
