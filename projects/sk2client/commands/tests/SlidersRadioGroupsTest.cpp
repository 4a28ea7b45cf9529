/*
 * Runs the script commands for sliders and radio groups against one component of each kind and
 * compares the stack, the error text and the component's own fields with what a row expects. A row
 * names two opcodes for the same operation, then the input stack, the result code, the expected
 * stack, the error text, a step that prepares the component and a check that inspects it
 * afterwards. The component outlives the row, so a row without a preparing step sees what the
 * previous one left. The last test runs second opcodes directly on a component made active, to
 * follow one radio group through a longer sequence.
 */
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/testing/WidgetWorld.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Slider.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

// Expected error texts are given as the bare format with its placeholders unfilled, so a row does
// not state the values that would be printed.
constexpr const char* kSliderSetupRefused =
    "%s: could not setup slider with the provided params, see log for more information";
// The range in the text is half open: with one option selected only index 0 is valid and index 1
// is refused.
constexpr const char* kBadRadioSelectedIndex =
    "%s: attempting to retrieve selected data for an invalid index (received %d, expected [0..%d[)";

// Owns the slider, the radio group and the enumerations that the rows refer to by id. The static
// helpers return functions, so a row can carry its own preparation and check as plain data and one
// loop can run them all.
class SliderRadioCommandsTest : public CommandFixture {
protected:
    SliderRadioCommandsTest()
    {
        // Each enumeration differs in what makes it usable. 20 has dense keys, text output and the
        // default "Mid" at key 1. 21 leaves out key 1, 22 has a different output type, and 23 has
        // a single entry, which gives a range from 0 to 0.
        m_enums.Add(20, 'i', 's', {{0, "Low"}, {1, "Mid"}, {2, "High"}}, true, "Mid");
        m_enums.Add(21, 'i', 's', {{0, "A"}, {2, "C"}}, false);
        m_enums.Add(22, 'i', 'd', {{0, "", 5}, {1, "", 6}}, true);
        m_enums.Add(23, 'i', 's', {{0, "Only"}}, true);
    }
    ui::Slider& Slider() { return *m_slider; }
    ui::RadioGroup& Radio() { return *m_radio; }
    // A slider set up with (min, max, value, scale, tick) before each way.
    static std::function<void(ui::Component&)> SetUp(std::int32_t min, std::int32_t max, std::int32_t value,
                                                     std::int32_t scale, std::int32_t tick)
    {
        // The arguments are captured by copy because the function runs after SetUp has returned.
        // It returns nothing, which ASSERT_TRUE requires of the function it is used in.
        return [=](ui::Component& c) {
            auto& slider = static_cast<ui::Slider&>(c);
            // The same slider serves all rows of a test, so labels and the change flag are wiped
            // here. Without that, a row that expects no change could see the flag left by an
            // earlier row that notified.
            slider.m_labels.clear();
            slider.m_valueChanged = false;
            ASSERT_TRUE(slider.Setup(min, max, value, scale, tick));
        };
    }
    static std::function<void(ui::Component&)> ValueIs(std::int32_t value, bool changed)
    {
        // Value and flag are checked together because a refused command must leave both alone,
        // while an accepted one may change the value without raising the flag.
        return [=](ui::Component& c) {
            EXPECT_EQ(static_cast<ui::Slider&>(c).m_value, value);
            EXPECT_EQ(static_cast<ui::Slider&>(c).m_valueChanged, changed);
        };
    }
    // Options 1, 2 and 3 under limits (min, max); the first selected by its adding.
    static std::function<void(ui::Component&)> Options(std::uint8_t min, std::uint8_t max)
    {
        // Starts from an empty group, so option 1 is again the first one added. Clearing the
        // events as well keeps the selections of an earlier row out of a check on the reported
        // events.
        return [=](ui::Component& c) {
            auto& group = static_cast<ui::RadioGroup&>(c);
            group.ClearOptions();
            group.ClearEvents();
            // The limits go in before the options because adding selects according to them: with a
            // minimum of 1 the first option is selected, with a minimum of 0 none is. They are
            // written to the fields directly since the command would store a minimum of 0 as 1.
            group.m_minSelected = min;
            group.m_maxSelected = max;
            for (std::int32_t v : {1, 2, 3})
                group.AddOption(v, "o" + std::to_string(v));
        };
    }
    // Collects the values whose button is checked, in the order of the option list. It does not
    // use m_selectedCount, so a test can compare the two and notice if they drift apart.
    static std::vector<std::int32_t> Selected(const ui::RadioGroup& group)
    {
        std::vector<std::int32_t> values;
        for (const ui::RadioOption& option : group.m_options)
            if (option.button.checked)
                values.push_back(option.m_value);
        return values;
    }

    // Members are built before the constructor body runs, so the enumerations can be added there.
    // The base fixture is complete by then, which is why it can be passed in here.
    FixtureEnumerations m_enums{*this};
    shared_ptr<ui::Slider> m_slider = Install(MakeShared<ui::Slider>());
    shared_ptr<ui::RadioGroup> m_radio = Install(MakeShared<ui::RadioGroup>());
};

// Setup accepts only a range of whole ticks with the value on one and a scale within the range;
// setvalue then tests the value itself against the tick (value % tick, not value - min) and refuses
// silently; the getters read the range back.
TEST_F(SliderRadioCommandsTest, SliderRangeAndValue)
{
    // Setup measures the value from the minimum: with (5, 105, 15, 1, 10) the distance 15 - 5 = 10
    // is one tick. The setter takes 30 because 30 % 10 is 0, and refuses 25 because 25 % 10 is 5,
    // although 25 is two ticks above the minimum. Setup refuses 55 in 0 to 100 with a tick of 10,
    // and a scale of 200 over a range of 100. A refusal by Setup gives code 5 and a text, a
    // refusal by the setter gives code 0 and none.
    const ComponentRow rows[] = {
        {1744, 333, {{0, 100, 50, 1, 10}}, 0, {}, nullptr, SetUp(0, 10, 0, 1, 1), ValueIs(50, false)},
        {1744, 333, {{0, 100, 55, 1, 10}}, 5, {}, kSliderSetupRefused, SetUp(0, 10, 3, 1, 1), ValueIs(3, false)},
        {1744, 333, {{0, 100, 50, 200, 10}}, 5, {}, kSliderSetupRefused, SetUp(0, 10, 3, 1, 1)},
        // The range of every int is whole ticks of 1 when counted in 64 bits.
        {1744, 333, {{INT32_MIN, INT32_MAX, 0, 1, 1}}, 0, {}, nullptr, SetUp(0, 10, 3, 1, 1),
         [](ui::Component& c) { EXPECT_EQ(static_cast<ui::Slider&>(c).m_minimum, INT32_MIN); }},
        {1489, 604, {{30, 1}}, 0, {}, nullptr, SetUp(5, 105, 15, 1, 10), ValueIs(30, true)},
        {1489, 604, {{25, 1}}, 0, {}, nullptr, SetUp(5, 105, 15, 1, 10), ValueIs(15, false)},
        {1489, 604, {{115, 0}}, 0, {}, nullptr, SetUp(5, 105, 15, 1, 10), ValueIs(15, false)},
        {1489, 604, {{40, 0}}, 0, {}, nullptr, SetUp(5, 105, 15, 1, 10), ValueIs(40, false)},
        // Only a notify flag of 1 marks the change.
        {1489, 604, {{40, 2}}, 0, {}, nullptr, SetUp(5, 105, 15, 1, 10), ValueIs(40, false)},
        {2210, 61, {}, 0, {{15}}, nullptr, SetUp(5, 105, 15, 1, 10)},
        {1191, 2116, {}, 0, {{5, 105}}, nullptr, SetUp(5, 105, 15, 4, 10)},
        {135, 39, {}, 0, {{4}}, nullptr, SetUp(5, 105, 15, 4, 10)},
        {1672, 1289, {}, 0, {{10}}, nullptr, SetUp(5, 105, 15, 4, 10)},
        {470, 1358, {{70000, 1, 2, 3, 4, 65541}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             auto& slider = static_cast<ui::Slider&>(c);
             // The sizes keep their low 16 bits: 70000 - 65536 = 4464, and likewise 65541 - 65536
             // = 5 for the thumb height below.
             EXPECT_EQ(slider.m_trackHeight, 4464);
             EXPECT_EQ(slider.m_trackOffsetX, 1);
             EXPECT_EQ(slider.m_trackOffsetY, 2);
             EXPECT_EQ(slider.m_notchSize, 3);
             EXPECT_EQ(slider.m_thumbWidth, 4);
             EXPECT_EQ(slider.m_thumbHeight, 5);
         }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_slider);
}

// A slider whose record left the tick below 1 takes no value (no division by it), labels its first
// step and prints whole numbers for a scale below 1.
TEST_F(SliderRadioCommandsTest, SliderWithoutTickOrScale)
{
    // Writes the fields without calling Setup, so the commands meet a scale or tick of 0 whatever
    // Setup would say to such numbers.
    const auto raw = [](std::int32_t scale, std::int32_t tick, std::vector<std::string> labels) {
        return [=](ui::Component& c) {
            auto& slider = static_cast<ui::Slider&>(c);
            slider.m_minimum = 0;
            slider.m_maximum = 1000;
            slider.m_value = 250;
            slider.m_scale = scale;
            slider.m_tick = tick;
            slider.m_labels = labels;
        };
    };
    // 500 lies well inside 0 to 1000, so it is the tick of 0 that keeps it out, and the value
    // stays at 250 with no change marked.
    RunComponentRow({1489, 604, {{500, 1}}, 0, {}, nullptr, raw(1, 0, {}), ValueIs(250, false)}, m_slider);
    RunComponentRow({749, 2228, {}, 0, {{}, {"250"}}, nullptr, raw(0, 25, {})}, m_slider);
    // The step number is a division by the tick, which a tick of 0 does not allow. The label of
    // step 0 is expected, even though the value 250 is far from the minimum.
    RunComponentRow({749, 2228, {}, 0, {{}, {"first"}}, nullptr, raw(1, 0, {"first", "second"})}, m_slider);
}

// The value label: the step's label, else the number (divided by the scale only when the tick is
// not whole scales).
TEST_F(SliderRadioCommandsTest, SliderValueLabel)
{
    // A tick of 25 is not a multiple of the scale 100, so the value is divided: 250 / 100 prints
    // as "2.50". In the next row tick and scale are both 10, so 50 is printed undivided.
    RunComponentRow({749, 2228, {}, 0, {{}, {"2.50"}}, nullptr, SetUp(0, 1000, 250, 100, 25)}, m_slider);
    RunComponentRow({749, 2228, {}, 0, {{}, {"50"}}, nullptr, SetUp(0, 100, 50, 10, 10)}, m_slider);
    const auto labelled = [](std::vector<std::string> labels) {
        return [=](ui::Component& c) {
            auto& slider = static_cast<ui::Slider&>(c);
            // The value 10 with a tick of 10 from 0 is step 1, so the middle one of three labels
            // belongs to it.
            ASSERT_TRUE(slider.Setup(0, 20, 10, 1, 10));
            slider.m_labels = labels;
        };
    };
    RunComponentRow({749, 2228, {}, 0, {{}, {"mid"}}, nullptr, labelled({"lo", "mid", "hi"})}, m_slider);
    // An empty label counts as no label, so the number is printed instead.
    RunComponentRow({749, 2228, {}, 0, {{}, {"10"}}, nullptr, labelled({"lo", "", "hi"})}, m_slider);
    // Step 1 has no label of its own here, yet the single label is expected and not the number 10.
    RunComponentRow({749, 2228, {}, 0, {{}, {"only"}}, nullptr, labelled({"only"})}, m_slider);
}

// Setup from an enumeration: dense keys, INT to STRING, at least two entries; the default text
// chooses the value.
TEST_F(SliderRadioCommandsTest, SliderFromEnumeration)
{
    // The keys 0 to 2 become the range and the texts become the labels of the steps. The default
    // "Mid" stands at key 1, so the value becomes 1. The slider starts with a maximum of 10 and a
    // value of 3, so each of these has to be replaced.
    RunComponentRow({2077, 1945, {{20}}, 0, {}, nullptr, SetUp(0, 10, 3, 1, 1),
                     [](ui::Component& c) {
                         auto& slider = static_cast<ui::Slider&>(c);
                         EXPECT_EQ(slider.m_minimum, 0);
                         EXPECT_EQ(slider.m_maximum, 2);
                         EXPECT_EQ(slider.m_value, 1);
                         EXPECT_EQ(slider.m_labels, (std::vector<std::string>{"Low", "Mid", "High"}));
                     }},
                    m_slider);
    // Has no preparing step: it reads the label of the slider just set up from the enumeration and
    // must stay behind that row.
    RunComponentRow({749, 2228, {}, 0, {{}, {"Mid"}}}, m_slider);
    // Each id fails a different check: 99 was not added, 21 has a gap, 22 has the wrong output
    // type. 23 meets the conditions on keys and types and is refused later, when the slider is set
    // up with a range of one value.
    const std::pair<std::int32_t, const char*> refused[] = {
        {99, "%s: attempting to call function with an invalid enum %d"},
        {21, "%s: enum %d cannot be used as a slider datasource - input values must be contiguous"},
        {22, "%s: enum %d cannot be used as a slider datasource - input type must be INT and output type must be "
             "STRING"},
        {23, "%s: could not setup slider using enum %d"},
    };
    for (const auto& [id, error] : refused)
        RunComponentRow({2077, 1945, {{id}}, 5, {}, error}, m_slider);
    // Enumeration 20 is a usable one, so only the kind of component can cause the refusal. The two
    // commands word it differently, "object" here and "component" in the next row.
    RunComponentRow({2077, 1945, {{20}}, 5, {}, "%s: attempting to call function on a non-slider object"}, m_radio);
    RunComponentRow({2210, 61, {}, 5, {}, "%s: attempting to call function on a non-slider component"}, m_radio);
}

// Limits (low 8 bits; a minimum of 0 stored as 1) and the look (256 columns keep their low bits;
// none at all is refused before the kind is looked at).
TEST_F(SliderRadioCommandsTest, RadioLimitsAndLook)
{
    const auto limitsAre = [](std::uint8_t min, std::uint8_t max) {
        return [=](ui::Component& c) {
            EXPECT_EQ(static_cast<ui::RadioGroup&>(c).m_minSelected, min);
            EXPECT_EQ(static_cast<ui::RadioGroup&>(c).m_maxSelected, max);
        };
    };
    // The limits {0, 0} become 1 and 1, and 258 is stored as 258 - 256 = 2. A minimum of 2 over a
    // maximum of 1 is refused, and the old limits stay in place.
    const ComponentRow rows[] = {
        {476, 1629, {{0, 0}}, 0, {}, nullptr, Options(2, 3), limitsAre(1, 1)},
        {476, 1629, {{0, 3}}, 0, {}, nullptr, Options(2, 3), limitsAre(1, 3)},
        {476, 1629, {{2, 258}}, 0, {}, nullptr, Options(1, 1), limitsAre(2, 2)},
        {476, 1629, {{2, 1}}, 5, {}, "%s: the provided selection limits (min=%d max=%d) are invalid", Options(1, 1),
         limitsAre(1, 1)},
        {2057, 732, {{256, 7, 8, 9}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             auto& group = static_cast<ui::RadioGroup&>(c);
             // The test for zero looks at the whole number 256 and lets it pass, while the field
             // holds 256 % 256 = 0.
             EXPECT_EQ(group.m_columns, 0);
             EXPECT_EQ(group.m_spacing, 7);
             EXPECT_EQ(group.m_buttonSize, 8);
             EXPECT_EQ(group.m_labelSpacing, 9);
         }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_radio);
    // Only a target of the wrong kind can show which check comes first: 0 columns gives the text
    // about columns, 1 column gets as far as the kind.
    RunComponentRow({2057, 732, {{0, 1, 1, 1}}, 5, {}, "%s: attempting to set num columns to 0"}, m_slider);
    RunComponentRow({2057, 732, {{1, 1, 1, 1}}, 5, {}, "%s: attempting to call function on a non-radiogroup object"},
                    m_slider);
}

// Selection: single choice moves, the last selected option stays, a missing option answers 0; the
// n-th selected value and label in value order.
TEST_F(SliderRadioCommandsTest, RadioSelection)
{
    const auto selectedAre = [](std::vector<std::int32_t> values) {
        return [=](ui::Component& c) { EXPECT_EQ(Selected(static_cast<ui::RadioGroup&>(c)), values); };
    };
    // The input of 922 is the option value, the selected flag and the notify flag. Its answer
    // tells whether the option exists, not whether anything changed: deselecting the last selected
    // option is refused and still answers 1, while value 9 answers 0. An index into the selected
    // options keeps its low 8 bits, so 256 reads the same entry as 0.
    const ComponentRow rows[] = {
        {922, 2153, {{2, 1, 1}}, 0, {{1}}, nullptr, Options(1, 1),
         [](ui::Component& c) {
             auto& group = static_cast<ui::RadioGroup&>(c);
             EXPECT_EQ(Selected(group), std::vector<std::int32_t>{2});
             EXPECT_EQ(group.m_selectedCount, 1);
             // The events are pairs of value and selected flag. The option that gives way is
             // reported before the one that replaces it, so the order of the list is part of the
             // expectation.
             const std::vector<ui::SelectionEvent> events(group.GetEvents().begin(), group.GetEvents().end());
             EXPECT_EQ(events, (std::vector<ui::SelectionEvent>{{1, 0}, {2, 1}}));
         }},
        {922, 2153, {{1, 0, 1}}, 0, {{1}}, nullptr, Options(1, 1), selectedAre({1})},
        // A selected flag other than 1 asks for a deselection (refused here: the last one stays).
        {922, 2153, {{1, 2, 1}}, 0, {{1}}, nullptr, Options(1, 1), selectedAre({1})},
        {922, 2153, {{3, 2, 1}}, 0, {{1}}, nullptr, Options(1, 3), selectedAre({1})},
        {922, 2153, {{9, 1, 1}}, 0, {{0}}, nullptr, Options(1, 1), selectedAre({1})},
        {922, 2153, {{3, 1, 0}}, 0, {{1}}, nullptr, Options(1, 2),
         [](ui::Component& c) {
             // A maximum of 2 leaves room for option 3 beside option 1, so nothing has to give
             // way. The notify flag is 0, hence no event.
             EXPECT_EQ(Selected(static_cast<ui::RadioGroup&>(c)), (std::vector<std::int32_t>{1, 3}));
             EXPECT_TRUE(static_cast<ui::RadioGroup&>(c).GetEvents().empty());
         }},
        {940, 1269, {{1}}, 0, {{1}}, nullptr, Options(1, 1)},
        {940, 1269, {{2}}, 0, {{0}}, nullptr, Options(1, 1)},
        {940, 1269, {{9}}, 0, {{0}}, nullptr, Options(1, 1)},
        {84, 752, {}, 0, {{1}}, nullptr, Options(1, 1)},
        {751, 269, {{0}}, 0, {{1}}, nullptr, Options(1, 1)},
        {751, 269, {{256}}, 0, {{1}}, nullptr, Options(1, 1)},
        {751, 269, {{1}}, 5, {}, kBadRadioSelectedIndex, Options(1, 1)},
        {1218, 1920, {{0}}, 0, {{}, {"o1"}}, nullptr, Options(1, 1)},
        {1218, 1920, {{1}}, 5, {}, kBadRadioSelectedIndex, Options(1, 1)},
        // Nothing selected at all: index 0 is already past the count.
        {751, 269, {{0}}, 5, {}, kBadRadioSelectedIndex, Options(0, 1)},
    };
    // Each of these rows prepares its options afresh, so none depends on the one before it.
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_radio);
}

// Options: added in value order (duplicates refused), removed (missing refused), enabled flags, from
// an enumeration with its default selected; removing or clearing selected options lowers the count,
// so the limits still admit new selections.
TEST_F(SliderRadioCommandsTest, RadioOptions)
{
    // Compares the whole list in its stored order, so option 0, added last, must come out in front
    // of 1, 2 and 3.
    const auto valuesAre = [](std::vector<std::int32_t> values) {
        return [=](ui::Component& c) {
            std::vector<std::int32_t> got;
            for (const ui::RadioOption& option : static_cast<ui::RadioGroup&>(c).m_options)
                got.push_back(option.m_value);
            EXPECT_EQ(got, values);
        };
    };
    // An enabled flag other than 1 disables the option, as the row with {1, 2} shows. The row
    // after it, with {1, 1}, has no Options step and indexes the list left by its predecessor, so
    // these two must stay together.
    const ComponentRow rows[] = {
        {657, 1757, {{0}, {"zero"}}, 0, {}, nullptr, Options(1, 1), valuesAre({0, 1, 2, 3})},
        {657, 1757, {{2}, {"again"}}, 5, {}, "%s: could not add option to radiogroup - option %d already exists",
         Options(1, 1), valuesAre({1, 2, 3})},
        {978, 1057, {{2}}, 0, {}, nullptr, Options(1, 1), valuesAre({1, 3})},
        {978, 1057, {{7}}, 5, {}, "%s: could not remove option from radiogroup - option %d does not exist",
         Options(1, 1)},
        {1452, 100, {{3}}, 0, {{1}}, nullptr, Options(1, 1)},
        {1452, 100, {{4}}, 0, {{0}}, nullptr, Options(1, 1)},
        {232, 327, {{2, 0}}, 0, {{1}}, nullptr, Options(1, 1),
         [](ui::Component& c) { EXPECT_FALSE(static_cast<ui::RadioGroup&>(c).m_options[1].m_enabled); }},
        {232, 327, {{8, 0}}, 0, {{0}}, nullptr, Options(1, 1)},
        {232, 327, {{1, 2}}, 0, {{1}}, nullptr, Options(1, 1),
         [](ui::Component& c) { EXPECT_FALSE(static_cast<ui::RadioGroup&>(c).m_options[0].m_enabled); }},
        {232, 327, {{1, 1}}, 0, {{1}}, nullptr,
         [](ui::Component& c) { static_cast<ui::RadioGroup&>(c).m_options[0].m_enabled = false; },
         [](ui::Component& c) { EXPECT_TRUE(static_cast<ui::RadioGroup&>(c).m_options[0].m_enabled); }},
        {1840, 932, {{1}}, 0, {{1}}, nullptr, Options(1, 1)},
        {1840, 932, {{8}}, 0, {{0}}, nullptr, Options(1, 1)},
        {1714, 2030, {{20}}, 0, {}, nullptr, Options(1, 1),
         [](ui::Component& c) {
             auto& group = static_cast<ui::RadioGroup&>(c);
             // The keys 0, 1 and 2 replace the old options 1, 2 and 3; merging them would give
             // four. The size is asserted first because the next line indexes the list.
             ASSERT_EQ(group.m_options.size(), 3u);
             EXPECT_EQ(group.m_options[1].label, "Mid");
             // The default "Mid" decides the selection, not the order of adding, which would have
             // selected key 0.
             EXPECT_EQ(Selected(group), std::vector<std::int32_t>{1});
         }},
        {1714, 2030, {{22}}, 5, {},
         "%s: enum %d cannot be used as a radiogroup datasource - input type must be INT and output type must be "
         "STRING",
         Options(1, 1), valuesAre({1, 2, 3})},
        {1714, 2030, {{99}}, 5, {}, "%s: attempting to call function with an invalid enum %d", Options(1, 1)},
        {94, 1634, {}, 0, {}, nullptr, Options(1, 1),
         [](ui::Component& c) {
             auto& group = static_cast<ui::RadioGroup&>(c);
             EXPECT_TRUE(group.m_options.empty());
             // The count is checked beside the list because the limits work with it: a count left
             // at 1 would take up room in a group with no options.
             EXPECT_EQ(group.m_selectedCount, 0);
         }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_radio);

    // Up to three selected; the selected option 3 removed, two more fit again.
    Options(1, 3)(Radio());
    // From here the commands act on the active component and the state carries over from one row
    // to the next, so the order of these rows matters.
    SetActive(0, m_radio);
    RunRow({2153, 0, {{2, 1, 0}}, 0, {{1}}});
    RunRow({2153, 0, {{3, 1, 0}}, 0, {{1}}});
    EXPECT_EQ(Radio().m_selectedCount, 3);
    RunRow({1057, 0, {{3}}, 0, {}});
    EXPECT_EQ(Radio().m_selectedCount, 2);
    RunRow({1757, 0, {{4}, {"o4"}}, 0, {}});
    // Option 4 fits because removing option 3 brought the count from 3 down to 2. The notify flag
    // of 1 also leaves a report, without which the check for no events after the clear would prove
    // nothing.
    RunRow({2153, 0, {{4, 1, 1}}, 0, {{1}}});
    EXPECT_EQ(Selected(Radio()), (std::vector<std::int32_t>{1, 2, 4}));
    // Cleared, the count starts again from none; the reports go with the options.
    RunRow({1634, 0, {}, 0, {}});
    EXPECT_TRUE(Radio().GetEvents().empty());
    // Option 5 is selected by its adding, as the first of an empty group. That leaves room for 6
    // and 7 under the maximum of 3.
    for (std::int32_t v : {5, 6, 7})
        RunRow({1757, 0, {{v}, {"x"}}, 0, {}});
    RunRow({2153, 0, {{6, 1, 0}}, 0, {{1}}});
    RunRow({2153, 0, {{7, 1, 0}}, 0, {{1}}});
    EXPECT_EQ(Selected(Radio()), (std::vector<std::int32_t>{5, 6, 7}));
    // Takes the group out of the active slot again.
    SetActive(0, {});
}

}  // namespace
}  // namespace kor::opcode::testing
