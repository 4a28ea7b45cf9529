/*
 * Checks a radio group from building its option list through drawing, clicking, decoding and
 * styling. Options sit in one list sorted by value, and selecting, clicking and decoding work on
 * positions in that sorted list, while removal works on values. The selected count has to agree
 * with the checked buttons and stay between a minimum and a maximum. The small helpers below turn
 * a group into plain vectors, so that a failed comparison prints the values on both sides.
 */
#include "ui/components/RadioGroup.h"

#include "core/io/ByteReader.h"
#include "ui/components/DrawContext.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/Stylesheet.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/ValueWidgetRecords.h"
#include "ui/components/testing/WidgetFakes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kor::ui {
namespace {

// Records the label boxes a draw asks for.
class RecordingRadioText final : public InterfaceTextDrawer {
public:
    struct Box {
        std::string text;
        std::int32_t x, y, width, height;
        std::uint8_t alignHorizontal, alignVertical;
        bool operator==(const Box&) const = default;
    };
    // Reports the font as ready for any id, so that drawing never skips a label on that account.
    bool IsFontReady(std::int32_t) const override { return true; }
    void DrawTextInBox(const TextStyle& style, std::string_view text, std::uint32_t, std::int32_t x, std::int32_t y,
                       std::int32_t width, std::int32_t height, std::optional<std::int32_t>) override
    {
        // Copies the text, because the view passed in need not outlive the call.
        boxes.push_back({std::string(text), x, y, width, height, style.alignHorizontal, style.alignVertical});
    }
    std::vector<Box> boxes;
};

// Returns the option values in list order, which shows the sorting as well as the content.
std::vector<std::int32_t> Values(const RadioGroup& group)
{
    std::vector<std::int32_t> out;
    for (const RadioOption& o : group.m_options)
        out.push_back(o.m_value);
    return out;
}

// Reads the checked state of the buttons rather than m_selectedCount, so that a test can compare
// the two independently.
std::vector<std::int32_t> Selected(const RadioGroup& group)
{
    std::vector<std::int32_t> out;
    for (const RadioOption& o : group.m_options)
        if (o.button.checked)
            out.push_back(o.m_value);
    return out;
}

// Gives the recorded events as {option value, kind}, oldest first; kind 0 stands for a deselection
// and 1 for a selection.
std::vector<std::pair<std::int32_t, std::int32_t>> Changes(const RadioGroup& group)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const SelectionEvent& c : group.GetEvents())
        out.emplace_back(c.key, c.kind);
    return out;
}

// With button size 0 the rows share the height: (100 - 5) / 2 gives 47, 52 apart, and the label
// fills its cell. With button size 20 the rows are 20 high and 25 apart, and the block of 45 is
// centred, so its top is (100 - 45) / 2 = 27. Each label then starts 30 further right and is 30
// narrower: x is 10 + 30 = 40 and the width 97 - 30 = 67.
TEST(RadioGroupTest, OptionGridAndLabelBoxes)
{
    struct Case {
        std::uint8_t buttonSize;
        RadioGrid grid;
        std::vector<RecordingRadioText::Box> labels;
    };
    // Three options, two columns, 200 x 100, spacing 5: columns 97 wide, 102 apart; the third
    // option starts the second row.
    const Case cases[] = {
        {0, {2, 97, 102, 47, 52, 0}, {{"a", 10, 20, 97, 47, 1, 1}, {"b", 112, 20, 97, 47, 1, 1}, {"c", 10, 72, 97, 47, 1, 1}}},
        {20,
         {2, 97, 102, 20, 25, 27},
         {{"a", 40, 47, 67, 20, 0, 1}, {"b", 142, 47, 67, 20, 0, 1}, {"c", 40, 72, 67, 20, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.buttonSize});
        RadioGroup group;
        group.m_width = 200;
        group.m_height = 100;
        group.m_columns = 2;
        group.m_buttonSize = c.buttonSize;
        group.m_buttonSprite.spriteId = 4;
        group.AddOption(1, "a");
        group.AddOption(2, "b");
        group.AddOption(3, "c");
        RadioGrid grid;
        // An assertion rather than an expectation, since the grid fields mean nothing when the
        // call returns false.
        ASSERT_TRUE(group.ComputeOptionGrid(200, 100, grid));
        EXPECT_EQ((std::vector<std::int32_t>{grid.rows, grid.columnWidth, grid.columnStep, grid.rowHeight,
                                             grid.rowStep, grid.top}),
                  (std::vector<std::int32_t>{c.grid.rows, c.grid.columnWidth, c.grid.columnStep, c.grid.rowHeight,
                                             c.grid.rowStep, c.grid.top}));

        testing::RecordingInterfaceCanvas canvas;
        testing::ReadySpriteRequester sprites;
        RecordingRadioText text;
        DrawContext context;
        context.canvas = &canvas;
        context.sprites = &sprites;
        context.text = &text;
        // The origin (10, 20) is added to the grid positions: "b" without a button size lands at x
        // 10 + 102 = 112, and "c" at y 20 + 52 = 72.
        group.Draw(&context, 10, 20, 0);
        EXPECT_EQ(text.boxes, c.labels);
        EXPECT_FALSE(canvas.sprites.calls.empty());
    }
    // No options or no columns: no grid.
    RadioGroup empty;
    RadioGrid grid;
    EXPECT_FALSE(empty.ComputeOptionGrid(200, 100, grid));
    empty.AddOption(1, "a");
    // The group has an option by now, so the zero column count alone must make the call fail.
    empty.m_columns = 0;
    EXPECT_FALSE(empty.ComputeOptionGrid(200, 100, grid));
}

// Follows one group through its whole life, so the steps depend on each other. SetOptionSelected
// takes a position in the sorted list and returns whether the selection changed.
TEST(RadioGroupTest, OrderLimitsAndCounts)
{
    RadioGroup group;
    EXPECT_TRUE(group.AddOption(30, "c"));
    EXPECT_TRUE(group.AddOption(10, "a"));
    EXPECT_TRUE(group.AddOption(20, "b"));
    // A value identifies an option, so a second 20 is refused even though its label differs.
    EXPECT_FALSE(group.AddOption(20, "again"));
    EXPECT_EQ(Values(group), (std::vector<std::int32_t>{10, 20, 30}));
    // The first option added was selected without a record.
    EXPECT_EQ(Selected(group), (std::vector<std::int32_t>{30}));
    EXPECT_TRUE(group.GetEvents().empty());

    // Single choice: the selection moves, recording {old, 0} then {new, 1}; deselecting is refused.
    EXPECT_TRUE(group.SetOptionSelected(0, true, true, false));
    // The event of the old option comes first. Position 0 is the value 10, although it was added
    // second.
    EXPECT_EQ(Changes(group), (std::vector<std::pair<std::int32_t, std::int32_t>>{{30, 0}, {10, 1}}));
    EXPECT_FALSE(group.SetOptionSelected(0, false, true, false));
    // Selecting what is already selected changes nothing and so returns false.
    EXPECT_FALSE(group.SetOptionSelected(0, true, true, false));
    // Three options occupy positions 0 to 2, so 3 is out of range.
    EXPECT_FALSE(group.SetOptionSelected(3, true, true, false));
    EXPECT_EQ(group.m_selectedCount, 1);

    // A record may allow none: deselecting the single choice leaves none selected and a count of 0.
    group.m_minSelected = 0;
    EXPECT_TRUE(group.SetOptionSelected(0, false, false, false));
    EXPECT_EQ(group.m_selectedCount, 0);
    EXPECT_TRUE(Selected(group).empty());
    // With nothing selected there is no old option to move from, so the count goes from 0 to 1.
    EXPECT_TRUE(group.SetOptionSelected(0, true, false, false));
    EXPECT_EQ(group.m_selectedCount, 1);
    // Restores the minimum, which the refusal at the end of the multiple choice steps depends on.
    group.m_minSelected = 1;

    // Multiple choice, at most 3, at least 1.
    group.m_maxSelected = 3;
    // The value 40 sorts to the end, so positions 0 to 2 still mean 10, 20 and 30. It is not
    // selected on arrival, because the group already has a selection.
    group.AddOption(40, "d");
    EXPECT_TRUE(group.SetOptionSelected(1, true, false, false));
    EXPECT_TRUE(group.SetOptionSelected(2, true, false, false));
    // With 10, 20 and 30 selected the maximum is reached. A further option is refused here, while
    // a maximum of 1 moves the selection instead.
    EXPECT_FALSE(group.SetOptionSelected(3, true, false, false));
    EXPECT_EQ(group.m_selectedCount, 3);
    EXPECT_TRUE(group.SetOptionSelected(1, false, false, false));
    EXPECT_TRUE(group.SetOptionSelected(2, false, false, false));
    // Only 10 is left, and dropping it would go below the minimum of 1.
    EXPECT_FALSE(group.SetOptionSelected(0, false, false, false));
    EXPECT_EQ(Selected(group), (std::vector<std::int32_t>{10}));

    // Removing a selected option lowers the count; clearing empties it.
    EXPECT_FALSE(group.RemoveOption(99));
    // Removal takes the value, not the position. It also goes below the minimum: the count becomes
    // 0 and no other option is selected in its place.
    EXPECT_TRUE(group.RemoveOption(10));
    EXPECT_EQ(group.m_selectedCount, 0);
    EXPECT_EQ(Values(group), (std::vector<std::int32_t>{20, 30, 40}));
    group.ClearOptions();
    EXPECT_EQ(group.m_selectedCount, 0);

    // At most 255 options.
    for (int v = 0; v < 255; ++v)
        ASSERT_TRUE(group.AddOption(v, "x"));
    // The value 1000 is new, so it is the limit and not the duplicate rule that refuses it.
    EXPECT_FALSE(group.AddOption(1000, "x"));
    EXPECT_EQ(group.m_options.size(), 255u);
}

// Uses the 200 x 100 layout with two columns and no button size, so cells are 102 apart across and
// 52 apart down. Option 1 starts out selected because it was added first.
TEST(RadioGroupTest, ClicksMoveTheSelection)
{
    RadioGroup group;
    group.m_flags |= Component::kFlagActive;
    group.m_width = 200;
    group.m_height = 100;
    group.m_columns = 2;
    group.AddOption(1, "a");
    group.AddOption(2, "b");
    group.AddOption(3, "c");
    // Sends a press and then a tick with the button up, so that the next click begins as a fresh
    // press. The result is that of the press, which is when the selection moves.
    const auto click = [&](float px, float py) {
        WidgetInput input{.pointerX = px, .pointerY = py, .pressedNow = true, .held = true, .hovered = true};
        const bool fired = group.HandleInput(input, 10, 20);
        group.HandleInput({.pointerX = px, .pointerY = py, .hovered = true}, 10, 20);
        return fired;
    };
    // The pointer is in the same coordinates as the origin (10, 20), so x 117 lies 5 inside the
    // second column.
    EXPECT_TRUE(click(10 + 102 + 5, 20 + 5));  // option 2
    EXPECT_EQ(Selected(group), (std::vector<std::int32_t>{2}));
    EXPECT_TRUE(click(10 + 5, 20 + 52 + 5));    // option 3, second row
    EXPECT_EQ(Selected(group), (std::vector<std::int32_t>{3}));
    EXPECT_FALSE(click(10 + 5, 20 + 52 + 5));   // the selected one cannot be clicked away
    // Events pile up over the clicks. The first pair comes from the initial option 1 giving way to
    // 2, and the refused click adds nothing.
    EXPECT_EQ(Changes(group),
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {2, 1}, {2, 0}, {3, 1}}));
    // A disabled option or group takes no click.
    group.m_options[0].m_enabled = false;
    // Option 1 is not the selected one, so a click here would move the selection if the option
    // were enabled.
    EXPECT_FALSE(click(10 + 5, 20 + 5));
    // Enabled again, so that the next refusal can only come from the suppressed group.
    group.m_options[0].m_enabled = true;
    group.SetInputSuppressed(true);
    EXPECT_FALSE(click(10 + 5, 20 + 5));
    EXPECT_EQ(Selected(group), (std::vector<std::int32_t>{3}));
}

// Writes a record in which only the limits, the options and the selected position vary; the decode
// test checks several of the fixed values.
std::vector<std::uint8_t> RadioRecord(std::uint8_t minSelected, std::uint8_t maxSelected,
                                      const std::vector<std::pair<std::string, std::int32_t>>& options,
                                      std::uint8_t selectedIndex)
{
    return testing::WriteRadioGroupRecord({.minSelected = minSelected,
                                           .maxSelected = maxSelected,
                                           .options = options,
                                           .selectedIndex = selectedIndex,
                                           .contentMargins = {1, 2, 3, 4},
                                           .buttonMargins = {255, 6, 7, 8},
                                           .transparency = 5,
                                           .colour = 0x123456,
                                           .text = {.fontId = 3, .text = ""},
                                           .buttonSprite = {.spriteId = 8}});
}

// Decoding must leave the same list, limits and count as building the group by hand, but without
// events, since nobody made a choice.
TEST(RadioGroupTest, DecodeSelectsWithoutRecording)
{
    struct Case {
        std::uint8_t minSelected, maxSelected, selectedIndex;
        std::vector<std::int32_t> values, selected;
    };
    // Deliberately unsorted, with 10 given twice. The sorted list is 10, 20, 30, and the later
    // "dup" must not replace the label "a".
    const std::vector<std::pair<std::string, std::int32_t>> options = {{"c", 30}, {"a", 10}, {"b", 20}, {"dup", 10}};
    // The columns are minimum, maximum, selected position, expected values and expected selection.
    // In the fourth case 30 was selected on being added first, and position 1 then adds 20 beside
    // it because the maximum allows 3.
    const Case cases[] = {
        {1, 1, 2, {10, 20, 30}, {30}},       // position 2 of the sorted list
        {1, 1, 1, {10, 20, 30}, {20}},
        {1, 1, 9, {10, 20, 30}, {10}},       // outside: the first option
        {1, 3, 1, {10, 20, 30}, {20, 30}},   // the option added first stays selected
        {0, 1, 9, {10, 20, 30}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.selectedIndex});
        const auto bytes = RadioRecord(c.minSelected, c.maxSelected, options, c.selectedIndex);
        io::ByteReader reader(bytes.data(), bytes.size());
        RadioGroup group;
        group.Decode(reader, 6);
        EXPECT_FALSE(reader.HasFailed());
        // The bytes of the dropped duplicate must be consumed too, or the fields after the options
        // would be read from the wrong place.
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(Values(group), c.values);
        EXPECT_EQ(Selected(group), c.selected);
        EXPECT_EQ(group.m_selectedCount, c.selected.size());
        EXPECT_TRUE(group.GetEvents().empty());
        EXPECT_EQ(group.m_options[0].label, "a");
        // Margins are packed with the first one in the lowest byte: {1, 2, 3, 4} becomes
        // 0x04030201.
        EXPECT_EQ(group.GetContentMargins(0), 0x04030201u);
        EXPECT_EQ(group.GetContentMargins(1), 0x080706ffu);
        // Indexes 0 and 1 are the content and button margins; any other, such as 2 here, should
        // give 0.
        EXPECT_EQ(group.GetContentMargins(2), 0u);
        // The record stores transparency, the group opacity: 255 - 5 = 250.
        EXPECT_EQ(group.m_alpha, 250);
        EXPECT_EQ(group.m_buttonSprite.spriteId, 8);
        EXPECT_EQ(group.m_text.fontId, 3);
    }
    // A record that runs out leaves the reader failed and no option beyond the bytes.
    const auto bytes = RadioRecord(1, 1, options, 0);
    // Cuts the record at two early places and just before its last byte, so that a missing final
    // byte is noticed as well.
    for (std::size_t cut : {std::size_t{9}, std::size_t{20}, bytes.size() - 1}) {
        io::ByteReader reader(bytes.data(), cut);
        RadioGroup group;
        group.Decode(reader, 6);
        EXPECT_TRUE(reader.HasFailed());
    }
}

// Limits from a style sheet are raised to at least 1, unlike those of a record, which may allow a
// minimum of 0.
TEST(RadioGroupTest, StyleKeepsTheLimitsSound)
{
    // Sheets are looked up by hashed key; k is the offset within the radio group's keys, where 0
    // is the colour, 3 the columns, 6 the minimum and 7 the maximum.
    const auto hash = [](std::int32_t k) { return StyleKeyHashes[style_key::kRadioGroup + k]; };
    RadioGroup group;
    // Starts from an unusable maximum, so that the result of 1 cannot be a leftover default.
    group.m_maxSelected = 0;
    Stylesheet sheet(1, -1, {{hash(0), 0xabcdef}, {hash(3), 4}, {hash(6), 0}, {hash(7), 0}});
    group.ApplyStyle(sheet);
    EXPECT_EQ(group.m_colour, 0xabcdefu);
    EXPECT_EQ(group.m_columns, 4);
    EXPECT_EQ(group.m_minSelected, 1);
    EXPECT_EQ(group.m_maxSelected, 1);
    // Limits that are already valid pass through unchanged.
    Stylesheet wide(2, -1, {{hash(6), 2}, {hash(7), 5}});
    group.ApplyStyle(wide);
    EXPECT_EQ(group.m_minSelected, 2);
    EXPECT_EQ(group.m_maxSelected, 5);
    EXPECT_TRUE(CreateRadioGroup({})->IsEnabled());
}

}  // namespace
}  // namespace kor::ui
