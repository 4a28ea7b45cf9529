/*
 * Runs a scrollable list of text entries in two forms: a plain list drawn in place, and a
 * drop-down whose header opens a separate popup. Pointer input reaches UpdateWidget for the list
 * or header and UpdatePopup for the open popup; both turn a position into an entry through RowAt
 * and pass clicks to SetSelected, which queues selection events. Scrolling goes through ScrollBy,
 * which keeps the pixel offset and the first entry to draw in step. For an open drop-down, Draw
 * advances the unfolding and places the popup, so it has to run before DrawPopup and UpdatePopup
 * can use the new position and row count.
 */
#include "ui/components/List.h"

#include "core/io/ByteReader.h"
#include "ui/components/AnimationBinding.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/StyleKeys.h"

#include <algorithm>

namespace kor::ui {
namespace {

namespace list_key {
constexpr std::int32_t kTintRgb = style_key::kList;
constexpr std::int32_t kDropDownRows = kTintRgb + 2;
constexpr std::int32_t kButtonSize = kTintRgb + 3;
constexpr std::int32_t kButtonOffset = kTintRgb + 4;
constexpr std::int32_t kButtonSprite = kTintRgb + 5;
constexpr std::int32_t kButtonRgb = kTintRgb + 6;
constexpr std::int32_t kButtonAlpha = kTintRgb + 7;
constexpr std::int32_t kEntryHeight = kTintRgb + 8;
constexpr std::int32_t kIconScale = kTintRgb + 9;
// Six consecutive keys, +10 to +15, which is why the text group starts at +16. ApplyStyle walks
// them by offset, so their order matters.
constexpr std::int32_t kColours = kTintRgb + 10;  // disabled, mouse-over, selected text; then backs
constexpr std::int32_t kText = kTintRgb + 16;
constexpr std::int32_t kHeaderSprite = kText + style_key::kTextGroupSize;
constexpr std::int32_t kBodySprite = kHeaderSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kScrollbar = kBodySprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kHeaderMargins = kScrollbar + style_key::kScrollbarGroupSize;
constexpr std::int32_t kBodyMargins = kHeaderMargins + style_key::kMarginGroupSize;
// Each group starts where the previous one ends, so a changed base or group size moves the keys
// after it. The assert stops the build when the sum no longer ends here.
static_assert(kBodyMargins == 139);
}  // namespace list_key

}  // namespace

List::List(WidgetHost* host) : DropDownParts(host)
{
    m_entries.reserve(10);
    m_selectionEvents.reserve(2);
}

List::~List() = default;

// Height the rows really cover in a plain list: 3 rows of 20 in an inner height of 100 give 60,
// while 8 rows give 100. The space below the last row therefore does not count as a hit.
std::int32_t List::PlainBodyHeight() const
{
    std::int32_t m[4];
    BodyMargins(m);
    return std::min(VisibleCount() * m_entryHeight, m_height - m[1] - m[3]);
}

// m_shownRows is the room PlacePopup found on the screen; a list with fewer visible entries makes
// the popup shorter.
std::int32_t List::DropDownRows() const
{
    return std::min<std::int32_t>(m_shownRows, VisibleCount());
}

std::int32_t List::VisibleBodyHeight() const
{
    // A drop-down reports only the part unfolded so far: 5 rows of 20 at a progress of 0.5 give
    // 50. Hit tests and drawing thus follow the animation.
    if (IsDropDown())
        return TruncToInt32(static_cast<float>(DropDownRows() * m_entryHeight) * m_openProgress);
    return PlainBodyHeight();
}

List::Box List::BodyBox(std::int32_t x, std::int32_t y) const
{
    std::int32_t m[4];
    BodyMargins(m);
    // A drop-down ignores x and y and uses the placed popup, at its full height whatever the
    // progress. That is why UpdatePopup can pass zeros.
    if (IsDropDown())
        return {m_popupX + m[0], m_popupY + m[1], m_width - m[0] - m[2], DropDownRows() * m_entryHeight};
    return {x + m[0], y + m[1], m_width - m[0] - m[2], m_height - m[1] - m[3]};
}

bool List::NeedsScrollbar() const
{
    // A scrolled list keeps its bar even if its entries now fit, so there is still a way back to
    // the top. DrawBody also relies on this to apply a non-zero offset.
    if (!m_scrollbar.HidesWhenFits() || m_scrollOffset != 0)
        return true;
    const std::int32_t visible = IsDropDown() ? DropDownRows() * m_entryHeight : PlainBodyHeight();
    return visible < VisibleCount() * m_entryHeight;
}

// Turns a position among the entries that are not hidden into an index in m_entries, or kNone when
// there is no such row.
std::uint16_t List::EntryOfVisibleRow(std::int32_t row) const
{
    if (row < 0)
        return kNone;
    // With nothing hidden, row and index are the same and the walk is skipped. This shortcut is
    // right only while m_hiddenCount matches the flags.
    if (m_hiddenCount == 0)
        return row < static_cast<std::int32_t>(m_entries.size()) ? static_cast<std::uint16_t>(row) : kNone;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].flags & kHidden)
            continue;
        // Counts down over visible entries: with entry 1 hidden, row 1 passes entry 0, skips entry
        // 1 and ends at entry 2.
        if (row-- == 0)
            return static_cast<std::uint16_t>(i);
    }
    return kNone;
}

// Takes a height relative to the top of the body. With an offset of 30 and entries of 20, a
// pointer at 15 gives 45 / 20, so visible row 2.
std::uint16_t List::RowAt(std::int32_t my) const
{
    // An entry height of 0 has no rows to hit.
    if (m_entryHeight == 0)
        return kNone;
    return EntryOfVisibleRow((m_scrollOffset + my) / m_entryHeight);
}

// Moves the offset and returns the requested delta, even when the move was cut short at an end, or
// 0 when all rows fit. The wheel code adds the result to the velocity, so a list that fits gathers
// none.
std::int32_t List::ScrollBy(std::int32_t delta)
{
    if (delta == 0)
        return 0;
    const std::int32_t visible = VisibleBodyHeight();
    const std::int32_t total = VisibleCount() * m_entryHeight;
    const bool fits = visible >= total;
    if (fits || m_scrollOffset + delta < 0) {
        m_scrollOffset = 0;
        m_firstVisibleRow = 0;
        return fits ? 0 : delta;
    }
    // Keeps the last row from rising above the bottom of the body: 10 rows of 20 in a height of
    // 100 stop at an offset of 100.
    m_scrollOffset = std::min(std::max(m_scrollOffset + delta, 0), total - visible);
    // m_firstVisibleRow holds an entry index, not a visible row number, so hidden entries have to
    // be skipped here. If no entry is found, the list goes back to the top.
    const std::uint16_t first = m_entryHeight == 0 ? kNone : EntryOfVisibleRow(m_scrollOffset / m_entryHeight);
    if (first == kNone) {
        m_scrollOffset = 0;
        m_firstVisibleRow = 0;
    } else {
        m_firstVisibleRow = first;
    }
    return delta;
}

// Halves the velocity after each step, so scrolling runs out by itself: 40 scrolls by 40, 20, 10,
// 5 and 2, then stops at 1. The division rounds towards zero, so both directions end alike.
void List::ApplyInertia()
{
    if (m_scrollVelocity < -1 || m_scrollVelocity > 1) {
        ScrollBy(m_scrollVelocity);
        m_scrollVelocity /= 2;
    } else {
        m_scrollVelocity = 0;
    }
}

// Offers the pointer to the bar at the right edge of the body and reports true only if the offset
// it wants differs from the present one. The callers then skip row handling for this update.
bool List::ScrollbarTakesPointer(const WidgetPointer& pointer, const Box& body, const Box& capture)
{
    if (!NeedsScrollbar())
        return false;
    const Scrollbar::Box bar{body.x + body.width - m_scrollbar.width, body.y, m_scrollbar.width, body.height};
    const Scrollbar::Result r =
        m_scrollbar.HandleInput({pointer.pressed, pointer.held, static_cast<float>(pointer.x),
                                 static_cast<float>(pointer.y)},
                                bar, {capture.x, capture.y, capture.width, capture.height}, m_scrollOffset,
                                VisibleCount() * m_entryHeight, m_entryHeight);
    if (r.offset == m_scrollOffset)
        return false;
    // The new offset is applied as a difference through ScrollBy rather than stored directly, so
    // that m_firstVisibleRow follows it.
    ScrollBy(r.offset - m_scrollOffset);
    m_hovered = kNone;
    return true;
}

void List::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                       bool hovered, bool)
{
    UpdateWidget(MakeWidgetPointer(frame, pressed, held, hovered), x, y);
}

// Handles the plain list or the drop-down's header; the rows of an open popup belong to
// UpdatePopup. Inertia runs first and for both forms, so it also moves an open popup.
void List::UpdateWidget(const WidgetPointer& pointer, std::int32_t x, std::int32_t y)
{
    if (!IsEnabled())
        return;
    ApplyInertia();
    if (IsDropDown()) {
        if (!(pointer.pressed && pointer.hovered))
            return;
        if (m_open) {
            Close();
        } else if (!m_entries.empty() && m_host) {
            // Opening goes through the keyboard focus: m_open is set in OnFocusGained, not here.
            // Without a host or entries a press does nothing.
            m_host->SetKeyboardFocus(*this);
        }
        return;
    }
    if (ScrollbarTakesPointer(pointer, BodyBox(x, y), {x, y, m_width, m_height}))
        return;
    // A quarter of an entry per wheel unit is scrolled at once and also added to the velocity. A
    // wheel of 4 with entries of 20 moves 20 now, then 20, 10, 5 and 2 in later updates.
    if (pointer.hovered)
        m_scrollVelocity += ScrollBy(TruncToInt32(static_cast<float>(pointer.wheel * m_entryHeight) * 0.25f));
    // A plain list selects on release, so the press is only remembered here. A release counts only
    // if the press also began over the list.
    if (pointer.pressed && pointer.hovered)
        m_pressed = true;
    m_hovered = kNone;
    if (pointer.hovered) {
        std::int32_t m[4];
        BodyMargins(m);
        const std::int32_t mx = pointer.x - x - m[0];
        const std::int32_t my = pointer.y - y - m[1];
        if (mx > 0 && mx < m_width && my > 0 && my < PlainBodyHeight())
            m_hovered = RowAt(my);
        if (m_pressed && !pointer.pressed && !pointer.held) {
            // Asks for the opposite of the entry's present state. With a selection limit of 1,
            // SetSelected ignores the deselecting half, so clicking the selected entry changes
            // nothing.
            if (m_hovered != kNone)
                SetSelected(m_hovered, (m_entries[m_hovered].flags & kSelected) == 0, true);
            m_hovered = kNone;
        }
    }
    // Has to come after the release check above, which still needs the remembered press. It also
    // drops a press that was released outside the list.
    if (!pointer.held)
        m_pressed = false;
}

// Handles the rows of the open popup. Unlike a plain list it selects on the press itself, and then
// closes.
void List::UpdatePopup(const WidgetPointer& pointer, bool mouseFree)
{
    if (!mouseFree || !m_open)
        return;
    const Box body = BodyBox(0, 0);
    if (ScrollbarTakesPointer(pointer, body, {m_popupX, m_popupY, m_width, body.height}))
        return;
    m_hovered = kNone;
    std::int32_t m[4];
    BodyMargins(m);
    const std::int32_t mx = pointer.x - m_popupX - m[0];
    const std::int32_t my = pointer.y - m_popupY - m[1];
    // The bound is the unfolded height, so rows the animation has not uncovered yet cannot be hit.
    if (!(mx > 0 && mx < m_width && my > 0 && my < VisibleBodyHeight()))
        return;
    const std::uint16_t row = RowAt(my);
    // A disabled entry does not become hovered, so pressing it neither selects it nor closes the
    // popup.
    if (row != kNone && !(m_entries[row].flags & kDisabled))
        m_hovered = row;
    if (pointer.pressed && m_hovered != kNone) {
        SetSelected(m_hovered, (m_entries[m_hovered].flags & kSelected) == 0, true);
        Close();
        return;
    }
    m_scrollVelocity += ScrollBy(TruncToInt32(static_cast<float>(pointer.wheel * m_entryHeight) * 0.25f));
}

// Ends the popup state and gives up the keyboard focus if this list holds it. It may be called
// when already closed.
void List::Close()
{
    if (m_open) {
        m_scrollbar.EndDrag();
        // Cleared before the focus is given up, so a call that comes back through OnFocusLost
        // finds the list closed and skips this block.
        m_open = false;
        m_pressed = false;
    }
    if (m_host && m_host->GetKeyboardFocus() == this)
        m_host->ClearKeyboardFocus();
}

void List::OnFocusLost()
{
    Close();
}

// Opens the drop-down. A false result means the list did not open: it is disabled, is a plain list
// or has no entries.
bool List::OnFocusGained()
{
    if (!IsEnabled() || !IsDropDown() || m_entries.empty())
        return false;
    m_open = true;
    m_hovered = kNone;
    // Starts the unfolding from nothing. The popup has no height until the next Draw has advanced
    // the progress and placed it, so an old position cannot take a hit.
    m_openProgress = 0;
    return true;
}

void List::SetActive(bool active)
{
    Component::SetActive(active);
    if (!active) {
        m_hovered = kNone;
        m_pressed = false;
        if (m_open)
            Close();
    }
}

// Answers for the popup alone, margins and edges included; the header is not part of it, and a
// closed list contains no point.
bool List::ContainsPoint(std::int32_t x, std::int32_t y) const
{
    if (!m_open)
        return false;
    std::int32_t m[4];
    BodyMargins(m);
    return x >= m_popupX && x <= m_popupX + m_width + m[0] + m[2] && y >= m_popupY &&
           y <= m_popupY + VisibleBodyHeight() + m[1] + m[3];
}

std::uint16_t List::FindEntryIndex(std::int32_t key) const
{
    // An empty index means that each key equals its entry's position, so a range check is enough
    // and no table is needed.
    if (m_keyIndex.empty())
        return key >= 0 && key < static_cast<std::int32_t>(m_entries.size()) ? static_cast<std::uint16_t>(key) : kNone;
    // Pairs sort by key and then by position, so position 0 makes the search stop at the first
    // pair with this key. If a key occurs twice, the lowest entry is found.
    const auto it = std::lower_bound(m_keyIndex.begin(), m_keyIndex.end(), std::pair{key, std::uint16_t{0}});
    return it != m_keyIndex.end() && it->first == key ? it->second : kNone;
}

void List::BuildKeyIndex()
{
    m_keyIndex.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_keyIndex.emplace_back(m_entries[i].key, static_cast<std::uint16_t>(i));
    std::sort(m_keyIndex.begin(), m_keyIndex.end());
}

// Appends an entry and returns false for a key already in use or when the list is full. The size
// stays within kNone so that no real index can equal that marker.
bool List::AddEntry(std::string_view text, std::int32_t key)
{
    if (FindEntryIndex(key) != kNone || m_entries.size() >= kNone)
        return false;
    const auto index = static_cast<std::uint16_t>(m_entries.size());
    m_entries.push_back({std::string(text), key, 0});
    // The first key that differs from its position ends the shortcut, and the index is built for
    // all entries so far. Keys 0, 1 and then 5 give the pairs (0,0), (1,1) and (5,2).
    if (m_keyIndex.empty() && key != index) {
        BuildKeyIndex();
    } else if (!m_keyIndex.empty()) {
        const std::pair entry{key, index};
        m_keyIndex.insert(std::lower_bound(m_keyIndex.begin(), m_keyIndex.end(), entry), entry);
    }
    // m_icons is either empty or holds one element per entry, so lists without icons pay nothing
    // for them.
    if (!m_icons.empty())
        m_icons.resize(m_entries.size());
    // With a limit of 1 a filled list has a selected entry from the start. This choice queues no
    // event.
    if (m_selectionLimit == 1 && m_selected.empty()) {
        m_entries[0].flags |= kSelected;
        m_selected.push_back(0);
    }
    return true;
}

bool List::SetEntryIcon(std::int32_t key, std::int32_t spriteId)
{
    const std::uint16_t index = FindEntryIndex(key);
    if (index == kNone)
        return false;
    m_icons.resize(m_entries.size());
    Icon& icon = m_icons[index];
    // Setting the same id again keeps the sprite already requested; a new id drops it, so that
    // IconReady asks for the right one.
    if (icon.spriteId != spriteId) {
        icon.spriteId = spriteId;
        icon.spriteKey = -1;
        icon.sprite = {};
    }
    return true;
}

// The one place where a click changes the selection; kSelected in the flags and the index in
// m_selected must change together. The result is false only for a bad index or a disabled entry
// with notify set. A refusal at the limit returns true and shows only in the events.
bool List::SetSelected(std::uint16_t index, bool select, bool notify)
{
    if (index >= m_entries.size())
        return false;
    Entry& entry = m_entries[index];
    // Being disabled blocks only calls that notify, such as clicks. With notify false a disabled
    // entry can still be selected.
    if (notify && (entry.flags & kDisabled)) {
        m_selectionEvents.push_back({entry.key, SelectionEvent::kDisabledClicked});
        return false;
    }
    if (m_selectionLimit != 1) {
        const auto at = std::find(m_selected.begin(), m_selected.end(), index);
        std::int32_t kind = SelectionEvent::kDeselected;
        if (select) {
            // Selecting an entry that is already selected changes nothing and reports nothing.
            if (at != m_selected.end())
                return true;
            if (m_selected.size() < m_selectionLimit) {
                entry.flags |= kSelected;
                m_selected.push_back(index);
                kind = SelectionEvent::kSelected;
            } else {
                kind = SelectionEvent::kRefused;
            }
        } else {
            if (at == m_selected.end())
                return true;
            entry.flags &= static_cast<std::uint8_t>(~kSelected);
            *at = m_selected.back();
            // The last index takes the freed place, which avoids shifting but does not keep the
            // order: removing 4 from 4, 7, 9 leaves 9, 7.
            m_selected.pop_back();
        }
        if (notify)
            m_selectionEvents.push_back({entry.key, kind});
        return true;
    }
    // With a limit of 1 a selection can only be replaced, not taken away.
    if (!select)
        return true;
    if (m_selected.empty()) {
        entry.flags |= kSelected;
        m_selected.push_back(index);
        if (notify)
            m_selectionEvents.push_back({entry.key, SelectionEvent::kSelected});
        return true;
    }
    const std::uint16_t old = m_selected.front();
    if (old == index)
        return true;
    m_entries[old].flags &= static_cast<std::uint8_t>(~kSelected);
    entry.flags |= kSelected;
    m_selected.assign(1, index);
    if (notify) {
        // The old entry is reported before the new one, so a reader handling events in order does
        // not see two selected at once.
        m_selectionEvents.push_back({m_entries[old].key, SelectionEvent::kDeselected});
        m_selectionEvents.push_back({entry.key, SelectionEvent::kSelected});
    }
    return true;
}

// Also drops selection events not yet read, since their keys belong to the old entries, and closes
// an open popup.
void List::ClearEntries()
{
    m_entries.clear();
    m_icons.clear();
    m_keyIndex.clear();
    m_selected.clear();
    m_selectionEvents.clear();
    m_hiddenCount = 0;
    m_hovered = kNone;
    if (m_open)
        Close();
    m_firstVisibleRow = 0;
    m_scrollOffset = 0;
    m_scrollVelocity = 0;
}

bool List::SetEntries(const EnumEntrySource& source)
{
    if (!source.IsValid())
        return false;
    ClearEntries();
    // AddEntry's result is ignored: of several entries with one key the first is kept and the
    // others are dropped.
    source.ForEach([this](std::int32_t key, std::string_view text) { AddEntry(text, key); });
    return true;
}

void List::SetEntryHidden(std::uint16_t index, bool hidden)
{
    // Leaving early when nothing changes keeps m_hiddenCount exact; counting the same entry twice
    // would put visible rows and indices out of step.
    if (index >= m_entries.size() || ((m_entries[index].flags & kHidden) != 0) == hidden)
        return;
    m_entries[index].flags ^= kHidden;
    m_hiddenCount = static_cast<std::uint16_t>(hidden ? m_hiddenCount + 1 : m_hiddenCount - 1);
}

void List::SetEntryDisabled(std::uint16_t index, bool disabled)
{
    if (index >= m_entries.size())
        return;
    if (disabled)
        m_entries[index].flags |= kDisabled;
    else
        m_entries[index].flags &= static_cast<std::uint8_t>(~kDisabled);
}

void List::SetSelectionLimit(std::uint8_t limit)
{
    if (IsDropDown() || limit == 0)
        return;
    m_selectionLimit = limit;
    // Removes from the front until the rest fits: 2, 5, 8 with a new limit of 1 leaves 8. No
    // events are queued for the entries dropped.
    while (m_selected.size() > limit) {
        m_entries[m_selected.front()].flags &= static_cast<std::uint8_t>(~kSelected);
        m_selected.erase(m_selected.begin());
    }
    if (limit == 1 && m_selected.empty() && !m_entries.empty()) {
        m_entries[0].flags |= kSelected;
        m_selected.push_back(0);
    }
}

// Replaces the list's content and look from a byte stream. Fields carry no tags, so the order of
// reads is the format and a read moved or left out shifts everything after it.
void List::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    m_dropDownRows = reader.ReadUInt8();
    m_selectionLimit = reader.ReadUInt8();
    m_entryHeight = reader.ReadUInt8();
    if (version >= 9)
        m_iconScale = reader.ReadUInt8();
    m_buttonSize = reader.ReadUInt8();
    m_buttonOffset = reader.ReadUInt8();
    const std::uint16_t count = reader.ReadUInt16();
    m_entries.clear();
    m_icons.clear();
    m_keyIndex.clear();
    m_selected.clear();
    // The entries are created anew without flags, so the count of hidden ones has to start again
    // too.
    m_hiddenCount = 0;
    // Each entry's text takes at least its terminating byte: a count beyond the bytes left cannot be
    // whole and would only make that many empty entries.
    if (count > reader.Remaining())
        reader.MarkFailed();
    m_entries.resize(reader.HasFailed() ? 0 : count);
    for (Entry& entry : m_entries)
        reader.ReadString(entry.text);
    // The count is stored a second time before the keys. A difference shows that the texts and
    // keys do not belong together.
    if (reader.ReadUInt16() != count || reader.HasFailed())
        return;  // the payload ends here; the header's fields follow
    bool keysAreIndices = true;
    for (std::uint16_t i = 0; i < count; ++i) {
        m_entries[i].key = reader.ReadInt32();
        keysAreIndices = keysAreIndices && m_entries[i].key == i;
    }
    // Once a key differs from its index, every entry is looked up through the index.
    if (!keysAreIndices)
        BuildKeyIndex();
    const std::uint16_t selected = reader.ReadUInt16();
    for (std::uint16_t i = 0; i < selected; ++i) {
        const std::uint16_t index = reader.ReadUInt16();
        // The index is read before it is judged, so a skipped one does not shift the stream.
        // Indices out of range, repeated or beyond the limit are dropped.
        if (index < m_entries.size() && m_selected.size() < m_selectionLimit &&
            !(m_entries[index].flags & kSelected)) {
            m_entries[index].flags |= kSelected;
            m_selected.push_back(index);
        }
    }
    if (!m_entries.empty() && m_selected.empty() && m_selectionLimit == 1) {
        m_entries[0].flags |= kSelected;
        m_selected.push_back(0);
    }
    if (version >= 9) {
        for (std::uint8_t& m : m_bodyMargins)
            m = reader.ReadUInt8();
        for (std::uint8_t& m : m_headerMargins)
            m = reader.ReadUInt8();
    }
    // The stream holds transparency, the member opacity: a stored 0 becomes 255, fully opaque.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_buttonSprite.Decode(reader, version);
    m_headerSprite.Decode(reader, version);
    m_bodySprite.Decode(reader, version);
    m_textStyle.Decode(reader, version);
    m_scrollbar.Decode(reader, version);
}

// Overrides only what the sheet defines; a key that is not found leaves the decoded or earlier
// value in place.
void List::ApplyStyle(const Stylesheet& sheet)
{
    ApplyTintStyle(sheet, list_key::kTintRgb, m_colour, m_alpha);
    if (const StyleLookup v = FindStyleKey(sheet, list_key::kDropDownRows))
        m_dropDownRows = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, list_key::kEntryHeight))
        m_entryHeight = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, list_key::kIconScale))
        m_iconScale = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, list_key::kButtonSize))
        m_buttonSize = v.FirstByte();
    if (const StyleLookup v = FindStyleKey(sheet, list_key::kButtonOffset))
        m_buttonOffset = v.FirstByte();
    GetStylePropertyByIndex(m_bodyMargins, list_key::kBodyMargins, sheet);
    GetStylePropertyByIndex(m_headerMargins, list_key::kHeaderMargins, sheet);
    m_textStyle.ApplyStyle(list_key::kText, sheet);
    m_headerSprite.ApplyStyle(list_key::kHeaderSprite, sheet);
    m_bodySprite.ApplyStyle(list_key::kBodySprite, sheet);
    if (const StyleLookup v = FindStyleKey(sheet, list_key::kButtonSprite)) {
        m_buttonSprite.spriteId = v.AsInt();
        // The cached key belongs to the former sprite id and has to go with it.
        m_buttonSprite.cacheKey = -1;
    }
    if (const StyleLookup v = FindStyleKey(sheet, list_key::kButtonRgb))
        m_buttonSprite.tint = *v.value;
    if (const StyleLookup v = FindStyleKey(sheet, list_key::kButtonAlpha))
        m_buttonSprite.alpha = v.FirstByte();
    // Must stay in the order of the keys from kColours: offset 4, for example, is the mouse-over
    // back colour.
    std::uint32_t* colours[6] = {&m_disabledTextColour, &m_mouseOverTextColour, &m_selectedTextColour,
                                 &m_disabledBackColour, &m_mouseOverBackColour, &m_selectedBackColour};
    for (int i = 0; i < 6; ++i) {
        if (const StyleLookup v = FindStyleKey(sheet, list_key::kColours + i))
            *colours[i] = *v.value;
    }
    m_scrollbar.ApplyStyle(list_key::kScrollbar, sheet);
}

// Chooses the side of the header with room for more rows and stores the position and row count.
// With y 500, height 30, margins of 4 in all, entries of 20, at most 10 rows and a bottom of 600,
// below has room for 3 and above for 10, so the popup goes above.
void List::PlacePopup(std::int32_t x, std::int32_t y, std::int32_t areaTop, std::int32_t areaBottom)
{
    m_popupX = x;
    m_popupY = y + m_height + 2;
    std::int32_t m[4];
    BodyMargins(m);
    const std::int32_t o = m[1] + m[3];
    std::int32_t above = 0;
    std::int32_t below = 0;
    if (m_entryHeight != 0) {
        const auto rows = [this](std::int32_t span) {
            const std::int32_t r = span >= 0 ? span / m_entryHeight : -((-span + m_entryHeight - 1) / m_entryHeight);
            // The limit of m_dropDownRows applies to both sides, so once the space below holds
            // that many rows the popup stays below. A negative span ends as 0 rows.
            return std::clamp<std::int32_t>(r, 0, m_dropDownRows);
        };
        above = rows(y - o - areaTop - 2);
        below = rows(areaBottom - o - m_popupY);
    }
    if (below < above) {
        m_shownRows = static_cast<std::uint8_t>(above);
        // Uses the rows actually present, so a short list still sits 2 pixels above the header. In
        // the example 6 entries give 500 - 4 - 120 - 2 = 374.
        m_popupY = y - o - std::min(above, VisibleCount()) * m_entryHeight - 2;
    } else {
        m_shownRows = static_cast<std::uint8_t>(below);
    }
}

// Requests the entry's sprite on first use and returns false until it is loaded, so it is meant to
// be called again each frame. A negative id means no icon.
bool List::IconReady(DrawContext& context, std::size_t index)
{
    if (index >= m_icons.size() || !context.sprites)
        return false;
    Icon& icon = m_icons[index];
    if (icon.spriteId < 0) {
        icon.sprite = {};
        return false;
    }
    if (icon.spriteKey < 0)
        icon.spriteKey = static_cast<std::int64_t>(static_cast<std::uint32_t>(icon.spriteId) | 0x40000u);
    if (!icon.sprite)
        icon.sprite = context.sprites->RequestSprite(static_cast<std::uint64_t>(icon.spriteKey), 2);
    return icon.sprite && context.sprites->IsSpriteReady(icon.sprite);
}

void List::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    if (!context || !context->canvas || m_alpha == 0)
        return;
    // The results are not needed here: asking for all icons, even with the popup closed, starts
    // their loading before the rows appear.
    for (std::size_t i = 0; i < m_icons.size(); ++i)
        IconReady(*context, i);
    if (!IsDropDown()) {
        DrawBody(*context, x, y);
        return;
    }
    DrawHeader(*context, x, y);
    if (m_open) {
        // Unfolds fully in a tenth of a second: a frame of 0.016 s adds 0.16, so the seventh such
        // frame reaches 1.
        m_openProgress = std::min(1.0f, m_openProgress + seconds / 0.1f);
        // Placed again on each draw, so the popup follows a header that moves or a screen that
        // changes height.
        PlacePopup(x, y, 0, context->screenHeight);
    }
}

void List::DrawPopup(DrawContext* context)
{
    if (context && context->canvas && m_open && m_alpha != 0)
        DrawBody(*context, m_popupX, m_popupY);
}

void List::DrawHeader(DrawContext& context, std::int32_t x, std::int32_t y)
{
    // Waits for the button sprite as well, if there is one, so the header does not appear without
    // its button.
    if (!IsSpriteReady(context, m_headerSprite) || (m_buttonSprite.spriteId != -1 && !IsSpriteReady(context, m_buttonSprite)))
        return;
    // The first match wins: disabled 3, open 2, interaction 1, otherwise 0. These are the four
    // states of the header sprite.
    const int state = !IsEnabled() ? 3 : m_open ? 2 : (m_flags & kFlagInteraction) ? 1 : 0;
    // Packs the colour with alpha in the low byte: 0x336699 with alpha 128 becomes 0x33669980.
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    DrawSpriteBand(context, m_headerSprite, x, y, m_width, m_height, colour, state, 4);
    std::int32_t m[4];
    HeaderMargins(m);
    const std::int32_t g = std::max(m_height - m[1] - m[3], 0);
    if (m_buttonSprite.spriteId != -1)
        DrawHeaderButton(context, x, y, m_width, m[1], g, colour, state);
    if (m_selected.empty() || !context.text || !context.text->IsFontReady(m_textStyle.fontId))
        return;
    // Leaves 3 pixels free on each side. Any inner width of 6 or less ends as -6.
    std::int32_t width = std::max(m_width - m[0] - m[2], 0) - 6;
    if (width < 1)
        width = -6;
    context.text->DrawTextInBox(m_textStyle, m_entries[m_selected.front()].text, colour, x + m[0] + 3, y + m[1] + 3,
                                width, g - 6);
}

void List::DrawBody(DrawContext& context, std::int32_t bx, std::int32_t by)
{
    if (!IsSpriteReady(context, m_bodySprite))
        return;
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    std::int32_t m[4];
    BodyMargins(m);
    // An open popup is as high as its unfolded rows plus margins; a plain list always fills its
    // own height.
    const std::int32_t bodyHeight = m_open ? VisibleBodyHeight() + m[1] + m[3] : m_height;
    DrawSpriteBand(context, m_bodySprite, bx, by, m_width, bodyHeight, colour, 0, 1);
    if (!context.text || !context.text->IsFontReady(m_textStyle.fontId))
        return;
    const Box content{bx + m[0], by + m[1], std::max(m_width - m[0] - m[2], 0), std::max(bodyHeight - m[1] - m[3], 0)};
    // Partly scrolled rows reach beyond the content box and are cut off here. The early returns
    // come before this push, so it is always matched by the PopClip below.
    context.canvas->PushClip(static_cast<float>(content.x), static_cast<float>(content.y),
                             static_cast<float>(content.width), static_cast<float>(content.height));
    const bool scrolls = NeedsScrollbar();
    std::int32_t rowY = content.y;
    std::int32_t rowWidth = content.width;
    if (scrolls) {
        // Moves the first row up by the part already scrolled past: an offset of 45 with entries
        // of 20 starts 5 pixels above the box, at visible row 2.
        if (m_entryHeight != 0)
            rowY -= m_scrollOffset % m_entryHeight;
        rowWidth -= m_scrollbar.width;
    }
    // With several selections allowed and the limit reached, the remaining entries are drawn in
    // the disabled text colour, because SetSelected would refuse them.
    const bool limitReached = m_selectionLimit > 1 && m_selected.size() >= m_selectionLimit;
    TextStyle rowStyle = m_textStyle;
    // Starts at the entry ScrollBy chose and stops below the box, so a long list costs only its
    // rows on screen. An entry height of 0 ends the loop, as rowY would not advance.
    for (std::size_t i = m_firstVisibleRow; i < m_entries.size() && rowY < content.y + content.height && m_entryHeight;
         ++i) {
        const Entry& entry = m_entries[i];
        if (entry.flags & kHidden)
            continue;
        const bool hovered = m_hovered == i;
        std::uint32_t back = 0;
        std::uint32_t text = 0;  // 0: the style's own colour
        if (entry.flags & kDisabled) {
            back = m_disabledBackColour;
            text = m_disabledTextColour;
        } else if (entry.flags & kSelected) {
            text = m_selectedTextColour;
            // A selected row reacts to the pointer only when several can be selected, since only
            // then does a click deselect it.
            back = hovered && m_selectionLimit > 1 ? m_mouseOverBackColour : m_selectedBackColour;
        } else if (limitReached) {
            text = m_disabledTextColour;
        } else if (hovered) {
            back = m_mouseOverBackColour;
            text = m_mouseOverTextColour;
        }
        // The low byte is alpha, so a fully transparent back needs no rectangle.
        if (back & 0xff)
            context.canvas->FillRect(content.x, rowY, rowWidth, m_entryHeight, MultiplyColour(back, colour), 1);
        rowStyle.colour = text ? text >> 8 : m_textStyle.colour;
        rowStyle.alpha = text ? static_cast<std::uint8_t>(text) : m_textStyle.alpha;
        std::int32_t textX = content.x + 3;
        std::int32_t textWidth = rowWidth - 6;
        if (IconReady(context, i)) {
            // The scale is a percentage of the entry height: 80 with entries of 25 gives 20. The
            // text then loses 29 pixels of width, for the icon and three gaps of 3, and
            // left-aligned text starts at 26.
            const std::int32_t z = m_iconScale * m_entryHeight / 100;
            textWidth = rowWidth - z - 9;
            if (m_textStyle.alignHorizontal == 0)
                textX = content.x + z + 6;
        }
        context.text->DrawTextInBox(rowStyle, entry.text, colour, textX, rowY, textWidth, m_entryHeight);
        rowY += m_entryHeight;
    }
    context.canvas->PopClip();
    // Drawn after the clip is removed. In a drop-down the bar fades in with the unfolding: an
    // alpha of 200 at half progress gives 100.
    if (scrolls)
        m_scrollbar.Draw(&context, content.x + content.width - m_scrollbar.width, content.y, m_scrollbar.width,
                         content.height, m_scrollOffset, VisibleCount() * m_entryHeight, IsEnabled(),
                         static_cast<std::uint8_t>(TruncToInt32(m_alpha * (IsDropDown() ? m_openProgress : 1.0f))));
}

kor::shared_ptr<List> MakeList(WidgetHost* host)
{
    return MakePooledTarget<List>(host);
}

kor::shared_ptr<Component> CreateList(const ComponentEnvironment& environment)
{
    // The cast gives null when the layout host is no WidgetHost. The list accepts that, but a
    // drop-down then cannot be opened by a press.
    return MakeList(dynamic_cast<WidgetHost*>(environment.layoutHost));
}

}  // namespace kor::ui
