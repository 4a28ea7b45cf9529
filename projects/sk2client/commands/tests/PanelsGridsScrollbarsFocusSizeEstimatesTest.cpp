/*
 * Runs tables of script commands against grids, panels, scrollbars, focusable components and size
 * estimates, comparing result codes, pushed values, error formats and component state. Component
 * rows name a command by two opcodes, then give the input stacks, expected code, expected output
 * and error format, a setup callback and a check callback. The harness runs each such row on the
 * component passed beside it, while plain rows need no component. The fixture creates a panel, a
 * grid and an input field that setups and checks reach through its members. Styled estimates also
 * need sheets put in the shared stylesheet registry before their rows run.
 */
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Arrangers.h"
#include "ui/components/Combo.h"
#include "ui/components/Input.h"
#include "ui/components/List.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/StylesheetRegistry.h"
#include "ui/components/Widgets.h"

#include <gtest/gtest.h>

#include <utility>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// The expected errors are written as formats, with %s and %d left unfilled.
constexpr const char* kNotGrid = "%s: attempting to call function on a non-grid object";
constexpr const char* kNoScrollbars = "%s: attempting to call function on a component without scrollbars";
constexpr const char* kBadStylesheet = "%s: attempting to use an invalid stylesheet (id %d)";

class PanelsGridsScrollbarsFocusSizeEstimatesTest : public CommandFixture {
protected:
    // The registry is shared beyond this fixture, so sheets left in it would still be found under
    // their ids by later tests.
    ~PanelsGridsScrollbarsFocusSizeEstimatesTest() override { ui::GetStylesheets().Clear(); }

    // A grid of the given size, spacing and cells, its layout clean.
    std::function<void(ui::Component&)> GridOf(bool fixed, std::int32_t x, std::int32_t y, std::int32_t spacing,
                                               std::int32_t width = 300, std::int32_t height = 100)
    {
        // The values are captured by copy because the rows are built first and run later. The
        // lambda writes to m_grid and ignores its argument, so it suits only rows that are run on
        // m_grid.
        return [=, this](ui::Component&) {
            m_grid->m_fixedCellSize = fixed;
            m_grid->m_cellsX = x;
            m_grid->m_cellsY = y;
            m_grid->m_spacing = spacing;
            m_grid->m_width = width;
            m_grid->m_height = height;
            // With a scroll size of 0, the row and column counts depend on the width and height
            // alone.
            m_grid->SetScrollSize(0, 0);
            // Cleared last, so that a set flag seen after the row comes from the command and not
            // from this preparation.
            m_grid->m_layoutDirty = false;
        };
    }
    // Registers a sheet under the id, with its keys hashed. The values are raw unsigned integers.
    void AddSheet(std::int32_t id, std::vector<std::pair<const char*, std::uint32_t>> values)
    {
        std::vector<ui::StyleProperty> properties;
        for (const auto& [key, value] : values)
            properties.push_back({ui::HashStyleKey(key), value});
        ui::GetStylesheets().Insert(MakeShared<ui::Stylesheet>(id, -1, std::move(properties)));
    }

    // Google Test builds a new fixture for each test, so changes made to these components do not
    // carry over from one test to the next.
    shared_ptr<ui::Panel> m_panel = Install(MakeShared<ui::Panel>(nullptr));
    shared_ptr<ui::Grid> m_grid = Install(MakeShared<ui::Grid>(nullptr));
    shared_ptr<ui::Input> m_input = Install(ui::MakeInput(nullptr));
};

// Setting a grid layout marks it dirty only when something changes, and a refused layout leaves
// the old one in place. The getters give 0 where a division by zero would arise, and commands for
// one type refuse the other.
TEST_F(PanelsGridsScrollbarsFocusSizeEstimatesTest, PanelsAndGrids)
{
    // Makes a check for the wanted flag. The expected value is copied in, since the check runs
    // long after this call returns.
    const auto dirty = [this](bool expected) {
        return [this, expected](ui::Component&) { EXPECT_EQ(m_grid->m_layoutDirty, expected); };
    };
    const auto layout = [this](bool fixed, std::int32_t x, std::int32_t y) {
        return [this, fixed, x, y](ui::Component&) {
            EXPECT_EQ(m_grid->m_fixedCellSize, fixed);
            EXPECT_EQ(m_grid->m_cellsX, x);
            EXPECT_EQ(m_grid->m_cellsY, y);
        };
    };
    const char* badLayout =
        "%s: attempting to set an invalid grid layout (%d x %d) - grid cell X and Y values must be > 0";
    // The second row sets the fixed 4 x 5 layout the grid already has, so the dirty flag stays
    // clear. The next two give a cell value of 0 and of -1, and the 2 x 2 layout must survive both
    // errors.
    const std::vector<ComponentRow> gridRows = {
        // Pushed: mode, X, Y. Mode 2 is mode 0.
        {758, 1060, {{2, 4, 5}}, 0, {}, nullptr, GridOf(true, 1, 1, 0),
         [=](ui::Component& c) {
             layout(false, 4, 5)(c);
             dirty(true)(c);
         }},
        {758, 1060, {{1, 4, 5}}, 0, {}, nullptr, GridOf(true, 4, 5, 0), dirty(false)},
        {758, 1060, {{1, 0, 5}}, ScriptError::kError, {}, badLayout, GridOf(true, 2, 2, 0), layout(true, 2, 2)},
        {758, 1060, {{1, 5, -1}}, ScriptError::kError, {}, badLayout, GridOf(true, 2, 2, 0), layout(true, 2, 2)},
        {616, 784, {}, 0, {{1, 4, 5}}, nullptr, GridOf(true, 4, 5, 0), nullptr},
        // Counted cells: 300 / 3 less the spacing, 100 / 4 less it.
        {1651, 386, {}, 0, {{96}}, nullptr, GridOf(false, 3, 4, 4), nullptr},
        {1836, 1952, {}, 0, {{21}}, nullptr, GridOf(false, 3, 4, 4), nullptr},
        {1223, 1039, {}, 0, {{4}}, nullptr, GridOf(false, 3, 4, 4), nullptr},
        {568, 939, {}, 0, {{3}}, nullptr, GridOf(false, 3, 4, 4), nullptr},
        // Fixed cells: floor(96 / 24 + 0.001) = 4 rows; floor(296 / 34 + 0.001) = 8 columns.
        {1651, 386, {}, 0, {{30}}, nullptr, GridOf(true, 30, 20, 4), nullptr},
        {1836, 1952, {}, 0, {{20}}, nullptr, GridOf(true, 30, 20, 4), nullptr},
        {1223, 1039, {}, 0, {{4}}, nullptr, GridOf(true, 30, 20, 4), nullptr},
        {568, 939, {}, 0, {{8}}, nullptr, GridOf(true, 30, 20, 4), nullptr},
        // The scroll size counts where it is larger.
        {1223, 1039, {}, 0, {{8}}, nullptr,
         [this](ui::Component& c) {
             // GridOf must come first, as it sets the scroll size back to 0. A scroll height of
             // 196 then gives (196 - 4) / 24 = 8 rows, where the height of 100 alone gives 4.
             GridOf(true, 30, 20, 4)(c);
             m_grid->SetScrollSize(0, 196);
         },
         nullptr},
        // Zero divisors: counted cells of 0 (from a definition), spacing + cell of 0.
        {1651, 386, {}, 0, {{0}}, nullptr, GridOf(false, 0, 0, 4), nullptr},
        {1836, 1952, {}, 0, {{0}}, nullptr, GridOf(false, 0, 0, 4), nullptr},
        {1223, 1039, {}, 0, {{0}}, nullptr, GridOf(true, 20, 20, -20), nullptr},
        {568, 939, {}, 0, {{0}}, nullptr, GridOf(true, 20, 20, -20), nullptr},
    };
    for (const ComponentRow& row : gridRows) {
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, m_grid);
    }
    for (const auto& [byId, active] : {std::pair{616, 784}, {1651, 386}, {1836, 1952}, {1223, 1039}, {568, 939}}) {
        SCOPED_TRACE("opcode " + std::to_string(byId));
        // The pairs hold int, and brace initialisation does not allow narrowing to 16 bits without
        // a cast.
        RunComponentRow({static_cast<std::uint16_t>(byId), static_cast<std::uint16_t>(active), {}, ScriptError::kError,
                         {}, kNotGrid, nullptr, nullptr},
                        m_panel);
    }
    // Cell values of 0 would fail the layout check too, so the non-grid message shows that the
    // component type is tested first.
    RunComponentRow({758, 1060, {{1, 0, 0}}, ScriptError::kError, {}, kNotGrid, nullptr, nullptr}, m_panel);

    // The orientation reads as 1 for a vertical panel. The grid in the next row is refused, as it
    // does not count as a panel.
    RunComponentRow({1441, 868, {}, 0, {{1}}, nullptr, [this](ui::Component&) { m_panel->m_isVertical = true; },
                     nullptr},
                    m_panel);
    RunComponentRow({1441, 868, {}, ScriptError::kError, {}, "%s: attempting to call function on a non-panel object",
                     nullptr, nullptr},
                    m_grid);
}

// The scrollbar commands work on the bar inside an input field or a list. Values are narrowed to 8
// bits, the two flags change independently, and other components are refused.
TEST_F(PanelsGridsScrollbarsFocusSizeEstimatesTest, Scrollbars)
{
    // A reference to the input field's own bar, so setups and checks see exactly what the command
    // changes. The bar keeps its state between rows, which is why rows that depend on a starting
    // value set it themselves.
    ui::Scrollbar& bar = m_input->m_scrollbar;
    const std::vector<ComponentRow> rows = {
        // Pushed: sprites 1 to 3 (background, button, handle), then each group's horizontal and
        // vertical edges.
        {1529, 1461, {{11, 12, 13, 1, 2, 3, 260, 255, 6}}, 0, {}, nullptr,
         [&](ui::Component&) {
             // Any key other than -1 will do here. The check expects -1 in all three parts, so
             // setting new sprites must also drop the cached ones.
             bar.background.cacheKey = 77;
             bar.button.cacheKey = 77;
             bar.handle.cacheKey = 77;
         },
         [&](ui::Component&) {
             EXPECT_EQ(bar.background.spriteId, 11);
             EXPECT_EQ(bar.button.spriteId, 12);
             EXPECT_EQ(bar.handle.spriteId, 13);
             // Each pair fills four edges, horizontal and vertical in turn. The pushed 260 keeps
             // only its low 8 bits, 260 - 256 = 4, while 255 still fits and stays as it is.
             const std::uint8_t background[4] = {1, 2, 1, 2};
             const std::uint8_t button[4] = {3, 4, 3, 4};
             const std::uint8_t handle[4] = {255, 6, 255, 6};
             EXPECT_TRUE(std::equal(std::begin(background), std::end(background), bar.background.edges));
             EXPECT_TRUE(std::equal(std::begin(button), std::end(button), bar.button.edges));
             EXPECT_TRUE(std::equal(std::begin(handle), std::end(handle), bar.handle.edges));
             EXPECT_EQ(bar.background.cacheKey, -1);
             EXPECT_EQ(bar.button.cacheKey, -1);
             EXPECT_EQ(bar.handle.cacheKey, -1);
         }},
        // Pushed: thickness, button size, hide-when-fits.
        {1303, 77, {{300, 12, 0}}, 0, {}, nullptr, [&](ui::Component&) { bar.flags = 3; },
         [&](ui::Component&) {
             // The thickness wraps rather than being capped: 300 - 256 = 44. Both flags were set
             // before, and pushing 0 clears only hide-when-fits, so the shown flag remains.
             EXPECT_EQ(bar.width, 44);
             EXPECT_EQ(bar.buttonLength, 12);
             EXPECT_EQ(bar.flags, ui::Scrollbar::kShown);
         }},
        {1303, 77, {{16, 10, 1}}, 0, {}, nullptr, [&](ui::Component&) { bar.flags = 0; },
         [&](ui::Component&) { EXPECT_EQ(bar.flags, ui::Scrollbar::kHideWhenFits); }},
        {1239, 793, {}, 0, {{20, 8, 1}}, nullptr,
         [&](ui::Component&) {
             bar.width = 20;
             bar.buttonLength = 8;
             bar.flags = ui::Scrollbar::kHideWhenFits;
         },
         nullptr},
        // Only 1 shows the bar; 2 hides it.
        {653, 1742, {{2}}, 0, {}, nullptr, [&](ui::Component&) { bar.flags = 3; },
         [&](ui::Component&) { EXPECT_EQ(bar.flags, ui::Scrollbar::kHideWhenFits); }},
        {653, 1742, {{1}}, 0, {}, nullptr, [&](ui::Component&) { bar.flags = 0; },
         [&](ui::Component&) { EXPECT_EQ(bar.flags, ui::Scrollbar::kShown); }},
        {1979, 887, {}, 0, {{1}}, nullptr, [&](ui::Component&) { bar.flags = ui::Scrollbar::kShown; }, nullptr},
        {1979, 887, {}, 0, {{0}}, nullptr, [&](ui::Component&) { bar.flags = ui::Scrollbar::kHideWhenFits; }, nullptr},
        {775, 629, {{-7}}, 0, {}, nullptr, nullptr, [](ui::Component& c) {
             // The mode is stored as given, negative values included.
             EXPECT_EQ(static_cast<ui::Input&>(c).m_keyHandlingMode, -7);
         }},
        {483, 889, {}, 0, {{5}}, nullptr, [](ui::Component& c) { static_cast<ui::Input&>(c).m_keyHandlingMode = 5; },
         nullptr},
    };
    for (const ComponentRow& row : rows) {
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, m_input);
    }

    // A list's own bar; a button has none (a toy of the list's code is no list either).
    const shared_ptr<ui::List> list = Install(ui::MakeList(nullptr));
    // The same command reaches a list's bar, and 0 hides it.
    RunComponentRow({653, 1742, {{0}}, 0, {}, nullptr, nullptr,
                     [&](ui::Component&) { EXPECT_FALSE(list->m_scrollbar.IsShown()); }},
                    list);
    const shared_ptr<ui::Component> button = ToyOfType(8);
    struct Case {
        std::uint16_t byId, active;
        std::vector<std::int32_t> ints;
    };
    // Each case pushes as many integers as the command takes in the rows above, so a refusal is
    // due to the component and not to a short stack.
    const Case cases[] = {{1529, 1461, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                          {1303, 77, {0, 0, 0}},
                          {1239, 793, {}},
                          {653, 1742, {1}},
                          {1979, 887, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("opcode " + std::to_string(c.byId));
        RunComponentRow({c.byId, c.active, {c.ints}, ScriptError::kError, {}, kNoScrollbars, nullptr, nullptr}, button);
    }
    // A list has a scrollbar but is no input field, so both key handling commands refuse it
    // although the scrollbar commands accept it.
    RunComponentRow({775, 629, {{1}}, ScriptError::kError, {}, "%s: attempting to call function on a non-input object",
                     nullptr, nullptr},
                    list);
    RunComponentRow({483, 889, {}, ScriptError::kError, {}, "%s: attempting to call function on a non-input object",
                     nullptr, nullptr},
                    list);
}

// Only focusable components may take the keyboard focus, and a refusal leaves the current holder
// alone. The link text is kept in optional storage that an empty text does not create.
TEST_F(PanelsGridsScrollbarsFocusSizeEstimatesTest, FocusAndWikiLink)
{
    // A drop-down list with entries takes the focus (an input field needs its font first).
    const shared_ptr<ui::List> list = Install(ui::MakeList(nullptr));
    list->m_dropDownRows = 3;
    list->AddEntry("Oak", 1);
    list->SetActive(true);
    // The focus is cleared first, so finding the list there afterwards proves that this command
    // moved it.
    RunComponentRow({1598, 1073, {}, 0, {}, nullptr, [this](ui::Component&) { m_manager->ClearKeyboardFocus(); },
                     [&](ui::Component&) {
                         EXPECT_EQ(m_manager->GetKeyboardFocus(), static_cast<ui::TextInputTarget*>(list.Get()));
                     }},
                    list);
    const char* notFocusable = "%s: attempting to call function on a non-focusable component - make sure the "
                               "component is one of: Input, List";
    const shared_ptr<ui::Combo> combo = Install(ui::MakeCombo(nullptr));
    // The list is given the focus before each refused call and must still hold it afterwards, so
    // an error has no side effect on the focus.
    for (const shared_ptr<ui::Component>& refused : {shared_ptr<ui::Component>(combo), ToyOfType(8)}) {
        RunComponentRow({1598, 1073, {}, ScriptError::kError, {}, notFocusable,
                         [&](ui::Component&) { m_manager->SetKeyboardFocus(*list); },
                         [&](ui::Component&) {
                             EXPECT_EQ(m_manager->GetKeyboardFocus(), static_cast<ui::TextInputTarget*>(list.Get()));
                         }},
                        refused);
    }
    m_manager->ClearKeyboardFocus();
    // The command reports success on the input field as well. This row has no check callback, so
    // whether the field really gets the focus is not tested.
    RunComponentRow({1598, 1073, {}, 0, {}, nullptr, nullptr, nullptr}, m_input);

    const shared_ptr<ui::Component> any = ToyOfType(9);
    const auto link = [](ui::Component& c) {
        return c.m_data.m_extraTexts ? c.m_data.m_extraTexts->first : std::string("<none>");
    };
    RunComponentRow({966, 2147, {{}, {"Oak page"}}, 0, {}, nullptr, nullptr,
                     [&](ui::Component& c) { EXPECT_EQ(link(c), "Oak page"); }},
                    any);
    // The storage from the row above still exists, so the empty text overwrites "Oak page" and the
    // storage stays.
    RunComponentRow({966, 2147, {{}, {""}}, 0, {}, nullptr, nullptr, [&](ui::Component& c) { EXPECT_EQ(link(c), ""); }},
                    any);
    // Without this reset the storage would still be there, and the next row could not show that an
    // empty text creates none.
    any->m_data.m_extraTexts.reset();
    RunComponentRow({966, 2147, {{}, {""}}, 0, {}, nullptr, nullptr,
                     [&](ui::Component& c) { EXPECT_EQ(link(c), "<none>"); }},
                    any);
}

// These estimates work from pushed numbers alone, without a component or stylesheet, and give a
// width and a height.
TEST_F(PanelsGridsScrollbarsFocusSizeEstimatesTest, PlainEstimates)
{
    // In the second list row the side margins add 200 + 100 = 300, kept as 44, so the width is
    // 144; the height is 5 * 20 + 1 + 2 = 103. A margin of 511 narrows to 255 and so counts as 0.
    // A grid puts spacing only between cells: 3 columns give 3 * 30 + 2 * 4 = 98, and 4 rows give
    // 4 * 20 + 3 * 4 = 92. In the last row 65536 * 65536 wraps to a width of 0.
    const std::vector<CommandRow> rows = {
        // List: width, count, entry height, then margins left, top, right, bottom. 255 counts as 0;
        // each axis adds its two margins as 8-bit values.
        {130, 0, {{100, 5, 20, 255, 255, 255, 255}}, 0, {{100, 100}}},
        {130, 0, {{100, 5, 20, 200, 1, 100, 2}}, 0, {{144, 103}}},
        {130, 0, {{100, 5, 20, 511, 256, 0, 0}}, 0, {{100, 100}}},
        // Wrapping 32-bit arithmetic.
        {130, 0, {{2147483647, 65536, 65536, 1, 0, 0, 0}}, 0, {{-2147483648, 0}}},
        // Grid: cell width, cell height, spacing, count, columns, margins. 10, 9 and 0 items in 3
        // columns take 4, 3 and 1 rows.
        {1950, 0, {{30, 20, 4, 10, 3, 0, 0, 0, 0}}, 0, {{98, 92}}},
        {1950, 0, {{30, 20, 4, 9, 3, 0, 0, 0, 0}}, 0, {{98, 68}}},
        {1950, 0, {{30, 20, 4, 0, 3, 0, 0, 0, 0}}, 0, {{98, 20}}},
        {1950, 0, {{30, 20, 4, 1, 1, 255, 200, 255, 100}}, 0, {{30, 64}}},
        // No columns: 0 x 0.
        {1950, 0, {{30, 20, 4, 10, 0, 0, 0, 0, 0}}, 0, {{0, 0}}},
        {1950, 0, {{65536, 65536, 0, 1, 65536, 0, 0, 0, 0}}, 0, {{0, 65536}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

// The same kind of estimate, with entry height, spacing, columns and margins read from a
// stylesheet. A missing sheet or a missing required key is an error.
TEST_F(PanelsGridsScrollbarsFocusSizeEstimatesTest, StyledEstimates)
{
    AddSheet(1, {{"list.entryheight", 20}});
    // The horizontal key sets both side margins, so the width is 100 + 144 = 244. The bottom
    // margin of 255 counts as 0, which leaves 5 * 20 + 3 = 103 for the height.
    AddSheet(2, {{"list.entryheight", 20}, {"list.body.sprite", 5}, {"list.body.margin.horizontal", 200},
                 {"list.body.margin.top", 3}, {"list.body.margin.bottom", 255}});
    // This sheet has no entry height and sheet 7 has one of 0; both give the same error.
    AddSheet(3, {{"list.body.sprite", 5}});
    // With options of 30 x 10, the width is 3 * 30 + 2 * 2 + 4 = 98. Seven options fill 3 rows, so
    // the height is 3 * 10 + 2 * 2 + 1 + 1 = 36. No options still take one row, 10 + 2 = 12. The
    // margins count here without any sprite key.
    AddSheet(4, {{"radiogroup.spacing", 2}, {"radiogroup.numcolumns", 3}, {"radiogroup.content.margin.left", 4},
                 {"radiogroup.content.margin.vertical", 1}});
    AddSheet(5, {{"radiogroup.spacing", 2}});
    // A column count of 0 is present and therefore no error, unlike the absent key in sheet 5. The
    // estimate is then 0 x 0.
    AddSheet(6, {{"radiogroup.spacing", 2}, {"radiogroup.numcolumns", 0}});
    AddSheet(7, {{"list.entryheight", 0}});
    const char* badHeight = "%s: stylesheet does not specify a valid entry height (id %d)";
    const char* radioKeys = "%s: stylesheet (id %d) must specify radiogroup.spacing and radiogroup.numcolumns";
    // No sheet is registered under id 99, so both commands must report it as invalid before they
    // look for any key.
    const std::vector<CommandRow> rows = {
        // List: width, count, stylesheet. Margins only with a body sprite; 200 + 200 add 144.
        {706, 0, {{100, 5, 1}}, 0, {{100, 100}}},
        {706, 0, {{100, 5, 2}}, 0, {{244, 103}}},
        {706, 0, {{100, 5, 3}}, ScriptError::kError, {}, badHeight},
        {706, 0, {{100, 5, 7}}, ScriptError::kError, {}, badHeight},
        {706, 0, {{100, 5, 99}}, ScriptError::kError, {}, kBadStylesheet},
        // Radio group: option width, height, count, stylesheet; 3 columns of 7 options: 3 rows.
        {900, 0, {{30, 10, 7, 4}}, 0, {{98, 36}}},
        {900, 0, {{30, 10, 0, 4}}, 0, {{98, 12}}},
        {900, 0, {{30, 10, 7, 5}}, ScriptError::kError, {}, radioKeys},
        {900, 0, {{30, 10, 7, 99}}, ScriptError::kError, {}, kBadStylesheet},
        {900, 0, {{30, 10, 7, 6}}, 0, {{0, 0}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

}  // namespace
}  // namespace kor::opcode::testing
