/*
 * Sets keyboard, mouse and focus state by hand, runs the script commands that read it, and checks
 * the ints they push. A second test pins down commands that leave the stacks alone, push a
 * constant or just drop operands.
 */
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class InputStateCommandsTest : public CommandFixture {};

TEST_F(InputStateCommandsTest, ReadsTheTicksInputState)
{
    struct Case {
        InputState input;
        bool focused;
        std::vector<std::int32_t> expected;  // shift, alt, control, buttons 0-2, x, y, focus
    };
    // Mask bits 0, 1 and 2 are shift, alt and control, so 0b1011 gives 1, 1, 0 and bit 3 changes
    // nothing. A button value of 200 reads as 1. Coordinates truncate toward zero (-3.5 gives -3);
    // 1e10 and NAN give INT32_MIN.
    const std::vector<Case> cases = {
        {{}, false, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0b0100, {0, 0, 0}, -0.5f, 0.99f}, true, {0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {{0b1011, {1, 0, 200}, 640.75f, -3.5f}, false, {1, 1, 0, 1, 0, 1, 640, -3, 0}},
        {{0b0111, {0, 9, 0}, 1e10f, NAN}, true, {1, 1, 1, 0, 1, 0, INT32_MIN, INT32_MIN, 1}},
    };
    for (const Case& c : cases) {
        m_input = c.input;
        m_windowFocused = c.focused;
        Load({});
        // No reload between commands: their results pile up in this order, nine ints from seven
        // opcodes.
        for (std::uint16_t opcode : {1986, 1949, 68, 1792, 1682, 896, 582})
            ASSERT_EQ(Run(opcode).code, ScriptError::kContinue) << opcode;
        EXPECT_EQ(Stacks().ints, c.expected);
    }
    // Without a window there is no focus; without an input source the readers fail.
    m_sides.windowHasFocus = nullptr;
    RunRow({582, 0, {}, ScriptError::kContinue, {{0}}});
    m_sides.inputState = nullptr;
    RunRow({1792, 0, {}, ScriptError::kError});
}

TEST_F(InputStateCommandsTest, CommandsWithoutEffect)
{
    const StackImage in{{1, 2, 3}, {"a", "b"}, {4}};
    RunRow({855, 0, in, ScriptError::kContinue, in});
    RunRow({1531, 0, in, ScriptError::kContinue, {{1, 2, 3, 0}, {"a", "b"}, {4}}});
    RunRow({2071, 0, in, ScriptError::kContinue, {{1}, {"a"}, {4}}});
    // The dropped string slot must hold a string.
    Load({{1, 2, 3}, {"a"}});
    State().m_stringStack[0] = game::ScriptValue(std::int32_t{4});
    // The ints survive, so the string check precedes popping them.
    EXPECT_EQ(Run(2071).code, ScriptError::kError);
    EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kor::opcode::testing
