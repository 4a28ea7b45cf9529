/*
 * Checks script commands whose results are fixed by their opcode, whatever values they pop. A
 * table pairs opcodes with the values they take and answer, and one loop turns each entry into
 * before and after stacks for the fixture to run. Further tests cover failed argument checks,
 * opcodes without a handler, and shared helpers called directly on a script state or component.
 */
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "ui/components/Combo.h"
#include "ui/components/Input.h"
#include "ui/components/List.h"
#include "ui/components/Slider.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class FixedAnswerCommandsTest : public CommandFixture {};

// One stack effect shared by several opcodes: pops come off the top first, then intPushes go on in
// order, the last one ending on top. emptyStrings counts blank texts pushed.
struct Answer {
    std::vector<std::uint16_t> opcodes;
    std::uint32_t intPops;
    std::uint32_t stringPops;
    std::vector<std::int32_t> intPushes;
    std::uint32_t emptyStrings;
};

// Every row of the fixed answers, shared handlers included.
const std::vector<Answer> kAnswers = {
    {{145, 460, 702, 988, 1050, 1192, 1260, 1394, 1405, 1596, 1663, 2063, 2174}, 0, 0, {}, 0},
    {{92, 523, 696, 698, 726, 774, 931, 1035, 1038, 1209, 1236, 1325, 1337, 1422, 1584, 1674, 1768, 1788, 1842, 1948,
      1956, 1981, 2045, 2089, 2180},
     1, 0, {}, 0},
    {{8, 12, 56, 133, 164, 174, 196, 239, 296, 458, 481, 533, 586, 607, 637, 705, 714, 763, 870, 914, 1008, 1085,
      1108, 1154, 1189, 1290, 1324, 1351, 1604, 1620, 1675, 1750, 1790, 1810, 1859, 1864, 1938, 1953, 1988, 1997,
      1999, 2014, 2037, 2061},
     0, 0, {0}, 0},
    {{355, 690, 809, 828, 928, 999, 1186, 1359, 1436, 1542, 1863, 2067, 2162}, 0, 0, {-1}, 0},
    {{177, 266, 565, 633, 700, 991, 1045, 1049, 1721, 1894, 2110, 2165, 2191}, 0, 0, {1}, 0},
    {{233, 1010, 1597, 1641, 2079}, 1, 0, {-1}, 0},
    {{536, 660, 977, 1070, 1185, 1252, 1537, 1650, 1736, 2039, 2050}, 1, 0, {3}, 0},
    {{701, 947, 1277, 2182}, 2, 0, {}, 0},
    {{1449}, 0, 2, {-1}, 0},
    {{783, 1658}, 0, 1, {-1}, 0},
    {{358}, 0, 1, {-1}, 2},
    {{1673}, 0, 1, {0}, 0},
    {{1618, 1758}, 0, 2, {}, 0},
    {{2140}, 4, 0, {-1}, 0},
    {{658}, 2, 0, {-1}, 0},
    {{1690}, 2, 0, {-1, -1}, 0},
    {{1019, 1845}, 2, 0, {-1, -1, -1, -1, -1}, 0},
    {{411, 1279}, 3, 0, {}, 0},
    {{1090, 1756}, 1, 0, {0}, 0},
    {{1691}, 1, 0, {-1}, 2},
    {{691, 1867}, 0, 0, {-1}, 4},
    {{1463}, 0, 0, {100}, 0},
    {{583}, 2, 2, {0}, 0},
    {{107}, 3, 3, {0}, 0},
    {{1048}, 2, 3, {0}, 0},
    {{307}, 3, 4, {0}, 0},
    {{880}, 1, 3, {}, 0},
    {{1633}, 1, 4, {}, 0},
};

TEST_F(FixedAnswerCommandsTest, StacksOnlyChange)
{
    std::size_t opcodes = 0;
    for (const Answer& answer : kAnswers) {
        for (std::uint16_t opcode : answer.opcodes) {
            // Holds more than the largest entry pops (four ints, four strings), so the values
            // underneath show that nothing deeper was touched. The long must come through
            // unchanged.
            const StackImage in{{90, 91, 92, 93, 94, 95}, {"k0", "k1", "k2", "k3", "k4"}, {7}};
            StackImage out = in;
            // Opcode 2140 pops four and pushes -1, so six ints become 90, 91, -1.
            out.ints.resize(out.ints.size() - answer.intPops);
            out.ints.insert(out.ints.end(), answer.intPushes.begin(), answer.intPushes.end());
            out.strings.resize(out.strings.size() - answer.stringPops);
            // Growing by resize appends empty strings: opcode 358 leaves k0 to k3 and then two
            // blanks.
            out.strings.resize(out.strings.size() + answer.emptyStrings);
            RunRow({opcode, 0, in, ScriptError::kContinue, out});
            ++opcodes;
        }
    }
    // Guards the table against a lost or repeated opcode; adding one means raising this total.
    EXPECT_EQ(opcodes, 154u);
}

// A string argument whose slot holds another kind, or too few values: status 5, nothing taken.
TEST_F(FixedAnswerCommandsTest, ArgumentsAreCheckedFirst)
{
    Load({{1, 2, 3}, {"a", "b"}});
    // Writes the slot directly, so the string count stays 2 while slot 0 holds an int. The three
    // ints are all that 307 needs, which leaves the strings as the cause of the failure.
    State().m_stringStack[0] = game::ScriptValue(std::int32_t{4});
    EXPECT_EQ(Run(307).code, ScriptError::kError);
    EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{1, 2, 3}));
    // Compares the count alone, because slot 0 no longer holds text.
    EXPECT_EQ(State().m_stringCount, 2u);
    RunRow({2140, 0, {{1, 2, 3}}, ScriptError::kError});
    RunRow({1449, 0, {{}, {"a"}}, ScriptError::kError});
}

// 80 and 1782 answer "no handler" and touch nothing; a failure keeps no text in its record.
TEST_F(FixedAnswerCommandsTest, NoHandlerOpcodesAndBareFailures)
{
    for (std::uint16_t opcode : {80, 1782}) {
        Load({{1}, {"a"}, {2}});
        EXPECT_EQ(Run(opcode).code, ScriptError::kNoHandler);
        EXPECT_TRUE(Stacks() == (StackImage{{1}, {"a"}, {2}}));
    }
    // Two ints where 2140 takes four, so the command fails on its arguments.
    Load({{1, 2}});
    const ScriptError& failed = Run(2140);
    EXPECT_EQ(failed.code, ScriptError::kError);
    EXPECT_TRUE(failed.message.empty());
}

TEST(SharedRoutinesTest, PackedBytesAndScrollbars)
{
    game::ScriptState state;
    // The lowest byte is pushed first, and 0xff becomes -1: 01, ff, 00, ff give 1, -1, 0, -1.
    ASSERT_TRUE(PushPackedBytes(0xff00ff01u, state));
    EXPECT_EQ((std::vector<std::int32_t>(state.m_intStack.begin(), state.m_intStack.begin() + state.m_intCount)),
              (std::vector<std::int32_t>{1, -1, 0, -1}));
    // Leaves three free slots for four values; the call must refuse before pushing any of them.
    state.m_intCount = game::ScriptState::kStackSize - 3;
    EXPECT_FALSE(PushPackedBytes(0, state));
    EXPECT_EQ(state.m_intCount, game::ScriptState::kStackSize - 3);
}

// Lists, input fields and combo boxes answer their own settings; a slider, and a stand-in of every
// type code (those three included), has none.
TEST(SharedRoutinesTest, ScrollbarSettingsAndSliderFlags)
{
    const shared_ptr<ui::List> list = ui::MakeList(nullptr);
    const shared_ptr<ui::Input> input = ui::MakeInput(nullptr);
    const shared_ptr<ui::Combo> combo = ui::MakeCombo(nullptr);
    // Compares addresses: the answer is the component's own member, not a copy.
    EXPECT_EQ(GetScrollbarSettings(*list), &list->m_scrollbar);
    EXPECT_EQ(GetScrollbarSettings(*input), &input->m_scrollbar);
    EXPECT_EQ(GetScrollbarSettings(*combo), &combo->m_scrollbar);
    ui::Slider slider;
    EXPECT_EQ(GetScrollbarSettings(slider), nullptr);
    for (std::uint8_t typeCode = 0; typeCode < 24; ++typeCode) {
        MarginToy toy(typeCode, 0);
        EXPECT_EQ(GetScrollbarSettings(toy), nullptr) << int(typeCode);
    }
    EXPECT_EQ(GetSliderFlags(slider), 1) << "made enabled";
    // The hidden bit is added to the 1 of the enabled slider, so both must show in the answer.
    slider.m_flags |= ui::Component::kFlagHidden;
    EXPECT_EQ(GetSliderFlags(slider), 1 | ui::Component::kFlagHidden);
}

}  // namespace
}  // namespace kor::opcode::testing
