/*
 * Checks the commands that set and read properties of buttons, check boxes, inputs, panels and
 * grids. Each table row gives two opcode numbers for one command, the stacks before and after, the
 * expected error, a function that prepares the component and one that inspects it afterwards. Rows
 * of a test run in order on the same component, so state left by one is seen by the next unless
 * its preparation overwrites it. The last test sends commands to components of the wrong class and
 * expects the type error.
 */
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/Arrangers.h"
#include "ui/components/Input.h"
#include "ui/components/Widgets.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

constexpr const char* kNotButton = "%s: attempting to call function on a non-button object";
constexpr const char* kNotCheck = "%s: attempting to call function on a non-check object";
constexpr const char* kNotInput = "%s: attempting to call function on a non-input object";
// Spacing works on panels and grids alike, while direction is for panels alone, hence two separate
// texts.
constexpr const char* kNotPanelOrGrid = "%s: attempting to call function on a non-Panel/Grid component";
constexpr const char* kNotPanel = "%s: attempting to call function on a non-panel object";

// Holds one component of each class under test, plus helpers that tell a restarted button press
// from one left running. The components are built anew for each test, so changes last only from
// row to row within a test.
class ButtonCheckInputPanelCommandsTest : public CommandFixture {
protected:
    // A button press in the middle of its animation, so a restart shows.
    static void MidPress(ui::ButtonState& press)
    {
        press.pressed = true;
        press.pressTimer = 0.05f;
        press.repeatCountdown = 3;
        // The shown state is made the opposite of the real one, so a restart, which brings them
        // together, can be seen. Callers therefore have to set checked before calling this.
        press.shownChecked = !press.checked;
    }
    static void ExpectRestarted(const ui::ButtonState& press)
    {
        // The reverse of what MidPress sets: not pressed, full timer, no countdown, and the shown
        // state equal to the real one.
        EXPECT_FALSE(press.pressed);
        EXPECT_FLOAT_EQ(press.pressTimer, ui::ButtonState::kPressTime);
        EXPECT_EQ(press.repeatCountdown, 0);
        EXPECT_EQ(press.shownChecked, press.checked);
    }
    static void ExpectUntouched(const ui::ButtonState& press)
    {
        // Two fields are enough here, because a restart would clear pressed and put the timer back
        // to kPressTime.
        EXPECT_TRUE(press.pressed);
        EXPECT_FLOAT_EQ(press.pressTimer, 0.05f);
    }

    // Install belongs to the base fixture, which is fully constructed before these member
    // initialisers run.
    shared_ptr<ui::Button> m_button = Install(MakeShared<ui::Button>(nullptr));
    shared_ptr<ui::CheckBox> m_check = Install(MakeShared<ui::CheckBox>());
    shared_ptr<ui::Input> m_input = Install(ui::MakeInput(nullptr));
    shared_ptr<ui::Panel> m_panel = Install(MakeShared<ui::Panel>(nullptr));
    shared_ptr<ui::Grid> m_grid = Install(MakeShared<ui::Grid>(nullptr));
};

// These casts are unchecked, so a row using them must run on a component of that class. Rows aimed
// at another class pass nullptr for both functions.
ui::Button& AsButton(ui::Component& c) { return static_cast<ui::Button&>(c); }
ui::CheckBox& AsCheck(ui::Component& c) { return static_cast<ui::CheckBox&>(c); }
ui::Input& AsInput(ui::Component& c) { return static_cast<ui::Input&>(c); }

TEST_F(ButtonCheckInputPanelCommandsTest, Buttons)
{
    // An untoggled button in style 1, caught in the middle of a press. The clicked value state
    // lets a row see whether the command sets it back to idle.
    const auto normal = [](ui::Component& c) {
        ui::ButtonState& press = AsButton(c).m_press;
        press.visualStyle = 1;
        press.behaviourKind = 0;
        press.checked = false;
        MidPress(press);
        AsButton(c).m_valueState = ui::kWidgetClicked;
    };
    // The toggle counterpart: style 4, feedback mode 2 and checked. Rows that send a value already
    // held here expect the press to run on undisturbed.
    const auto toggledToggle = [](ui::Component& c) {
        ui::ButtonState& press = AsButton(c).m_press;
        press.visualStyle = 4;
        press.behaviourKind = 2;
        press.checked = true;
        MidPress(press);
        AsButton(c).m_valueState = ui::kWidgetClicked;
    };
    const std::vector<ComponentRow> rows = {
        // Becoming a toggle restarts the press and keeps the feedback mode.
        {1874, 151, {{1}}, 0, {}, nullptr, normal,
         [](ui::Component& c) {
             // Style 4 is what turns the button into a toggle; the mode stays at the 0 that the
             // preparation set.
             EXPECT_EQ(AsButton(c).m_press.visualStyle, 4);
             EXPECT_EQ(AsButton(c).m_press.behaviourKind, 0);
             ExpectRestarted(AsButton(c).m_press);
         }},
        // Back to normal clears the toggled state.
        {1874, 151, {{0}}, 0, {}, nullptr, toggledToggle,
         [](ui::Component& c) {
             // Style 1 comes back together with a cleared toggle, so a normal button does not keep
             // a checked state it had as a toggle.
             EXPECT_EQ(AsButton(c).m_press.visualStyle, 1);
             EXPECT_FALSE(AsButton(c).m_press.checked);
             ExpectRestarted(AsButton(c).m_press);
         }},
        // No change, no restart.
        {1874, 151, {{1}}, 0, {}, nullptr, toggledToggle,
         [](ui::Component& c) { ExpectUntouched(AsButton(c).m_press); }},
        {1437, 154, {}, 0, {{1}}, nullptr, toggledToggle, nullptr},
        {1437, 154, {}, 0, {{0}}, nullptr, normal, nullptr},
        // Toggled on a normal button: only the graphics are resolved again.
        {64, 1237, {{1}}, 0, {}, nullptr, normal,
         [](ui::Component& c) {
             EXPECT_FALSE(AsButton(c).m_press.checked);
             ExpectUntouched(AsButton(c).m_press);
             // The preparation left this as clicked, so idle shows that the command had an effect
             // although the toggle and the press did not change.
             EXPECT_EQ(AsButton(c).m_valueState, ui::kWidgetIdle);
         }},
        {64, 1237, {{2}}, 0, {}, nullptr, toggledToggle,
         [](ui::Component& c) {
             // The argument was 2, and the toggle went off. Any value other than zero is therefore
             // not enough to switch it on.
             EXPECT_FALSE(AsButton(c).m_press.checked);
             ExpectRestarted(AsButton(c).m_press);
             EXPECT_EQ(AsButton(c).m_valueState, ui::kWidgetIdle);
         }},
        {1174, 796, {}, 0, {{1}}, nullptr, toggledToggle, nullptr},
        // First flag pushed first.
        {686, 1122, {{1, 0}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             // Opposite values for the two flags, so swapping them would fail the row. The getter
             // row below uses the reverse pair for the same reason.
             EXPECT_TRUE(AsButton(c).m_showLinkedObject);
             EXPECT_FALSE(AsButton(c).m_labelFromLinkedObject);
         }},
        {596, 2139, {}, 0, {{0, 1}}, nullptr,
         [](ui::Component& c) {
             AsButton(c).m_showLinkedObject = false;
             AsButton(c).m_labelFromLinkedObject = true;
         },
         nullptr},
        // Low bytes in push order; 255 reads back as -1.
        {1975, 1612, {{-1, 2, 3, 300}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             const std::uint8_t* offsets = AsButton(c).m_textOffsets;
             EXPECT_EQ(offsets[0], 255);
             EXPECT_EQ(offsets[1], 2);
             EXPECT_EQ(offsets[2], 3);
             // 300 is 256 + 44, and the byte keeps the 44.
             EXPECT_EQ(offsets[3], 44);
         }},
        {359, 155, {}, 0, {{-1, 2, 3, 44}}, nullptr,
         [](ui::Component& c) {
             // The same bytes that the setter row stores, written directly so that the getter is
             // tested without relying on the setter.
             const std::uint8_t offsets[4] = {255, 2, 3, 44};
             std::copy(std::begin(offsets), std::end(offsets), AsButton(c).m_textOffsets);
         },
         nullptr},
        // Feedback modes 0 to 4; a change restarts the press and clears the toggle of a normal button.
        {1512, 1059, {{3}}, 0, {}, nullptr,
         [](ui::Component& c) {
             ui::ButtonState& press = AsButton(c).m_press;
             press.visualStyle = 1;
             press.behaviourKind = 0;
             // A checked button in normal style is set up by hand, because the shared normal
             // preparation leaves checked false and the clearing would not show.
             press.checked = true;
             MidPress(press);
         },
         [](ui::Component& c) {
             EXPECT_EQ(AsButton(c).m_press.behaviourKind, 3);
             EXPECT_FALSE(AsButton(c).m_press.checked);
             ExpectRestarted(AsButton(c).m_press);
         }},
        {1512, 1059, {{2}}, 0, {}, nullptr, toggledToggle,
         [](ui::Component& c) {
             // The button already has mode 2, so sending 2 changes nothing: the toggle stays on
             // and the press is not restarted.
             EXPECT_TRUE(AsButton(c).m_press.checked);
             ExpectUntouched(AsButton(c).m_press);
         }},
        {1512, 1059, {{5}}, ScriptError::kError, {},
         "%s: attempting to use an invalid feedback mode. Expected value in range [0;%d[ but received %d", normal,
         [](ui::Component& c) { EXPECT_EQ(AsButton(c).m_press.behaviourKind, 0); }},
        {1512, 1059, {{-1}}, ScriptError::kError, {},
         "%s: attempting to use an invalid feedback mode. Expected value in range [0;%d[ but received %d", normal,
         nullptr},
        {2028, 548, {}, 0, {{2}}, nullptr, toggledToggle, nullptr},
    };
    for (const ComponentRow& row : rows) {
        // Names the opcode in any failure message, since the rows share the same lines of checking
        // code.
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, m_button);
    }
    // Anything but a button: the feedback mode setter does nothing (whatever the mode), the getter 0.
    const shared_ptr<ui::Component> text = ToyOfType(2);
    // Mode 5 is an error on a button but passes without one here, so the class is looked at before
    // the range. These two commands raise no type error, which is why they are absent from the
    // table in TypeBeforeRange.
    RunComponentRow({1512, 1059, {{5}}, 0, {}, nullptr, nullptr, nullptr}, text);
    RunComponentRow({2028, 548, {}, 0, {{0}}, nullptr, nullptr, nullptr}, text);
}

TEST_F(ButtonCheckInputPanelCommandsTest, Checks)
{
    // A ticked box in the middle of a press, with a clicked value state, so that both a restart
    // and a return to idle can be seen.
    const auto ticked = [](ui::Component& c) {
        AsCheck(c).m_press.visualStyle = 4;
        AsCheck(c).m_press.checked = true;
        MidPress(AsCheck(c).m_press);
        AsCheck(c).m_valueState = ui::kWidgetClicked;
    };
    // Unticking restarts the press, while ticking a ticked box leaves it running; the value state
    // goes back to idle in both cases. Alignment accepts -1 to 2, so -2 and 3 are the nearest
    // refused values, and a refusal keeps the old alignment. The box size is kept as a low byte:
    // 300 is stored as 44.
    const std::vector<ComponentRow> rows = {
        {1232, 2169, {{0}}, 0, {}, nullptr, ticked,
         [](ui::Component& c) {
             EXPECT_FALSE(AsCheck(c).m_press.checked);
             ExpectRestarted(AsCheck(c).m_press);
             EXPECT_EQ(AsCheck(c).m_valueState, ui::kWidgetIdle);
         }},
        {1232, 2169, {{1}}, 0, {}, nullptr, ticked,
         [](ui::Component& c) {
             // No restart, as the box was ticked before, but the value state is still set to idle.
             ExpectUntouched(AsCheck(c).m_press);
             EXPECT_EQ(AsCheck(c).m_valueState, ui::kWidgetIdle);
         }},
        {1170, 845, {}, 0, {{1}}, nullptr, ticked, nullptr},
        {493, 146, {{-1}}, 0, {}, nullptr, [](ui::Component& c) { AsCheck(c).m_alignment = 2; },
         [](ui::Component& c) { EXPECT_EQ(AsCheck(c).m_alignment, -1); }},
        {493, 146, {{2}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_EQ(AsCheck(c).m_alignment, 2); }},
        {493, 146, {{3}}, ScriptError::kError, {}, "%s: invalid alignment value received",
         [](ui::Component& c) { AsCheck(c).m_alignment = 1; },
         [](ui::Component& c) { EXPECT_EQ(AsCheck(c).m_alignment, 1); }},
        {493, 146, {{-2}}, ScriptError::kError, {}, "%s: invalid alignment value received", nullptr, nullptr},
        {996, 1363, {}, 0, {{1}}, nullptr, [](ui::Component& c) { AsCheck(c).m_alignment = 1; }, nullptr},
        {2046, 1229, {{300}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_EQ(AsCheck(c).m_boxSize, 44); }},
        {457, 1771, {}, 0, {{44}}, nullptr, [](ui::Component& c) { AsCheck(c).m_boxSize = 44; }, nullptr},
    };
    for (const ComponentRow& row : rows) {
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, m_check);
    }
}

TEST_F(ButtonCheckInputPanelCommandsTest, Inputs)
{
    // Gives visibility 0, filter 0 and length 20. The 20 differs from the lengths sent by the
    // rows, so a length that stays at 20 proves that nothing was stored.
    const auto fresh = [](ui::Component& c) { AsInput(c).Setup(0, 0, 20); };
    // Pushed: visibility, filter, maximum length.
    const auto maxLengthOf = [&](std::int32_t given, std::uint32_t stored) {
        // Builds a row that varies just the length. The checking function takes the expected
        // number by value because it runs after this call has returned.
        return ComponentRow{1220, 2142, {{0, 0, given}}, 0, {}, nullptr, fresh,
                            [stored](ui::Component& c) { EXPECT_EQ(AsInput(c).m_maxLength, stored); }};
    };
    // A length of 0 becomes 255, while 3000 and -1 both become the maximum 2500; 2500 itself and
    // 12 are kept as given. In the error rows {3, 5, 7} has two bad modes and reports visibility,
    // and {0, 5, 7} reports the filter. The getter rows use Setup(1, 3, 9), three different
    // numbers, so reading the wrong field would show.
    const std::vector<ComponentRow> rows = {
        maxLengthOf(0, 255),
        maxLengthOf(3000, 2500),
        maxLengthOf(-1, 2500),
        maxLengthOf(2500, 2500),
        maxLengthOf(12, 12),
        {1220, 2142, {{2, 4, 7}}, 0, {}, nullptr, fresh,
         [](ui::Component& c) {
             EXPECT_EQ(AsInput(c).m_visibilityMode, 2);
             EXPECT_EQ(AsInput(c).m_filterMode, 4);
             // The editable text keeps its own visibility, which has to change along with the mode
             // on the input.
             EXPECT_EQ(AsInput(c).m_editableText.visibility, 2) << "the text layout follows";
         }},
        // Visibility before filter; nothing stored on a failure.
        {1220, 2142, {{3, 5, 7}}, ScriptError::kError, {},
         "%s: invalid value for visibility mode, must be between 0 and %d", fresh,
         [](ui::Component& c) { EXPECT_EQ(AsInput(c).m_maxLength, 20u); }},
        {1220, 2142, {{0, 5, 7}}, ScriptError::kError, {}, "%s: invalid value for filter mode, must be between 0 and %d",
         fresh, [](ui::Component& c) { EXPECT_EQ(AsInput(c).m_maxLength, 20u); }},
        {1220, 2142, {{-1, 0, 7}}, ScriptError::kError, {},
         "%s: invalid value for visibility mode, must be between 0 and %d", fresh, nullptr},
        {453, 1998, {}, 0, {{3}}, nullptr, [](ui::Component& c) { AsInput(c).Setup(1, 3, 9); }, nullptr},
        {1665, 948, {}, 0, {{1}}, nullptr, [](ui::Component& c) { AsInput(c).Setup(1, 3, 9); }, nullptr},
        {1347, 1555, {}, 0, {{9}}, nullptr, [](ui::Component& c) { AsInput(c).Setup(1, 3, 9); }, nullptr},
        // Pushed: caret, error caret, selection, each 0xRRGGBB.
        {1535, 2189, {{0x112233, 0x445566, 0x778899}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             // The colour moves up by one byte and the low byte becomes 0xff, so 0x112233 is
             // stored as 0x112233ff.
             EXPECT_EQ(AsInput(c).m_caretColour, 0x112233ffu);
             EXPECT_EQ(AsInput(c).m_errorCaretColour, 0x445566ffu);
             EXPECT_EQ(AsInput(c).m_selectionColour, 0x778899ffu);
         }},
        {780, 1594, {{0x11223300, 0xff}, {"Name"}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             EXPECT_EQ(AsInput(c).m_emptyText, "Name");
             // This command takes the colour as two ints, 0x11223300 and 0xff, which end up as the
             // single value 0x112233ff. It differs from the caret command, which takes three bytes
             // of colour and supplies the last one itself.
             EXPECT_EQ(AsInput(c).m_emptyTextColour, 0x112233ffu);
         }},
    };
    for (const ComponentRow& row : rows) {
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, m_input);
    }
}

TEST_F(ButtonCheckInputPanelCommandsTest, PanelAndGridSpacing)
{
    const auto clean = [](ui::Component& c) {
        auto& container = static_cast<ui::ArrangingContainer&>(c);
        // Cleared before the command runs, so a flag found set afterwards came from the command.
        container.m_layoutDirty = false;
    };
    // Returns a checking function for the expected flag, captured by value because the row calls
    // it later.
    const auto dirty = [](bool expected) {
        return [expected](ui::Component& c) {
            EXPECT_EQ(static_cast<ui::ArrangingContainer&>(c).m_layoutDirty, expected);
        };
    };
    // A panel keeps its spacing as a byte, a grid as an int.
    RunComponentRow({1318, 2184, {{300}}, 0, {}, nullptr, [&](ui::Component& c) { clean(c); m_panel->m_spacing = 0; },
                     [&](ui::Component& c) {
                         // 300 does not fit in a byte and is stored as its low byte, 44.
                         EXPECT_EQ(m_panel->m_spacing, 44);
                         dirty(true)(c);
                     }},
                    m_panel);
    // Relies on the 44 left by the call above: the same spacing again must not mark the layout
    // dirty. The getter call after it reads that value too, so the order of these calls matters.
    RunComponentRow({1318, 2184, {{44}}, 0, {}, nullptr, clean, dirty(false)}, m_panel);
    RunComponentRow({789, 1630, {}, 0, {{44}}, nullptr, nullptr, nullptr}, m_panel);
    RunComponentRow({1318, 2184, {{-300}}, 0, {}, nullptr, [&](ui::Component& c) { clean(c); m_grid->m_spacing = 0; },
                     [&](ui::Component& c) {
                         // The same command keeps the whole number on a grid, negative values
                         // included, where a panel would cut it to a byte.
                         EXPECT_EQ(m_grid->m_spacing, -300);
                         dirty(true)(c);
                     }},
                    m_grid);
    // The spacing is already -300, so the layout stays clean, as it does for the panel.
    RunComponentRow({1318, 2184, {{-300}}, 0, {}, nullptr, clean, dirty(false)}, m_grid);
    RunComponentRow({789, 1630, {}, 0, {{-300}}, nullptr, nullptr, nullptr}, m_grid);
    // Starts from a vertical panel so that sending 0 is a real change, which must mark the layout
    // dirty.
    RunComponentRow({1255, 1533, {{0}}, 0, {}, nullptr, [&](ui::Component& c) { clean(c); m_panel->m_isVertical = true; },
                     [&](ui::Component& c) {
                         EXPECT_FALSE(m_panel->m_isVertical);
                         dirty(true)(c);
                     }},
                    m_panel);
    // The panel is horizontal by now and stays so with 2. If 2 counted as vertical, the direction
    // would flip and the layout would be marked dirty.
    RunComponentRow({1255, 1533, {{2}}, 0, {}, nullptr, clean, dirty(false)}, m_panel);
    // Sending 1 does select vertical; starting from horizontal makes it a change again.
    RunComponentRow({1255, 1533, {{1}}, 0, {}, nullptr, [&](ui::Component& c) { clean(c); m_panel->m_isVertical = false; },
                     [&](ui::Component& c) {
                         EXPECT_TRUE(m_panel->m_isVertical);
                         dirty(true)(c);
                     }},
                    m_panel);
}

// Every typed command refuses another class with its type text, before looking at its arguments
// (every argument here is also out of range), and leaves the stacks' other values alone.
TEST_F(ButtonCheckInputPanelCommandsTest, TypeBeforeRange)
{
    // A shorter form of ComponentRow for calls that all fail in the same way: it leaves out the
    // results and the two functions, and adds the component to aim at.
    struct Case {
        std::uint16_t byId;
        std::uint16_t active;
        std::vector<std::int32_t> ints;
        std::vector<std::string> strings;
        const char* error;
        shared_ptr<ui::Component> target;
    };
    // Neither a button nor a check box. It is used for one alignment row, to show that the refusal
    // is not limited to buttons.
    const shared_ptr<ui::Component> text = ToyOfType(2);
    // Button commands are aimed at the check box, and check and input commands mostly at the
    // button. The direction command is aimed at the grid, which accepts the spacing command but
    // not this one.
    const std::vector<Case> cases = {
        {1874, 151, {9}, {}, kNotButton, m_check},     {1437, 154, {}, {}, kNotButton, m_check},
        {64, 1237, {9}, {}, kNotButton, m_check},      {1174, 796, {}, {}, kNotButton, m_check},
        {686, 1122, {9, 9}, {}, kNotButton, m_check},  {596, 2139, {}, {}, kNotButton, m_check},
        {1975, 1612, {9, 9, 9, 9}, {}, kNotButton, m_check}, {359, 155, {}, {}, kNotButton, m_check},
        {1232, 2169, {9}, {}, kNotCheck, m_button},    {1170, 845, {}, {}, kNotCheck, m_button},
        {493, 146, {9}, {}, kNotCheck, m_button},      {996, 1363, {}, {}, kNotCheck, m_button},
        {493, 146, {9}, {}, kNotCheck, text},           {2046, 1229, {9}, {}, kNotCheck, m_button},
        {457, 1771, {}, {}, kNotCheck, m_button},      {1220, 2142, {9, 9, 9}, {}, kNotInput, m_button},
        {780, 1594, {0, 0}, {"x"}, kNotInput, m_button}, {453, 1998, {}, {}, kNotInput, m_button},
        {1665, 948, {}, {}, kNotInput, m_button},      {1347, 1555, {}, {}, kNotInput, m_button},
        {1535, 2189, {1, 2, 3}, {}, kNotInput, m_button}, {1318, 2184, {9}, {}, kNotPanelOrGrid, m_input},
        {789, 1630, {}, {}, kNotPanelOrGrid, m_input}, {1255, 1533, {9}, {}, kNotPanel, m_grid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("opcode " + std::to_string(c.byId));
        // Expects no result values and passes no functions, so the casts above are never applied
        // to a component of the wrong class.
        RunComponentRow({c.byId, c.active, {c.ints, c.strings}, ScriptError::kError, {}, c.error, nullptr, nullptr},
                        c.target);
    }
}

}  // namespace
}  // namespace kor::opcode::testing
