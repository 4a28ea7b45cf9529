/*
 * Runs an editable text field: keys, pasted text and the pointer change the glyphs laid out in
 * m_editableText, which are drawn with a selection, a caret and, for several lines, a scrollbar.
 * The caret and the anchor are glyph indices; the span between them is the selection, and equal
 * values mean there is none. Edits set m_textDirty, so UTF-8 is encoded only when GetText is
 * called, and leave their outcome in m_result. UpdateWidget, SetText and OnFocusGained need
 * PrepareFont to succeed first. Leaving the field goes through EndEditing, which also tidies a
 * numeric value.
 */
#include "ui/components/Input.h"

#include "core/io/ByteReader.h"
#include "graphics/ui/text/TextMarkup.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/FrameContext.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/LayerBase.h"
#include "ui/components/StyleKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kor::ui {
namespace {

namespace input_key {
constexpr std::int32_t kTintRgb = style_key::kInput;
constexpr std::int32_t kCaret = kTintRgb + 2;
constexpr std::int32_t kErrorCaret = kTintRgb + 3;
constexpr std::int32_t kSelection = kTintRgb + 4;
constexpr std::int32_t kText = kTintRgb + 5;
constexpr std::int32_t kSprite = kText + style_key::kTextGroupSize;
constexpr std::int32_t kScrollbar = kSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kMargins = kScrollbar + style_key::kScrollbarGroupSize;
// Each key is computed from an earlier one, so a changed group size moves those behind it. The
// assertion stops the build when the last key moves.
static_assert(kMargins == 198);
}  // namespace input_key

// A line break is stored in the glyph list like any character, but DrawnAdvance gives it no width
// and Draw leaves it out of the text.
constexpr std::int32_t kLineBreak = 10;

// Accepts both cases although HandleNumericSuffix inserts capitals: text entered under another
// filter stays in the field when Setup switches the filter.
bool IsSuffixLetter(std::int32_t code)
{
    return code == 'K' || code == 'M' || code == 'k' || code == 'm';
}

}  // namespace

Input::Input(WidgetHost* host) : m_host(host)
{
    m_flags |= kFlagActive;
    // Starting limits, used until UpdateWidget copies the style's line count and the real wrap
    // width. Text set before that is laid out without wrapping.
    m_editableText.maxLines = 255;
    m_editableText.maxWidth = std::numeric_limits<std::int32_t>::max();
}

// Gives up the keyboard focus so that the host does not keep pointing at a destroyed field. The
// host is asked first, because another target may hold the focus by now.
Input::~Input()
{
    if (m_focused) {
        m_focused = false;
        if (m_host && m_host->GetKeyboardFocus() == this)
            m_host->ClearKeyboardFocus();
        m_caret = m_anchor = 0;
        NormaliseNumber();
        m_result = kResultFocusLost;
    }
}

// Zero selects the default of 255 and larger requests are cut, so 0 gives 255, 100 stays 100 and
// 3000 gives 2500.
std::uint32_t Input::ClampMaxLength(std::uint32_t length)
{
    if (length == 0)
        return 255;
    return std::min<std::uint32_t>(length, 2500);
}

bool Input::IsMultiLine() const
{
    return m_textStyle.maxLines > 1;
}

std::int32_t Input::LineHeight() const
{
    return EditedLineHeight(m_textStyle, m_editableText);
}

std::int32_t Input::ContentHeight() const
{
    if (m_editableText.glyphs.empty())
        return 0;
    return LineHeight() + m_editableText.glyphs.back().y;
}

bool Input::FitsContent() const
{
    return ContentHeight() <= GetTextArea(0, 0).height;
}

// Brings the font, masking mode and line height of the edited text in line with the field. It runs
// on every update, so glyphs are laid out again only when one of these changed. Returns false
// without a host or a font, and callers then stop.
bool Input::PrepareFont()
{
    // IsMultiLine and the line limit read this count, so an unset 0 becomes one line.
    if (m_textStyle.maxLines == 0)
        m_textStyle.maxLines = 1;
    kor::shared_ptr<const graphics::FontMetrics> font =
        m_host ? m_host->GetFont(m_textStyle.fontId) : kor::shared_ptr<const graphics::FontMetrics>();
    if (!font)
        return false;
    bool relayout = false;
    if (m_editableText.visibility != m_visibilityMode) {
        m_editableText.visibility = m_visibilityMode;
        relayout = true;
    }
    if (m_editableText.lineHeight != m_textStyle.lineHeight) {
        m_editableText.lineHeight = m_textStyle.lineHeight;
        relayout = true;
    }
    if (m_editableText.font.Get() != font.Get()) {
        m_editableText.font = std::move(font);
        relayout = true;
    }
    if (relayout)
        m_editableText.Relayout(0, m_editableText.glyphs.size());
    return true;
}

// Takes the margins (left, top, right, bottom) and two more pixels per side off the field. A width
// of 100 with side margins of 5 leaves 90 across and a text width of 86. When the margins use up a
// dimension, its size is fixed at -4, whereas visibleHeight keeps the unclamped result; otherwise
// height and visibleHeight are equal.
Input::TextArea Input::GetTextArea(std::int32_t x, std::int32_t y) const
{
    std::int32_t side[4];
    for (int i = 0; i < 4; ++i)
        side[i] = MarginOrEdge(m_contentMargins[i], m_background.edges[i]);
    TextArea area;
    area.x = x + side[0] + 2;
    area.y = y + side[1] + 2;
    const std::int32_t across = m_width - side[0] - side[2];
    const std::int32_t down = m_height - side[1] - side[3];
    area.width = across < 1 ? -4 : across - 4;
    area.height = down < 1 ? -4 : down - 4;
    area.visibleHeight = down - 4;
    return area;
}

// Glyph codes are stored in mapped form, so the code is unmapped before it is compared with
// letters and digits. Modes 2 to 4 all accept digits alone here; the K and M of mode 3 get in
// through HandleNumericSuffix, which inserts without this filter.
bool Input::PassesFilter(std::int32_t code) const
{
    const std::uint32_t c = graphics::TextMarkup::UnmapCharacter(code);
    if (!graphics::TextMarkup::IsPrintable(c))
        return false;
    const bool digit = c >= '0' && c <= '9';
    switch (m_filterMode) {
    case 1:
        return digit || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    case 2:
    case 3:
    case 4:
        return digit;
    default:
        return true;
    }
}

// An out-of-range visibility or filter leaves the current mode in place, while the length limit is
// always replaced. Text already entered is neither shortened nor filtered again.
void Input::Setup(std::int32_t visibility, std::int32_t filter, std::uint32_t maxLength)
{
    if (visibility >= 0 && visibility <= 2)
        m_visibilityMode = visibility;
    if (filter >= 0 && filter <= 4)
        m_filterMode = filter;
    m_maxLength = ClampMaxLength(maxLength);
    if (m_editableText.visibility != m_visibilityMode) {
        m_editableText.visibility = m_visibilityMode;
        m_editableText.Relayout(0, m_editableText.glyphs.size());
    }
}

// Editing ends on activation as well as on deactivation, so the call always drops the focus.
void Input::SetActive(bool active)
{
    Component::SetActive(active);
    EndEditing();
}

// Reads must stay in stream order, as each one starts where the last ended.
void Input::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    m_filterMode = reader.ReadUInt8();
    m_visibilityMode = reader.ReadUInt8();
    m_maxLength = reader.ReadUInt16();
    // Older records lack these bytes. Reading them anyway would shift every later field, so the
    // margins keep their present values.
    if (version >= 9) {
        for (std::uint8_t& margin : m_contentMargins)
            margin = reader.ReadUInt8();
    }
    if (version >= 7)
        m_keyHandlingMode = reader.ReadUInt8();
    // The stream stores transparency: 0 becomes alpha 255, and 255 becomes alpha 0, for which Draw
    // returns at once.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_background.Decode(reader, version);
    m_textStyle.Decode(reader, version);
    m_scrollbar.Decode(reader, version);
    m_maxLength = ClampMaxLength(m_maxLength);
}

void Input::ApplyStyle(const Stylesheet& sheet)
{
    ApplyTintStyle(sheet, input_key::kTintRgb, m_colour, m_alpha);
    GetStylePropertyByIndex(m_contentMargins, input_key::kMargins, sheet);
    m_textStyle.ApplyStyle(input_key::kText, sheet);
    m_background.ApplyStyle(input_key::kSprite, sheet);
    // Moves the RGB value up one byte and fills in an opaque alpha: 0x102030 becomes 0x102030ff.
    // The other two caret and selection colours are built the same way.
    if (const StyleLookup v = FindStyleKey(sheet, input_key::kCaret))
        m_caretColour = *v.value * 256 + 255;
    if (const StyleLookup v = FindStyleKey(sheet, input_key::kErrorCaret))
        m_errorCaretColour = *v.value * 256 + 255;
    if (const StyleLookup v = FindStyleKey(sheet, input_key::kSelection))
        m_selectionColour = *v.value * 256 + 255;
    m_scrollbar.ApplyStyle(input_key::kScrollbar, sheet);
}

void Input::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    if (index == 0)
        UnpackMarginBytes(m_contentMargins, packed);
}

// There is only one set of margins, at index 0. Any other index reads as all bits set, and
// SetContentMargins ignores it.
std::uint32_t Input::GetContentMargins(std::int32_t index) const
{
    return index == 0 ? PackMarginBytes(m_contentMargins) : 0xffffffffu;
}

void Input::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool,
                        bool hovered, bool)
{
    // A drag selection and a scrollbar drag go on while the button is held anywhere.
    UpdateWidget(MakeWidgetPointer(frame, pressed, frame.leftHeld, hovered), x, y);
}

// The order matters: the layout is refreshed first, then the scroll position, and only then is the
// pointer turned into a caret position, since the hit test relies on both.
void Input::UpdateWidget(const WidgetPointer& pointer, std::int32_t x, std::int32_t y)
{
    if (!PrepareFont())
        return;
    // Counted in updates and placed before the enabled check, so the last typed character of a
    // masked field is hidden again even if the field was disabled meanwhile.
    if (m_revealCountdown != 0)
        --m_revealCountdown;
    if (!IsEnabled())
        return;
    m_area = GetTextArea(x, y);
    const std::int32_t lineHeight = LineHeight();
    // A field narrower than two line heights does not wrap at all: with a line height of 12, width
    // 23 means no wrapping and width 24 wraps at 24.
    const std::int32_t wrap = m_area.width < 2 * lineHeight ? std::numeric_limits<std::int32_t>::max() : m_area.width;
    if (m_editableText.maxWidth != wrap || m_editableText.maxLines != m_textStyle.maxLines ||
        m_editableText.alignment != 0) {
        m_editableText.maxWidth = wrap;
        m_editableText.maxLines = m_textStyle.maxLines;
        m_editableText.alignment = 0;
        m_editableText.Relayout(0, m_editableText.glyphs.size());
    }

    if (IsMultiLine()) {
        const std::int32_t content = ContentHeight();
        if (m_scrollbar.HidesWhenFits() && content <= m_area.height) {
            m_scrollbar.EndDrag();
            m_scrollOffset = m_scrollVelocity = 0;
            m_firstVisible = 0;
        } else {
            // Scrolling coasts to a stop, the speed halving on each update: from 10 the offset
            // moves by 10, 5 and 2, then the remaining 1 is set to 0. The offset stays between 0
            // and the hidden height.
            if (m_scrollVelocity < -1 || m_scrollVelocity > 1) {
                m_scrollOffset = content > m_area.visibleHeight
                                     ? std::clamp(m_scrollOffset + m_scrollVelocity, 0, content - m_area.visibleHeight)
                                     : 0;
                m_scrollVelocity /= 2;
            } else {
                m_scrollVelocity = 0;
            }
            // ScrollBy moves the text at once, and the returned step is added to the speed so that
            // the movement continues. A line height of 12 gives 3 pixels per wheel unit.
            if (pointer.hovered)
                m_scrollVelocity += ScrollBy(static_cast<std::int32_t>(lineHeight * 0.25) * pointer.wheel);
            // Draw starts at this glyph, so the lines scrolled off the top are not visited.
            m_firstVisible = m_editableText.HitTest(0, m_scrollOffset);
            const Scrollbar::Box bar{m_area.x + m_area.width - m_scrollbar.width, m_area.y, m_scrollbar.width,
                                     m_area.height};
            const Scrollbar::Box capture{x, y, m_width, m_height};
            const Scrollbar::Result r = m_scrollbar.HandleInput(
                {pointer.pressed, pointer.held, static_cast<float>(pointer.x), static_cast<float>(pointer.y)}, bar,
                capture, m_scrollOffset, content, lineHeight);
            // When the scrollbar moved the text, the update ends here; otherwise the same drag
            // would also move the caret.
            if (r.offset != m_scrollOffset) {
                ScrollBy(r.offset - m_scrollOffset);
                return;
            }
        }
    }

    // A press must start over the field, but once focused a held button is followed outside it
    // too, which lets a drag extend the selection.
    if (!(pointer.pressed && pointer.hovered) && !(m_focused && pointer.held))
        return;
    if (m_host && m_host->GetKeyboardFocus() != this)
        m_host->SetKeyboardFocus(*this);
    // The host may have declined the request, so the focus is checked again before the field marks
    // itself focused.
    if (m_host && m_host->GetKeyboardFocus() != this)
        return;
    m_focused = true;
    m_blinkTime = 0;
    const std::int32_t mx = pointer.x - m_area.x;
    const std::int32_t my = pointer.y - m_area.y;
    if (mx > m_area.width || my > m_area.height) {
        m_caret = m_editableText.glyphs.size();
    } else {
        // The first visible glyph's x is the horizontal scroll. Adding it turns the pointer
        // position into layout coordinates: with 30 pixels scrolled off, a click at 5 is tested at
        // 35.
        const std::int32_t firstX =
            m_firstVisible < m_editableText.glyphs.size() ? m_editableText.glyphs[m_firstVisible].x : 0;
        m_caret = m_editableText.HitTest(mx + firstX, my + m_scrollOffset);
    }
    ScrollCaretIntoView();
    // Only the press sets the anchor. Later updates with the button held move the caret alone, and
    // the span between them becomes the selection.
    if (pointer.pressed)
        m_anchor = m_caret;
}

// Returns the step asked for, not the distance moved. With content 100, visible height 40 and
// offset 50, a step of 20 stops at 60 yet returns 20. Content that fits resets the offset and
// returns 0.
std::int32_t Input::ScrollBy(std::int32_t delta)
{
    if (delta == 0)
        return 0;
    const std::int32_t content = ContentHeight();
    const std::int32_t visible = GetTextArea(0, 0).visibleHeight;
    if (visible >= content) {
        m_scrollOffset = 0;
        return 0;
    }
    m_scrollOffset = std::clamp(m_scrollOffset + delta, 0, content - visible);
    return delta;
}

// Gives the width of a glyph as it is painted, so it has to follow the same masking rule as Draw;
// otherwise caret and selection would drift from the text. In mode 1 the last glyph counts with
// its own width while the reveal countdown runs.
std::int32_t Input::DrawnAdvance(std::size_t index) const
{
    const graphics::FontMetrics* font = m_editableText.font.Get();
    const std::int32_t code = m_editableText.glyphs[index].code;
    if (!font || code == kLineBreak)
        return 0;
    const bool revealed = m_visibilityMode == 1 && m_revealCountdown != 0 &&
                          index + 1 == m_editableText.glyphs.size();
    if (m_visibilityMode == 2 || (m_visibilityMode == 1 && !revealed))
        return font->glyphs['*'].advance;
    const std::int32_t advance = font->glyphs[static_cast<std::uint8_t>(code)].advance;
    if (advance != 0)
        return advance;
    // Characters without a width of their own take that of a space, and a tab takes three: with a
    // space of 4, a tab is 12 wide.
    return (code == '\t' ? 3 : 1) * font->glyphs[' '].advance;
}

// Several lines scroll vertically through m_scrollOffset, while a single line scrolls by choosing
// the first glyph shown. Call it after each change of the caret or the glyphs.
void Input::ScrollCaretIntoView()
{
    const auto& glyphs = m_editableText.glyphs;
    const TextArea area = GetTextArea(0, 0);
    if (IsMultiLine()) {
        if (m_caret == 0) {
            ScrollBy(-m_scrollOffset);
            return;
        }
        // The glyph before the caret decides the line. For a line at y 60 with height 12, offset
        // 20 and visible height 40, the bottom at 72 lies past 60, so the text moves by 12.
        const std::int32_t y = glyphs[m_caret - 1].y;
        const std::int32_t lineHeight = LineHeight();
        if (y < m_scrollOffset)
            ScrollBy(y - m_scrollOffset);
        else if (m_scrollOffset + area.visibleHeight < y + lineHeight)
            ScrollBy(y + lineHeight - m_scrollOffset - area.visibleHeight);
        return;
    }
    // A caret at the left edge would hide the character before it, so the view steps back by one
    // glyph.
    if (m_caret == m_firstVisible && m_caret != 0) {
        m_firstVisible = m_caret - 1;
        return;
    }
    if (glyphs.empty()) {
        m_firstVisible = 0;
        return;
    }
    const std::int32_t caretX = m_caret == 0 ? 0 : glyphs[m_caret - 1].x + DrawnAdvance(m_caret - 1);
    const std::size_t start = m_firstVisible < m_caret ? m_firstVisible : 0;
    const std::size_t last = std::min(m_caret, glyphs.size() - 1);
    // Finds the first glyph from which the caret still fits. With glyphs 10 wide, a caret at 80
    // and an area of 50, glyphs 1 and 2 leave 70 and 60, and glyph 3 leaves 50 and is taken.
    // Starting at the current first glyph avoids scrolling when the caret is already in view.
    for (std::size_t i = start; i <= last; ++i) {
        if (area.width >= caretX - glyphs[i].x) {
            m_firstVisible = i;
            return;
        }
    }
    m_firstVisible = 0;
}

// The ends may come in either order, as the caret can lie before the anchor. m_result is left
// alone, because the inserting callers set it themselves and plain deletions go on to
// AfterDeletion.
void Input::DeleteSelection()
{
    if (m_caret == m_anchor)
        return;
    m_caret = m_editableText.DeleteRange(m_caret, m_anchor);
    m_anchor = m_caret;
    m_textDirty = true;
}

void Input::AfterDeletion()
{
    m_anchor = m_caret;
    m_textDirty = true;
    m_result = kResultEdited;
    ScrollCaretIntoView();
    // Runs last so that an invalid number can replace kResultEdited with kResultError.
    NormaliseNumber();
}

// Handles K and M for filter mode 3 and returns true when the character needs no further work. The
// suffix goes to the end wherever the caret is and replaces an existing one: typing m into 12K
// gives 12M. Repeating the same suffix changes nothing.
bool Input::HandleNumericSuffix(std::uint32_t codePoint)
{
    auto& glyphs = m_editableText.glyphs;
    const std::int32_t suffix = codePoint == 'K' || codePoint == 'k'   ? 'K'
                                : codePoint == 'M' || codePoint == 'm' ? 'M'
                                                                       : 0;
    if (suffix != 0) {
        const char text[2] = {static_cast<char>(suffix), 0};
        if (glyphs.empty()) {
            m_editableText.InsertTextUnfiltered(text, 0, MaxGlyphs());
            // The caret stays before the suffix, so K followed by 5 gives 5K.
            m_caret = 0;
            m_textDirty = true;
            m_result = kResultEdited;
        } else if (glyphs.back().code != suffix) {
            if (IsSuffixLetter(glyphs.back().code))
                m_editableText.DeleteRange(glyphs.size() - 1, glyphs.size());
            m_editableText.InsertTextUnfiltered(text, glyphs.size(), MaxGlyphs());
            m_caret = std::min(m_caret, glyphs.size());
            m_textDirty = true;
            m_result = kResultEdited;
        }
        m_anchor = m_caret;
        return true;
    }
    // A digit may not follow the suffix: typing 3 at the end of 12K is reported as an error and
    // leaves the text as it is.
    if (codePoint >= '0' && codePoint <= '9' && !glyphs.empty() && m_caret == glyphs.size() &&
        IsSuffixLetter(glyphs.back().code)) {
        m_result = kResultError;
        return true;
    }
    return false;
}

// Replaces the selection with one character. A forced character skips the printable test, the
// filter and the suffix rule, as the line break from Enter needs, but the length limit still
// applies.
void Input::InsertCharacter(std::uint32_t codePoint, bool forced)
{
    DeleteSelection();
    if (!(!forced && m_filterMode == 3 && HandleNumericSuffix(codePoint))) {
        const std::size_t before = m_caret;
        bool refused = false;
        if (!forced && !graphics::TextMarkup::IsPrintable(codePoint)) {
            refused = true;
        } else {
            const auto filter = [this, forced](std::int32_t code) { return forced || PassesFilter(code); };
            const auto r = m_editableText.InsertCodePoint(codePoint, m_caret, filter, MaxGlyphs());
            m_caret = r.position;
            refused = r.limited || r.rejected != 0;
        }
        // Only a character added at the very end is shown briefly in a masked field, because the
        // drawing code reveals no glyph but the last.
        if (m_caret != before && m_caret == m_editableText.glyphs.size())
            m_revealCountdown = kRevealTyped;
        m_textDirty = true;
        m_result = refused ? kResultError : kResultEdited;
    }
    m_anchor = m_caret;
    ScrollCaretIntoView();
    NormaliseNumber();
}

// Inserts a whole string in place of the selection. In mode 3 its last character is tried as a
// suffix first: for 12K in an empty field, K is placed, then 12 goes in before it.
void Input::InsertText(std::string_view utf8)
{
    if (utf8.empty())
        return;
    DeleteSelection();
    bool refused = false;
    if (m_filterMode == 3) {
        const std::int32_t resultBefore = m_result;
        m_result = kResultNone;
        if (HandleNumericSuffix(static_cast<unsigned char>(utf8.back()))) {
            refused = m_result == kResultError;
            utf8.remove_suffix(1);
            const std::size_t n = m_editableText.glyphs.size();
            // Steps back over the suffix so the remaining digits land before it: 3M inserted at
            // the end of 5K turns K into M, then puts 3 at index 1, giving 53M.
            if (n != 0 && m_caret >= n)
                m_caret = n - 1;
            m_anchor = m_caret;
        } else {
            m_result = resultBefore;
        }
    }
    const std::size_t before = m_caret;
    if (!utf8.empty()) {
        const auto r = m_editableText.InsertText(
            utf8, m_caret, [this](std::int32_t code) { return PassesFilter(code); }, false, MaxGlyphs());
        m_caret = r.position;
        refused = refused || r.limited || r.rejected != 0;
    }
    if (m_caret != before && m_caret == m_editableText.glyphs.size())
        m_revealCountdown = kRevealTyped;
    m_textDirty = true;
    m_result = refused ? kResultError : kResultEdited;
    m_anchor = m_caret;
    ScrollCaretIntoView();
    NormaliseNumber();
}

// Checks the number in modes 2 and 3, and rewrites it only when the field is unfocused, so leading
// zeros can stand while the user types. Callers that end editing must clear m_focused first.
void Input::NormaliseNumber()
{
    if (m_filterMode != 2 && m_filterMode != 3)
        return;
    auto& glyphs = m_editableText.glyphs;
    if (!m_focused) {
        // A number needs at least one digit: an empty field becomes 0, and a lone K becomes 0K.
        if (glyphs.empty() || IsSuffixLetter(glyphs.front().code)) {
            const auto r = m_editableText.InsertTextUnfiltered("0", 0, MaxGlyphs());
            if (r.limited || r.position == 0) {
                m_result = kResultError;
            } else {
                m_revealCountdown = kRevealNormalised;
                m_textDirty = true;
            }
        } else if (glyphs.size() >= 2) {
            std::size_t zeros = 0;
            // Stops before the last glyph, so 007 becomes 7 and 000 keeps one zero. In 00K the
            // count reaches the suffix, and the step back below leaves 0K.
            while (zeros + 1 < glyphs.size() && glyphs[zeros].code == '0')
                ++zeros;
            if (zeros != 0 && IsSuffixLetter(glyphs[zeros].code))
                --zeros;
            if (zeros != 0) {
                m_editableText.DeleteRange(0, zeros);
                m_textDirty = true;
            }
            m_caret = m_anchor = m_firstVisible = 0;
        }
    }
    if (!GetNumericValue().valid)
        m_result = kResultError;
}

// Reads the leading digits and, in mode 3, multiplies by a thousand or a million. An empty field
// counts as a valid 0. A value beyond the 32-bit signed maximum gives an empty result.
Input::NumericValue Input::GetNumericValue() const
{
    if (m_filterMode != 2 && m_filterMode != 3)
        return {};
    const auto& glyphs = m_editableText.glyphs;
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < glyphs.size() && glyphs[i].code >= '0' && glyphs[i].code <= '9'; ++i) {
        // Checking after each digit keeps the 64-bit sum small, so even a very long row of digits
        // cannot overflow it.
        value = value * 10 + (glyphs[i].code - '0');
        if (value > std::numeric_limits<std::int32_t>::max())
            return {};
    }
    if (m_filterMode == 3 && i < glyphs.size()) {
        const std::int32_t code = glyphs[i].code;
        if (code == 'K' || code == 'k') {
            // The largest factors that fit: 2147483K is 2147483000 and 2147M is 2147000000, both
            // below 2147483647.
            if (value > 2147483)
                return {};
            value *= 1000;
        } else if (code == 'M' || code == 'm') {
            if (value > 2147)
                return {};
            value *= 1000000;
        }
    }
    return {true, static_cast<std::int32_t>(value)};
}

// Encodes again only after an edit. The reference is to the field's own string, whose content
// changes with later edits and calls.
const std::string& Input::GetText()
{
    if (m_textDirty) {
        const auto& glyphs = m_editableText.glyphs;
        graphics::TextMarkup::EncodeUtf8(m_text, glyphs.data(), glyphs.data() + glyphs.size());
        m_textDirty = false;
    }
    return m_text;
}

// Needs a font to lay out the glyphs. Setting the text already present changes nothing, so caret,
// selection and result survive; new text passes through InsertText and thus the filter and length
// limit.
void Input::SetText(std::string_view utf8)
{
    if (!PrepareFont())
        return;
    if (GetText() == utf8)
        return;
    m_editableText.glyphs.clear();
    // The cached string is emptied together with the glyphs, so it is already correct when the new
    // text is empty and InsertText returns at once.
    m_text.clear();
    m_textDirty = false;
    m_caret = m_anchor = m_firstVisible = 0;
    m_result = kResultNone;
    m_errorShown = false;
    InsertText(utf8);
}

// A field that is already focused keeps its caret and selection. Otherwise the caret goes to the
// end, and a disabled field or one without a font refuses by returning false.
bool Input::OnFocusGained()
{
    if (m_focused)
        return true;
    if (!IsEnabled() || !PrepareFont())
        return false;
    m_focused = true;
    m_blinkTime = 0;
    m_result = kResultNone;
    m_errorShown = false;
    m_caret = m_anchor = m_editableText.glyphs.size();
    ScrollCaretIntoView();
    return true;
}

void Input::EndEditing()
{
    if (!m_focused)
        return;
    // Cleared first, since NormaliseNumber rewrites only an unfocused field and a nested call then
    // returns at once.
    m_focused = false;
    // Only this field's own focus is dropped: another target may hold it by now.
    if (m_host && m_host->GetKeyboardFocus() == this)
        m_host->ClearKeyboardFocus();
    m_caret = m_anchor = 0;
    NormaliseNumber();
    // Set after NormaliseNumber, so leaving the field takes precedence over its error. HandleKey
    // in turn overwrites this for Escape and Enter.
    m_result = kResultFocusLost;
}

void Input::OnFocusLost()
{
    EndEditing();
}

void Input::UpdatePopup(const WidgetPointer&, bool)
{
    m_result = kResultNone;
}

// Moves the focus to the next input in the same container. Without a container, a host or another
// input it reports an error and returns false.
bool Input::FocusNextField()
{
    const kor::shared_ptr<Component> parent = m_parent.Lock();
    const kor::shared_ptr<Component> self = GetOwner();
    if (!parent || !self || !parent->IsContainer()) {
        m_result = kResultError;
        return false;
    }
    const kor::shared_ptr<Component> next = static_cast<LayerBase&>(*parent).NextChildOfSameType({0, self});
    auto* field = dynamic_cast<Input*>(next.Get());
    if (!field || field == this || !m_host) {
        m_result = kResultError;
        return false;
    }
    m_host->SetKeyboardFocus(*field);
    // The next field is marked only when it took the focus: a field that refused it must not later
    // clear the focus of another.
    if (m_host->GetKeyboardFocus() != field)
        return false;
    field->m_focused = true;
    // The character belonging to the Tab press arrives after the focus has moved, so the new field
    // has to drop it.
    field->m_swallowNextChar = true;
    return true;
}

void Input::Paste()
{
    if (const std::optional<std::string> text = TextToPaste(m_host))
        InsertText(*text);
}

// Returns false for keys left to the caller. A key press and its character arrive separately, so
// handled keys set m_swallowNextChar to keep that character out of the text.
bool Input::HandleKey(std::int32_t key, std::int32_t character, std::int32_t modifiers)
{
    auto& glyphs = m_editableText.glyphs;
    const bool shift = (modifiers & keys::kShift) != 0;
    const bool ctrlAlone = modifiers == keys::kCtrl;
    if (key == keys::kCharacter) {
        if (m_swallowNextChar) {
            m_swallowNextChar = false;
            return true;
        }
        InsertCharacter(static_cast<std::uint32_t>(character), false);
        m_blinkTime = 0;
        return true;
    }
    // In this mode the arrows are left to the caller unless Alt is held.
    if (m_keyHandlingMode == 1 && (modifiers & keys::kAlt) == 0 &&
        (key == keys::kLeft || key == keys::kUp || key == keys::kRight || key == keys::kDown))
        return false;
    switch (key) {
    case keys::kEscape:
        EndEditing();
        m_result = kResultEscape;
        return false;
    case keys::kEnter:
        if (!IsMultiLine()) {
            EndEditing();
            m_result = kResultEnter;
            return false;
        }
        // The break is forced because filters such as digits-only would refuse it. Once the line
        // limit is reached, an error is reported instead.
        if (m_editableText.GetLineCount() < m_textStyle.maxLines)
            InsertCharacter(kLineBreak, true);
        else
            m_result = kResultError;
        m_swallowNextChar = true;
        break;
    case keys::kLeft:
    case keys::kRight:
        StepCaret(key == keys::kLeft ? -1 : 1, shift, m_caret, m_anchor, glyphs.size());
        ScrollCaretIntoView();
        break;
    case keys::kUp:
        if (m_caret != 0)
            m_caret = m_editableText.MoveLines(m_caret, -1);
        if (!shift)
            m_anchor = m_caret;
        ScrollCaretIntoView();
        break;
    case keys::kDown:
        if (m_caret != glyphs.size())
            m_caret = m_editableText.MoveLines(m_caret, 1);
        if (!shift)
            m_anchor = m_caret;
        ScrollCaretIntoView();
        break;
    case keys::kHome: {
        const std::size_t old = m_caret;
        m_caret = 0;
        m_anchor = shift ? old : 0;
        ScrollCaretIntoView();
        break;
    }
    case keys::kEnd: {
        const std::size_t old = m_caret;
        m_caret = glyphs.size();
        m_anchor = shift ? old : m_caret;
        ScrollCaretIntoView();
        break;
    }
    case keys::kBackspace:
    case keys::kDelete:
        if (m_caret != m_anchor) {
            DeleteSelection();
            AfterDeletion();
        } else if (key == keys::kBackspace && m_caret > 0) {
            m_caret = m_editableText.DeleteRange(m_caret - 1, m_caret);
            AfterDeletion();
        } else if (key == keys::kDelete && m_caret < glyphs.size()) {
            m_editableText.DeleteRange(m_caret, m_caret + 1);
            AfterDeletion();
        }
        // Delete sets no such mark; if no character followed, the mark would swallow the next one
        // typed.
        if (key == keys::kBackspace)
            m_swallowNextChar = true;
        break;
    case keys::kTab:
        if (!IsMultiLine() && !shift) {
            if (FocusNextField())
                return true;
            break;
        }
        InsertCharacter('\t', false);
        m_swallowNextChar = true;
        break;
    case keys::kA:
        // Without Ctrl alone, nothing is done here; a plain letter is entered when its character
        // arrives.
        if (!ctrlAlone)
            break;
        m_anchor = 0;
        m_caret = glyphs.size();
        ScrollCaretIntoView();
        m_swallowNextChar = true;
        break;
    case keys::kC:
    case keys::kX:
        if (!ctrlAlone)
            break;
        // A masked field's text never leaves it.
        if (m_visibilityMode == 0)
            CopyGlyphsToClipboard(m_host, m_editableText, m_caret, m_anchor);
        // Cutting still deletes the selection in a masked field, although nothing was copied.
        if (key == keys::kX && m_caret != m_anchor) {
            DeleteSelection();
            AfterDeletion();
        }
        m_swallowNextChar = true;
        break;
    case keys::kV:
        if (!ctrlAlone)
            break;
        Paste();
        m_swallowNextChar = true;
        break;
    default:
        break;
    }
    m_blinkTime = 0;
    return true;
}

void Input::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    if (!context || !context->canvas || m_alpha == 0 || !m_editableText.font)
        return;
    if (!IsSpriteReady(*context, m_background))
        return;
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    DrawSpriteBand(*context, m_background, x, y, m_width, m_height, colour, IsEnabled() ? 0 : 1, 2);
    const TextArea area = GetTextArea(x, y);
    const std::int32_t lineHeight = LineHeight();
    const bool multi = IsMultiLine();
    const std::int32_t rowHeight = multi ? lineHeight : std::min(area.height, lineHeight);
    const std::int32_t caretHeight = CaretHeight(rowHeight);
    const std::int32_t content = ContentHeight();
    const bool scrollbarShown = multi && !(m_scrollbar.HidesWhenFits() && content <= area.height);
    const std::int32_t shiftY = multi ? m_scrollOffset : 0;
    const std::uint32_t caretColour =
        (m_result == kResultError || m_errorShown) ? m_errorCaretColour : m_caretColour;
    const auto& glyphs = m_editableText.glyphs;
    InterfaceCanvas& canvas = *context->canvas;
    // The caret is on for the first 0.6 of every 1.2 seconds. Keys and clicks reset the time to 0,
    // so it is visible right after them.
    if (m_focused)
        m_blinkTime = std::fmod(m_blinkTime + seconds, 1.2f);
    const bool caretOn = m_focused && m_blinkTime <= 0.6f;

    if (glyphs.empty()) {
        if (caretOn)
            canvas.FillRect(area.x, area.y, 1, caretHeight, caretColour, 1);
        else if (!m_focused && context->text && !m_emptyText.empty())
            context->text->DrawTextInBox(m_textStyle, m_emptyText, colour, area.x, area.y, area.width, area.height);
    } else {
        canvas.PushClip(static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.width),
                        static_cast<float>(area.height));
        const std::int32_t firstX = m_firstVisible < glyphs.size() ? glyphs[m_firstVisible].x : 0;
        const auto glyphLeft = [&](std::size_t i) { return area.x + glyphs[i].x - firstX; };
        const auto glyphTop = [&](std::size_t i) { return area.y + glyphs[i].y - shiftY; };
        if (m_focused && m_caret != m_anchor) {
            const std::size_t from = std::max(std::min(m_caret, m_anchor), m_firstVisible);
            const std::size_t to = std::max(m_caret, m_anchor);
            const std::uint32_t fill = MultiplyColour(m_selectionColour, colour);
            // Paints one rectangle for each run of glyphs with the same y. Every line but the last
            // is filled to the right edge of the area, so a selection over three lines gives three
            // rectangles.
            for (std::size_t i = from; i < to;) {
                std::size_t j = i;
                while (j + 1 < to && glyphs[j + 1].y == glyphs[i].y)
                    ++j;
                const bool lastLine = j + 1 >= to;
                const std::int32_t right =
                    lastLine ? glyphLeft(j) + DrawnAdvance(j) : area.x + area.width;
                canvas.FillRect(glyphLeft(i), glyphTop(i), right - glyphLeft(i), rowHeight, fill, 1);
                i = j + 1;
            }
        }
        if (context->text) {
            const TextStyle lineStyle = EditedLineStyle(m_textStyle);
            std::string line;
            for (std::size_t i = m_firstVisible; i < glyphs.size();) {
                if (multi && glyphs[i].y > m_scrollOffset + area.height)
                    break;
                std::size_t j = i;
                line.clear();
                for (; j < glyphs.size() && glyphs[j].y == glyphs[i].y; ++j) {
                    if (glyphs[j].code == kLineBreak)
                        continue;
                    // Must match the masking rule in DrawnAdvance, which measures these same
                    // glyphs.
                    const bool masked = m_visibilityMode == 2 ||
                                        (m_visibilityMode == 1 && !(m_revealCountdown != 0 && j + 1 == glyphs.size()));
                    if (masked) {
                        line += '*';
                    } else {
                        std::string one;
                        graphics::TextMarkup::EncodeUtf8(one, &glyphs[j], &glyphs[j] + 1);
                        line += one;
                    }
                }
                // The box reaches 1024 pixels past the area's right edge, so the clip rather than
                // the box cuts a line that runs on beyond the field.
                if (!line.empty())
                    context->text->DrawTextInBox(lineStyle, line, colour, glyphLeft(i), glyphTop(i),
                                                 area.width + (area.x - glyphLeft(i)) + 1024, lineHeight);
                i = j;
            }
        }
        if (caretOn) {
            std::int32_t cx = area.x;
            std::int32_t cy = area.y;
            // A caret at the first visible glyph keeps the area's top left corner; elsewhere it
            // follows the glyph before it, held one pixel inside the right edge.
            if (m_caret != m_firstVisible && m_caret > 0) {
                cx = std::min(area.x + area.width - 1, glyphLeft(m_caret - 1) + DrawnAdvance(m_caret - 1));
                cy = glyphTop(m_caret - 1);
                // A line break sits on the line it ends, so a caret behind it belongs at the start
                // of the next line.
                if (glyphs[m_caret - 1].code == kLineBreak) {
                    cx = area.x;
                    cy += lineHeight;
                }
            }
            canvas.FillRect(cx, cy, 1, caretHeight, caretColour, 1);
        }
        canvas.PopClip();
    }
    // Drawn after the text and outside its clip, because the bar covers the right end of the text
    // area.
    if (scrollbarShown)
        m_scrollbar.Draw(context, area.x + area.width - m_scrollbar.width, area.y, m_scrollbar.width, area.height,
                         m_scrollOffset, content, IsEnabled(), m_alpha);
}

kor::shared_ptr<Input> MakeInput(WidgetHost* host)
{
    return MakePooledTarget<Input>(host);
}

kor::shared_ptr<Component> CreateInput(const ComponentEnvironment& environment)
{
    // The cast gives null when the layout host is no WidgetHost. The field is still created, but
    // PrepareFont then fails, so it takes no text or focus.
    return MakeInput(dynamic_cast<WidgetHost*>(environment.layoutHost));
}

}  // namespace kor::ui
