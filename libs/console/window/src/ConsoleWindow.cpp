/*
 * Shows a drop-down console band over the screen and turns keys, mouse, touch and swipes into
 * edits of one input line, scrolling, resizing and queued commands. Printed lines arrive through
 * OnLine, are measured once into a ring of heights and tops, and Draw uses that ring to fetch just
 * the lines in view from the console model. Handlers, listener calls and drawing share the state
 * under m_mutex; methods ending in Locked leave taking it to their caller. Completion runs in two
 * steps: a handler sets a request flag, and RunCompletion later asks the model and opens the
 * pop-up, whose choice is written back into the input line.
 */
#include "console/window/ConsoleWindow.h"

#include "console/CommandUsage.h"
#include "console/DevConsole.h"
#include "console/widgets/ConsoleGroup.h"
#include "console/widgets/ConsoleLabel.h"
#include "console/widgets/ConsoleList.h"
#include "core/Time.h"
#include "core/text/Markup.h"
#include "hal/input/HeldKeyTable.h"
#include "hal/input/InputDevices.h"
#include "hal/input/KeyCodes.h"
#include "hal/platform/Clipboard.h"

#include <algorithm>
#include <cmath>

namespace kor::ui {
namespace {

constexpr std::int32_t kKeyPageUp = 33;
constexpr std::int32_t kKeyPageDown = 34;
constexpr std::int32_t kKeyUp = 38;
constexpr std::int32_t kKeyDown = 40;
// The virtual-key codes of letters equal their ASCII capitals, so these two are C and V; OnKey
// acts on them with Ctrl held.
constexpr std::int32_t kCopyKey = 67;
constexpr std::int32_t kPasteKey = 86;
constexpr std::uint32_t kPasteNoticeColour = 0xC0C040FF;
constexpr std::uint64_t kFlashMs = 400;
constexpr std::int32_t kDescriptionWidth = 350;
// Matches longer than this agree on no common beginning (the server may send long texts).
constexpr std::size_t kCommonPrefixLimit = 50;

// Applied to character codes in OnChar and to key codes in OnKeyUp. The upper bound of 191 also
// keeps what OnChar inserts within the two-byte form that EncodeUtf8 can write.
bool IsTypable(std::int32_t code) { return (code >= 32 && code <= 126) || (code >= 129 && code <= 191); }

// Measuring and drawing both ask this, so a line's tags are treated the same way when its height
// is computed and when it is painted. If the two disagreed, wrapped lines would overlap or leave
// gaps.
bool HasMarkup(std::int32_t level) { return level == 1 || level == 3 || level == 6; }

std::uint32_t LevelColour(std::int32_t level)
{
    // A level outside 0..7 takes the first colour instead of reading past the table.
    return level >= 0 && level < 8 ? ConsoleWindow::kLevelColours[level] : ConsoleWindow::kLevelColours[0];
}

// The character as UTF-8: the model keeps UTF-8 throughout, and only the protocol edge converts.
std::string EncodeUtf8(std::int32_t codePoint)
{
    // One byte below 0x80, otherwise two, which is enough up to 0x7FF. For example 0xA3 gives 0xC0
    // | 2 = 0xC2 and then 0x80 | 0x23 = 0xA3.
    std::string out;
    const auto c = static_cast<std::uint32_t>(codePoint);
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

}  // namespace

// The metrics are read first because the starting height is three tenths of the screen height, for
// example 324 of 1080. If the screen height is still 0 here, the height stays 0 and Draw computes
// it again.
ConsoleWindow::ConsoleWindow(DevConsole& console, ConsoleCanvas& canvas, hal::InputDevices* inputDevices,
                             ConsoleWindowEnv env)
    : m_console(console), m_canvas(canvas), m_inputDevices(inputDevices), m_env(std::move(env))
{
    RefreshMetricsLocked();
    m_height = static_cast<std::int32_t>(0.3 * static_cast<double>(m_screenHeight));
    // The filter changes just what is painted: the editor keeps the real text, and that is what
    // SubmitLocked queues.
    m_displayFilter = [this](std::string_view line) { return m_console.MaskHiddenArguments(line); };
    Connect();
    m_console.AddListener(this);
}

// Input and the model's notifications are both disconnected here, because their callbacks capture
// this window.
ConsoleWindow::~ConsoleWindow()
{
    {
        // The pop-up's pending events hold its widgets weakly: they die with it, before the window.
        Lock lock(m_mutex);
        CloseMatchesLocked();
    }
    m_input.ClearAll();
    if (m_inputDevices)
        m_inputDevices->UnregisterHandler(hal::InputDevices::kConsoleHandlerName);
    m_console.RemoveListener(this);
}

// Each handler is stored in a member and its address is handed to the matching list, so the target
// lives as long as the window rather than ending with this call.
void ConsoleWindow::Connect()
{
    m_onKey = [this](std::int32_t key) { return OnKey(key); };
    m_onKeyUp = [this](std::int32_t key) { return OnKeyUp(key); };
    m_onChar = [this](std::int32_t code) { return OnChar(code); };
    m_onWheel = [this](float x, float y, float h, float v) { return OnWheel(x, y, h, v); };
    m_onMouseDown = [this](float x, float y) { return OnMouseDown(x, y); };
    m_onMouseUp = [this](float x, float y) { return OnMouseUp(x, y); };
    // Hover is tried when the move was not used, so a resize drag or a move taken by the pop-up
    // skips it. Both calls get their own copies of x and y, so the conversion to interface
    // coordinates is not applied twice.
    m_onMouseMove = [this](float x, float y) { return OnMouseMove(x, y) || OnHover(x, y); };
    m_input.List<hal::InputEvent::KeyDown>().AddOnce(&m_onKey);
    m_input.List<hal::InputEvent::KeyUp>().AddOnce(&m_onKeyUp);
    m_input.List<hal::InputEvent::Character>().AddOnce(&m_onChar);
    m_input.List<hal::InputEvent::Wheel>().AddOnce(&m_onWheel);
    m_input.List<hal::InputEvent::LeftDown>().AddOnce(&m_onMouseDown);
    m_input.List<hal::InputEvent::LeftUp>().AddOnce(&m_onMouseUp);
    m_input.List<hal::InputEvent::PointerMove>().AddOnce(&m_onMouseMove);
    m_onTouchDown = [this](std::uint64_t id, float x, float y) { return OnTouchDown(id, x, y); };
    m_onTouchUp = [this](std::uint64_t id, float x, float y) { return OnTouchUp(id, x, y); };
    m_onTouchMove = [this](std::uint64_t id, float x, float y) { return OnTouchMove(id, x, y); };
    m_input.List<hal::InputEvent::TouchDown>().AddOnce(&m_onTouchDown);
    m_input.List<hal::InputEvent::TouchUp>().AddOnce(&m_onTouchUp);
    m_input.List<hal::InputEvent::TouchMove>().AddOnce(&m_onTouchMove);
    m_onSwipe = [this](const hal::SwipeRecord& swipe) { return OnSwipe(swipe); };
    m_input.AddTouchObserver(&m_swipe);
    m_swipe.Swipes().AddOnce(&m_onSwipe);
    // The listener is registered after the lists are filled, so input cannot arrive at a
    // half-connected set of handlers.
    if (m_inputDevices)
        m_inputDevices->RegisterConsoleListener(&m_input);
}

bool ConsoleWindow::CtrlHeld() const
{
    // The environment's hook wins when it is set; otherwise the shared table of held keys answers.
    return m_env.isKeyHeld ? m_env.isKeyHeld(hal::kKeyCtrl) : hal::HeldKeys().IsHeld(hal::kKeyCtrl);
}

std::uint64_t ConsoleWindow::Now() const { return m_env.nowMs ? m_env.nowMs() : GetMilliseconds(); }

// Converts in place. Handlers call it before comparing a point with m_height or m_inputRect, which
// are in the coordinates used for drawing.
void ConsoleWindow::ToInterface(float& x, float& y) const
{
    if (m_env.toInterface)
        m_env.toInterface(x, y);
}

hal::Clipboard* ConsoleWindow::GetClipboard() const { return m_env.clipboard ? m_env.clipboard() : nullptr; }

// ---- Opening and closing ----------------------------------------------------------------------

void ConsoleWindow::Toggle()
{
    bool closing = false;
    {
        Lock lock(m_mutex);
        m_open = !m_open;
        if (!m_open || !m_canvas.HasFont()) {
            closing = true;
            CloseMatchesLocked();
            m_snow.reset();
            // A held paste does not survive closing, so an Enter after the next opening cannot run
            // lines the user has forgotten.
            m_pendingPaste.clear();
            m_dragging = false;
        } else {
            // When set, OnChar drops the next character, so the key press that opened the console
            // need not leave a character in the line. A key release clears the flag if no
            // character came.
            m_swallowChar = m_env.dropCharacterOnOpen;
        }
    }
    // Outside the window's lock: the router takes its own lock, under which it runs the handlers
    // that take this one.
    if (closing) {
        m_console.SaveState();
        if (m_inputDevices)
            m_inputDevices->ReleaseConsole();
    }
}

void ConsoleWindow::CloseMatches()
{
    Lock lock(m_mutex);
    CloseMatchesLocked();
}

bool ConsoleWindow::IsOpen() const
{
    Lock lock(m_mutex);
    return m_open;
}

void ConsoleWindow::FontsChanged(const std::function<void()>& change)
{
    // The change runs under the lock, so no frame or new line is measured between the font switch
    // and the rebuilt layout. The old entries hold heights of the previous font and are all
    // measured again.
    Lock lock(m_mutex);
    if (change)
        change();
    RefreshMetricsLocked();
    RebuildLayoutLocked();
}

// Scrolling, paging and dragging compute with these cached values between frames; Draw refreshes
// them each time it paints.
void ConsoleWindow::RefreshMetricsLocked()
{
    m_screenHeight = m_canvas.GetScreenHeight();
    m_lineAdvance = m_canvas.GetLineAdvance();
}

void ConsoleWindow::SetTitle(std::string_view title)
{
    Lock lock(m_mutex);
    m_title.assign(title);
}

void ConsoleWindow::SetSnowEnabled(bool enabled)
{
    Lock lock(m_mutex);
    // Draw creates the effect when it first needs it. Switching snow off stops it being advanced
    // and painted, but the object stays until the console closes.
    m_snowEnabled = enabled;
}

// ---- Layout -----------------------------------------------------------------------------------

std::int32_t ConsoleWindow::MeasureLine(const ConsoleLine& line) const
{
    // The height is one line advance for each wrapped line but the last, plus that line's ascent
    // and descent. With 3 lines, advance 14, ascent 10 and descent 3 it is 2 * 14 + 13 = 41.
    const std::int32_t wrap = m_canvas.GetScreenWidth() - 20;
    const std::int32_t lines = m_canvas.CountLines(line.text, wrap, HasMarkup(line.level));
    return (lines - 1) * m_canvas.GetLineAdvance() + m_canvas.GetAscent() + m_canvas.GetDescent();
}

std::int32_t ConsoleWindow::ContentHeightLocked() const
{
    if (m_layoutCount == 0)
        return 0;
    // The tail is the next free slot, so the newest entry lies just before it. Adding kLayoutSlots
    // before subtracting 1 lets a tail of 0 wrap to the last slot instead of going below zero.
    const LayoutEntry& newest = m_layout[(m_layoutTail + kLayoutSlots - 1) % kLayoutSlots];
    return newest.top + newest.height;
}

// Entry i counted from the head has to describe the same line as CopyLine(i) of the model, because
// DrawScrollback pairs them by index. Entries are therefore appended in the model's order, oldest
// first.
void ConsoleWindow::AppendEntry(const ConsoleLine& line)
{
    // Read before the slot is written and the tail moves, since the content height comes from the
    // entry before the tail.
    const std::int32_t top = ContentHeightLocked();
    // A backspace character separates columns. A text that is nothing but one backspace is not
    // treated as columns.
    const bool isColumns = line.text.size() > 1 && line.text.find('\b') != std::string::npos;
    m_layout[m_layoutTail] = {MeasureLine(line), top, isColumns};
    m_layoutTail = (m_layoutTail + 1) % kLayoutSlots;
    // One slot stays free so that head == tail means empty. With 4 slots the ring holds 3 entries;
    // the fourth append moves the head to slot 1 and leaves the count at 3.
    if (m_layoutTail == m_layoutHead)
        m_layoutHead = (m_layoutHead + 1) % kLayoutSlots;
    else
        ++m_layoutCount;
}

void ConsoleWindow::RebuildLayoutLocked()
{
    // Cleared before the font check, so without a font the layout is empty rather than holding
    // outdated heights.
    m_layoutHead = m_layoutTail = m_layoutCount = 0;
    if (!m_canvas.HasFont())
        return;
    for (const ConsoleLine& line : m_console.CopyLines())
        AppendEntry(line);
}

void ConsoleWindow::OnLine(const ConsoleLine& line, bool droppedOldest)
{
    Lock lock(m_mutex);
    if (!m_canvas.HasFont())
        return;
    // Tops are counted from the oldest kept line, so losing that line shifts the others up by its
    // height. Tops 0, 13, 40 with a first height of 13 become -13, 0, 27; the head entry leaves
    // the ring when AppendEntry finds it full. This has to precede the append, which takes its top
    // from the newest entry.
    if (droppedOldest && m_layoutCount > 0) {
        const std::int32_t dropped = m_layout[m_layoutHead].height;
        for (std::size_t i = 0; i < m_layoutCount; ++i)
            m_layout[(m_layoutHead + i) % kLayoutSlots].top -= dropped;
    }
    AppendEntry(line);
}

void ConsoleWindow::OnClear()
{
    Lock lock(m_mutex);
    m_layoutHead = m_layoutTail = m_layoutCount = 0;
    // The scroll is a distance from the newest line, so with no content it has to return to 0.
    m_scroll = 0;
}

std::int32_t ConsoleWindow::MaxScrollLocked() const
{
    // The area above the separator is m_height - m_lineAdvance - 6 high, and the content beyond it
    // can be scrolled. Content 500, advance 14 and height 324 give 500 + 14 - 324 + 6 = 196;
    // content that fits gives 0.
    const std::int32_t max = ContentHeightLocked() + m_lineAdvance - m_height + 6;
    return std::max(0, max);
}

void ConsoleWindow::ScrollPageLocked(bool down)
{
    // A page is the height of the visible output. Scrolling up increases m_scroll, because 0 means
    // the newest line sits on the separator.
    const std::int32_t page = m_height - m_lineAdvance - 6;
    m_scroll = std::clamp(m_scroll + (down ? -page : page), 0, MaxScrollLocked());
}

std::int32_t ConsoleWindow::MaxScroll() const
{
    Lock lock(m_mutex);
    return MaxScrollLocked();
}

void ConsoleWindow::ScrollPage(bool down)
{
    Lock lock(m_mutex);
    ScrollPageLocked(down);
}

// ---- Drawing ----------------------------------------------------------------------------------

std::uint32_t ConsoleWindow::BackgroundColour(std::uint64_t now) const
{
    // With no flash running, t stays 1 and the result is the target colour. The start is compared
    // before subtracting because the times are unsigned and would wrap.
    float t = 1.0f;
    if (m_backgroundEnd > m_backgroundStart && now < m_backgroundEnd)
        t = now <= m_backgroundStart ? 0.0f
                                     : static_cast<float>(now - m_backgroundStart) /
                                           static_cast<float>(m_backgroundEnd - m_backgroundStart);
    // Blends one channel and cuts it to a byte. Halfway through a flash from 1.0 to 0.5 the value
    // is 0.75 * 255 = 191. The alpha is not blended, so the band keeps its transparency during a
    // flash.
    const auto channel = [t](float from, float to) {
        return static_cast<std::uint32_t>((from * (1.0f - t) + to * t) * 255.0f) & 0xFFu;
    };
    return channel(m_backgroundFrom.r, m_backgroundTo.r) << 24 | channel(m_backgroundFrom.g, m_backgroundTo.g) << 16 |
           channel(m_backgroundFrom.b, m_backgroundTo.b) << 8 | static_cast<std::uint32_t>(m_backgroundAlpha);
}

void ConsoleWindow::Draw(std::int32_t x)
{
    Lock lock(m_mutex);
    if (!m_open || !m_canvas.HasFont())
        return;
    RefreshMetricsLocked();
    const std::int32_t w = m_canvas.GetScreenWidth();
    // Heights depend on where lines wrap, so a new screen width makes the whole layout stale.
    if (w != m_layoutWidth) {
        RebuildLayoutLocked();
        m_layoutWidth = w;
    }
    if (m_height <= 0)
        m_height = static_cast<std::int32_t>(0.3 * static_cast<double>(m_screenHeight));
    // b is the band's bottom edge and s the separator above the input line. A height of 324 with
    // advance 14 puts the separator at 304.
    const std::int32_t b = m_height;
    const std::int32_t s = b - m_canvas.GetLineAdvance() - 6;
    const std::uint64_t now = Now();

    m_canvas.BeginPass();
    const graphics::ClipRect saved = m_canvas.GetClip();
    // One row more than the band, so that the border line drawn at b is not cut off.
    m_canvas.SetClip(0, 0, x + w, b + 1);
    m_canvas.FillQuad(0, 0, x + w, b, BackgroundColour(now));
    m_canvas.FillQuad(0, s, x + w, s + 1, 0xBBBBBBFF);
    m_canvas.FillQuad(0, b, x + w, b + 1, 0x999999FF);
    // Painted after the background and before the text, so the flakes stay behind the lines. The
    // separator is the floor on which the snow lands.
    if (m_snowEnabled) {
        if (!m_snow)
            m_snow = std::make_unique<SnowEffect>(m_canvas, now);
        m_snow->Frame(now, w, s);
    }
    // The input line has to come first: it sets m_inputRect, which DrawMatches uses for its left
    // edge, and DrawScrollback then narrows the clip to the area above the separator, where the
    // input line would be cut away.
    DrawInputLine(x, s, w, b, now);
    DrawScrollback(x, s, w);
    DrawMatches();
    m_canvas.RestoreClip(saved);
}

// Directly above the separator, its left edge under the start of the input text.
void ConsoleWindow::DrawMatches()
{
    if (!m_matchesPanel)
        return;
    const std::int32_t advance = m_canvas.GetLineAdvance();
    m_matchesPanel->SetFixedSize(-1, m_height - advance - 7);
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The panel's top depends on its measured height, so nothing is drawn when measuring fails. A
    // height of 100 in a band of 324 with advance 14 starts at 204 and ends on the separator at
    // 304.
    if (!m_matchesPanel->GetRoot()->Measure(width, height))
        return;
    m_matchesPanel->Draw(m_inputRect[0], m_height - advance - height - 6, width, height);
}

void ConsoleWindow::DrawInputLine(std::int32_t x, std::int32_t s, std::int32_t w, std::int32_t b, std::uint64_t now)
{
    const std::int32_t t = s + 3;
    if (!m_title.empty())
        m_canvas.DrawLine(m_title, x + w - 2, t, 0xFFFFFFFF, 0x000000FF, ConsoleCanvas::Align::Right, true);
    m_canvas.DrawLine("->", x + 4, t, 0x808080FF, 0x000000FF, ConsoleCanvas::Align::Left, false);
    const std::int32_t p = m_canvas.GetTextWidth("->", false);
    const std::int32_t left = x + p + 8;
    // While a paste of several lines waits, the notice takes the editor's place; the text in the
    // editor is kept and shows again afterwards.
    if (!m_pendingPaste.empty()) {
        const std::string notice = std::to_string(m_pendingPaste.size()) +
                                   " pasted lines: Enter runs them, Escape drops them";
        m_canvas.DrawLine(notice, left, t + m_canvas.GetAscent() - m_canvas.GetLineAdvance(), kPasteNoticeColour,
                          0x000000FF, ConsoleCanvas::Align::Left, false);
    } else {
        m_editor.SetShowCursor(true);
        m_editor.Draw({left, t, w, b - 1}, m_canvas, now, m_highlightLength, m_displayFilter);
    }
    // Stored as left, top, width and height. OnMouseDown tests clicks against it, so the clickable
    // area is that of the last drawn frame.
    m_inputRect = {left, s, w, b - s};
}

void ConsoleWindow::DrawScrollback(std::int32_t x, std::int32_t s, std::int32_t w)
{
    // Also protects the m_layoutCount - 1 below, which would wrap around at zero.
    if (m_layoutCount == 0)
        return;
    const std::int32_t c = ContentHeightLocked();
    const std::int32_t r = x + w;
    const auto alpha = static_cast<std::uint32_t>(m_backgroundAlpha);
    // The scroll bar appears when the content is taller than the view, which also makes the
    // divisor c - s below positive.
    if (s < c) {
        const bool scrolled = m_scroll != 0;
        m_canvas.FillQuad(r - 16, 0, r, s, (scrolled ? 0x28285000u : 0x20204000u) | alpha);
        // The thumb's share of the bar is about the view's share of the content, at least one
        // pixel. With s = 304 and c = 1216 it is 92416 / 1215 = 76 long; scroll 0 places it at
        // 228, touching the bottom, and the largest scroll, 912, places it at 0.
        const std::int32_t length = std::max(1, s * s / std::max(c - 1, 1));
        const std::int32_t offset = std::clamp((c - m_scroll - s) * (s - length) / (c - s), 0, std::max(0, s - length));
        m_canvas.FillQuad(r - 16, offset, r, offset + length, (scrolled ? 0x8080C000u : 0x40408000u) | alpha);
    }
    // Keeps the text off the scroll bar and out of the input line, since the lowest visible entry
    // may reach past the separator when scrolled.
    m_canvas.SetClip(0, 0, r - 20, s);

    // The content position that lies on the separator. With c = 1216 and no scroll, an entry with
    // top 1203 is drawn at 1203 + 304 - 1216 = 291.
    const std::int32_t v = c - m_scroll;
    // Entry bottoms only grow from the oldest to the newest, so a binary search finds the first
    // entry that reaches the area's bottom without visiting the lines above the view.
    std::size_t low = 0;
    std::size_t high = m_layoutCount;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const LayoutEntry& entry = m_layout[(m_layoutHead + mid) % kLayoutSlots];
        if (entry.top + entry.height >= v)
            high = mid;
        else
            low = mid + 1;
    }
    // If no entry reaches v, the newest one is taken, so the index stays within the ring.
    const std::size_t first = std::min(low, m_layoutCount - 1);
    // Walks from the lowest visible entry to older ones. The index is unsigned, so it is tested
    // before it is decreased, which still visits entry 0.
    for (std::size_t i = first + 1; i-- > 0;) {
        const LayoutEntry& entry = m_layout[(m_layoutHead + i) % kLayoutSlots];
        const std::int32_t top = entry.top + s - v;
        // Older entries lie higher still, so the first one wholly above the screen ends the walk.
        if (top + entry.height < 0)
            break;
        // The pieces below are views into this line's text, so it has to stay alive until they are
        // drawn.
        const ConsoleLine line = m_console.CopyLine(i);
        const std::uint32_t colour = LevelColour(line.level);
        const bool markup = HasMarkup(line.level);
        if (entry.isColumns) {
            std::vector<std::string_view> pieces;
            const std::string_view text(line.text);
            std::size_t start = 0;
            // Empty pieces between neighbouring separators are skipped, so two words with two
            // backspaces between them make two columns. With r = 1024 each is (1024 - 20) / 2 =
            // 502 wide.
            while (start < text.size()) {
                const std::size_t end = std::min(text.find('\b', start), text.size());
                if (end > start)
                    pieces.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            // A text made of separators alone has no pieces and would divide by zero below.
            if (pieces.empty())
                continue;
            const std::int32_t column = (r - 20) / static_cast<std::int32_t>(pieces.size());
            for (std::size_t k = 0; k < pieces.size(); ++k)
                m_canvas.DrawLine(pieces[k], x + 4 + static_cast<std::int32_t>(k) * column, top, colour, 0x000000FF,
                                  ConsoleCanvas::Align::Left, markup);
        } else {
            m_canvas.DrawTextInBox(line.text, x + 4, top, w - 24, entry.height, colour, 0x000000FF, markup);
        }
    }
}

// ---- Input line -------------------------------------------------------------------------------

void ConsoleWindow::SetLine(std::string_view text, bool fromHistory)
{
    Lock lock(m_mutex);
    SetLineLocked(text, fromHistory);
}

void ConsoleWindow::SetLineLocked(std::string_view text, bool fromHistory)
{
    // Copied before anything changes, so the text stays valid even if it views the saved line or
    // the editor's own buffer, both of which may be replaced below.
    const std::string line(text);
    // The first history step keeps what the user had typed; further steps leave it alone, so
    // Escape can bring it back.
    if (fromHistory && !m_savedLine)
        m_savedLine = m_editor.GetText();
    if (!fromHistory)
        m_savedLine.reset();
    // Counts the leading bytes that came from the user when the recalled line starts with them.
    // Typing "gi" and recalling "give sword" highlights 2; a line that does not start with the
    // saved text highlights nothing.
    m_highlightLength = m_savedLine && line.compare(0, m_savedLine->size(), *m_savedLine) == 0
                            ? static_cast<std::int32_t>(m_savedLine->size())
                            : 0;
    m_editor.SetText(line);
    m_editor.SetCursor(static_cast<std::int32_t>(line.size()));
    m_editor.ClampPositions();
}

void ConsoleWindow::HistoryPreviousLocked()
{
    // Later steps search with the text typed originally, not with the entry now shown; otherwise
    // each recalled line would become the next search prefix.
    const std::string prefix = m_savedLine ? *m_savedLine : m_editor.GetText();
    SetLineLocked(m_console.HistoryPrevious(prefix), true);
}

void ConsoleWindow::HistoryNextLocked()
{
    const std::string prefix = m_savedLine ? *m_savedLine : m_editor.GetText();
    SetLineLocked(m_console.HistoryNext(prefix), true);
}

void ConsoleWindow::SubmitLocked()
{
    const std::string line = m_editor.GetText();
    if (line.empty())
        return;
    // The history gets the line whole, before it is split, so recalling it brings back all its
    // commands together.
    m_console.RecordHistory(line);
    std::size_t start = 0;
    // Splits at semicolons and skips empty parts: "a;;b" queues "a" and "b". The step past the
    // end, start = size + 1, ends the loop.
    while (start <= line.size()) {
        const std::size_t end = std::min(line.find(';', start), line.size());
        if (end > start)
            m_console.QueueCommand(std::string_view(line).substr(start, end - start), "", -1, false);
        start = end + 1;
    }
    m_editor.Reset();
    m_savedLine.reset();
    m_highlightLength = 0;
}

void ConsoleWindow::PasteLocked()
{
    hal::Clipboard* clipboard = GetClipboard();
    std::optional<std::string> read = clipboard ? clipboard->GetText() : std::nullopt;
    if (!read)
        return;
    std::string text = std::move(*read);
    // Cuts the text at the first NUL. Without one, find returns npos and the minimum keeps the
    // full length.
    text.resize(std::min(text.size(), text.find('\0')));
    // Drops one closing line break, be it LF, CR LF or CR, so a single line copied with its
    // ending, such as "help\r\n", is inserted for editing instead of being held as a paste of
    // several lines.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.find_first_of("\r\n") == std::string::npos) {
        m_editor.Insert(text);
    } else {
        // Held until Enter: a paste of several lines never runs commands by itself.
        m_pendingPaste.clear();
        // Breaks at CR and at LF alike; the empty piece inside a CR LF pair is skipped. A text of
        // line breaks alone leaves nothing held.
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
            if (end > start)
                m_pendingPaste.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    m_savedLine.reset();
    m_highlightLength = 0;
}

void ConsoleWindow::CopyOutputLocked()
{
    const std::vector<ConsoleLine> lines = m_console.CopyLines();
    std::string out;
    out.reserve(4096);
    std::string stripped;
    // The output is copied newest line first and without markup tags.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        text::StripTags(stripped, it->text);
        out += stripped;
        out.push_back('\n');
    }
    hal::Clipboard* clipboard = GetClipboard();
    // With nothing to copy, the clipboard keeps its present content.
    if (!out.empty() && clipboard)
        clipboard->SetText(out);
}

bool ConsoleWindow::RunCompletion()
{
    Lock lock(m_mutex);
    // Tab and the two-finger swipe just set the flag, and the work is done when the owner calls
    // this. Several requests before that call run one completion.
    if (!m_completionRequested)
        return false;
    m_completionRequested = false;
    ConsoleCompletion result = m_console.Complete(m_editor.GetText(), m_editor.GetCursor());
    if (!result.completed.empty()) {
        m_editor.SetText(result.completed);
        m_editor.SetCursor(result.cursor);
        m_editor.ClampPositions();
    }
    if (!result.matches.empty()) {
        m_descriptions.clear();
        // The usages are looked up before the matches are moved into the pop-up, which reads them
        // by match text.
        for (const std::string& match : result.matches) {
            std::string usage = DescribeConsoleCommand(m_console, match);
            if (!usage.empty())
                m_descriptions.emplace(match, std::move(usage));
        }
        ShowMatchesLocked(std::move(result.matches), true, false);
    }
    // Needed here as well as in ShowMatchesLocked, because a completion without matches does not
    // open the pop-up.
    m_console.EndHistoryBrowsing();
    return true;
}

// ---- Completion pop-up ------------------------------------------------------------------------

ConsolePanelEnv ConsoleWindow::PanelEnv() const
{
    ConsolePanelEnv env;
    env.postToMainThread = m_env.postToMainThread;
    env.frameNumber = m_env.frameNumber;
    env.isButtonHeld = m_env.isButtonHeld;
    env.isKeyHeld = m_env.isKeyHeld;
    return env;
}

void ConsoleWindow::ShowMatches(std::vector<std::string> matches, bool showDescriptions, bool keepBraced)
{
    Lock lock(m_mutex);
    ShowMatchesLocked(std::move(matches), showDescriptions, keepBraced);
}

void ConsoleWindow::ShowMatchesLocked(std::vector<std::string> matches, bool showDescriptions, bool keepBraced)
{
    // An open pop-up is replaced, not extended; the new panel has its own list, label and
    // callback.
    CloseMatchesLocked();
    m_matchesPanel = MakeConsolePanel(m_canvas, PanelEnv());
    std::sort(matches.begin(), matches.end());
    const kor::shared_ptr<ConsoleList> list = MakeConsoleList(std::move(matches));
    const auto label = kor::MakeShared<ConsoleLabel>();
    label->SetWrapWidth(kDescriptionWidth);
    label->SetGrowOnly(true);
    m_matchesPanel->AddWidget(list);
    m_matchesPanel->AddWidget(label);
    // The canvas draws text by its top, as the band's own lines are drawn: no offset to add.
    m_matchesPanel->FontChanged(0);
    m_matchesPanel->SetFocus(list);
    // Kept as references that have to be locked before use and may come back null, so the methods
    // using them check for a closed pop-up. The flag beside them is for AcceptMatchLocked, which
    // gets no event carrying it.
    m_matchesList = list;
    m_descriptionLabel = label;
    m_keepBraced = keepBraced;
    // Fills in the description of the initial selection, for which the callback set below has not
    // been called.
    if (showDescriptions)
        UpdateDescriptionLocked();
    m_console.EndHistoryBrowsing();
    list->SetCallback([this, showDescriptions, keepBraced](const ConsoleWidgetEvent& event) {
        OnMatchesEvent(event, showDescriptions, keepBraced);
    });
}

void ConsoleWindow::CloseMatchesLocked()
{
    m_matchesPanel = nullptr;
    m_matchesList = {};
    m_descriptionLabel = {};
}

void ConsoleWindow::UpdateDescriptionLocked()
{
    const kor::shared_ptr<ConsoleList> list = m_matchesList.Lock();
    const kor::shared_ptr<ConsoleLabel> label = m_descriptionLabel.Lock();
    if (!list || !label)
        return;
    // A match without a known description blanks the label, so the text of the previous selection
    // does not linger.
    const auto found = m_descriptions.find(list->GetSelectedText());
    label->SetName(found != m_descriptions.end() ? found->second : std::string());
}

// Puts a completion into the line with the cursor behind it. Unlike SetLineLocked it leaves the
// saved line and the highlight as they are.
void ConsoleWindow::PutLineLocked(const std::string& text)
{
    m_editor.SetText(text);
    m_editor.SetCursor(static_cast<std::int32_t>(text.size()));
    m_editor.ClampPositions();
}

void ConsoleWindow::OnMatchesEvent(const ConsoleWidgetEvent& event, bool showDescriptions, bool keepBraced)
{
    Lock lock(m_mutex);
    if (event.code == kWidgetSelectionChanged) {
        if (showDescriptions)
            UpdateDescriptionLocked();
        return;
    }
    if (event.code != kWidgetActivated)
        return;
    const kor::shared_ptr<ConsoleList> list = m_matchesList.Lock();
    if (!list)
        return;
    // The choice is copied out before CloseMatchesLocked lets go of the list.
    std::string text = list->GetSelectedText();
    DevConsole::CleanMatchText(text, keepBraced);
    PutLineLocked(m_console.GetCompletionPrefix() + text + ' ');
    CloseMatchesLocked();
}

void ConsoleWindow::AcceptMatchLocked()
{
    const kor::shared_ptr<ConsoleList> list = m_matchesList.Lock();
    if (!list)
        return;
    std::string text = list->GetSelectedText();
    DevConsole::CleanMatchText(text, m_keepBraced);
    // A space is added so that arguments can be typed at once, unless the match already contains
    // one: "god" becomes "god ", while "set speed" stays as it is.
    if (text.find(' ') == std::string::npos)
        text.push_back(' ');
    PutLineLocked(m_console.GetCompletionPrefix() + text);
    CloseMatchesLocked();
    m_console.EndHistoryBrowsing();
}

void ConsoleWindow::ShowServerMatches(const char* label, bool keepBraced, std::int32_t total,
                                      std::vector<std::string> matches)
{
    Lock lock(m_mutex);
    m_descriptions.clear();
    // Splits "name: description" at the first colon and skips the character after it. "give: adds
    // an item" yields "give" and "adds an item"; "give:" is too short for that, and the check
    // keeps substr within the text. Entries without a colon stay whole and get no description.
    for (std::string& match : matches) {
        const std::size_t colon = match.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = match.substr(0, colon);
        m_descriptions[key] = colon + 2 <= match.size() ? match.substr(colon + 2) : std::string();
        match = std::move(key);
    }
    const std::string& prefix = m_console.GetCompletionPrefix();
    // A local copy, because typed views into it and PutLineLocked may replace the editor's text
    // further down.
    const std::string line = m_editor.GetText();
    // What follows the completion prefix. If the line has become shorter than the prefix since the
    // request, this is empty.
    const std::string_view typed =
        line.size() >= prefix.size() ? std::string_view(line).substr(prefix.size()) : std::string_view();
    std::vector<std::string_view> names;
    m_console.FindCommandsWithPrefix(typed, names);
    for (std::string_view name : names)
        matches.emplace_back(name);

    if (matches.empty()) {
        CloseMatchesLocked();
        return;
    }
    // A single match needs no choice: it is completed at once with a trailing space, and an older
    // pop-up is closed.
    if (matches.size() == 1) {
        std::string text = matches.front();
        DevConsole::CleanMatchText(text, keepBraced);
        PutLineLocked(prefix + text + ' ');
        CloseMatchesLocked();
        return;
    }
    // Counts the bytes that all matches share from the start: "give", "given" and "giveall" share
    // 4. Reaching the limit counts as sharing none, and then the line is not extended.
    std::size_t common = 0;
    while (common < kCommonPrefixLimit && common < matches.front().size() &&
           std::all_of(matches.begin(), matches.end(), [&](const std::string& m) {
               return common < m.size() && m[common] == matches.front()[common];
           }))
        ++common;
    if (common == kCommonPrefixLimit)
        common = 0;
    // Extends the line just when the shared beginning is longer than what was typed, so typed text
    // is not cut back.
    if (common > typed.size())
        PutLineLocked(prefix + matches.front().substr(0, common));
    // Taken before the matches are moved away. It includes the command names added above to those
    // from the server.
    const std::size_t shown = matches.size();
    ShowMatchesLocked(std::move(matches), label == nullptr, keepBraced);
    // Fetched after the pop-up was rebuilt, since the earlier label belonged to the replaced
    // panel. When the server gives a label, this count stands where the descriptions would be, for
    // example "120 matches, 50 sent".
    const kor::shared_ptr<ConsoleLabel> countLabel = m_descriptionLabel.Lock();
    if (label && countLabel)
        countLabel->SetName("<col=ffff80>" + std::to_string(total) + "</col> matches, <col=ff8080>" +
                            std::to_string(shown) + " sent");
}

bool ConsoleWindow::HasMatches() const
{
    Lock lock(m_mutex);
    return m_matchesPanel != nullptr;
}

std::vector<std::string> ConsoleWindow::GetMatches() const
{
    Lock lock(m_mutex);
    const kor::shared_ptr<ConsoleList> list = m_matchesList.Lock();
    return list ? list->GetItems() : std::vector<std::string>();
}

std::int32_t ConsoleWindow::GetSelectedMatch() const
{
    Lock lock(m_mutex);
    const kor::shared_ptr<ConsoleList> list = m_matchesList.Lock();
    return list ? list->GetSelectedIndex() : -1;
}

std::string ConsoleWindow::GetMatchDescription() const
{
    Lock lock(m_mutex);
    const kor::shared_ptr<ConsoleLabel> label = m_descriptionLabel.Lock();
    return label ? label->GetName() : std::string();
}

// ---- Input handlers ---------------------------------------------------------------------------

bool ConsoleWindow::OnKey(std::int32_t key)
{
    Lock lock(m_mutex);
    if (!m_open)
        return false;
    const bool ctrl = CtrlHeld();
    // An open pop-up sees keys before the line does, except the console key. Escape closes just
    // the pop-up and leaves the text alone.
    if (m_matchesPanel && key != hal::kKeyConsole) {
        if (key == hal::kKeyEscape) {
            CloseMatchesLocked();
            return true;
        }
        if (m_matchesPanel->HasFocusTaker()) {
            if (key == hal::kKeyEnter) {
                AcceptMatchLocked();
                return true;
            }
            // Tab passes by the panel so that it requests a new completion below. A key the panel
            // does not use also falls through to the line.
            if (key != hal::kKeyTab && m_matchesPanel->OnKeyDown(static_cast<std::uint32_t>(key)))
                return true;
        }
    }
    switch (key) {
    case hal::kKeyConsole:
        // The router toggles the console on the main thread before any handler sees this code.
        return true;
    case hal::kKeyTab:
        m_completionRequested = true;
        // The Tab press may also deliver a character, which OnChar would otherwise handle as
        // typing.
        m_swallowChar = true;
        return true;
    case hal::kKeyEnter:
        // A held paste takes Enter for itself: its lines are queued with numbers from 1, and the
        // text in the editor is not submitted by that press.
        if (!m_pendingPaste.empty()) {
            for (std::size_t k = 0; k < m_pendingPaste.size(); ++k)
                m_console.QueueCommand(m_pendingPaste[k], "Clipboard", static_cast<std::int32_t>(k + 1), true);
            m_pendingPaste.clear();
        } else {
            SubmitLocked();
        }
        return true;
    case hal::kKeyEscape:
        // Escape undoes one thing per press: after the pop-up comes the held paste, and then the
        // line.
        if (!m_pendingPaste.empty()) {
            m_pendingPaste.clear();
            return true;
        }
        m_console.EndHistoryBrowsing();
        // Brings back the text typed before browsing the history, or empties the line. It passes a
        // copy, because a call that is not from the history resets m_savedLine.
        SetLineLocked(m_savedLine ? std::string(*m_savedLine) : std::string(), false);
        return true;
    case kKeyPageUp:
        if (ctrl)
            m_scroll = MaxScrollLocked();
        else
            ScrollPageLocked(false);
        return true;
    case kKeyPageDown:
        if (ctrl)
            m_scroll = 0;
        else
            ScrollPageLocked(true);
        return true;
    case kKeyUp:
        HistoryPreviousLocked();
        return true;
    case kKeyDown:
        HistoryNextLocked();
        return true;
    // Used even without Ctrl: the letter itself arrives separately through OnChar. With text in
    // the line the editor does the copying; with an empty line the output is copied and the
    // background flashes from white as a sign.
    case kCopyKey:
        if (ctrl) {
            if (!m_editor.GetText().empty()) {
                m_editor.OnKey(kCopyKey, true, GetClipboard());
            } else {
                CopyOutputLocked();
                const std::uint64_t now = Now();
                m_backgroundFrom = {1.0f, 1.0f, 1.0f};
                m_backgroundStart = now;
                m_backgroundEnd = now + kFlashMs;
            }
        }
        return true;
    case kPasteKey:
        if (ctrl)
            PasteLocked();
        return true;
    default:
        break;
    }
    if (!m_editor.OnKey(key, ctrl, GetClipboard()))
        return false;
    // A key the editor used ends the recall, so the next history step searches with the text as it
    // now stands.
    m_savedLine.reset();
    m_highlightLength = 0;
    return true;
}

bool ConsoleWindow::OnKeyUp(std::int32_t key)
{
    Lock lock(m_mutex);
    // Done even when the console is closed, so a press that brought no character does not swallow
    // a later one.
    m_swallowChar = false;
    if (!m_open)
        return false;
    if (m_matchesPanel && m_matchesPanel->HasFocusTaker() &&
        m_matchesPanel->OnKeyUp(static_cast<std::uint32_t>(key)))
        return true;
    if (key == hal::kKeyShift) {
        // The result is false although the release was noted, so the key is not claimed from other
        // handlers.
        m_editor.SetShiftHeld(false);
        return false;
    }
    return IsTypable(key);
}

bool ConsoleWindow::OnChar(std::int32_t codePoint)
{
    Lock lock(m_mutex);
    if (!m_open)
        return false;
    if (m_swallowChar) {
        m_swallowChar = false;
        return true;
    }
    if (m_matchesPanel && m_matchesPanel->HasFocusTaker() &&
        m_matchesPanel->OnChar(static_cast<std::uint32_t>(codePoint)))
        return true;
    // While a paste is held, typed characters are used up without reaching the hidden line.
    if (m_pendingPaste.empty() && IsTypable(codePoint))
        m_editor.Insert(EncodeUtf8(codePoint));
    return true;
}

bool ConsoleWindow::OnWheel(float x, float y, float, float vertical)
{
    ToInterface(x, y);
    // The owner's hook runs outside the lock: it may post work to the main thread.
    if (m_env.wheelHook && m_env.wheelHook(x, y, vertical))
        return true;
    Lock lock(m_mutex);
    if (!m_open)
        return false;
    if (m_matchesPanel && m_matchesPanel->OnWheel(x, y, vertical))
        return true;
    if (y > static_cast<float>(m_height))
        return false;
    // A positive turn moves towards older lines, 25 pixels a unit: 1.0 adds 25, and 0.1 adds 2
    // because the fraction is cut off.
    m_scroll = std::clamp(m_scroll - static_cast<std::int32_t>(vertical * -25.0f), 0, MaxScrollLocked());
    return true;
}

bool ConsoleWindow::OnMouseDown(float x, float y)
{
    ToInterface(x, y);
    Lock lock(m_mutex);
    if (!m_open)
        return false;
    if (m_matchesPanel && m_matchesPanel->OnMouseDown(x, y))
        return true;
    const auto px = static_cast<std::int32_t>(std::lround(x));
    const auto py = static_cast<std::int32_t>(std::lround(y));
    const auto& rect = m_inputRect;
    if (px >= rect[0] && px <= rect[0] + rect[2] && py >= rect[1] && py <= rect[1] + rect[3]) {
        // The editor's horizontal scroll is added to get the position within the text. With the
        // left edge at 30 and a scroll of 100, a click at 50 is at 120 in the text.
        m_editor.SetCursor(m_canvas.IndexAtPoint(m_editor.GetText(), px + m_editor.GetScroll() - rect[0]));
        m_editor.ClampPositions();
        return true;
    }
    if (py >= m_height)
        return false;
    // A press elsewhere in the band starts a resize. The relative scroll position is remembered as
    // a fraction, because the largest scroll changes with the height.
    m_dragY = py;
    m_dragging = true;
    const std::int32_t divisor = ContentHeightLocked() + m_lineAdvance - m_height + 6;
    m_dragScrollFraction = divisor > 0 ? static_cast<float>(m_scroll) / static_cast<float>(divisor) : 0.0f;
    return true;
}

bool ConsoleWindow::OnMouseUp(float x, float y)
{
    ToInterface(x, y);
    Lock lock(m_mutex);
    // Cleared before the other checks, so a release ends the drag even if the console has closed
    // or the pop-up takes the event.
    m_dragging = false;
    if (!m_open)
        return false;
    if (m_matchesPanel && m_matchesPanel->OnMouseUp(x, y))
        return true;
    return static_cast<std::int32_t>(y) < m_height;
}

bool ConsoleWindow::OnMouseMove(float x, float y)
{
    ToInterface(x, y);
    Lock lock(m_mutex);
    if (!m_open)
        return false;
    if (m_matchesPanel && m_matchesPanel->OnMouseMove(x, y))
        return true;
    if (!m_dragging)
        return false;
    const auto py = static_cast<std::int32_t>(y);
    m_height += py - m_dragY;
    m_dragY = py;
    // At least two lines and 12 pixels, 40 with advance 14. The inner maximum keeps the upper
    // bound from falling below the lower one on a tiny screen, which std::clamp does not allow.
    m_height = std::clamp(m_height, 2 * m_lineAdvance + 12, std::max(2 * m_lineAdvance + 12, m_screenHeight));
    // Computed after the height, on which the largest scroll depends. With content 500 and advance
    // 14, a fraction of 0.5 gives 98 at height 324 and 148 at height 224.
    m_scroll = static_cast<std::int32_t>(static_cast<float>(MaxScrollLocked()) * m_dragScrollFraction);
    return true;
}

bool ConsoleWindow::OnHover(float x, float y)
{
    ToInterface(x, y);
    Lock lock(m_mutex);
    return m_open && m_matchesPanel && m_matchesPanel->OnHover(x, y);
}

// The touch with id 0 acts as the mouse; other fingers are not used here and matter for swipes.
bool ConsoleWindow::OnTouchDown(std::uint64_t id, float x, float y) { return id == 0 && OnMouseDown(x, y); }

bool ConsoleWindow::OnTouchUp(std::uint64_t id, float x, float y) { return id == 0 && OnMouseUp(x, y); }

bool ConsoleWindow::OnTouchMove(std::uint64_t id, float x, float y) { return id == 0 && OnMouseMove(x, y); }

bool ConsoleWindow::OnSwipe(const hal::SwipeRecord& swipe)
{
    float x = swipe.start.x;
    float y = swipe.start.y;
    ToInterface(x, y);
    {
        // The lock covers just the part that touches the line. Where the swipe began decides
        // whether it belongs to the band.
        Lock lock(m_mutex);
        if (m_open && y < static_cast<float>(m_height)) {
            // One finger browses the history, and sideways swipes in the band are used up without
            // effect.
            if (swipe.fingerCount == 1) {
                if (swipe.direction == hal::kSwipeUp)
                    HistoryPreviousLocked();
                else if (swipe.direction == hal::kSwipeDown)
                    HistoryNextLocked();
                return true;
            }
            // Two fingers up would hand the line to an on-screen keyboard, which this platform has not.
            if (swipe.fingerCount == 2 && swipe.direction == hal::kSwipeUp)
                return true;
            if (swipe.fingerCount == 2 && swipe.direction == hal::kSwipeRight) {
                m_completionRequested = true;
                return true;
            }
        }
    }
    // Works anywhere on the screen and whether the console is open or closed. The posted call
    // captures this window, which has to exist when the work runs.
    if (swipe.fingerCount == 3 && swipe.direction == hal::kSwipeUp) {
        // Closing saves the model's state, which only the main thread may do.
        if (m_env.postToMainThread)
            m_env.postToMainThread([this] { Toggle(); });
        return true;
    }
    return false;
}

// ---- Readers ----------------------------------------------------------------------------------

std::int32_t ConsoleWindow::GetScroll() const
{
    Lock lock(m_mutex);
    return m_scroll;
}

std::int32_t ConsoleWindow::GetHeight() const
{
    Lock lock(m_mutex);
    return m_height;
}

std::string ConsoleWindow::GetInputLine() const
{
    Lock lock(m_mutex);
    return m_editor.GetText();
}

std::int32_t ConsoleWindow::GetHighlightLength() const
{
    Lock lock(m_mutex);
    return m_highlightLength;
}

bool ConsoleWindow::IsCompletionRequested() const
{
    Lock lock(m_mutex);
    return m_completionRequested;
}

std::size_t ConsoleWindow::GetPendingPasteCount() const
{
    Lock lock(m_mutex);
    return m_pendingPaste.size();
}

std::int32_t ConsoleWindow::GetContentHeight() const
{
    Lock lock(m_mutex);
    return ContentHeightLocked();
}

std::int32_t ConsoleWindow::GetLayoutTop(std::size_t index) const
{
    Lock lock(m_mutex);
    // Index 0 is the oldest entry; an index past the end gives 0, the same value as the top of the
    // first line.
    return index < m_layoutCount ? m_layout[(m_layoutHead + index) % kLayoutSlots].top : 0;
}

std::size_t ConsoleWindow::GetLayoutCount() const
{
    Lock lock(m_mutex);
    return m_layoutCount;
}

void ConsoleWindow::WithEditor(const std::function<void(LineEditor&)>& fn)
{
    Lock lock(m_mutex);
    // Runs under the window's lock, so the reference is not to be kept after fn returns.
    fn(m_editor);
}

}  // namespace kor::ui
