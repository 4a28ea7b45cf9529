#include "sk2client/commands/tests/WidgetCommandWorld.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/testing/InputScript.h"

#include <gtest/gtest.h>

#include <limits>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using ui::OpKeyBindings;

constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

class OptionKeyBindingsTest : public WidgetCommandWorld {
protected:
    OptionKeyBindingsTest() { GiveHook(*m_button, 38); }

    // The options whose hook 38 ran in one client tick.
    std::vector<std::int32_t> TickOptions()
    {
        std::vector<std::int32_t> options;
        for (const auto& run : m_input.Tick())
            if (run.hook == 38)
                options.push_back(run.eventInts[4]);
        return options;
    }
    // The ticks (from 0) of count ticks in which option 1 fired.
    std::vector<int> FiringTicks(int count)
    {
        std::vector<int> ticks;
        for (int tick = 0; tick < count; ++tick)
            if (!TickOptions().empty())
                ticks.push_back(tick);
        return ticks;
    }

    const shared_ptr<ui::Component> m_button = ToyOfType(8);
    ui::testing::InputScript m_input{*m_manager, ui::testing::ManagerFixture::m_client, m_hooks};
};

// setopkey's block: the pairs up to the first negative key, stored last pair first; a first negative
// key clears the slot and, with no other keys, the key flag. The option range and the empty slot fail.
TEST_F(OptionKeyBindingsTest, SetOptionKeysTakesPairsUpToTheFirstNegativeKey)
{
    SetActive(1, m_button);
    RunRow({238, 1, {{2, 65, 0, -1, 0, 66, 0, 0, 0, 0, 0}}});
    ASSERT_TRUE(m_button->m_opKeys);
    EXPECT_EQ(m_button->m_opKeys->m_keys[1], (std::vector<std::int32_t>{65}));
    RunRow({238, 1, {{3, 70, 1, 71, 2, 72, 4, 0, 8, -5, 0}}});
    EXPECT_EQ(m_button->m_opKeys->m_keys[2], (std::vector<std::int32_t>{0, 72, 71, 70}));
    EXPECT_EQ(m_button->m_opKeys->m_modifiers[2], (std::vector<std::int32_t>{8, 4, 2, 1}));
    EXPECT_TRUE(m_button->m_opKeys->m_hasKeys);
    RunRow({238, 1, {{2, -1, 0, 65, 0, 0, 0, 0, 0, 0, 0}}});
    RunRow({238, 1, {{3, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
    EXPECT_TRUE(m_button->m_opKeys->m_keys[1].empty());
    EXPECT_FALSE(m_button->m_opKeys->m_hasKeys);
    RunRow({238, 1, {{11, 65, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, 5, {}, "%s: Op ID out of range"});
    RunRow({238, 0, {{1, 65, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, 5, {}, "%s: no component"});
    EXPECT_EQ(Stacks().ints.size(), 11u) << "an empty slot fails before popping";
    SetActive(1, {});

    // if_setopkey: one pair whatever its sign; the component before the range.
    const shared_ptr<ui::Component> other = ToyOfType(9);
    RunRow({937, 0, {{4, -7, 2, IdOf(*other)}}});
    ASSERT_TRUE(other->m_opKeys);
    EXPECT_EQ(other->m_opKeys->m_keys[3], (std::vector<std::int32_t>{-7}));
    EXPECT_EQ(other->m_opKeys->m_modifiers[3], (std::vector<std::int32_t>{2}));
    RunRow({937, 0, {{0, 65, 0, -1}}, 5, {}, "%s: component ID missing : %d"});
    RunRow({937, 0, {{0, 65, 0, IdOf(*other)}}, 5, {}, "%s: Op ID out of range"});
}

// The component commands, both forms: the target slot's key and character, option characters (a
// character of 0 makes no record; with a record it is stored and the flag stays), and the rate and
// ignore commands, which need a record.
TEST_F(OptionKeyBindingsTest, TargetKeysCharactersRatesAndIgnores)
{
    const auto fresh = [](ui::Component& c) { c.m_opKeys.reset(); };
    const auto keyed = [](ui::Component& c) {
        c.m_opKeys.reset();
        OpKeyBindings::SetKeys(c.m_opKeys, 0, {30}, {0});
    };
    const auto none = [](ui::Component& c) { EXPECT_EQ(c.m_opKeys, nullptr); };
    const std::vector<ComponentRow> rows = {
        {804, 770, {{65, 4}}, 0, {}, nullptr, fresh,
         [](ui::Component& c) {
             ASSERT_TRUE(c.m_opKeys);
             EXPECT_EQ(c.m_opKeys->m_keys[10], (std::vector<std::int32_t>{65}));
             EXPECT_EQ(c.m_opKeys->m_modifiers[10], (std::vector<std::int32_t>{4}));
         }},
        {1233, 656, {{2, 0}}, 0, {}, nullptr, fresh, none},
        {1233, 656, {{2, -3}}, 0, {}, nullptr, fresh, none},
        {1233, 656, {{2, 97}}, 0, {}, nullptr, fresh,
         [](ui::Component& c) {
             ASSERT_TRUE(c.m_opKeys);
             EXPECT_EQ(c.m_opKeys->m_characters[1], 97);
             EXPECT_TRUE(c.m_opKeys->m_hasCharacters);
             EXPECT_FALSE(c.m_opKeys->m_hasKeys);
         }},
        {1233, 656, {{2, 0}}, 0, {}, nullptr,
         [](ui::Component& c) {
             c.m_opKeys.reset();
             OpKeyBindings::SetChar(c.m_opKeys, 1, 97);
         },
         [](ui::Component& c) {
             EXPECT_EQ(c.m_opKeys->m_characters[1], 0);
             EXPECT_TRUE(c.m_opKeys->m_hasCharacters);
         }},
        {1233, 656, {{2, -1}}, 0, {}, nullptr,
         [](ui::Component& c) {
             c.m_opKeys.reset();
             OpKeyBindings::SetChar(c.m_opKeys, 1, 97);
         },
         [](ui::Component& c) { EXPECT_FALSE(c.m_opKeys->m_hasCharacters); }},
        {1233, 656, {{0, 97}}, 5, {}, "%s: Op ID out of range", fresh, none},
        {1225, 1524, {{120}}, 0, {}, nullptr, fresh,
         [](ui::Component& c) { EXPECT_EQ(c.m_opKeys->m_characters[10], 120); }},
        {1668, 1515, {{1, 5, 20}}, 5, {}, "%s: You need to assign keys before you can change the rate!", fresh, none},
        {1668, 1515, {{11, 5, 20}}, 5, {}, "%s: Op ID out of range", keyed},
        {1668, 1515, {{4, 5, 20}}, 0, {}, nullptr, keyed,
         [](ui::Component& c) {
             EXPECT_EQ(c.m_opKeys->m_rate[3], 5);
             EXPECT_EQ(c.m_opKeys->m_rate2[3], 20);
         }},
        {1831, 1162, {{6, 30}}, 0, {}, nullptr, keyed,
         [](ui::Component& c) {
             EXPECT_EQ(c.m_opKeys->m_rate[10], 6);
             EXPECT_EQ(c.m_opKeys->m_rate2[10], 30);
         }},
        {1831, 1162, {{6, 30}}, 5, {}, "%s: You need to assign keys before you can change the rate!", fresh, none},
        {459, 148, {{1}}, 0, {}, nullptr, keyed,
         [](ui::Component& c) { EXPECT_EQ(c.m_opKeys->m_nextTick[0], kIntMax); }},
        {459, 148, {{1}}, 5, {}, "%s: You need to assign keys before you can change the ignores!", fresh, none},
        {459, 148, {{-2}}, 5, {}, "%s: Op ID out of range", keyed},
        {1164, 1089, {}, 0, {}, nullptr, keyed,
         [](ui::Component& c) { EXPECT_EQ(c.m_opKeys->m_nextTick[10], kIntMax); }},
        {1164, 1089, {}, 5, {}, "%s: You need to assign keys before you can change the ignores!", fresh, none},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, m_button);
}

// Keys bound by script through the manager's per-frame check: interval 5 and delay 20 fire at t,
// t + 25, then every 5; interval 0 once a press; a rate of the largest int fires once however long
// the key is held (the next time does not wrap); after ignore-held the held key waits for release.
TEST_F(OptionKeyBindingsTest, ScriptBoundKeysRepeatAsTheirRate)
{
    SetActive(0, m_button);
    RunRow({238, 0, {{1, 30, 0, -1, 0, 0, 0, 0, 0, 0, 0}}});
    RunRow({1515, 0, {{1, 5, 20}}});
    m_keys.m_held = {30};
    EXPECT_EQ(FiringTicks(40), (std::vector<int>{0, 25, 30, 35}));

    m_keys.m_held = {};
    m_input.Tick();
    RunRow({1515, 0, {{1, 0, 20}}});
    m_keys.m_held = {30};
    EXPECT_EQ(FiringTicks(30), (std::vector<int>{0}));
    m_keys.m_held = {};
    m_input.Tick();
    m_keys.m_held = {30};
    EXPECT_EQ(FiringTicks(3), (std::vector<int>{0}));

    m_keys.m_held = {};
    m_input.Tick();
    RunRow({1515, 0, {{1, kIntMax, 0}}});
    m_keys.m_held = {30};
    EXPECT_EQ(FiringTicks(30), (std::vector<int>{0}));
    RunRow({1515, 0, {{1, kIntMax, kIntMax}}});
    m_keys.m_held = {};
    m_input.Tick();
    m_keys.m_held = {30};
    EXPECT_EQ(FiringTicks(30), (std::vector<int>{0}));

    m_keys.m_held = {};
    m_input.Tick();
    RunRow({1515, 0, {{1, 5, 0}}});
    m_keys.m_held = {30};
    RunRow({148, 0, {{1}}});
    EXPECT_TRUE(FiringTicks(10).empty());
    m_keys.m_held = {};
    m_input.Tick();
    m_keys.m_held = {30};
    EXPECT_EQ(FiringTicks(1), (std::vector<int>{0}));

    // A typed character fires its option.
    m_keys.m_held = {};
    m_input.Tick();
    RunRow({656, 0, {{2, 'k'}}});
    m_input.Character('k', 1);
    EXPECT_EQ(TickOptions(), (std::vector<std::int32_t>{2}));
    SetActive(0, {});
}

}  // namespace
}  // namespace kor::opcode::testing
