/*
 * Runs the script commands for list components and checks the values they push, their error codes
 * and texts, and the list's own fields afterwards. RunRow runs one opcode, here mostly against the
 * component that SetActive put in slot 0. RunComponentRow takes a row with two opcodes and the
 * target component, with optional callbacks that prepare the list and check it. The tests work on
 * the shared m_list, so a row sees what earlier rows left behind unless Fill or a prepare callback
 * resets it.
 */
#include "sk2client/commands/tests/WidgetCommandWorld.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using ui::List;
using ui::SelectionEvent;

class ListCommandsTest : public WidgetCommandWorld {
protected:
    // Entries with ids (texts "e<id>"), selection limit, nothing selected, no events.
    void Fill(std::vector<std::int32_t> ids, std::uint8_t limit)
    {
        m_list->ClearEntries();
        // Written straight to the fields, not through the commands, so a drop-down state left by
        // an earlier step cannot keep the old limit.
        m_list->m_dropDownRows = 0;
        m_list->m_selectionLimit = limit;
        for (std::int32_t id : ids)
            m_list->AddEntry("e" + std::to_string(id), id);
        // Adding to a list with limit 1 can select its first entry. The flags are taken off
        // through the positions in m_selected, so this loop must run before that vector is
        // cleared; otherwise entries would stay flagged without being in the selection.
        for (std::uint16_t index : m_list->m_selected)
            m_list->m_entries[index].flags &= static_cast<std::uint8_t>(~List::kSelected);
        m_list->m_selected.clear();
        // Comes last, so that events raised while filling do not show up in a test's expected
        // events.
        m_list->ClearEvents();
    }
    // Turns selected positions into ids and keeps the order of selection: with entries 10, 11, 12,
    // the positions 0, 2, 1 read as 10, 12, 11.
    std::vector<std::int32_t> SelectedIds() const
    {
        std::vector<std::int32_t> ids;
        for (std::uint16_t index : m_list->GetSelection())
            ids.push_back(m_list->GetEntries()[index].key);
        return ids;
    }
    std::vector<SelectionEvent> Events() const { return {m_list->GetEvents().begin(), m_list->GetEvents().end()}; }
};

// Adding entries: ids that are not positions are still found; a repeated id adds nothing and keeps
// the icon; the by-id adder; both refuse a component that is no list; the empty slot fails first.
TEST_F(ListCommandsTest, AddingAndFindingEntries)
{
    Fill({}, 4);
    SetActive(0, m_list);
    // Id 10 lands at position 3, so ids and positions part here. The lookups below need that: 10
    // must be found and 3 must not.
    for (std::int32_t id : {0, 1, 2, 10})
        RunRow({876, 0, {{id, 7}, {"t"}}, 0, {{1}}});
    // The pushed 0 reports that nothing was added; the icon stays 7, not 9, and the text stays
    // "t".
    RunRow({876, 0, {{10, 9}, {"again"}}, 0, {{0}}});
    EXPECT_EQ(m_list->m_icons[3].spriteId, 7);
    EXPECT_EQ(m_list->GetEntries()[3].text, "t");
    // The second operand is the component's id here, where 876 takes the icon.
    RunRow({1798, 0, {{20, IdOf(*m_list)}, {"by id"}}, 0, {{1}}});
    for (const auto& [id, found] : std::vector<std::pair<std::int32_t, std::int32_t>>{{10, 1}, {3, 0}, {20, 1}, {-1, 0}})
        RunComponentRow({1435, 625, {{id}}, 0, {{found}}}, m_list);
    SetActive(0, m_list);
    RunRow({876, 0, {{30, -1}, {"no icon"}}, 0, {{1}}});
    EXPECT_EQ(m_list->m_icons.back().spriteId, -1);

    SetActive(0, ToyOfType(8));
    RunRow({876, 0, {{1, -1}, {"t"}}, 5, {}, "%s: attempting to call function on a non-list object"});
    RunRow({1798, 0, {{1, IdOf(*ToyOfType(8))}, {"t"}}, 5, {}, "%s: attempting to call function on a non-list object"});
    SetActive(0, {});
    RunRow({876, 0, {{1, -1}, {"t"}}, 5, {}, "%s: no component"});
    // The operands 1 and -1 are still on the stack, which is read directly because the row's empty
    // result does not show them.
    EXPECT_EQ(Stacks().ints.size(), 2u) << "an empty slot fails before popping";
}

// Enabled and visible states: flag 1 enables or shows, any other value disables or hides; unknown
// ids change nothing and read 0; the hidden count follows.
TEST_F(ListCommandsTest, EnabledAndVisibleEntries)
{
    // Refills before a row, so each row using it starts with three visible, enabled entries; ids 5
    // and 9 sit at positions 1 and 2.
    const auto filled = [this](ui::Component&) { Fill({0, 5, 9}, 4); };
    const std::vector<ComponentRow> rows = {
        {1284, 186, {{5, 2}}, 0, {}, nullptr, filled,
         [this](ui::Component&) { EXPECT_TRUE(m_list->GetEntries()[1].flags & List::kDisabled); }},
        {473, 1910, {{5}}, 0, {{1}}, nullptr, filled},
        {473, 1910, {{6}}, 0, {{0}}, nullptr, filled},
        {1958, 667, {{9, 0}}, 0, {}, nullptr, filled,
         [this](ui::Component&) {
             EXPECT_TRUE(m_list->GetEntries()[2].flags & List::kHidden);
             EXPECT_EQ(m_list->m_hiddenCount, 1);
         }},
        {842, 247, {{9}}, 0, {{1}}, nullptr, filled},
        {842, 247, {{77}}, 0, {{0}}, nullptr, filled},
        {1958, 667, {{77, 0}}, 0, {}, nullptr, filled, [this](ui::Component&) { EXPECT_EQ(m_list->m_hiddenCount, 0); }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_list);
    // From here the second opcode of each pair runs alone on slot 0, and the changes add up: each
    // reading row depends on the write just before it.
    SetActive(0, m_list);
    Fill({0, 5, 9}, 4);
    RunRow({186, 0, {{5, 0}}});
    RunRow({1910, 0, {{5}}, 0, {{0}}});
    RunRow({186, 0, {{5, 1}}});
    RunRow({1910, 0, {{5}}, 0, {{1}}});
    // Flag 3 is not 1, so entry 0 is hidden; showing it again below must bring the hidden count
    // back from 1 to 0.
    RunRow({667, 0, {{0, 3}}});
    RunRow({247, 0, {{0}}, 0, {{0}}});
    RunRow({667, 0, {{0, 1}}});
    EXPECT_EQ(m_list->m_hiddenCount, 0);
    SetActive(0, {});
}

// Selection within the limit: limit 2 refuses the third (kind 2 when notified), deselecting
// reports kind 0, a disabled entry kind 3; lowering the limit to 1 keeps the last selected;
// clearing leaves a single-selection list alone; the n-th selected id, n outside the selection
// refused (a negative n too).
TEST_F(ListCommandsTest, SelectionWithinTheLimit)
{
    SetActive(0, m_list);
    Fill({0, 1, 2, 3}, 2);
    // The operands are id, select and notify. Ids 0 and 1 fill the limit of 2, so 2 is refused.
    for (std::int32_t id : {0, 1, 2})
        RunRow({1420, 0, {{id, 1, 1}}});
    EXPECT_EQ(SelectedIds(), (std::vector<std::int32_t>{0, 1}));
    RunRow({1420, 0, {{0, 0, 1}}});
    RunRow({1420, 0, {{3, 0, 1}}});  // not selected: nothing, no event
    m_list->SetEntryDisabled(3, true);
    RunRow({1420, 0, {{3, 1, 1}}});
    // Succeeds now because deselecting 0 freed a place, which leaves 1 and 2 selected.
    RunRow({1420, 0, {{2, 1, 0}}});  // no notify: no event
    // Each pair is the entry and the kind. Ids equal positions in this fill, so the pairs do not
    // tell which of the two is stored.
    EXPECT_EQ(Events(), (std::vector<SelectionEvent>{{0, 1}, {1, 1}, {2, 2}, {0, 0}, {3, 3}}));
    EXPECT_EQ(SelectedIds(), (std::vector<std::int32_t>{1, 2}));
    RunRow({1212, 0, {}, 0, {{2}}});
    // n counts from 0 in order of selection: n = 1 gives the second selected id, 2, and n = 2
    // already equals the count and fails.
    RunRow({497, 0, {{1}}, 0, {{2}}});
    RunRow({497, 0, {{2}}, 5, {}, "%s: index exceeds the number of selected entries (%d > %d)"});
    RunRow({497, 0, {{-1}}, 5, {}, "%s: index exceeds the number of selected entries (%d > %d)"});
    RunRow({1936, 0, {{2}}, 0, {{1}}});
    RunRow({1936, 0, {{0}}, 0, {{0}}});

    Fill({10, 11, 12, 13}, 4);
    // 11 is selected last although 12 stands further down the list, so the check below tells the
    // last selected entry from the last one by position.
    for (std::int32_t id : {10, 12, 11})
        RunRow({1420, 0, {{id, 1, 0}}});
    RunRow({694, 0, {{0x101}}});  // the low 8 bits: 1
    EXPECT_EQ(SelectedIds(), (std::vector<std::int32_t>{11}));
    RunRow({800, 0, {}, 0, {{1}}});
    RunRow({719, 0, {}});
    EXPECT_EQ(SelectedIds(), (std::vector<std::int32_t>{11}));
    // A limit of 0 does not take effect: the limit still reads 1.
    RunRow({694, 0, {{0}}});
    RunRow({800, 0, {}, 0, {{1}}});

    Fill({10, 11, 12}, 3);
    RunRow({1420, 0, {{12, 1, 0}}});
    RunRow({1420, 0, {{10, 1, 0}}});
    RunRow({719, 0, {}});
    EXPECT_TRUE(SelectedIds().empty());
    // The flags are checked as well as the selection, since the two are stored apart and must
    // agree.
    for (const List::Entry& entry : m_list->GetEntries())
        EXPECT_FALSE(entry.flags & List::kSelected);
    EXPECT_TRUE(Events().empty());
    // A drop-down list keeps its limit.
    m_list->m_dropDownRows = 5;
    RunRow({694, 0, {{1}}});
    RunRow({800, 0, {}, 0, {{3}}});
    SetActive(0, {});
}

// The settings: range checks before the type test, the low 8 bits of the byte settings, the button
// parameters and the six colours in their orders, clearing.
TEST_F(ListCommandsTest, SettingsAndRangeChecks)
{
    // A component that is no list shows the order of the checks: 0 and 101 get the range error,
    // while 100 passes the range and only then fails on the type.
    const shared_ptr<ui::Component> button = ToyOfType(8);
    RunComponentRow({1932, 1047, {{0}}, 5, {}, "%s: expected entryIconScale in range 1..100, received %d"}, button);
    RunComponentRow({1932, 1047, {{101}}, 5, {}, "%s: expected entryIconScale in range 1..100, received %d"}, button);
    RunComponentRow({1932, 1047, {{100}}, 5, {}, "%s: attempting to call function on a non-list object"}, button);
    RunComponentRow({1121, 955, {{-1}}, 5, {}, "%s: dropdown entry count is invalid, ensure it's in a [0..%d] range"},
                    button);
    RunComponentRow({1121, 955, {{31}}, 5, {}, "%s: dropdown entry count is invalid, ensure it's in a [0..%d] range"},
                    button);
    RunComponentRow({1121, 955, {{30}}, 5, {}, "%s: attempting to call function on a non-list object"}, button);
    RunComponentRow({308, 350, {}, 5, {}, "%s: attempting to call function on a non-list object"}, button);

    // Most rows have no prepare step and read what the rows before them wrote, so their order
    // matters. The drop-down count 5 reads back as 5 and makes 1699 push 1, until 0 is set; 0x1ff
    // reads back as 255, and 0x120 as 0x20.
    const std::vector<ComponentRow> rows = {
        {1932, 1047, {{100}}, 0, {}, nullptr, nullptr, [this](ui::Component&) { EXPECT_EQ(m_list->m_iconScale, 100); }},
        {1932, 1047, {{1}}},
        {308, 350, {}, 0, {{1}}},
        {1121, 955, {{5}}},
        {2161, 1930, {}, 0, {{5}}},
        {1699, 798, {}, 0, {{1}}},
        {1121, 955, {{0}}},
        {1699, 798, {}, 0, {{0}}},
        {63, 2112, {{0x1ff}}},
        {1103, 338, {}, 0, {{255}}},
        {1824, 101, {{0x120, 0x207}}},
        {1992, 867, {}, 0, {{0x20, 7}}},
        {237, 1890, {{1, 2, 3, 4, 5, -6}}, 0, {}, nullptr, nullptr,
         [this](ui::Component&) {
             EXPECT_EQ(m_list->m_disabledTextColour, 1u);
             // Colours are kept unsigned, so the last operand, -6, is stored as 0xfffffffa and
             // still reads back as -6.
             EXPECT_EQ(m_list->m_selectedBackColour, 0xfffffffau);
         }},
        {369, 1056, {}, 0, {{1, 2, 3, 4, 5, -6}}},
        {1536, 1423, {}, 0, {}, nullptr,
         [this](ui::Component&) {
             // The list is filled first, because on an empty one the checks after clearing would
             // prove nothing.
             Fill({4, 8}, 2);
             m_list->SetEntryIcon(4, 3);
             m_list->SetSelected(0, true, true);
         },
         [this](ui::Component&) {
             EXPECT_TRUE(m_list->GetEntries().empty());
             EXPECT_TRUE(m_list->m_icons.empty() && m_list->m_keyIndex.empty() && SelectedIds().empty());
             EXPECT_TRUE(Events().empty());
         }},
        {564, 621, {{0, 7}}, 0, {}, nullptr, [this](ui::Component&) { Fill({0, 1}, 2); },
         [this](ui::Component&) { EXPECT_EQ(m_list->m_icons[0].spriteId, 7); }},
        {564, 621, {{5, 7}}, 0, {}, nullptr, [this](ui::Component&) { Fill({0, 1}, 2); },
         [this](ui::Component&) { EXPECT_TRUE(m_list->m_icons.empty()); }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_list);
}

// Filling from enumerations: dense ones in key order, sparse ones in their stored order, the
// single-selection list selecting its first entry; icons from a graphic enumeration; the type errors.
TEST_F(ListCommandsTest, EntriesAndIconsFromEnumerations)
{
    AddEnum(1, 'i', 's', {{2, "two"}, {0, "zero"}, {1, "one"}}, true);
    // Handed over as 40, -3, 7, but expected in the list as -3, 7, 40.
    AddEnum(2, 'i', 's', {{40, "forty"}, {-3, "minus three"}, {7, "seven"}}, false);
    AddEnum(3, 'i', 'd', {{7, "", 101}, {40, "", 102}, {99, "", 103}}, false);
    AddEnum(4, 's', 's', {{0, "x"}}, true);
    AddEnum(5, 'i', 'i', {{0, "", 5}}, true);
    using Pairs = std::vector<std::pair<std::int32_t, std::string>>;
    // Entry 50 must be gone afterwards: filling replaces the old entries and does not add to them.
    RunComponentRow({129, 1419, {{1}}, 0, {}, nullptr, [this](ui::Component&) { Fill({50}, 1); },
                     [this](ui::Component&) {
                         EXPECT_EQ(Entries(), (Pairs{{0, "zero"}, {1, "one"}, {2, "two"}}));
                         EXPECT_EQ(SelectedIds(), (std::vector<std::int32_t>{0}));
                     }},
                    m_list);
    RunComponentRow({129, 1419, {{2}}, 0, {}, nullptr, [this](ui::Component&) { Fill({}, 4); },
                     [this](ui::Component&) {
                         EXPECT_EQ(Entries(), (Pairs{{-3, "minus three"}, {7, "seven"}, {40, "forty"}}));
                     }},
                    m_list);
    // Works on the entries -3, 7 and 40 left by the row above. The enumeration has no value for
    // -3, which gets -1, and its key 99 matches no entry and is passed over.
    RunComponentRow({572, 636, {{3}}, 0, {}, nullptr, nullptr,
                     [this](ui::Component&) {
                         ASSERT_EQ(m_list->m_icons.size(), 3u);
                         EXPECT_EQ(m_list->m_icons[0].spriteId, -1);
                         EXPECT_EQ(m_list->m_icons[1].spriteId, 101);
                         EXPECT_EQ(m_list->m_icons[2].spriteId, 102);
                     }},
                    m_list);
    // The three entries must survive each refusal, so the enumeration has to be checked before the
    // list is cleared.
    const auto keeps = [this](ui::Component&) { EXPECT_EQ(m_list->GetEntries().size(), 3u); };
    for (const ComponentRow& row : std::vector<ComponentRow>{
             {129, 1419, {{9}}, 5, {}, "%s: attempting to call function with an invalid enum %d", nullptr, keeps},
             {572, 636, {{9}}, 5, {}, "%s: attempting to call function with an invalid enum %d", nullptr, keeps},
             {129, 1419, {{4}}, 5, {},
              "%s: enum %d cannot be used as a list datasource (input must be INT and output must be STRING)", nullptr,
              keeps},
             {129, 1419, {{3}}, 5, {},
              "%s: enum %d cannot be used as a list datasource (input must be INT and output must be STRING)", nullptr,
              keeps},
             {572, 636, {{1}}, 5, {},
              "%s: enum %d cannot be used as a list icon datasource (input must be INT and output must be GRAPHIC)",
              nullptr, keeps},
             {572, 636, {{5}}, 5, {},
              "%s: enum %d cannot be used as a list icon datasource (input must be INT and output must be GRAPHIC)",
              nullptr, keeps},
         })
        RunComponentRow(row, m_list);
    // With no enumeration source even number 1, valid above, counts as invalid. This stays last
    // because the rows before it need the source.
    m_sides.enumeration = {};
    RunComponentRow({129, 1419, {{1}}, 5, {}, "%s: attempting to call function with an invalid enum %d"}, m_list);
}

}  // namespace
}  // namespace kor::opcode::testing
