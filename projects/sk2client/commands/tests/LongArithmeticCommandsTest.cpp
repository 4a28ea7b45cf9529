/*
 * Runs the script commands for 64-bit arithmetic and bit work on fixed inputs and compares the
 * stacks they leave, with many inputs at the edges of the range. The first test feeds a table of
 * rows to RunRow; LongRow builds the rows that continue and LongFails those that stop with an
 * error text. The second test calls Load, Run and Stacks by hand, because it has to see what stays
 * below the operands after a failure.
 */
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
constexpr std::int64_t kLongMin = INT64_MIN;
constexpr std::int64_t kLongMax = INT64_MAX;
constexpr std::int32_t kFailed = ScriptError::kError;

class LongArithmeticCommandsTest : public CommandFixture {};

// Longs (and ints) bottom first; the 98 below the longs must stay.
CommandRow LongRow(std::uint16_t opcode, std::vector<std::int32_t> ints, std::vector<std::int64_t> longs,
                   std::vector<std::int64_t> longsOut, std::vector<std::int32_t> intsOut = {})
{
    // Inserting at the front puts 98 at the bottom, so the operands keep their places on top:
    // {kLongMax, -1} for long_add is loaded as {98, kLongMax, -1} and must end as {98, kLongMax -
    // 1}. Popping one long too many or too few then changes the result list. Both vectors are
    // taken by value, so the caller's lists stay as they were.
    longs.insert(longs.begin(), 98);
    longsOut.insert(longsOut.begin(), 98);
    return {opcode, 0, {ints, {}, longs}, ScriptError::kContinue, {intsOut, {}, longsOut}};
}
CommandRow LongFails(std::uint16_t opcode, std::vector<std::int64_t> longs, const char* error)
{
    // No 98 is added here and the expected stacks are empty; what a failure leaves below its
    // operands is covered by the second test.
    return {opcode, 0, {{}, {}, longs}, kFailed, {}, error};
}

// The texts keep their %lld marks unfilled, so one constant serves rows with different operands.
constexpr const char* kAddOverflow = "Arithmetic overflow in long_add() - lhs:%lld rhs:%lld res:%lld";
constexpr const char* kSubOverflow = "Arithmetic overflow in long_sub() - lhs:%lld rhs:%lld res:%lld";
constexpr const char* kMultiplyOverflow = "Arithmetic overflow in long_multiply() - lhs:%lld rhs:%lld res:%lld";
constexpr const char* kDivideByZero = "Divide by zero error";

// The edge rows come in pairs around the limit. For multiply, -2^32 * 2^31 is exactly kLongMin and
// passes, while 2^32 * 2^31 is 2^63, one above kLongMax, and fails. Subtract accepts -1 -
// kLongMin, which is kLongMax, but not 0 - kLongMin. Divide rounds toward zero, so -7 by 2 gives
// -3 with remainder -1. kLongMin by -1 must give kLongMin and remainder 0; a bare C++ division has
// undefined behaviour for that pair.
TEST_F(LongArithmeticCommandsTest, Rows)
{
    // In the bit range rows the ints are low and high, both inclusive. Bits 0 to 39 set in 0 give
    // 2^40 - 1. For 40 and 7 the width is 7 - 40 + 1 = -32, which is 32 modulo 64; 32 ones shifted
    // up by 40 lose those past bit 63, leaving -2^40. Width 64 becomes 0, hence the unchanged
    // 12345, yet long_bits_value returns the whole value for that range. In
    // long_with_bits_replaced 9 is cut to 7 for three bits, while -1 shifted by 4 is -16 and is
    // not cut.
    const std::vector<CommandRow> rows = {
        LongRow(81, {-5}, {}, {-5}),                                   // long_from_int
        LongRow(574, {1, -1}, {}, {8589934591}),                       // long_from_int_pair: hi first
        LongRow(574, {-1, 0}, {}, {-4294967296}),
        LongRow(626, {}, {-1}, {}, {-1, -1}),                          // long_to_int_pair: lo on top
        LongRow(626, {}, {8589934591}, {}, {1, -1}),
        LongRow(626, {}, {kLongMin}, {}, {INT32_MIN, 0}),
        LongRow(1099, {}, {kLongMax, -1}, {kLongMax - 1}),             // long_add
        LongRow(1099, {}, {kLongMin, 0}, {kLongMin}),
        LongRow(1099, {}, {kLongMin, kLongMax}, {-1}),
        LongFails(1099, {kLongMax, 1}, kAddOverflow),
        LongFails(1099, {kLongMin, -1}, kAddOverflow),
        LongFails(1099, {kLongMax, kLongMax}, kAddOverflow),
        LongRow(4, {}, {-1, kLongMin}, {kLongMax}),                    // long_sub
        LongRow(4, {}, {kLongMin, -1}, {kLongMin + 1}),
        LongRow(4, {}, {5, 0}, {5}),
        LongFails(4, {0, kLongMin}, kSubOverflow),
        LongFails(4, {kLongMin, 1}, kSubOverflow),
        LongFails(4, {kLongMax, -1}, kSubOverflow),
        LongRow(1106, {}, {4294967296, 1073741824}, {4611686018427387904}),  // long_multiply
        LongRow(1106, {}, {-4294967296, 2147483648}, {kLongMin}),
        LongRow(1106, {}, {kLongMin, 1}, {kLongMin}),
        LongRow(1106, {}, {kLongMax, -1}, {-kLongMax}),
        LongRow(1106, {}, {kLongMax, 0}, {0}),
        LongRow(1106, {}, {0, kLongMin}, {0}),
        LongFails(1106, {4294967296, 2147483648}, kMultiplyOverflow),
        LongFails(1106, {kLongMin, -1}, kMultiplyOverflow),
        LongFails(1106, {-1, kLongMin}, kMultiplyOverflow),
        LongFails(1106, {kLongMin, 2}, kMultiplyOverflow),
        LongFails(1106, {-4294967296, -2147483648}, kMultiplyOverflow),
        LongRow(388, {}, {-7, 2}, {-3}),                               // long_divide, long_modulo
        LongRow(388, {}, {kLongMin, -1}, {kLongMin}),
        LongFails(388, {1, 0}, kDivideByZero),
        LongRow(110, {}, {-7, 2}, {-1}),
        LongRow(110, {}, {kLongMin, -1}, {0}),
        LongFails(110, {1, 0}, kDivideByZero),
        LongRow(30, {}, {1000000000000, 4, 3}, {750000000000}),        // long_scale: value, divisor, multiplier
        LongRow(30, {}, {kLongMin, -1, 1}, {kLongMin}),
        LongRow(30, {}, {kLongMax, 1, 2}, {-2}),                       // the product wraps unchecked
        LongFails(30, {1, 0, 1}, kDivideByZero),
        LongRow(192, {}, {3, -4}, {-4}),                               // min, max, and, or, not
        LongRow(757, {}, {3, -4}, {3}),
        LongRow(1217, {}, {12, 10}, {8}),
        LongRow(1016, {}, {12, 10}, {14}),
        LongRow(1074, {}, {0}, {-1}),
        LongRow(761, {}, {-1}, {}, {64}),                              // long_count_set_bits: an int
        LongRow(1219, {63}, {kLongMin}, {}, {1}),                      // long_bit_is_set: logical shift
        LongRow(1219, {64}, {1}, {}, {1}),
        LongRow(1219, {1}, {1}, {}, {0}),
        LongRow(1055, {65}, {0}, {2}),                                 // bit numbers count modulo 64
        LongRow(1296, {63}, {-1}, {kLongMax}),
        LongRow(1603, {-1}, {0}, {kLongMin}),
        LongRow(385, {0, 39}, {0}, {1099511627775}),                   // long_with_bits_set
        LongRow(385, {0, 63}, {12345}, {12345}),                       // the full range is an empty mask
        LongRow(385, {40, 7}, {0}, {-1099511627776}),                  // high below low: the width wraps
        LongRow(1913, {0, 63}, {-1}, {-1}),
        LongRow(1913, {32, 63}, {-1}, {4294967295}),
        LongRow(1354, {60, 63}, {-1}, {15}),                           // long_bits_value
        LongRow(1354, {0, 63}, {-5}, {-5}),
        LongRow(1354, {32, 39}, {0x12ab00000000}, {0xab}),
        LongRow(857, {0, 2}, {0, 9}, {7}),                             // long_with_bits_replaced: v clamped
        LongRow(857, {4, 7}, {0, -1}, {-16}),                          // a negative v spills
        LongRow(857, {0, 63}, {0x55, 3}, {0x55}),
        LongRow(857, {32, 39}, {-1, 0}, {-0xff00000001}),
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

// Failures have popped the longs and pushed nothing; a stack without the values fails before any
// is taken.
TEST_F(LongArithmeticCommandsTest, FailuresPopAndShortStacksTakeNothing)
{
    Load({{}, {}, {7, kLongMax, 1}});
    EXPECT_EQ(Run(1099).code, kFailed);
    EXPECT_EQ(Stacks().longs, (std::vector<std::int64_t>{7}));
    // Value 1, divisor 0, multiplier 2: the three operands are gone although the division by zero
    // fails, and the 7 beneath them stays.
    Load({{}, {}, {7, 1, 0, 2}});
    EXPECT_EQ(Run(30).code, kFailed);
    EXPECT_EQ(Stacks().longs, (std::vector<std::int64_t>{7}));
    // These commands take ints as well as longs. With the longs missing, the ints must still be
    // there afterwards, so the stacks have to be checked before the first pop.
    const std::vector<std::uint16_t> withInts = {1219, 1055, 385, 1354, 857};
    for (std::uint16_t opcode : withInts) {
        Load({{1, 2}, {}, {}});
        EXPECT_EQ(Run(opcode).code, kFailed) << opcode;
        EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{1, 2})) << opcode;
    }
    // The opposite shortage: two longs are present but only one of the two ints, and the longs
    // must stay.
    Load({{1}, {}, {5, 6}});
    EXPECT_EQ(Run(857).code, kFailed);
    EXPECT_EQ(Stacks().longs, (std::vector<std::int64_t>{5, 6}));
    // One long is too few for each of these; 30 needs three and the others two.
    for (std::uint16_t opcode : {1099, 4, 1106, 388, 110, 192, 30}) {
        Load({{}, {}, {1}});
        EXPECT_EQ(Run(opcode).code, kFailed) << opcode;
        EXPECT_EQ(Stacks().longs, (std::vector<std::int64_t>{1})) << opcode;
    }
}

}  // namespace
}  // namespace kor::opcode::testing
