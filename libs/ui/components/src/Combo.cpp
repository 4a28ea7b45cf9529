/*
 * Runs a drop-down list whose header is a text field: typing filters the rows, and taking a row
 * changes the selection and queues events for it. Entries are sorted by text, m_keyIndex finds
 * them by key, and m_filtered lists the matching ones; the index, the filter, the selection and
 * the highlight all name entries by position, so inserting or removing one shifts them.
 * UpdateWidget handles the header, UpdatePopup the rows and HandleKey the keyboard, and all of
 * them end in Select, Refilter or Close. Draw advances the opening and places the popup that
 * DrawPopup then paints.
 */
#include "ui/components/Combo.h"

#include "core/io/ByteReader.h"
#include "graphics/ui/text/TextMarkup.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/StyleKeys.h"

#include <algorithm>

namespace kor::ui {
namespace {

namespace combo_key {
constexpr std::int32_t kTintRgb = style_key::kCombo;
constexpr std::int32_t kEntryHeight = kTintRgb + 2;
constexpr std::int32_t kShownRows = kTintRgb + 3;
constexpr std::int32_t kButtonSize = kTintRgb + 4;
constexpr std::int32_t kButtonOffset = kTintRgb + 5;
constexpr std::int32_t kColours = kTintRgb + 6;  // eight colours in field order below
constexpr std::int32_t kText = kTintRgb + 14;
constexpr std::int32_t kHeaderSprite = kText + style_key::kTextGroupSize;
constexpr std::int32_t kBodySprite = kHeaderSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kButtonSprite = kBodySprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kScrollbar = kButtonSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kHeaderMargins = kScrollbar + style_key::kScrollbarGroupSize;
constexpr std::int32_t kBodyMargins = kHeaderMargins + style_key::kMarginGroupSize;
// Each group starts where the one before it ends, so changing one group's size moves all later
// keys; this check then stops the build.
static_assert(kBodyMargins == 565);
}  // namespace combo_key

std::uint32_t FoldAsciiCase(std::uint32_t c)
{
    // Only a to z are folded; accented letters and other scripts compare as they are.
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Whether text starts with the code points of prefix (folding A-Z when asked); lengths count characters.
bool StartsWithCodePoints(std::string_view text, const std::vector<std::uint32_t>& prefix, bool foldCase)
{
    // pos counts bytes while the loop counts code points, since one character may take several
    // bytes. An empty prefix matches every text.
    std::size_t pos = 0;
    for (std::uint32_t want : prefix) {
        if (pos >= text.size())
            return false;
        const graphics::DecodedCharacter d = graphics::TextMarkup::DecodeUtf8(text, pos);
        pos += d.length;
        const bool same = foldCase ? FoldAsciiCase(d.codePoint) == FoldAsciiCase(want) : d.codePoint == want;
        if (!same)
            return false;
    }
    return true;
}

const Combo::Entry& EmptyComboEntry()
{
    // Lets GetSelectedEntry return a reference even when nothing is selected.
    static const Combo::Entry empty;
    return empty;
}

}  // namespace

Combo::Combo(WidgetHost* host) : DropDownParts(host)
{
    m_entries.reserve(10);
    m_filtered.reserve(10);
    m_selectionEvents.reserve(2);
    m_editableText.maxLines = 255;
    // Layout itself sets no width limit; InsertCharacter and Paste compare the text's width with
    // m_width instead.
    m_editableText.maxWidth = std::numeric_limits<std::int32_t>::max();
}

Combo::~Combo()
{
    // Keeps the host from holding a focus pointer to a destroyed combo. Focus that has moved to
    // another widget is left alone.
    if (m_open && m_host && m_host->GetKeyboardFocus() == this)
        m_host->ClearKeyboardFocus();
}

std::int32_t Combo::LineHeight() const
{
    return EditedLineHeight(m_textStyle, m_editableText);
}

bool Combo::PrepareFont()
{
    kor::shared_ptr<const graphics::FontMetrics> font =
        m_host ? m_host->GetFont(m_textStyle.fontId) : kor::shared_ptr<const graphics::FontMetrics>();
    if (!font)
        return false;
    // Glyph positions depend on the font, so the whole text is laid out again, but only when the
    // font object differs.
    if (m_editableText.font.Get() != font.Get()) {
        m_editableText.font = std::move(font);
        m_editableText.Relayout(0, m_editableText.glyphs.size());
    }
    return true;
}

std::string Combo::GetText() const
{
    std::string text;
    const auto& glyphs = m_editableText.glyphs;
    graphics::TextMarkup::EncodeUtf8(text, glyphs.data(), glyphs.data() + glyphs.size());
    return text;
}

void Combo::SetTextUnfiltered(std::string_view utf8)
{
    m_editableText.glyphs.clear();
    const auto r = m_editableText.InsertTextUnfiltered(utf8, 0, 0);
    // Caret and anchor end together, so nothing is selected. The rows are not filtered again here;
    // callers that need it call Refilter.
    m_caret = m_anchor = r.position;
}

std::size_t Combo::RowCount() const
{
    // With no text in the header, every entry is a row and m_filtered is not consulted.
    return m_editableText.glyphs.empty() ? m_entries.size() : m_filtered.size();
}

std::uint16_t Combo::EntryOfRow(std::size_t row) const
{
    if (row >= RowCount())
        return kNone;
    return m_editableText.glyphs.empty() ? static_cast<std::uint16_t>(row) : m_filtered[row];
}

std::size_t Combo::ShownRows() const
{
    return std::min<std::size_t>(RowCount(), m_shownRows);
}

std::uint16_t Combo::FindEntryIndex(std::int32_t key) const
{
    // Index 0 makes the search stop at the first pair with this key. With pairs (5, 2) and (9, 0),
    // key 9 gives 0, while key 7 also stops at the second pair and fails the comparison.
    const auto it = std::lower_bound(m_keyIndex.begin(), m_keyIndex.end(), std::pair{key, std::uint16_t{0}});
    return it != m_keyIndex.end() && it->first == key ? it->second : kNone;
}

const Combo::Entry& Combo::GetSelectedEntry() const
{
    return m_selectedIndex < m_entries.size() ? m_entries[m_selectedIndex] : EmptyComboEntry();
}

// Keeps the queue to one deselection and one selection, however often the choice changes before it
// is read: going from A to B to C leaves "A deselected, C selected". Without notify no event is
// added, and an earlier selected event is still dropped.
void Combo::Select(std::uint16_t index, bool notify)
{
    if (index == m_selectedIndex)
        return;
    const auto pending = std::find_if(m_selectionEvents.begin(), m_selectionEvents.end(),
                                      [](const SelectionEvent& e) { return e.kind == SelectionEvent::kDeselected; });
    const bool deselectionPending = pending != m_selectionEvents.end();
    if (deselectionPending) {
        // Copied out first, because assign overwrites the storage that pending points into.
        const SelectionEvent kept = *pending;
        m_selectionEvents.assign(1, kept);
    } else {
        m_selectionEvents.clear();
    }
    if (notify && !deselectionPending && m_selectedIndex < m_entries.size())
        m_selectionEvents.push_back({m_entries[m_selectedIndex].key, SelectionEvent::kDeselected});
    m_selectedIndex = index;
    if (notify && index < m_entries.size())
        m_selectionEvents.push_back({m_entries[index].key, SelectionEvent::kSelected});
}

void Combo::RebuildKeyIndex()
{
    m_keyIndex.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_keyIndex.emplace_back(m_entries[i].key, static_cast<std::uint16_t>(i));
    // Pairs sort by key and then by position, so if a key occurs twice the lookup finds the
    // earlier entry.
    std::sort(m_keyIndex.begin(), m_keyIndex.end());
}

void Combo::SortEntries()
{
    // Entries with equal text keep their order. AddEntry's binary search relies on this same
    // comparison.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.text < b.text; });
}

bool Combo::AddEntry(std::string_view text, std::int32_t key)
{
    // Refuses a key already present, and stops at kNone entries so that no valid position can
    // equal kNone.
    if (FindEntryIndex(key) != kNone || m_entries.size() >= kNone)
        return false;
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), text,
                                     [](const Entry& e, std::string_view t) { return e.text < t; });
    const auto position = static_cast<std::uint16_t>(at - m_entries.begin());
    m_entries.insert(at, Entry{std::string(text), key});
    // Everything at or after the insertion point moves up by one: with 3 selected, inserting at 2
    // makes it 4.
    if (m_selectedIndex != kNone && m_selectedIndex >= position)
        ++m_selectedIndex;
    for (auto& [k, index] : m_keyIndex)
        if (index >= position)
            ++index;
    // Added after the loop above, which would otherwise raise the new entry's own position too.
    const std::pair entry{key, position};
    m_keyIndex.insert(std::lower_bound(m_keyIndex.begin(), m_keyIndex.end(), entry), entry);
    if (!m_editableText.glyphs.empty())
        Refilter(kRebuild);
    return true;
}

bool Combo::RemoveEntry(std::int32_t key)
{
    const std::uint16_t index = FindEntryIndex(key);
    if (index == kNone)
        return false;
    m_entries.erase(m_entries.begin() + index);
    // The lookup above succeeded, so this search lands on the same pair.
    m_keyIndex.erase(std::lower_bound(m_keyIndex.begin(), m_keyIndex.end(), std::pair{key, std::uint16_t{0}}));
    for (auto& [k, i] : m_keyIndex)
        if (i > index)
            --i;
    if (m_entries.empty()) {
        m_selectedIndex = kNone;
        m_selectionEvents.clear();
    } else if (m_selectedIndex != kNone && m_selectedIndex >= index) {
        // Removing the selected entry selects the one before it, or none if it was the first; a
        // selection further down just follows its entry. No event is queued.
        m_selectedIndex = m_selectedIndex == 0 ? kNone : static_cast<std::uint16_t>(m_selectedIndex - 1);
    }
    // Filtered rows and the highlight name entries by index: they follow the removal.
    m_highlighted = kNone;
    if (!m_editableText.glyphs.empty())
        Refilter(kRebuild);
    return true;
}

bool Combo::SetEntries(const EnumEntrySource& source)
{
    // An invalid source leaves the present entries and selection untouched.
    if (!source.IsValid())
        return false;
    m_selectedIndex = kNone;
    m_selectionEvents.clear();
    m_entries.clear();
    m_keyIndex.clear();
    m_highlighted = kNone;
    source.ForEach([this](std::int32_t key, std::string_view text) { m_entries.push_back({std::string(text), key}); });
    if (!m_entries.empty()) {
        // Sorting must precede the index, which records positions in the sorted list.
        SortEntries();
        RebuildKeyIndex();
        // The first entry whose text equals the default becomes selected without an event; with no
        // match nothing is selected.
        const std::string_view wanted = source.GetDefaultText();
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].text == wanted) {
                m_selectedIndex = static_cast<std::uint16_t>(i);
                break;
            }
        }
    }
    if (!m_editableText.glyphs.empty())
        Refilter(kRebuild);
    return true;
}

void Combo::ReserveEntries(std::int32_t count)
{
    if (count < 1)
        return;
    // Capped at kNone, the same limit AddEntry keeps, so a huge count cannot reserve more than
    // could be used.
    const auto room = static_cast<std::size_t>(std::min<std::int32_t>(count, kNone));
    m_entries.reserve(room);
    m_keyIndex.reserve(room);
}

void Combo::ClearEntries()
{
    m_entries.clear();
    m_keyIndex.clear();
    m_selectionEvents.clear();
    m_filtered.clear();
    m_selectedIndex = kNone;
    m_highlighted = kNone;
    // Called once the lists and the selection are cleared, so an open combo finds no row to select
    // and its header takes the empty entry's text.
    Close();
    m_firstVisibleRow = 0;
    m_scrollOffset = 0;
    m_scrollVelocity = 0;
}

// Rebuilding starts from all entries and compares exactly. Narrowing only removes present rows,
// ignoring the case of a to z, and can never bring a row back.
void Combo::Refilter(int mode)
{
    if (mode != kRebuild && mode != kNarrow)
        return;
    std::vector<std::uint32_t> typed;
    typed.reserve(m_editableText.glyphs.size());
    // Glyphs hold mapped character codes, which are turned back into code points to compare with
    // the decoded entry texts.
    for (const auto& glyph : m_editableText.glyphs)
        typed.push_back(graphics::TextMarkup::UnmapCharacter(glyph.code));
    if (mode == kRebuild) {
        m_filtered.clear();
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (StartsWithCodePoints(m_entries[i].text, typed, false))
                m_filtered.push_back(static_cast<std::uint16_t>(i));
    } else {
        std::erase_if(m_filtered,
                      [&](std::uint16_t i) { return !StartsWithCodePoints(m_entries[i].text, typed, true); });
    }
    m_firstVisibleRow = 0;
    if (m_open) {
        m_scrollOffset = 0;
        m_scrollVelocity = 0;
        // The first match is highlighted, so Enter takes it without any arrow key.
        m_highlighted = m_filtered.empty() ? kNone : m_filtered.front();
    }
}

// Returns the delta asked for, not the distance moved, or 0 when all rows fit; UpdatePopup adds it
// to the scroll velocity. With 10 rows of 20 and 5 shown, the offset stops at 200 - 100 = 100,
// where the first visible row is 5.
std::int32_t Combo::ScrollBy(std::int32_t delta)
{
    if (delta == 0)
        return 0;
    const std::int32_t total = static_cast<std::int32_t>(RowCount()) * m_entryHeight;
    const std::int32_t visible = static_cast<std::int32_t>(ShownRows()) * m_entryHeight;
    if (visible >= total || m_scrollOffset + delta < 0) {
        m_scrollOffset = 0;
        m_firstVisibleRow = 0;
        return visible >= total ? 0 : delta;
    }
    m_scrollOffset = std::min(std::max(m_scrollOffset + delta, 0), total - visible);
    // An entry height of 0 has no rows to scroll to.
    m_firstVisibleRow = m_entryHeight == 0 ? 0 : static_cast<std::uint16_t>(m_scrollOffset / m_entryHeight);
    return delta;
}

void Combo::ScrollRowIntoView(std::size_t row)
{
    const std::int32_t top = static_cast<std::int32_t>(row) * m_entryHeight;
    const std::int32_t visible = static_cast<std::int32_t>(ShownRows()) * m_entryHeight;
    // Scrolls only as far as needed. With rows of 20, 100 visible and offset 0, row 6 ends at 140,
    // so the list moves by 40.
    if (top < m_scrollOffset)
        ScrollBy(top - m_scrollOffset);
    else if (top + m_entryHeight > m_scrollOffset + visible)
        ScrollBy(top + m_entryHeight - m_scrollOffset - visible);
}

void Combo::Open()
{
    // Clearing the text makes every entry a row, so the popup starts with the full list.
    m_editableText.glyphs.clear();
    m_caret = m_anchor = 0;
    m_open = true;
    m_openProgress = 0;
    m_typed = false;
    if (m_host)
        m_host->SetKeyboardFocus(*this);
    // Runs after m_open is set, since only then does Refilter reset the scroll position and
    // highlight the first row.
    Refilter(kRebuild);
}

void Combo::Close()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_host && m_host->GetKeyboardFocus() == this)
        m_host->ClearKeyboardFocus();
    m_highlighted = kNone;
    // Typed text counts as a choice only when it equals an entry's text exactly. Callers that have
    // already taken a row clear m_typed first, so this cannot replace their choice.
    if (m_typed) {
        const std::string typed = GetText();
        for (std::uint16_t index : m_filtered)
            if (index < m_entries.size() && m_entries[index].text == typed)
                Select(index, true);
        m_typed = false;
    }
    m_scrollbar.EndDrag();
    // Whatever was typed is replaced by the selected entry's text.
    SetTextUnfiltered(GetSelectedEntry().text);
}

void Combo::SetActive(bool active)
{
    Component::SetActive(active);
    Close();
}

bool Combo::ContainsPoint(std::int32_t x, std::int32_t y) const
{
    // The popup part uses the place last set by PlacePopup and a height that grows with the
    // opening; the header part uses the position of the last update or draw.
    const std::int32_t width = m_width + EdgeOrNone(m_bodySprite.edges[0]) + EdgeOrNone(m_bodySprite.edges[2]);
    const std::int32_t height =
        TruncToInt32(static_cast<float>(static_cast<std::int32_t>(ShownRows()) * m_entryHeight) * m_openProgress) +
        EdgeOrNone(m_bodySprite.edges[1]) + EdgeOrNone(m_bodySprite.edges[3]);
    const bool onPopup = x >= m_popupX && x < m_popupX + width && y >= m_popupY && y < m_popupY + height;
    const bool onSelf = x >= m_lastX && x < m_lastX + m_width && y >= m_lastY && y < m_lastY + m_height;
    return onPopup || onSelf;
}

bool Combo::PassesWheel() const
{
    // True while there is nothing to scroll: the offset is 0 and all rows are shown.
    return m_scrollOffset == 0 && ShownRows() >= RowCount();
}

void Combo::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                        bool hovered, bool)
{
    UpdateWidget(MakeWidgetPointer(frame, pressed, held, hovered), x, y);
}

void Combo::UpdateWidget(const WidgetPointer& pointer, std::int32_t x, std::int32_t y)
{
    m_lastX = x;
    m_lastY = y;
    if (!IsEnabled())
        return;
    m_shownRows = 5;  // kept as it stands: whatever the payload, style or a script set
    if (!PrepareFont())
        return;
    // Fills the header after a selection was set without its text, as Decode and SetEntries do.
    if (m_editableText.glyphs.empty() && !m_open && !GetSelectedEntry().text.empty()) {
        SetTextUnfiltered(GetSelectedEntry().text);
        Refilter(kRebuild);
    }
    // Scrolling runs on after the wheel and halves with each update: 40, 20, 10, 5, 2, then it
    // stops.
    if (m_scrollVelocity < -1 || m_scrollVelocity > 1) {
        ScrollBy(m_scrollVelocity);
        m_scrollVelocity /= 2;
    } else {
        m_scrollVelocity = 0;
    }
    // Noted before Open, so the press that opens the list is not also taken as a press on the
    // closing button.
    const bool wasOpen = m_open;
    if (pointer.pressed && pointer.hovered && !m_open && !m_entries.empty())
        Open();
    if (!m_open || !(pointer.pressed || pointer.held))
        return;
    m_error = false;
    std::int32_t m[4];
    HeaderMargins(m);
    const std::int32_t f = std::max(m_width - m[0] - m[2], 0);
    const std::int32_t g = std::max(m_height - m[1] - m[3], 0);
    // A button size of 0 stands for a square button as high as the header's inner area.
    const std::int32_t d = m_buttonSize != 0 ? m_buttonSize : g;
    std::int32_t mx = pointer.x - (x + m[0]);
    std::int32_t my = pointer.y - (y + m[1]);
    const std::int32_t right = f + m[2];
    // The button sits at the right end, centred vertically. With f = 100, a right margin of 4, an
    // offset of 2 and d = 16 it covers mx 86 to 101.
    if (pointer.pressed && wasOpen && mx >= right - m_buttonOffset - d && mx < right - m_buttonOffset &&
        my >= (g - d) / 2 && my < (g - d) / 2 + d) {
        Close();
        m_anchor = m_caret;
        return;
    }
    // A pointer beyond the right or lower end puts the caret after the last character.
    if (mx > f || my > g) {
        m_caret = m_editableText.glyphs.size();
    } else {
        const std::int32_t textWidth = m_editableText.GetWidth();
        const std::int32_t lineHeight = LineHeight();
        // Removes the alignment shift, so that mx counts from the start of the text: centred text
        // 40 wide in 100 subtracts 30.
        if (m_textStyle.alignHorizontal == 1)
            mx -= (f - textWidth) / 2;
        else if (m_textStyle.alignHorizontal == 2)
            mx -= f - textWidth;
        if (m_textStyle.alignVertical == 1)
            my -= (g - lineHeight) / 2;
        else if (m_textStyle.alignVertical == 2)
            my -= g - lineHeight;
        m_caret = m_editableText.HitTest(mx, my + m_scrollOffset);
    }
    // Only the press moves the anchor; while the button is held the caret moves alone, which
    // selects by dragging.
    if (pointer.pressed)
        m_anchor = m_caret;
}

void Combo::UpdatePopup(const WidgetPointer& pointer, bool)
{
    if (!m_open)
        return;
    std::int32_t m[4];
    BodyMargins(m);
    const std::int32_t rowsHeight = static_cast<std::int32_t>(ShownRows()) * m_entryHeight;
    const std::int32_t total = static_cast<std::int32_t>(RowCount()) * m_entryHeight;
    if (m_scrollOffset != 0 || ShownRows() < RowCount()) {
        const std::int32_t areaX = m_popupX + m[0];
        const std::int32_t areaWidth = m_width - m[0] - m[2];
        const Scrollbar::Box bar{areaX + areaWidth - m_scrollbar.width, m_popupY + m[1], m_scrollbar.width,
                                 rowsHeight};
        const Scrollbar::Result r = m_scrollbar.HandleInput(
            {pointer.pressed, pointer.held, static_cast<float>(pointer.x), static_cast<float>(pointer.y)}, bar,
            {m_popupX, m_popupY, m_width, rowsHeight + m[1] + m[3]}, m_scrollOffset, total, m_entryHeight);
        if (r.offset != m_scrollOffset) {
            ScrollBy(r.offset - m_scrollOffset);
            // When the bar has moved the list, the same pointer must not also highlight or take a
            // row.
            return;
        }
    }
    // The list moves by a quarter of a row for each wheel unit at once, and the same amount feeds
    // the velocity that UpdateWidget runs down.
    if (m_highlighted != kNone)
        m_scrollVelocity += ScrollBy(TruncToInt32(static_cast<float>(pointer.wheel * m_entryHeight) * 0.25f));
    const std::int32_t mx = pointer.x - m_popupX - m[0];
    const std::int32_t my = pointer.y - m_popupY - m[1];
    // The height test also protects the division below.
    if (!(mx > 0 && mx < m_width && my > 0 && my < rowsHeight) || m_entryHeight == 0)
        return;
    // With offset 30, my = 25 and rows of 20 this is row 55 / 20 = 2.
    m_highlighted = EntryOfRow(static_cast<std::size_t>((m_scrollOffset + my) / m_entryHeight));
    if (pointer.pressed && m_highlighted != kNone) {
        Select(m_highlighted, true);
        // Has to precede Close, which would otherwise look for an entry equal to the typed text.
        m_typed = false;
        Close();
    }
}

// False means nothing was selected; HandleKey then deletes a single character instead.
bool Combo::DeleteSelection()
{
    if (m_caret == m_anchor)
        return false;
    m_caret = m_editableText.DeleteRange(m_caret, m_anchor);
    m_anchor = m_caret;
    return true;
}

void Combo::InsertCharacter(std::uint32_t codePoint)
{
    const bool hadSelection = DeleteSelection();
    const bool insertable = codePoint == ' ' || (graphics::TextMarkup::IsPrintable(codePoint) && codePoint != 10);
    bool inserted = false;
    if (insertable && m_editableText.glyphs.size() < kMaxCharacters) {
        const auto r = m_editableText.InsertCodePoint(codePoint, m_caret, [](std::int32_t) { return true; }, 0);
        inserted = r.position != m_caret;
        m_caret = r.position;
        // The text must stay narrower than the component. Characters before the caret are removed
        // until it does, starting with the one just inserted, and the insertion then counts as
        // failed.
        while (m_caret > 0 && m_editableText.GetWidth() >= m_width) {
            m_caret = m_editableText.DeleteRange(m_caret - 1, m_caret);
            inserted = false;
        }
    }
    m_anchor = m_caret;
    if (!inserted) {
        m_error = true;
        // The text has changed even though the character was refused, because the selection is
        // already gone.
        if (hadSelection)
            Refilter(kRebuild);
        return;
    }
    // Replacing a selection can make rows match that were filtered out earlier, and only a rebuild
    // brings those back.
    Refilter(hadSelection ? kRebuild : kNarrow);
}

void Combo::Paste()
{
    const std::optional<std::string> text = TextToPaste(m_host);
    if (!text)
        return;
    // The selection is given up only once there is text to put in its place.
    DeleteSelection();
    // The pasted bytes are read leniently; the text is cut before its first character that is
    // neither printable nor a space, or a line break.
    std::size_t end = 0;
    bool cut = false;
    while (end < text->size()) {
        const graphics::DecodedCharacter d = graphics::TextMarkup::DecodeUtf8(*text, end);
        if (d.codePoint == 10 || !(d.codePoint == ' ' || graphics::TextMarkup::IsPrintable(d.codePoint))) {
            cut = true;
            break;
        }
        end += d.length;
    }
    const std::size_t start = m_caret;
    const auto r = m_editableText.InsertTextUnfiltered(std::string_view(*text).substr(0, end), start, kMaxCharacters);
    std::size_t stop = r.position;
    bool dropped = r.limited;
    // Trims from the end of the pasted part and never past its start, so the text in front of it
    // stays.
    while (stop > start && m_editableText.GetWidth() >= m_width) {
        m_editableText.DeleteRange(stop - 1, stop);
        --stop;
        dropped = true;
    }
    // What fitted stays in the field; the error mark only changes the caret's colour.
    if (cut || dropped || stop == start)
        m_error = true;
    m_caret = m_anchor = stop;
    Refilter(kRebuild);
}

void Combo::MoveHighlight(int step)
{
    const std::size_t rows = RowCount();
    if (rows == 0)
        return;
    std::size_t row = rows;
    for (std::size_t r = 0; r < rows; ++r)
        if (EntryOfRow(r) == m_highlighted)
            row = r;
    // A highlight that is not among the rows moves to the first row, whichever way the step goes.
    // Otherwise the ends wrap: with 5 rows, down from row 4 leads to row 0.
    if (row == rows)
        row = 0;
    else if (step < 0)
        row = row == 0 ? rows - 1 : row - 1;
    else
        row = row + 1 == rows ? 0 : row + 1;
    m_highlighted = EntryOfRow(row);
    ScrollRowIntoView(row);
}

bool Combo::HandleKey(std::int32_t key, std::int32_t character, std::int32_t modifiers)
{
    m_error = false;
    // Set by every key, arrows included. Close will then compare the text with the entries, unless
    // Enter has taken a highlighted row and cleared it.
    m_typed = true;
    const bool shift = (modifiers & keys::kShift) != 0;
    const bool ctrl = (modifiers & keys::kCtrl) != 0;
    auto& glyphs = m_editableText.glyphs;
    if (key == keys::kCharacter) {
        // Backspace and the Ctrl shortcuts set this mark, so that the character event following
        // them does not end up in the text.
        if (m_swallowNextChar) {
            m_swallowNextChar = false;
            return true;
        }
        InsertCharacter(static_cast<std::uint32_t>(character));
        return true;
    }
    switch (key) {
    case keys::kEscape:
        Close();
        return false;
    case keys::kEnter:
        if (m_highlighted != kNone) {
            Select(m_highlighted, true);
            m_typed = false;
        }
        Close();
        return false;
    case keys::kLeft:
    case keys::kRight:
        StepCaret(key == keys::kLeft ? -1 : 1, shift, m_caret, m_anchor, glyphs.size());
        break;
    case keys::kUp:
        MoveHighlight(-1);
        break;
    case keys::kDown:
        MoveHighlight(1);
        break;
    case keys::kBackspace:
    case keys::kDelete:
        // A selection is deleted as a whole; only without one does the key remove the character
        // before or after the caret.
        if (!DeleteSelection()) {
            if (key == keys::kBackspace && m_caret > 0)
                m_caret = m_editableText.DeleteRange(m_caret - 1, m_caret);
            else if (key == keys::kDelete && m_caret < glyphs.size())
                m_editableText.DeleteRange(m_caret, m_caret + 1);
        }
        m_anchor = m_caret;
        // A shorter text can match more entries, so narrowing would not do.
        Refilter(kRebuild);
        if (key == keys::kBackspace)
            m_swallowNextChar = true;
        break;
    case keys::kA:
        if (!ctrl)
            break;
        m_anchor = 0;
        m_caret = glyphs.size();
        m_swallowNextChar = true;
        break;
    case keys::kC:
    case keys::kX:
        if (!ctrl)
            break;
        // Copying comes before the deletion, which would leave nothing to copy.
        CopyGlyphsToClipboard(m_host, m_editableText, m_caret, m_anchor);
        if (key == keys::kX) {
            DeleteSelection();
            Refilter(kRebuild);
        }
        m_swallowNextChar = true;
        break;
    case keys::kV:
        if (!ctrl)
            break;
        Paste();
        m_swallowNextChar = true;
        break;
    default:
        break;
    }
    return true;
}

void Combo::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    m_shownRows = reader.ReadUInt8();
    m_entryHeight = reader.ReadUInt8();
    m_buttonSize = reader.ReadUInt8();
    m_buttonOffset = reader.ReadUInt8();
    const std::uint16_t count = reader.ReadUInt16();
    m_entries.clear();
    m_keyIndex.clear();
    m_filtered.clear();
    m_selectedIndex = kNone;
    m_highlighted = kNone;
    // Each entry's text takes at least its terminating byte: a count beyond the bytes left cannot be
    // whole and would only make that many empty entries.
    if (count > reader.Remaining())
        reader.MarkFailed();
    m_entries.resize(reader.HasFailed() ? 0 : count);
    for (Entry& entry : m_entries)
        reader.ReadString(entry.text);
    // The count is stored again after the texts, and a different value stops the reading before
    // any key is taken.
    if (reader.ReadUInt16() != count || reader.HasFailed())
        return;  // the payload ends here; the header's fields follow
    for (Entry& entry : m_entries)
        entry.key = reader.ReadInt32();
    const std::uint16_t selected = reader.ReadUInt16();
    if (!m_entries.empty()) {
        // The stored number refers to the order in the payload, which sorting changes. The key is
        // remembered and looked up again once the index is rebuilt.
        const bool noted = selected < m_entries.size();
        const std::int32_t key = noted ? m_entries[selected].key : 0;
        SortEntries();
        RebuildKeyIndex();
        if (noted)
            m_selectedIndex = FindEntryIndex(key);
    }
    for (std::uint8_t& margin : m_bodyMargins)
        margin = reader.ReadUInt8();
    for (std::uint8_t& margin : m_headerMargins)
        margin = reader.ReadUInt8();
    // The payload stores transparency: 0 becomes an alpha of 255, and 255 becomes 0, which Draw
    // skips.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    // The order of reading is fixed by the payload: header, button, body, whereas the style keys
    // run header, body, button.
    m_headerSprite.Decode(reader, version);
    m_buttonSprite.Decode(reader, version);
    m_bodySprite.Decode(reader, version);
    m_textStyle.Decode(reader, version);
    m_scrollbar.Decode(reader, version);
}

void Combo::ApplyStyle(const Stylesheet& sheet)
{
    ApplyTintStyle(sheet, combo_key::kTintRgb, m_colour, m_alpha);
    if (const StyleLookup v = FindStyleKey(sheet, combo_key::kShownRows))
        m_shownRows = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, combo_key::kEntryHeight))
        m_entryHeight = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, combo_key::kButtonSize))
        m_buttonSize = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, combo_key::kButtonOffset))
        m_buttonOffset = v.FirstByte();
    // The order must match the eight consecutive keys that start at kColours; a key absent from
    // the sheet leaves its field as it was.
    std::uint32_t* colours[8] = {&m_mouseOverTextColour, &m_selectedTextColour, &m_disabledTextColour,
                                 &m_mouseOverBackColour, &m_selectedBackColour, &m_selectionColour,
                                 &m_caretColour,         &m_errorCaretColour};
    for (int i = 0; i < 8; ++i)
        if (const StyleLookup v = FindStyleKey(sheet, combo_key::kColours + i))
            *colours[i] = *v.value;
    GetStylePropertyByIndex(m_headerMargins, combo_key::kHeaderMargins, sheet);
    GetStylePropertyByIndex(m_bodyMargins, combo_key::kBodyMargins, sheet);
    m_textStyle.ApplyStyle(combo_key::kText, sheet);
    m_headerSprite.ApplyStyle(combo_key::kHeaderSprite, sheet);
    m_bodySprite.ApplyStyle(combo_key::kBodySprite, sheet);
    m_buttonSprite.ApplyStyle(combo_key::kButtonSprite, sheet);
    m_scrollbar.ApplyStyle(combo_key::kScrollbar, sheet);
}

void Combo::PlacePopup(std::int32_t x, std::int32_t y, std::int32_t screenHeight)
{
    m_popupX = x;
    m_popupY = y + m_height + 2;
    const std::int32_t e = EdgeOrNone(m_bodySprite.edges[1]) + EdgeOrNone(m_bodySprite.edges[3]);
    const std::int32_t rows = static_cast<std::int32_t>(ShownRows()) * m_entryHeight;
    // Moves the popup above the header when it would pass the lower screen edge. With y = 550,
    // height 24, rows of 100 in all and edges of 8, 576 + 108 exceeds 600, so it goes to 550 - 108
    // - 2 = 440. The full height is used even during opening, so the popup does not jump.
    if (m_popupY + rows + e > screenHeight)
        m_popupY = y - rows - e - 2;
}

void Combo::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    m_lastX = x;
    m_lastY = y;
    if (!context || !context->canvas || m_alpha == 0)
        return;
    // Opening takes a tenth of a second: a frame of 0.025 s adds a quarter.
    if (m_open)
        m_openProgress = std::min(1.0f, m_openProgress + seconds / 0.1f);
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    // The button is optional, with an id of 0 or less meaning none. If there is one, the header
    // waits until both sprites are ready.
    if (IsSpriteReady(*context, m_headerSprite) && (m_buttonSprite.spriteId <= 0 || IsSpriteReady(*context, m_buttonSprite))) {
        // Picks one of four bands of the sprite; disabled wins over open, and open over the
        // interaction flag.
        const int state = !IsEnabled() ? 3 : m_open ? 2 : (m_flags & kFlagInteraction) ? 1 : 0;
        DrawSpriteBand(*context, m_headerSprite, x, y, m_width, m_height, colour, state, 4);
        std::int32_t m[4];
        HeaderMargins(m);
        const std::int32_t g = std::max(m_height - m[1] - m[3], 0);
        if (m_buttonSprite.spriteId > 0)
            DrawHeaderButton(*context, x, y, m_width, m[1], g, colour, state);
        DrawHeaderText(*context, x + m[0], y + m[1], std::max(m_width - m[0] - m[2], 0), g);
    }
    // Done on every visible draw, even while the sprites are not ready, so the popup follows a
    // header that moves.
    PlacePopup(x, y, context->screenHeight);
}

void Combo::DrawHeaderText(DrawContext& context, std::int32_t a, std::int32_t b, std::int32_t w, std::int32_t h)
{
    if (!m_editableText.font || !context.text)
        return;
    const std::int32_t lineHeight = LineHeight();
    const std::int32_t textWidth = m_editableText.GetWidth();
    std::int32_t tx = a + 3;
    std::int32_t ty = b + 3;
    // The text keeps 3 pixels free on each side, hence the 6: for w = 106 and a text 40 wide,
    // centring adds 30.
    if (m_textStyle.alignHorizontal == 1)
        tx += (w - 6 - textWidth) / 2;
    else if (m_textStyle.alignHorizontal == 2)
        tx += w - 6 - textWidth;
    if (m_textStyle.alignVertical == 1)
        ty += (h - 6 - lineHeight) / 2;
    else if (m_textStyle.alignVertical == 2)
        ty += h - 6 - lineHeight;
    const std::int32_t caretHeight = CaretHeight(std::min(lineHeight, h));
    const std::uint32_t caretColour = m_error ? m_errorCaretColour : m_caretColour;
    const std::uint32_t colour = IsEnabled() ? (m_colour << 8 | m_alpha) : m_disabledTextColour;
    const auto& glyphs = m_editableText.glyphs;
    // Without text there is only a caret at the start while open, or the placeholder text while
    // closed.
    if (glyphs.empty()) {
        if (m_open)
            context.canvas->FillRect(tx, ty, 1, caretHeight, caretColour, 1);
        else if (!m_emptyText.empty())
            context.text->DrawTextInBox(m_textStyle, m_emptyText, colour, a + 3, b + 3, w - 6, h - 6);
        return;
    }
    const auto caretX = [&](std::size_t index) {
        if (index == 0)
            return tx;
        // The caret stands after the glyph before it, at that glyph's position plus its advance.
        const auto& glyph = glyphs[index - 1];
        return tx + glyph.x + m_editableText.font->glyphs[static_cast<std::uint8_t>(glyph.code)].advance;
    };
    if (m_open && m_caret != m_anchor) {
        const std::size_t from = std::min(m_caret, m_anchor);
        const std::size_t to = std::max(m_caret, m_anchor);
        // Painted before the text, so the characters stay visible on top of the selection.
        context.canvas->FillRect(caretX(from), ty, caretX(to) - caretX(from), lineHeight,
                                 MultiplyColour(m_selectionColour, m_colour << 8 | m_alpha), 1);
    }
    // tx and ty already contain the alignment, and the extra 1024 makes the box wider than the
    // line.
    context.text->DrawTextInBox(EditedLineStyle(m_textStyle), GetText(), colour, tx, ty, textWidth + 1024, lineHeight);
    if (m_open)
        context.canvas->FillRect(caretX(m_caret), ty, 1, caretHeight, caretColour, 1);
}

void Combo::DrawPopup(DrawContext* context)
{
    if (!context || !context->canvas || !m_open || m_alpha == 0 || !IsSpriteReady(*context, m_bodySprite))
        return;
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    const std::int32_t rows = static_cast<std::int32_t>(ShownRows());
    const std::int32_t edges = EdgeOrNone(m_bodySprite.edges[1]) + EdgeOrNone(m_bodySprite.edges[3]);
    // Rows of 100 in all, half open, with edges of 8 give a height of 58.
    const std::int32_t bodyHeight = TruncToInt32(static_cast<float>(rows * m_entryHeight) * m_openProgress) + edges;
    DrawSpriteBand(*context, m_bodySprite, m_popupX, m_popupY, m_width, bodyHeight, colour, 0, 1);
    if (!m_editableText.font || !context->text)
        return;
    std::int32_t m[4];
    BodyMargins(m);
    const std::int32_t ax = m_popupX + m[0];
    const std::int32_t ay = m_popupY + m[1];
    const std::int32_t aw = std::max(m_width - m[0] - m[2], 0);
    const std::int32_t ah = std::max(bodyHeight - m[1] - m[3], 0);
    context->canvas->PushClip(static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(aw),
                              static_cast<float>(ah));
    const bool scrolls = m_scrollOffset != 0 || ShownRows() < RowCount();
    // Starts the first row above the area by its hidden part: offset 30 with rows of 20 starts at
    // row 1, shifted up by 10.
    std::int32_t rowY = ay - (scrolls && m_entryHeight != 0 ? m_scrollOffset % m_entryHeight : 0);
    for (std::size_t row = m_firstVisibleRow; row < RowCount() && rowY < ay + ah && m_entryHeight != 0; ++row) {
        const std::uint16_t index = EntryOfRow(row);
        const bool highlighted = index == m_highlighted;
        std::uint32_t back = 0;
        // Once a key has been handled, the selected row loses its own background and only the
        // highlight is marked.
        if (!m_typed && index == m_selectedIndex)
            back = highlighted ? m_mouseOverBackColour : m_selectedBackColour;
        else if (highlighted)
            back = m_mouseOverBackColour;
        // The low byte is the colour's alpha; 0 means there is no background to paint.
        if (back & 0xff)
            context->canvas->FillRect(ax, rowY, aw, m_entryHeight, MultiplyColour(back, colour), 1);
        context->text->DrawTextInBox(m_textStyle, m_entries[index].text, colour, ax + 3, rowY, aw - 6,
                                     m_entryHeight);
        rowY += m_entryHeight;
    }
    context->canvas->PopClip();
    // Drawn after the clip is removed, and faded in along with the opening.
    if (scrolls)
        m_scrollbar.Draw(context, ax + aw - m_scrollbar.width, ay, m_scrollbar.width, ah, m_scrollOffset,
                         static_cast<std::int32_t>(RowCount()) * m_entryHeight, IsEnabled(),
                         static_cast<std::uint8_t>(TruncToInt32(m_alpha * m_openProgress)));
}

kor::shared_ptr<Combo> MakeCombo(WidgetHost* host)
{
    return MakePooledTarget<Combo>(host);
}

kor::shared_ptr<Component> CreateCombo(const ComponentEnvironment& environment)
{
    // A layout host that is not a widget host gives null here; the methods above test m_host
    // before they call it.
    return MakeCombo(dynamic_cast<WidgetHost*>(environment.layoutHost));
}

}  // namespace kor::ui
