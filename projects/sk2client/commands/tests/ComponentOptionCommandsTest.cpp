/*
 * Checks the commands that edit a component's options, its two option filters and the trigger that
 * runs an option as if chosen. Table rows name the by-id opcode, the active-slot opcode, the
 * inputs and the expected results, with optional steps to prepare and check the component. The
 * rows of a table share one component, and some read what an earlier row stored, so their order
 * matters. The trigger test instead walks one button through changing event bits, client state and
 * target name, and compares the hook runs and messages after each step.
 */
#include "sk2client/commands/tests/WidgetCommandWorld.h"
#include "ui/ComponentMessages.h"
#include "ui/components/HookProperties.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class ComponentOptionCommandsTest : public WidgetCommandWorld {
protected:
    // The qualified name picks the client held by the manager fixture, whose main state decides
    // whether option messages go out.
    ui::testing::FakeInterfaceClient& InterfaceClient() { return ui::testing::ManagerFixture::m_client; }

    // Which options 1 to 10 the exclusion (or deferral) filter matches.
    static std::vector<std::int32_t> Matching(const ui::Component& c, bool deferral)
    {
        // Needs a filter record: m_filters is dereferenced unchecked, so a filter must have been
        // set on the component first. OptionMatches takes indexes from 0, while the result holds
        // option numbers from 1, so index 2 is reported as 3.
        std::vector<std::int32_t> out;
        const ui::OptionFilters& f = *c.m_data.m_filters;
        for (std::int32_t index = 0; index < 10; ++index) {
            const bool hit = deferral ? c.m_data.OptionMatches(index, f.secondMask, f.secondText, f.secondInvert,
                                                               f.secondExact)
                                      : c.m_data.OptionMatches(index, f.firstMask, f.firstText, f.firstInvert,
                                                               f.firstExact);
            if (hit)
                out.push_back(index + 1);
        }
        return out;
    }
};

// Texts, name, cursors and the click text, each row by id and on both slots.
TEST_F(ComponentOptionCommandsTest, TextsNameCursorsAndClickText)
{
    const shared_ptr<ui::Component> target = ToyOfType(3);
    const auto twoOptions = [](ui::Component& c) { c.m_data.m_options = {"Use", "Drop"}; };
    // Twelve entries with text only at index 10: the getter for option 11 must return that one and
    // not a neighbour.
    const auto elevenOptions = [](ui::Component& c) {
        c.m_data.m_options.assign(12, "");
        c.m_data.m_options[10] = "Eleventh";
    };
    // Rows without a prepare step rely on the row before them: 1709 reads the name Chest that 2207
    // has just set, and then the empty text after the name was set to nothing. For the getter,
    // option numbers outside the list, down to INT32_MIN, answer an empty text.
    const std::vector<ComponentRow> rows = {
        // Option 7 of two: options 3 to 6 are made empty.
        {2166, 2033, {{7}, {"Seventh"}}, 0, {}, nullptr, twoOptions,
         [](ui::Component& c) {
             EXPECT_EQ(c.m_data.m_options, (std::vector<std::string>{"Use", "Drop", "", "", "", "", "Seventh"}));
         }},
        // Option 11 and option 0: the text is popped and dropped.
        {2166, 2033, {{11}, {"x"}}, 0, {}, nullptr, twoOptions,
         [](ui::Component& c) { EXPECT_EQ(c.m_data.m_options.size(), 2u); }},
        {2166, 2033, {{0}, {"x"}}, 0, {}, nullptr, twoOptions,
         [](ui::Component& c) { EXPECT_EQ(c.m_data.m_options.size(), 2u); }},
        {175, 794, {{2}}, 0, {{}, {"Drop"}}, nullptr, twoOptions},
        {175, 794, {{3}}, 0, {{}, {""}}, nullptr, twoOptions},
        {175, 794, {{0}}, 0, {{}, {""}}, nullptr, twoOptions},
        {175, 794, {{-1}}, 0, {{}, {""}}, nullptr, twoOptions},
        {175, 794, {{INT32_MIN}}, 0, {{}, {""}}, nullptr, twoOptions},
        // The definition's eleventh option, which no setter reaches.
        {175, 794, {{11}}, 0, {{}, {"Eleventh"}}, nullptr, elevenOptions},
        {1751, 854, {}, 0, {}, nullptr, twoOptions, [](ui::Component& c) { EXPECT_TRUE(c.m_data.m_options.empty()); }},
        {2207, 1772, {{}, {"Chest"}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) { EXPECT_STREQ(c.m_data.GetOptionName(), "Chest"); }},
        {1709, 1378, {}, 0, {{}, {"Chest"}}},
        {2207, 1772, {{}, {""}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) { EXPECT_EQ(c.m_data.m_optionName, nullptr); }},
        {1709, 1378, {}, 0, {{}, {""}}},
        {539, 277, {{3, 44}}, 0, {}, nullptr, [](ui::Component& c) { c.m_data.m_optionCursors = {5}; },
         [](ui::Component& c) { EXPECT_EQ(c.m_data.m_optionCursors, (std::vector<std::int32_t>{5, -1, 44})); }},
        {539, 277, {{11, 44}}, 0, {}, nullptr, [](ui::Component& c) { c.m_data.m_optionCursors = {5}; },
         [](ui::Component& c) { EXPECT_EQ(c.m_data.m_optionCursors, (std::vector<std::int32_t>{5})); }},
        {1883, 910, {{}, {"Go on"}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) { EXPECT_EQ(c.m_data.m_text2, "Go on"); }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, target);
}

// Both filters through their setters and getters: no record for a call that stores nothing, the
// mask bit set and cleared, the text and flags stored as 0 or 1, clearing keeping the flags.
TEST_F(ComponentOptionCommandsTest, FilterRecords)
{
    const shared_ptr<ui::Component> target = ToyOfType(3);
    // Removing the record lets a row tell a call that stores nothing, which must leave the pointer
    // null, from one that creates an empty record.
    const auto fresh = [](ui::Component& c) { c.m_data.m_filters.reset(); };
    const auto none = [](ui::Component& c) { EXPECT_EQ(c.m_data.m_filters, nullptr); };
    // One filter's opcodes, by id and for the active slot, with pointers to its mask and text
    // members, so that the same rows can check either filter.
    struct Filter {
        std::uint16_t set, setActive, get, getActive, setText, setTextActive, getText, getTextActive, clear,
            clearActive;
        std::uint32_t ui::OptionFilters::*mask;
        std::string ui::OptionFilters::*text;
    };
    const Filter filters[] = {
        {2017, 1198, 1623, 263, 697, 2219, 2202, 2099, 31, 229, &ui::OptionFilters::firstMask,
         &ui::OptionFilters::firstText},
        {1797, 2198, 670, 950, 360, 1660, 1617, 734, 1977, 2054, &ui::OptionFilters::secondMask,
         &ui::OptionFilters::secondText},
    };
    for (const Filter& f : filters) {
        SCOPED_TRACE(f.set);
        // Option n is bit n - 1 of the mask: setting option 3 gives 0b100, and clearing it from
        // 0b110 leaves 0b010. Option 11 reads 0 even from a mask of all ones, so the range is
        // checked before the bit. The flags 5 and 9 read back as 1 and 1, and the later rows
        // depend on them: after the clear the text is empty but both flags are still 1.
        const std::vector<ComponentRow> rows = {
            {f.set, f.setActive, {{3, 0}}, 0, {}, nullptr, fresh, none},
            {f.get, f.getActive, {{3}}, 0, {{0}}, nullptr, fresh, none},
            {f.set, f.setActive, {{3, 7}}, 0, {}, nullptr, fresh,
             [&](ui::Component& c) { EXPECT_EQ(c.m_data.m_filters.get()->*f.mask, 0b100u); }},
            {f.set, f.setActive, {{11, 1}}, 0, {}, nullptr, fresh, none},
            {f.set, f.setActive, {{0, 1}}, 0, {}, nullptr, fresh, none},
            {f.set, f.setActive, {{3, 0}}, 0, {}, nullptr,
             [&](ui::Component& c) { c.m_data.EnsureExtra().*f.mask = 0b110; },
             [&](ui::Component& c) { EXPECT_EQ(c.m_data.m_filters.get()->*f.mask, 0b010u); }},
            {f.get, f.getActive, {{3}}, 0, {{1}}, nullptr, [&](ui::Component& c) { c.m_data.EnsureExtra().*f.mask = 4; }},
            {f.get, f.getActive, {{11}}, 0, {{0}}, nullptr,
             [&](ui::Component& c) { c.m_data.EnsureExtra().*f.mask = ~0u; }},
            {f.setText, f.setTextActive, {{0, 0}, {""}}, 0, {}, nullptr, fresh, none},
            {f.getText, f.getTextActive, {}, 0, {{0, 0}, {""}}, nullptr, fresh, none},
            {f.setText, f.setTextActive, {{5, 9}, {"take"}}, 0, {}, nullptr, fresh, nullptr},
            {f.getText, f.getTextActive, {}, 0, {{1, 1}, {"take"}}},
            {f.clear, f.clearActive, {}, 0, {}, nullptr, [&](ui::Component& c) { c.m_data.EnsureExtra().*f.mask = 3; },
             [&](ui::Component& c) {
                 EXPECT_EQ(c.m_data.m_filters.get()->*f.mask, 0u);
                 EXPECT_EQ(c.m_data.m_filters.get()->*f.text, "");
             }},
            {f.getText, f.getTextActive, {}, 0, {{1, 1}, {""}}},
            {f.clear, f.clearActive, {}, 0, {}, nullptr, fresh, none},
        };
        for (const ComponentRow& row : rows)
            RunComponentRow(row, target);
    }
}

// The word take against Take, Take all and others: contained, exact, inverted; a mask bit matches
// even inverted; the deferral filter matches the same way.
TEST_F(ComponentOptionCommandsTest, FilterTextMatching)
{
    const shared_ptr<ui::Component> c = ToyOfType(3);
    // The options are written with a capital and the filter in lower case, so a match also shows
    // that case is ignored. The empty fourth option is there for the inverted filter.
    c->m_data.m_options = {"Take", "Take all", "Examine", "", "Drop"};
    SetActive(0, c);
    // The text is popped from the string stack, and the two flags are pushed with exact on top.
    const auto filter = [&](std::uint16_t opcode, std::int32_t invert, std::int32_t exact) {
        Load({{invert, exact}, {"take"}});
        ASSERT_EQ(Run(opcode).code, ScriptError::kContinue);
    };
    filter(2219, 0, 0);
    EXPECT_EQ(Matching(*c, false), (std::vector<std::int32_t>{1, 2}));
    filter(2219, 0, 1);
    EXPECT_EQ(Matching(*c, false), (std::vector<std::int32_t>{1}));
    filter(2219, 1, 0);
    // Inverting does not simply swap the result: option 4 is empty and the options past the fifth
    // do not exist, so neither kind matches.
    EXPECT_EQ(Matching(*c, false), (std::vector<std::int32_t>{3, 5}));
    // Sets the mask bit of option 2 while the inverted text filter stays in place. The result is
    // the union: 2 by its bit, 3 and 5 by the text.
    Load({{2, 1}});
    ASSERT_EQ(Run(1198).code, ScriptError::kContinue);
    EXPECT_EQ(Matching(*c, false), (std::vector<std::int32_t>{2, 3, 5}));
    // Goes to the second filter, whose own text and flags are used; the inverted first filter has
    // no effect on it.
    filter(1660, 0, 1);
    EXPECT_EQ(Matching(*c, true), (std::vector<std::int32_t>{1}));
    SetActive(0, {});
}

// The trigger: the range before the component; hook 38 with the option and an empty text; the
// option message only with the option's event bit and an allowed state; a target name set for the
// component goes with it (kind 0) until it is cleared.
TEST_F(ComponentOptionCommandsTest, TriggerRunsTheOptionAsAChoice)
{
    // The component is missing here too, yet the range message comes out, so the option number is
    // checked first. With option 3, in range, the same id gives the missing component message.
    RunRow({1331, 0, {{-1, -1, 0}}, 5, {}, "%s: Op ID out of range : %d"});
    RunRow({1331, 0, {{-1, -1, 11}}, 5, {}, "%s: Op ID out of range : %d"});
    RunRow({1331, 0, {{-1, -1, 3}}, 5, {}, "%s: cannot trigger op %d - missing component"});
    // The button itself exists, but it has no child at index 7, which counts as a missing
    // component.
    RunRow({1331, 0, {{IdOf(*ToyOfType(8)), 7, 3}}, 5, {}, "%s: cannot trigger op %d - missing component"});
    RunRow({376, 0, {{3}}, 5, {}, "%s: cannot trigger op %d - missing component"});
    RunRow({376, 1, {{0}}, 5, {}, "%s: Op ID out of range : %d"});

    const shared_ptr<ui::Component> button = ToyOfType(8);
    GiveHook(*button, 38);
    // Returns the options of hook 38's runs since the last call and empties the list, so each
    // check covers only the triggers before it.
    const auto hook38 = [&] {
        std::vector<std::int32_t> options;
        for (const auto& run : m_hooks.m_runs)
            if (run.hook == 38)
                options.push_back(run.eventInts[4]);
        m_hooks.m_runs.clear();
        return options;
    };
    std::vector<std::string> texts;
    m_hooks.m_onRun = [&](const ui::HookRequest& request) { texts.push_back(request.m_opBase); };
    RunRow({1331, 0, {{IdOf(*button), -1, 2}}});
    // The callback holds a reference to the local texts and is removed as soon as the one run has
    // been noted.
    m_hooks.m_onRun = {};
    EXPECT_EQ(hook38(), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(texts, std::vector<std::string>{""});
    EXPECT_TRUE(m_messages.m_sent.empty()) << "no event bit, login screen";

    // Event bits are numbered by the option itself: 1 << 2 allows option 2, whereas in the filter
    // masks bit 2 belongs to option 3.
    m_manager->SetComponentEvents(IdOf(*button), -1, -1, 1 << 2, 0, false);
    SetActive(1, button);
    RunRow({376, 1, {{2}}});
    EXPECT_TRUE(m_messages.m_sent.empty()) << "the login screen sends no option";
    InterfaceClient().m_mainState = ui::kStateGameWorld;
    RunRow({376, 1, {{3}}});
    EXPECT_TRUE(m_messages.m_sent.empty()) << "option 3 has no event bit";
    RunRow({376, 1, {{2}}});
    ASSERT_EQ(m_messages.m_sent.size(), 1u);
    EXPECT_EQ(m_messages.m_sent[0].opcode, ui::OptionMessageOpcode(2));
    // The hook ran for each of the three triggers, including the two that sent no message: the
    // event bit and the client state hold back only the message.
    EXPECT_EQ(hook38(), (std::vector<std::int32_t>{2, 3, 2}));

    // With a target name set, the same option goes out under another opcode, and the body carries
    // the id, child index -1, option, name and kind 0.
    button->m_auxText = "Friend";
    button->m_auxState = 0;
    RunRow({376, 1, {{2}}});
    ASSERT_EQ(m_messages.m_sent.size(), 2u);
    EXPECT_EQ(m_messages.m_sent[1].opcode, ui::kOpcodeOptionText);
    EXPECT_EQ(m_messages.m_sent[1].body, ui::EncodeOptionTextMessage(IdOf(*button), -1, 2, "Friend", 0));
    // Text and state are put back together, after which the plain option message is sent again.
    button->m_auxText.clear();
    button->m_auxState = 255;
    RunRow({376, 1, {{2}}});
    ASSERT_EQ(m_messages.m_sent.size(), 3u);
    EXPECT_EQ(m_messages.m_sent[2].opcode, ui::OptionMessageOpcode(2));
    SetActive(1, {});
}

}  // namespace
}  // namespace kor::opcode::testing
