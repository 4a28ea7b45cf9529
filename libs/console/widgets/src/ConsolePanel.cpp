/*
 * Draws a widget tree on a canvas and feeds input into it, converting between screen and content
 * positions by the scroll offset. Draw measures the root, records the panel's rectangle and draws
 * under a clip; the pointer methods test against that recorded position. Presses and hovering
 * enter the tree at the root, while moves, releases, wheel and keys go to the focused widget. A
 * press that no widget takes makes the panel drag its own view until the release. The focus is
 * held weakly and locked for each use, so a widget that is gone just stops receiving input.
 */
#include "console/widgets/ConsolePanel.h"

#include "console/widgets/ConsoleGroup.h"
#include "console/widgets/ConsoleList.h"
#include "console/window/ConsoleCanvas.h"
#include "hal/input/HeldKeyTable.h"
#include "hal/input/KeyCodes.h"
#include "hal/input/PointerState.h"

#include <algorithm>

namespace kor::ui {
namespace {

constexpr std::uint32_t kKeyEscape = 27;
constexpr std::uint32_t kKeyTab = 9;
constexpr std::int32_t kWheelStep = -20;
constexpr std::int32_t kFocusEdge = 4;
constexpr std::int32_t kFocusMargin = 14;
constexpr std::int32_t kScrollbarThickness = 4;

}  // namespace

std::uint32_t ScaleColour(std::uint32_t colour, float factor)
{
    std::uint32_t out = colour & 0xFFu;
    for (int shift = 8; shift <= 24; shift += 8) {
        // With a factor of 1.2, 0x80 gives 153.6 and is cut to 153, while 0xF0 gives 288 and is
        // limited to 255. The factor must not be negative, as a negative float has no defined
        // conversion to unsigned.
        const auto channel = static_cast<float>((colour >> shift) & 0xFFu) * factor;
        out |= std::min(255u, static_cast<std::uint32_t>(channel)) << shift;
    }
    return out;
}

// The header only declares this type, so whatever needs the vector's elements, the destructor
// included, has to be defined below this point.
struct ConsolePanel::SavedClip {
    graphics::ClipRect clip;
};

ConsolePanel::ConsolePanel(ConsoleCanvas& canvas, ConsolePanelEnv env)
    : m_canvas(canvas), m_env(std::move(env)), m_root(kor::MakeShared<ConsoleGroup>())
{
}

ConsolePanel::~ConsolePanel() = default;

void ConsolePanel::AddWidget(const kor::shared_ptr<ConsoleWidget>& widget)
{
    // Must come before AddChild, which hands the group's panel reference on to the new child.
    m_root->SetPanel(WeakFromThis());
    m_root->AddChild(widget);
}

bool ConsolePanel::HasFont() const { return m_canvas.HasFont(); }

std::int32_t ConsolePanel::GetTextHeight() const { return m_canvas.GetAscent() + m_canvas.GetDescent(); }

std::int32_t ConsolePanel::GetLineAdvance() const { return m_canvas.GetLineAdvance(); }

std::int32_t ConsolePanel::GetPlainWidth(const std::string& text) const { return m_canvas.GetTextWidth(text, false); }

void ConsolePanel::Post(std::function<void()> task) const
{
    if (m_env.postToMainThread)
        m_env.postToMainThread(std::move(task));
}

bool ConsolePanel::ButtonHeld() const
{
    if (m_env.isButtonHeld)
        return m_env.isButtonHeld();
    const hal::PointerState& pointer = hal::GlobalPointer();
    // Any one of the three buttons counts, which is enough to suspend hovering.
    return pointer.IsHeld(hal::PointerButton::Left) || pointer.IsHeld(hal::PointerButton::Middle) ||
           pointer.IsHeld(hal::PointerButton::Right);
}

bool ConsolePanel::KeyHeld(std::int32_t key) const
{
    return m_env.isKeyHeld ? m_env.isKeyHeld(key) : hal::HeldKeys().IsHeld(key);
}

void ConsolePanel::FontChanged(std::int32_t textOffset)
{
    // Clears cached sizes such as the list's widest item, which were measured with the old font.
    // The scroll offsets below belonged to the old layout too.
    m_root->InvalidateLayout();
    m_textOffset = textOffset;
    m_scrollX = 0;
    m_scrollY = 0;
}

// ---- Drawing ----------------------------------------------------------------------------------

void ConsolePanel::Draw(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    if (!HasFont())
        return;
    // A widget's callback may let the owner drop the panel; the panel stays until the frame is done.
    const kor::shared_ptr<ConsolePanel> self = SharedFromThis();
    const std::uint64_t frame = m_env.frameNumber ? m_env.frameNumber() : 0;
    // Skipping at least one frame counts as being shown again: last frame 8 and now 10 does, 9 and
    // then 10 does not. Without a frame source both stay 0 and nothing is reported.
    if (frame > m_lastFrame + 1)
        m_root->OnShown();
    m_lastFrame = frame;
    // The caller's size stands while the tree is measured, because a widget may ask for the view
    // height then, as the list does.
    m_left = x;
    m_top = y;
    m_right = x + width;
    m_bottom = y + height;
    std::int32_t contentWidth = 0;
    std::int32_t contentHeight = 0;
    // The root's panel is this one (AddWidget) or none yet; either way the pass holds this panel.
    ConsolePanel* const pass = m_root->m_panel.GetControlBlock() == self.GetControlBlock() ? this : nullptr;
    // Called through the base class, which makes the panel a friend and keeps MeasureIn and DrawIn
    // protected.
    ConsoleWidget& root = *m_root;
    if (!root.MeasureIn(pass, contentWidth, contentHeight))
        return;
    m_right = x + contentWidth;
    m_bottom = y + contentHeight;
    const std::int32_t viewWidth = GetViewWidth();
    const std::int32_t viewHeight = GetViewHeight();

    // The early returns lie before this point, so every path that sets the clip also restores it
    // at the end.
    const graphics::ClipRect saved = m_canvas.GetClip();
    m_canvas.SetClip(x, y, x + viewWidth, y + viewHeight);
    root.DrawIn(pass, x, y);
    // Drawn after the tree so that the bars lie on top. Without a fixed size the view equals the
    // content, so they appear only when SetFixedSize has made the view smaller.
    if (m_showScrollbars) {
        if (viewHeight < contentHeight)
            DrawScrollbar({x + viewWidth - kScrollbarThickness, y, x + viewWidth, y + viewHeight}, true,
                          contentHeight, viewHeight, m_scrollY);
        if (viewWidth < contentWidth)
            DrawScrollbar({x, y + viewHeight - kScrollbarThickness, x + viewWidth, y + viewHeight}, false,
                          contentWidth, viewWidth, m_scrollX);
    }
    m_canvas.RestoreClip(saved);
}

void ConsolePanel::FillRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    // A content position of 150 with a scroll offset of 40 lands at 110 on the canvas.
    const std::int32_t left = x - m_scrollX;
    const std::int32_t top = y - m_scrollY;
    m_canvas.FillQuad(left, top, left + width, top + height, m_colour);
}

void ConsolePanel::DrawBevel(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool sunken)
{
    // A raised frame is lighter at the top and left and darker at the bottom and right; a sunken
    // one swaps the factors.
    const std::uint32_t light = ScaleColour(m_colour, sunken ? 0.6f : 1.2f);
    const std::uint32_t dark = ScaleColour(m_colour, sunken ? 1.2f : 0.6f);
    const std::int32_t left = x - m_scrollX;
    const std::int32_t top = y - m_scrollY;
    m_canvas.FillQuad(left, top, left + width, top + 1, light);
    m_canvas.FillQuad(left, top, left + 1, top + height, light);
    // The bottom and right lines lie just past the given size, at top + height and left + width,
    // which is why callers pass a size a few pixels smaller than their rectangle.
    m_canvas.FillQuad(left, top + height, left + width + 1, top + height + 1, dark);
    m_canvas.FillQuad(left + width, top, left + width + 1, top + height, dark);
}

void ConsolePanel::DrawScrollbar(const ConsoleRect& rect, bool vertical, std::int32_t total, std::int32_t visible,
                                 std::int32_t first)
{
    if (total <= visible)
        return;
    // In 64 bits so that the products below cannot overflow. A bar of 100 with 10 of 50 rows
    // visible from row 20 gets a thumb of 100 * 10 / 50 = 20, placed at (100 - 20) * 20 / (50 -
    // 10) = 40.
    const std::int64_t length = vertical ? rect.bottom - rect.top : rect.right - rect.left;
    const std::int64_t thumb = length * std::max(visible, 0) / total;
    const std::int64_t position = (length - thumb) * first / (static_cast<std::int64_t>(total) - visible);
    m_canvas.FillQuad(rect.left, rect.top, rect.right, rect.bottom, 0x000000FF);
    const auto start = static_cast<std::int32_t>(position);
    const auto end = static_cast<std::int32_t>(position + thumb);
    if (vertical)
        m_canvas.FillQuad(rect.left, rect.top + start, rect.right, rect.top + end, 0xFFFFFFFF);
    else
        m_canvas.FillQuad(rect.left + start, rect.top, rect.left + end, rect.bottom, 0xFFFFFFFF);
}

void ConsolePanel::DrawLine(std::int32_t x, std::int32_t y, const std::string& text)
{
    if (text.empty())
        return;
    // The last argument keeps markup on, as DrawText does without flag bit 0.
    m_canvas.DrawLine(text, x - m_scrollX, y - m_scrollY - m_textOffset, m_colour, m_shadowColour,
                      ConsoleCanvas::Align::Left, true);
}

void ConsolePanel::DrawText(std::int32_t x, std::int32_t y, const std::string& text, std::int32_t maxWidth,
                            std::int32_t maxHeight, std::uint32_t flags)
{
    if (text.empty())
        return;
    // Bit 0 of the flags turns markup off.
    const bool markup = (flags & 1u) == 0;
    const std::int32_t left = x - m_scrollX;
    const std::int32_t top = y - m_scrollY - m_textOffset;
    if (maxWidth < 1) {
        m_canvas.DrawLine(text, left, top, m_colour, m_shadowColour, ConsoleCanvas::Align::Left, markup);
        return;
    }
    const std::int32_t advance = std::max(1, m_canvas.GetLineAdvance());
    const std::int32_t textHeight = GetTextHeight();
    // Text stays on one line when the box is too low for two. With an advance of 18 and a text
    // height of 16 the limits are 34 and 36, so a height of 20 gives one line and 34 already
    // breaks the text.
    const bool wrap = !(maxHeight < advance + textHeight && maxHeight < 2 * advance);
    std::vector<std::string> lines =
        wrap ? m_canvas.BreakLines(text, maxWidth, markup) : std::vector<std::string>{text};
    // At least one line is kept, however low the box: a height of 40 with an advance of 18 keeps
    // 2, a height of 10 keeps 1.
    const auto kept = static_cast<std::size_t>(std::max(1, maxHeight / advance));
    // Equality is included because the last line may itself be too wide, above all the unbroken
    // text of the one-line case. The dropped flag tells the canvas that whole lines were lost as
    // well.
    if (!lines.empty() && lines.size() >= kept) {
        const bool dropped = lines.size() > kept;
        lines.resize(kept);
        lines.back() = m_canvas.TruncateWithEllipsis(lines.back(), maxWidth, markup, dropped);
    }
    for (std::size_t i = 0; i < lines.size(); ++i)
        m_canvas.DrawLine(lines[i], left, top + static_cast<std::int32_t>(i) * advance, m_colour, m_shadowColour,
                          ConsoleCanvas::Align::Left, markup);
}

bool ConsolePanel::MeasureText(const std::string& text, std::int32_t maxWidth, std::int32_t& width,
                               std::int32_t& height) const
{
    if (!HasFont())
        return false;
    width = m_canvas.GetTextWidth(text, false);
    height = GetTextHeight();
    if (maxWidth > 0 && maxWidth < width) {
        const std::int32_t lines = m_canvas.CountLines(text, maxWidth, false);
        // The last line adds its text height rather than a full advance: 3 lines with an advance
        // of 18 and a height of 16 need 2 * 18 + 16 = 52. The width reported is the limit, not
        // that of the widest broken line.
        height = (lines - 1) * m_canvas.GetLineAdvance() + GetTextHeight();
        width = maxWidth;
    }
    return true;
}

void ConsolePanel::PushClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    // Saved on a stack so that nested clips unwind in reverse order; each push needs its PopClip.
    m_clips.push_back({m_canvas.GetClip()});
    m_canvas.NarrowClip(left, top, right, bottom);
}

void ConsolePanel::PopClip()
{
    // A pop without a matching push leaves the clip as it is.
    if (m_clips.empty())
        return;
    m_canvas.RestoreClip(m_clips.back().clip);
    m_clips.pop_back();
}

// ---- Scrolling and focus ----------------------------------------------------------------------

void ConsolePanel::ClampTo(std::int32_t contentWidth, std::int32_t contentHeight)
{
    // Content 500 wide in a view of 200 allows offsets from 0 to 300. For content smaller than the
    // view the limit is negative, and the outer max makes the offset 0.
    m_scrollX = std::max(0, std::min(m_scrollX, contentWidth - GetViewWidth()));
    m_scrollY = std::max(0, std::min(m_scrollY, contentHeight - GetViewHeight()));
}

void ConsolePanel::ClampScroll()
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    // With nothing to show, a size of 0 sends both scroll offsets back to 0.
    if (!m_root->Measure(width, height))
        width = height = 0;
    ClampTo(width, height);
}

void ConsolePanel::SetFocus(const kor::shared_ptr<ConsoleWidget>& widget)
{
    // Hovering sets the focus again on every move; leaving here keeps that from scrolling the view
    // each time.
    if (m_focus.Lock() == widget)
        return;
    m_focus = widget;
    if (!widget)
        return;
    const ConsoleRect rect = widget->GetRect();
    // A widget that was never drawn still has an empty rectangle, which gives no position to
    // scroll to.
    if (rect.right == 0 && rect.left == 0)
        return;
    if (rect.right - m_scrollX > m_right - kFocusEdge)
        m_scrollX = rect.right - m_right + kFocusMargin;
    // Tested after the right edge, so the left edge wins when both apply; top and bottom follow
    // the same order. With the panel's left at 10, a widget at 12 and an offset of 50, this gives
    // 12 - 10 - 14 = -12, which ClampScroll turns into 0.
    if (rect.left - m_scrollX < m_left + kFocusEdge)
        m_scrollX = rect.left - m_left - kFocusMargin;
    if (rect.bottom - m_scrollY > m_bottom - kFocusEdge)
        m_scrollY = rect.bottom - m_bottom + kFocusMargin;
    if (rect.top - m_scrollY < m_top + kFocusEdge)
        m_scrollY = rect.top - m_top - kFocusMargin;
    ClampScroll();
}

void ConsolePanel::MoveFocus(bool forward)
{
    const kor::shared_ptr<ConsoleWidget> focused = m_focus.Lock();
    if (!focused)
        return;
    const kor::shared_ptr<ConsoleWidget> parent = focused->GetParent();
    // Focus moves only among the children of the same group; without a group as parent the cast
    // gives null and the focus stays.
    const auto* group = dynamic_cast<const ConsoleGroup*>(parent.Get());
    if (!group)
        return;
    const auto& children = group->GetChildren();
    const auto found = std::find(children.begin(), children.end(), focused);
    if (found == children.end())
        return;
    const std::size_t count = children.size();
    const auto start = static_cast<std::size_t>(found - children.begin());
    // Stops one step short of a full round, so the search never comes back to the focused widget;
    // if no sibling can take the focus, it stays.
    for (std::size_t step = 1; step < count; ++step) {
        // Adding count before subtracting keeps the unsigned value from wrapping: going back from
        // index 0 of 3 gives (0 + 3 - 1) % 3 = 2.
        const std::size_t index = forward ? (start + step) % count : (start + count - step) % count;
        if (children[index]->CanFocus()) {
            // A copy: SetFocus must not see the child list change under it.
            const kor::shared_ptr<ConsoleWidget> next = children[index];
            SetFocus(next);
            return;
        }
    }
}

// ---- Input ------------------------------------------------------------------------------------

bool ConsolePanel::IsInView(float x, float y) const
{
    const auto ix = static_cast<std::int32_t>(x);
    const auto iy = static_cast<std::int32_t>(y);
    // Works on whole pixels in screen coordinates, both edges included, against the view size
    // rather than the content size.
    return ix >= m_left && ix <= m_left + GetViewWidth() && iy >= m_top && iy <= m_top + GetViewHeight();
}

bool ConsolePanel::OnMouseDown(float x, float y)
{
    const kor::shared_ptr<ConsolePanel> self = SharedFromThis();
    // A new press starts afresh even if the release of the last drag never arrived.
    m_dragging = false;
    if (!IsInView(x, y)) {
        ClearFocus();
        return false;
    }
    if (m_root->OnMouseButton(x + static_cast<float>(m_scrollX), y + static_cast<float>(m_scrollY), true))
        return true;
    // No widget took the press, so the panel takes it to drag the view, starting from this point.
    m_dragging = true;
    m_anchorX = x;
    m_anchorY = y;
    return true;
}

bool ConsolePanel::OnMouseMove(float x, float y)
{
    const kor::shared_ptr<ConsolePanel> self = SharedFromThis();
    if (m_dragging) {
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (!m_root->Measure(width, height))
            width = height = 0;
        const float oldX = m_anchorX;
        const float oldY = m_anchorY;
        m_anchorX = x;
        m_anchorY = y;
        // The content follows the pointer: moving from 100 to 90 adds 10 to the offset.
        m_scrollX += static_cast<std::int32_t>(oldX - x);
        m_scrollY += static_cast<std::int32_t>(oldY - y);
        ClampTo(width, height);
        return true;
    }
    const kor::shared_ptr<ConsoleWidget> focused = m_focus.Lock();
    // Sent without a test of the position; the widget checks for itself whether the pointer is
    // inside.
    return focused && focused->OnMouseMove(x + static_cast<float>(m_scrollX), y + static_cast<float>(m_scrollY));
}

bool ConsolePanel::OnMouseUp(float x, float y)
{
    const kor::shared_ptr<ConsolePanel> self = SharedFromThis();
    // The release that ends a drag reaches no widget and is reported as not taken.
    if (m_dragging) {
        m_dragging = false;
        return false;
    }
    const kor::shared_ptr<ConsoleWidget> focused = m_focus.Lock();
    // Goes straight to the focused widget rather than through the root; if that does not take it,
    // the focus is dropped.
    if (focused &&
        focused->OnMouseButton(x + static_cast<float>(m_scrollX), y + static_cast<float>(m_scrollY), false))
        return true;
    ClearFocus();
    return false;
}

bool ConsolePanel::OnHover(float x, float y)
{
    // Hovering can move the focus, as in the list, so it pauses while a button is held and a drag
    // keeps its widget.
    if (ButtonHeld())
        return false;
    const kor::shared_ptr<ConsolePanel> self = SharedFromThis();
    if (!IsInView(x, y)) {
        // The root passes the loss of hover on to its children, so no widget stays highlighted
        // once the pointer has left.
        m_root->SetHovered(false);
        return false;
    }
    const float cx = x + static_cast<float>(m_scrollX);
    const float cy = y + static_cast<float>(m_scrollY);
    if (!m_root->GetRect().Contains(cx, cy)) {
        m_root->SetHovered(false);
        return false;
    }
    m_root->SetHovered(true);
    // The result is not used: a point over the root counts as taken even if no child reacts.
    m_root->OnHover(cx, cy);
    return true;
}

bool ConsolePanel::OnWheel(float x, float y, float delta)
{
    if (!IsInView(x, y))
        return false;
    const kor::shared_ptr<ConsolePanel> self = SharedFromThis();
    const float cx = x + static_cast<float>(m_scrollX);
    const float cy = y + static_cast<float>(m_scrollY);
    const kor::shared_ptr<ConsoleWidget> focused = m_focus.Lock();
    // The focused widget comes first, but only with the pointer over it; otherwise the wheel
    // scrolls the panel.
    if (focused && focused->GetRect().Contains(cx, cy) && focused->OnWheel(cx, cy, delta))
        return true;
    // The step is negative, so a delta of 1 moves the view up by 20 pixels and -2 moves it down by
    // 40.
    m_scrollY += static_cast<std::int32_t>(delta * static_cast<float>(kWheelStep));
    ClampScroll();
    return true;
}

bool ConsolePanel::OnKeyDown(std::uint32_t key)
{
    const kor::shared_ptr<ConsolePanel> self = SharedFromThis();
    // Escape and Tab are handled before the focused widget, which therefore never sees them
    // pressed.
    if (key == kKeyEscape) {
        ClearFocus();
        return true;
    }
    if (key == kKeyTab) {
        if (KeyHeld(hal::kKeyShift))
            FocusPrevious();
        else
            FocusNext();
        return true;
    }
    const kor::shared_ptr<ConsoleWidget> focused = m_focus.Lock();
    return focused && focused->OnKeyDown(key);
}

bool ConsolePanel::OnChar(std::uint32_t character)
{
    const kor::shared_ptr<ConsoleWidget> focused = m_focus.Lock();
    return focused && focused->OnChar(character);
}

bool ConsolePanel::OnKeyUp(std::uint32_t key)
{
    const kor::shared_ptr<ConsoleWidget> focused = m_focus.Lock();
    return focused && focused->OnKeyUp(key);
}

bool ConsolePanel::HasFocusTaker() const
{
    const kor::shared_ptr<ConsoleWidget> focused = m_focus.Lock();
    // Having the focus is not enough: a widget can hold it through hovering while CanFocus, false
    // by default, says no.
    return focused && focused->CanFocus();
}

kor::shared_ptr<ConsolePanel> MakeConsolePanel(ConsoleCanvas& canvas, ConsolePanelEnv env)
{
    return kor::MakeShared<ConsolePanel>(canvas, std::move(env));
}

kor::shared_ptr<ConsoleList> MakeConsoleList(std::vector<std::string>&& items)
{
    // The name is also what the list draws as its title. The strings are moved out of the caller's
    // vector.
    return kor::MakeShared<ConsoleList>("Matches", std::move(items));
}

}  // namespace kor::ui
