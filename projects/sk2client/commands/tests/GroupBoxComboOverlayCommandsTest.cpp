/*
 * Tests the commands that act on a combo, a radial progress overlay and a group box. Most cases
 * are ComponentRow entries: two opcodes, the stacks going in, an outcome, the stacks coming out,
 * an error format, a function that prepares the component and one that inspects it afterwards.
 * RunComponentRow applies such a row to one of the three components the fixture installs.
 * Components are shared by the rows of a test, so a row either prepares its own state or relies on
 * what the row before it left. Each family also has a row that hands it the wrong class of
 * component.
 */
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/testing/WidgetWorld.h"
#include "ui/components/Combo.h"
#include "ui/components/GroupBox.h"
#include "ui/components/RadialProgressOverlay.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

class BoxComboOverlayCommandsTest : public CommandFixture {
protected:
    BoxComboOverlayCommandsTest()
    {
        // Enumeration 30 maps ints to strings and can fill a combo; its keys are out of text order
        // on purpose, since sorting by text gives 9, 1, 4. Enumeration 31 has int values and must
        // be refused.
        m_enums.Add(30, 'i', 's', {{4, "delta"}, {1, "bravo"}, {9, "alpha"}}, false, "bravo");
        m_enums.Add(31, 'i', 'd', {{0, "", 5}}, true);
    }
    // Entries (texts "b", "d", "f" with values 2, 4, 6), the one of selected value chosen (-1 none).
    static std::function<void(ui::Component&)> Entries(std::int32_t selected)
    {
        // Captures by value, because the function runs after Entries has returned.
        return [=](ui::Component& c) {
            auto& combo = static_cast<ui::Combo&>(c);
            // The same combo serves all the rows, so what an earlier row left is dropped first.
            combo.ClearEntries();
            // Added out of text order, so the expected 2, 4, 6 also depends on the combo placing
            // each entry by its text.
            combo.AddEntry("d", 4);
            combo.AddEntry("b", 2);
            combo.AddEntry("f", 6);
            // Chosen without notification, so the events a row finds come from the command and not
            // from this preparation.
            if (selected != -1)
                combo.Select(combo.FindEntryIndex(selected), false);
        };
    }
    static std::function<void(ui::Component&)> SelectedIs(std::int32_t value, std::vector<std::int32_t> keys)
    {
        return [=](ui::Component& c) {
            auto& combo = static_cast<ui::Combo&>(c);
            // The keys are gathered in stored order, so the comparison covers the order as well as
            // the contents.
            std::vector<std::int32_t> got;
            for (const ui::Combo::Entry& entry : combo.m_entries)
                got.push_back(entry.key);
            EXPECT_EQ(got, keys);
            // An index past the last entry means that nothing is chosen and is compared as -1.
            const std::size_t index = combo.m_selectedIndex;
            EXPECT_EQ(index < combo.m_entries.size() ? combo.m_entries[index].key : -1, value);
        };
    }
    // The overlay with bounds and value in seconds.
    static std::function<void(ui::Component&)> Bounds(float lower, float upper, float value)
    {
        return [=](ui::Component& c) {
            auto& overlay = static_cast<ui::RadialProgressOverlay&>(c);
            // Sets flags and the change mark too, so one row's result cannot show up in the next.
            overlay.m_startTime = lower;
            overlay.m_endTime = upper;
            overlay.m_currentTime = value;
            overlay.m_overlayFlags = 0;
            overlay.m_valueChanged = false;
        };
    }

    FixtureEnumerations m_enums{*this};
    shared_ptr<ui::GroupBox> m_box = Install(MakeShared<ui::GroupBox>(nullptr));
    shared_ptr<ui::Combo> m_combo = Install(ui::MakeCombo(nullptr));
    shared_ptr<ui::RadialProgressOverlay> m_overlay = Install(MakeShared<ui::RadialProgressOverlay>());
};

// Entries kept in text order with unique values; the selection follows its entry through adds and
// removals; select reports with notification only.
TEST_F(BoxComboOverlayCommandsTest, ComboEntries)
{
    // Adding a value already there returns 0 and changes nothing, even with a new text. Adding 1
    // with text "a" shifts the chosen entry 4 from index 1 to 2, and it must stay chosen. Removing
    // the chosen 4 moves the choice to the entry before it, 2; removing the chosen 2, which is
    // first, leaves none. Filling from enumeration 30 ends with key 1 chosen, the entry whose text
    // is the default "bravo".
    const ComponentRow rows[] = {
        {1935, 1501, {{4}, {"z"}}, 0, {{0}}, nullptr, Entries(4), SelectedIs(4, {2, 4, 6})},
        {1935, 1501, {{1}, {"a"}}, 0, {{1}}, nullptr, Entries(4), SelectedIs(4, {1, 2, 4, 6})},
        {1935, 1501, {{8}, {"e"}}, 0, {{1}}, nullptr, Entries(4), SelectedIs(4, {2, 4, 8, 6})},
        {173, 2234, {{4}}, 0, {{1}}, nullptr, Entries(4), SelectedIs(2, {2, 6})},
        {173, 2234, {{2}}, 0, {{1}}, nullptr, Entries(2), SelectedIs(-1, {4, 6})},
        {173, 2234, {{2}}, 0, {{1}}, nullptr, Entries(6), SelectedIs(6, {4, 6})},
        {173, 2234, {{3}}, 0, {{0}}, nullptr, Entries(6), SelectedIs(6, {2, 4, 6})},
        {1004, 1794, {{6, 1}}, 0, {{1}}, nullptr, Entries(2),
         [](ui::Component& c) {
             auto& combo = static_cast<ui::Combo&>(c);
             const std::vector<ui::SelectionEvent> events(combo.GetEvents().begin(), combo.GetEvents().end());
             // A reported change gives two events in this order: the old value 2 with 0, then the
             // new value 6 with 1.
             EXPECT_EQ(events, (std::vector<ui::SelectionEvent>{{2, 0}, {6, 1}}));
         }},
        {1004, 1794, {{6, 0}}, 0, {{1}}, nullptr, Entries(2),
         [](ui::Component& c) { EXPECT_TRUE(static_cast<ui::Combo&>(c).GetEvents().empty()); }},
        {1004, 1794, {{6, 2}}, 0, {{1}}, nullptr, Entries(2),
         [](ui::Component& c) {
             // A flag of 2 chooses the entry but, like 0, reports nothing; the value 1 is what
             // asks for events.
             EXPECT_TRUE(static_cast<ui::Combo&>(c).GetEvents().empty());
             SelectedIs(6, {2, 4, 6})(c);
         }},
        {1004, 1794, {{5, 1}}, 0, {{0}}, nullptr, Entries(2), SelectedIs(2, {2, 4, 6})},
        {945, 532, {}, 0, {{4}}, nullptr, Entries(4)},
        {945, 532, {}, 0, {{-1}}, nullptr, Entries(-1)},
        {1545, 1940, {{6}}, 0, {{1}}, nullptr, Entries(-1)},
        {1545, 1940, {{7}}, 0, {{0}}, nullptr, Entries(-1)},
        {1745, 818, {}, 0, {{3}}, nullptr, Entries(-1)},
        {1201, 544, {}, 0, {}, nullptr, Entries(4), SelectedIs(-1, {})},
        {882, 1101, {{30}}, 0, {}, nullptr, Entries(4), SelectedIs(1, {9, 1, 4})},
        {882, 1101, {{31}}, 5, {},
         "%s: enum %d cannot be used as a combo datasource (input must be INT and output must be STRING)", Entries(4),
         SelectedIs(4, {2, 4, 6})},
        {882, 1101, {{99}}, 5, {}, "%s: attempting to call function with an invalid enum %d", Entries(4)},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_combo);
}

// Reserving: nothing below 1, at most the 65,535 entries a selection index can name.
TEST_F(BoxComboOverlayCommandsTest, ComboReserve)
{
    // Takes a lower and an upper limit, so equal limits demand an exact capacity: a reserve that
    // rounds up would fail as well.
    const auto capacityAtLeast = [](std::size_t least, std::size_t most) {
        return [=](ui::Component& c) {
            const std::size_t capacity = static_cast<ui::Combo&>(c).m_entries.capacity();
            EXPECT_GE(capacity, least);
            EXPECT_LE(capacity, most);
        };
    };
    // Gives back what an earlier run reserved; without it the capacity of 40 or more could come
    // from before the command.
    const auto fresh = [](ui::Component& c) { static_cast<ui::Combo&>(c).m_entries.shrink_to_fit(); };
    RunComponentRow({2143, 1622, {{-5}}, 0, {}, nullptr, fresh, capacityAtLeast(0, 0)}, m_combo);
    RunComponentRow({2143, 1622, {{40}}, 0, {}, nullptr, fresh, capacityAtLeast(40, 40)}, m_combo);
    // The request is cut to 65,535 before reserving, so a huge count from a script cannot ask for
    // that much memory.
    RunComponentRow({2143, 1622, {{INT32_MAX}}, 0, {}, nullptr, fresh, capacityAtLeast(65535, 65535)}, m_combo);
}

// The look: byte fields keep their low 8 bits; the colours go to their slots and the disabled text
// returns to its grey.
TEST_F(BoxComboOverlayCommandsTest, ComboLook)
{
    // The byte fields show the wrap with numbers: 300 is stored as 44, 257 as 1 and 258 as 2. The
    // row that reads 44 has no preparation of its own and depends on the row before it.
    const ComponentRow rows[] = {
        {815, 1557, {{300}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) { EXPECT_EQ(static_cast<ui::Combo&>(c).m_entryHeight, 44); }},
        {1208, 949, {}, 0, {{44}}},
        {824, 302, {{257}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) { EXPECT_EQ(static_cast<ui::Combo&>(c).m_shownRows, 1); }},
        {1043, 407, {{258, 3}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             EXPECT_EQ(static_cast<ui::Combo&>(c).m_buttonSize, 2);
             // The two arguments keep their order: the first is the size, the second the offset.
             EXPECT_EQ(static_cast<ui::Combo&>(c).m_buttonOffset, 3);
         }},
        {987, 2230, {{1, 2, 3, 4, 5, 6, 7}}, 0, {}, nullptr,
         [](ui::Component& c) { static_cast<ui::Combo&>(c).m_disabledTextColour = 0; },
         [](ui::Component& c) {
             auto& combo = static_cast<ui::Combo&>(c);
             EXPECT_EQ(combo.m_mouseOverTextColour, 1u);
             EXPECT_EQ(combo.m_mouseOverBackColour, 2u);
             EXPECT_EQ(combo.m_selectedTextColour, 3u);
             EXPECT_EQ(combo.m_selectedBackColour, 4u);
             EXPECT_EQ(combo.m_caretColour, 5u);
             EXPECT_EQ(combo.m_errorCaretColour, 6u);
             EXPECT_EQ(combo.m_selectionColour, 7u);
             // The preparation put 0 here, so the grey must have been written by the command,
             // which takes seven colours and none for this field.
             EXPECT_EQ(combo.m_disabledTextColour, 0x777777ffu);
         }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_combo);
    // A group box in place of the combo must fail the class check.
    RunComponentRow({1745, 818, {}, 5, {}, "%s: attempting to call function on a non-combo object"}, m_box);
}

// The overlay in thousandths: start keeps the lower bound and runs from 0 with the timer bit; set
// needs upper >= lower; setvalue within the bounds; the getters truncate.
TEST_F(BoxComboOverlayCommandsTest, OverlayBoundsAndValue)
{
    // Builds a check of the whole overlay state, so a refused command is also shown to have
    // changed none of these four fields.
    const auto state = [](float lower, float upper, float value, std::uint8_t flags) {
        return [=](ui::Component& c) {
            auto& overlay = static_cast<ui::RadialProgressOverlay&>(c);
            EXPECT_FLOAT_EQ(overlay.m_startTime, lower);
            EXPECT_FLOAT_EQ(overlay.m_endTime, upper);
            EXPECT_FLOAT_EQ(overlay.m_currentTime, value);
            EXPECT_EQ(overlay.m_overlayFlags, flags);
        };
    };
    const char* outOfRange = "%s: could not set the current value as its out of range (%d vs [%d,%d])";
    // Starting with 2500 and flags 6 sets the end to 2.5 and gives flags 7, the timer bit added;
    // an end of -1 changes nothing. Setting with flags 0x1f keeps the low four bits, 15, and
    // begins at the lower bound. Bounds in the wrong order are ignored without an error, while a
    // value of 3001 against an upper bound of 3 is an error and leaves the value at 2.
    const ComponentRow rows[] = {
        {980, 652, {{2500, 6}}, 0, {}, nullptr, Bounds(0.5f, 1, 1), state(0.5f, 2.5f, 0, 7)},
        {980, 652, {{-1, 6}}, 0, {}, nullptr, Bounds(0.5f, 1, 1), state(0.5f, 1, 1, 0)},
        {1976, 1012, {{1000, 3000, 0x1f}}, 0, {}, nullptr, Bounds(0, 0, 0), state(1, 3, 1, 15)},
        {1976, 1012, {{3000, 1000, 1}}, 0, {}, nullptr, Bounds(0, 0, 0), state(0, 0, 0, 0)},
        {303, 334, {{1500}}, 0, {}, nullptr, Bounds(1, 3, 1), state(1, 3, 1.5f, 0)},
        {303, 334, {{3001}}, 5, {}, outOfRange, Bounds(1, 3, 2), state(1, 3, 2, 0)},
        {1058, 442, {}, 0, {{1499}}, nullptr, Bounds(0, 3, 1.4999f)},
        {1058, 442, {}, 0, {{INT32_MIN}}, nullptr, Bounds(0, 1e30f, 1e30f)},
        {70, 909, {}, 0, {{-250, 2500}}, nullptr, Bounds(-0.25f, 2.5f, 0)},
        {630, 41, {}, 0, {{2500}}, nullptr, Bounds(0, 2, 0.5f)},
        {630, 41, {}, 0, {{10000}}, nullptr, Bounds(10, 10, 10)},
        {630, 41, {}, 0, {{10000}}, nullptr, Bounds(0, 1, 4)},
    };
    // Among the reading rows, 1.4999 gives 1499, and a value too large for an int gives INT32_MIN.
    // Progress is in ten-thousandths of the range: 0.5 within 0 to 2 is a quarter, so 2500. An
    // empty range and a value beyond the end both give 10000.
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_overlay);
    RunComponentRow({630, 41, {}, 5, {}, "%s: attempting to call function on a non-radial progress overlay object"},
                    m_combo);
}

// The header layout: four bytes and a 32-bit alignment, read back in order; the box's children are
// laid out again at once for the new header.
TEST_F(BoxComboOverlayCommandsTest, GroupBoxHeaderLayout)
{
    // A fixed box height makes the child's height depend on the header alone.
    m_box->m_height = 200;
    shared_ptr<ui::Component> child = MakeShared<MarginToy>(1, 0);
    // In this mode with a value of 0 the child fills what the box leaves below its header, so its
    // height shows whether a new layout has run.
    child->m_heightMode = 1;
    child->m_heightValue = 0;
    child->AttachToParent(m_box, 100);
    m_box->AddDynamicChild({0, child}, true);
    RunComponentRow({943, 104, {{300, 50, 2, 3, 70000}}, 0, {}, nullptr, nullptr,
                     [&](ui::Component& c) {
                         auto& box = static_cast<ui::GroupBox&>(c);
                         // 300 does not fit in a byte and is stored as 44, whereas the alignment
                         // of 70000, too large for 16 bits, survives whole.
                         EXPECT_EQ(box.m_headerWidth, 44);
                         EXPECT_EQ(box.m_headerHeight, 50);
                         EXPECT_EQ(box.m_headerOffsetX, 2);
                         EXPECT_EQ(box.m_headerOffsetY, 3);
                         EXPECT_EQ(box.m_headerAlignment, 70000);
                         // The header takes its height of 50 plus its vertical offset of 3, which
                         // leaves the child 147.
                         EXPECT_EQ(child->m_height, 200 - 53);
                     }},
                    m_box);
    // Reads what the row above stored, so the width comes back as 44 and not as the 300 passed in.
    RunComponentRow({467, 1286, {}, 0, {{44, 50, 2, 3, 70000}}}, m_box);
    RunComponentRow({943, 104, {{100, 10, 0, 0, 0}}, 0, {}, nullptr, nullptr,
                     [&](ui::Component&) { EXPECT_EQ(child->m_height, 190); }},
                    m_box);
    RunComponentRow({467, 1286, {}, 5, {}, "%s: attempting to call function on a non-groupbox object"}, m_combo);
    m_box->ClearDynamicChildren();
}

}  // namespace
}  // namespace kor::opcode::testing
