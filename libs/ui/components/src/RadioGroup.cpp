/*
 * Lays out labelled radio buttons in a grid, keeps the number of selected ones within a minimum
 * and maximum, and records selection changes as events. Options are kept sorted by value, and
 * m_selectedCount must match the number of checked buttons. Selection changes go through
 * SetOptionSelected, whether they come from loading, from adding the first option or from a click;
 * only clicks record events here. HandleInput and Draw both take their cells from ContentArea and
 * ComputeOptionGrid, so the clickable areas follow the picture.
 */
#include "ui/components/RadioGroup.h"

#include "core/io/ByteReader.h"
#include "ui/components/DrawContext.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"

#include <algorithm>
#include <utility>

namespace kor::ui {
namespace {

constexpr std::int32_t kRadioRgb = style_key::kRadioGroup;
constexpr std::int32_t kRadioAlpha = kRadioRgb + 1;
constexpr std::int32_t kRadioSpacing = kRadioRgb + 2;
constexpr std::int32_t kRadioColumns = kRadioRgb + 3;
constexpr std::int32_t kRadioButtonSize = kRadioRgb + 4;
constexpr std::int32_t kRadioLabelSpacing = kRadioRgb + 5;
constexpr std::int32_t kRadioMin = kRadioRgb + 6;
constexpr std::int32_t kRadioMax = kRadioRgb + 7;
constexpr std::int32_t kRadioSprite = kRadioRgb + 8;
constexpr std::int32_t kRadioText = kRadioSprite + style_key::kSpriteGroupSize;
constexpr std::int32_t kRadioContentMargin = kRadioText + style_key::kTextGroupSize;
constexpr std::int32_t kRadioButtonMargin = kRadioContentMargin + style_key::kMarginGroupSize;
// The key groups are chained, each starting where the last one ends. This stops the build if a
// changed group size makes them overlap or miss the next group.
static_assert(kRadioButtonMargin + style_key::kMarginGroupSize == style_key::kGroupBox);

}  // namespace

RadioGroup::RadioGroup()
{
    // Switching a single choice records two events, one for the old option and one for the new.
    m_selectionEvents.reserve(2);
    m_text.colour = 0xffffff;
}

// Index 0 is the margin around the whole grid, index 1 the margin inside each cell. Other indexes
// are ignored here and read back as 0.
void RadioGroup::SetContentMargins(std::int32_t index, std::uint32_t packed)
{
    if (index == 0)
        UnpackMarginBytes(m_contentMargins, packed);
    else if (index == 1)
        UnpackMarginBytes(m_buttonMargins, packed);
}

std::uint32_t RadioGroup::GetContentMargins(std::int32_t index) const
{
    if (index == 0)
        return PackMarginBytes(m_contentMargins);
    if (index == 1)
        return PackMarginBytes(m_buttonMargins);
    return 0;
}

// The result is a position in the sorted list, so it holds only until an option is added or
// removed.
std::int32_t RadioGroup::FindOption(std::int32_t value) const
{
    for (std::size_t i = 0; i < m_options.size(); ++i)
        if (m_options[i].m_value == value)
            return static_cast<std::int32_t>(i);
    return -1;
}

// Returns true only if the selection changed. With record set, the change is added to
// m_selectionEvents; with animate set, the shown state is left for the button's animation to catch
// up.
bool RadioGroup::SetOptionSelected(std::size_t i, bool selected, bool record, bool animate)
{
    if (i >= m_options.size() || m_options[i].button.checked == selected)
        return false;
    // With a minimum of 1 and one option selected, that option cannot be switched off; it can only
    // be replaced by choosing another.
    if (!selected && m_minSelected >= m_selectedCount)
        return false;
    // Only multiple choice can be full. With a maximum of 0 or 1, a new choice replaces the old
    // one instead of being refused.
    if (selected && m_maxSelected > 1 && m_selectedCount >= m_maxSelected)
        return false;
    if (m_maxSelected > 1) {
        m_selectedCount = static_cast<std::uint8_t>(selected ? m_selectedCount + 1 : m_selectedCount - 1);
    } else if (!selected) {
        // Single choice with a record's minimum of 0: the one selected option goes, none is left.
        m_selectedCount = 0;
    } else {
        // The old option is cleared before the new one is set, so its event comes first. The loop
        // can stop at the first checked button because single choice has at most one.
        if (m_selectedCount != 0) {
            for (RadioOption& other : m_options) {
                if (other.button.checked) {
                    other.button.checked = false;
                    other.button.shownChecked = false;
                    if (record)
                        m_selectionEvents.push_back({other.m_value, SelectionEvent::kDeselected});
                    break;
                }
            }
        }
        m_selectedCount = 1;
    }
    ButtonState& button = m_options[i].button;
    button.checked = selected;
    if (animate) {
        button.animStarted = false;
        button.pressTimer = 0;
    } else {
        button.shownChecked = selected;
    }
    if (record)
        m_selectionEvents.push_back(
            {m_options[i].m_value, selected ? SelectionEvent::kSelected : SelectionEvent::kDeselected});
    return true;
}

// Refuses a value that is already present, since the value identifies the option in FindOption,
// RemoveOption and the events.
bool RadioGroup::AddOption(std::int32_t value, std::string label)
{
    if (m_options.size() >= kMaxOptions || FindOption(value) >= 0)
        return false;
    RadioOption option;
    option.m_value = value;
    option.label = std::move(label);
    option.button.visualStyle = 4;
    option.button.behaviourKind = 4;
    option.button.pressTimer = ButtonState::kPressTime;
    // Inserting in place keeps the list sorted: adding 5 and then 3 gives 3, 5.
    const auto at = std::upper_bound(m_options.begin(), m_options.end(), value,
                                     [](std::int32_t v, const RadioOption& o) { return v < o.m_value; });
    const auto inserted = m_options.insert(at, std::move(option));
    // The first option added is selected to meet the minimum, and it stays selected when a smaller
    // value later moves in front of it. No event is recorded, as nobody chose it.
    if (m_options.size() == 1 && m_minSelected > 0)
        SetOptionSelected(static_cast<std::size_t>(inserted - m_options.begin()), true, false, false);
    return true;
}

bool RadioGroup::RemoveOption(std::int32_t value)
{
    const std::int32_t i = FindOption(value);
    if (i < 0)
        return false;
    // The count has to follow the checked button out of the list. No other option is selected in
    // its place, and no event is recorded.
    if (m_options[i].button.checked && m_selectedCount > 0)
        --m_selectedCount;
    m_options.erase(m_options.begin() + i);
    return true;
}

void RadioGroup::ClearOptions()
{
    m_options.clear();
    // A count left over from the old options would make SetOptionSelected apply its limits wrongly
    // to the new ones.
    m_selectedCount = 0;
}

// Gives cell sizes and steps relative to the content area. Returns false, with the grid left
// unset, when there are no options or no columns to divide by.
bool RadioGroup::ComputeOptionGrid(std::int32_t width, std::int32_t height, RadioGrid& grid) const
{
    if (m_options.empty() || m_columns < 1)
        return false;
    const std::int32_t count = static_cast<std::int32_t>(m_options.size());
    const std::int32_t spacing = m_spacing;
    // Rounds up, so 5 options in 2 columns take 3 rows. With width 210 and spacing 10, each column
    // is 100 wide and the step is 110.
    grid.rows = (count + m_columns - 1) / m_columns;
    grid.columnWidth = (width - (m_columns - 1) * spacing) / m_columns;
    grid.columnStep = grid.columnWidth + spacing;
    if (m_buttonSize > 0) {
        grid.rowHeight = m_buttonSize;
        grid.rowStep = m_buttonSize + spacing;
        // Centres the rows. The added spacing cancels the one after the last row: height 100, 3
        // rows and a step of 30 with spacing 10 give (110 - 90) / 2 = 10.
        grid.top = (height + spacing - grid.rows * grid.rowStep) / 2;
    } else {
        // Without a fixed button size the rows share the height: 100 with 3 rows and spacing 10
        // gives (100 - 20) / 3 = 26.
        grid.rowHeight = (height - spacing * (grid.rows - 1)) / grid.rows;
        grid.rowStep = grid.rowHeight + spacing;
        grid.top = 0;
    }
    return true;
}

void RadioGroup::ContentArea(std::int32_t x, std::int32_t y, std::int32_t& ax, std::int32_t& ay, std::int32_t& aw,
                             std::int32_t& ah) const
{
    const std::int32_t left = EdgeOrNone(m_contentMargins[0]), top = EdgeOrNone(m_contentMargins[1]);
    ax = x + left;
    ay = y + top;
    // Margins wider than the component give an empty area rather than a negative size.
    aw = std::max(0, m_width - left - EdgeOrNone(m_contentMargins[2]));
    ah = std::max(0, m_height - top - EdgeOrNone(m_contentMargins[3]));
}

void RadioGroup::Decode(io::ByteReader& reader, int version)
{
    SetActive(reader.ReadUInt8() == 1);
    m_columns = reader.ReadUInt8();
    m_spacing = reader.ReadUInt8();
    m_buttonSize = reader.ReadUInt8();
    m_labelSpacing = reader.ReadUInt8();
    // Both limits must be read before the options are added, because AddOption and
    // SetOptionSelected consult them.
    m_minSelected = reader.ReadUInt8();
    m_maxSelected = reader.ReadUInt8();
    const std::uint16_t count = reader.ReadUInt16();
    // The record holds all labels first and all values after them, so the labels wait here until
    // their values are read.
    std::vector<std::string> labels;
    // The count comes from the record, so the reservation is capped by what the reader still
    // holds; a damaged count cannot ask for a huge block.
    labels.reserve(std::min<std::size_t>(count, reader.Remaining()));
    for (std::uint16_t i = 0; i < count && !reader.HasFailed(); ++i) {
        std::string label;
        reader.ReadString(label);
        labels.push_back(std::move(label));
    }
    reader.ReadUInt16();  // the value count repeats the option count
    ClearOptions();
    ClearEvents();
    for (std::uint16_t i = 0; i < count && !reader.HasFailed(); ++i) {
        const std::int32_t value = reader.ReadInt32();
        if (!reader.HasFailed())
            AddOption(value, std::move(labels[i]));
    }
    // This index counts in m_options, which is sorted by value, and not in the order of the
    // record.
    const std::uint8_t selectedIndex = reader.ReadUInt8();
    if (selectedIndex < m_options.size()) {
        if (!m_options[selectedIndex].button.checked) {
            // AddOption may have selected the first option; the single-choice rule moves it.
            SetOptionSelected(selectedIndex, true, false, false);
        }
    } else if (m_minSelected > 0 && !m_options.empty()) {
        // An index outside the list falls back to the lowest value when a selection is required.
        // With a minimum of 0 the group starts with nothing selected.
        SetOptionSelected(0, true, false, false);
    }
    for (std::uint8_t& m : m_contentMargins)
        m = reader.ReadUInt8();
    for (std::uint8_t& m : m_buttonMargins)
        m = reader.ReadUInt8();
    // Stored as transparency, while the style key read in ApplyStyle holds alpha directly.
    m_alpha = static_cast<std::uint8_t>(255 - reader.ReadUInt8());
    m_colour = reader.ReadUInt32();
    m_text.Decode(reader, version);
    m_buttonSprite.Decode(reader, version);
}

void RadioGroup::ApplyStyle(const Stylesheet& sheet)
{
    if (const StyleLookup alpha = FindStyleKey(sheet, kRadioAlpha))
        m_alpha = alpha.FirstByte();
    if (const StyleLookup rgb = FindStyleKey(sheet, kRadioRgb))
        m_colour = *rgb.value;
    const std::pair<std::int32_t, std::uint8_t*> bytes[] = {
        {kRadioColumns, &m_columns},      {kRadioSpacing, &m_spacing}, {kRadioButtonSize, &m_buttonSize},
        {kRadioLabelSpacing, &m_labelSpacing}, {kRadioMin, &m_minSelected}, {kRadioMax, &m_maxSelected}};
    for (const auto& [key, field] : bytes)
        if (const StyleLookup found = FindStyleKey(sheet, key))
            *field = found.FirstByte();
    GetStylePropertyByIndex(m_contentMargins, kRadioContentMargin, sheet);
    GetStylePropertyByIndex(m_buttonMargins, kRadioButtonMargin, sheet);
    m_text.ApplyStyle(kRadioText, sheet);
    m_buttonSprite.ApplyStyle(kRadioSprite, sheet);
    // Applied even when the sheet has none of these keys, so a minimum of 0 from a record becomes
    // 1 here. The minimum is settled first because the maximum is raised to it: 3 and 2 become 3
    // and 3.
    m_minSelected = std::max<std::uint8_t>(m_minSelected, 1);
    m_maxSelected = std::max(m_maxSelected, m_minSelected);
}

void RadioGroup::UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held,
                             bool hovered, bool)
{
    // The result is dropped; clicks that change the selection can still be found in the recorded
    // events.
    HandleInput(MakeWidgetInput(frame, pressed, held, hovered), x, y);
}

bool RadioGroup::HandleInput(const WidgetInput& input, std::int32_t x, std::int32_t y)
{
    if (!IsEnabled())
        return false;
    std::int32_t ax, ay, aw, ah;
    ContentArea(x, y, ax, ay, aw, ah);
    RadioGrid grid;
    if (!ComputeOptionGrid(aw, ah, grid))
        return false;
    // The pointer is made relative to the content area, as the grid's cells are.
    const float px = input.pointerX - static_cast<float>(ax);
    const float py = input.pointerY - static_cast<float>(ay);
    bool fired = false;
    std::int32_t column = 0, row = 0;
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        RadioOption& option = m_options[i];
        const bool selected = option.button.checked;
        // Mirrors the limits in SetOptionSelected, so a button that could not change does not
        // react to the pointer. With single choice and a minimum of 1, the selected option is not
        // clickable and the enabled others are.
        const bool clickable = option.m_enabled && (selected ? m_minSelected < m_selectedCount
                                                             : m_maxSelected < 2 || m_selectedCount < m_maxSelected);
        // The hit area is the whole cell, label included; the button margins that Draw applies do
        // not shrink it.
        const int result = option.button.Update(px, py, static_cast<float>(column),
                                                static_cast<float>(grid.top + row), static_cast<float>(grid.columnWidth),
                                                static_cast<float>(grid.rowHeight), input.hovered && clickable,
                                                input.pressedNow, input.held);
        if (result == ButtonState::kActivated && clickable) {
            SetOptionSelected(i, !selected, true, false);
            fired = true;
        }
        // Draw steps through the cells in the same way. Change both together, or clicks will land
        // on a different option from the one shown.
        column += grid.columnStep;
        if (column >= aw) {
            column = 0;
            row += grid.rowStep;
        }
    }
    return fired;
}

void RadioGroup::Draw(DrawContext* context, std::int32_t x, std::int32_t y, float seconds)
{
    // Done before any early return, so animations keep running while the sprite or font is not
    // ready.
    for (RadioOption& option : m_options)
        option.button.Animate(seconds);
    if (!context || !context->canvas || !context->sprites || !context->text)
        return;
    if (m_buttonSprite.Resolve(*context->sprites, false) != SpriteLoad::Ready)
        return;
    SpriteTexture texture;
    float rect[4];
    if (!context->sprites->GetSpriteImage(m_buttonSprite.sprite, texture, rect) || !texture.handle ||
        !context->text->IsFontReady(m_text.fontId))
        return;
    std::int32_t ax, ay, aw, ah;
    ContentArea(x, y, ax, ay, aw, ah);
    RadioGrid grid;
    if (!ComputeOptionGrid(aw, ah, grid))
        return;
    std::int32_t margins[4];
    // A margin of 255 means that the sprite's own edge is used for that side.
    for (int k = 0; k < 4; ++k)
        margins[k] = m_buttonMargins[k] == 255 ? m_buttonSprite.edges[k] : m_buttonMargins[k];
    // The two margins are added modulo 256: 20 and 30 take off 50, while 200 and 100 take off 44.
    // The lower bound of 0 matters because the size is later cast to an unsigned 16-bit value,
    // where a negative one would become huge.
    const std::int32_t innerWidth = std::max(0, grid.columnWidth - (margins[0] + margins[2]) % 256);
    const std::int32_t innerHeight = std::max(0, grid.rowHeight - (margins[1] + margins[3]) % 256);
    const std::int32_t size = m_buttonSize;
    // A copy, so the alignment chosen for this layout does not overwrite the group's own text
    // style.
    TextStyle style = m_text;
    style.alignHorizontal = size > 0 ? 0 : 1;
    style.alignVertical = 1;
    const std::uint32_t colour = m_colour << 8 | m_alpha;
    const bool groupEnabled = IsEnabled();
    std::int32_t column = 0, row = 0;
    for (RadioOption& option : m_options) {
        const std::int32_t cellX = ax + column + margins[0];
        const std::int32_t cellY = ay + grid.top + row + margins[1];
        const std::int32_t buttonWidth = size > 0 ? size : innerWidth;
        const std::int32_t buttonHeight = size > 0 ? size : innerHeight;
        option.button.Draw(*context->canvas, cellX, cellY, static_cast<std::uint16_t>(buttonWidth),
                           static_cast<std::uint16_t>(buttonHeight), colour, groupEnabled && option.m_enabled,
                           texture, rect[0], rect[1], rect[2], rect[3], m_buttonSprite, false);
        // A fixed-size button has its label beside it: cellX 10, size 20 and label spacing 5 start
        // the text at 35. Otherwise the button fills the cell and the label is drawn over it.
        if (size > 0)
            context->text->DrawTextInBox(style, option.label, colour, cellX + size + m_labelSpacing, cellY,
                                         innerWidth - size - m_labelSpacing, size);
        else
            context->text->DrawTextInBox(style, option.label, colour, cellX, cellY, innerWidth, innerHeight);
        column += grid.columnStep;
        if (column >= aw) {
            column = 0;
            row += grid.rowStep;
        }
    }
}

kor::shared_ptr<Component> CreateRadioGroup(const ComponentEnvironment&)
{
    auto group = ObjectPool<RadioGroup>::MakeShared();
    // Set for groups created in code; for one loaded from a record, Decode calls SetActive with
    // the record's first byte.
    group->m_flags |= Component::kFlagActive;
    return group;
}

void RegisterRadioGroupClass()
{
    RegisterComponentClass(22, &CreateRadioGroup);
}

}  // namespace kor::ui
