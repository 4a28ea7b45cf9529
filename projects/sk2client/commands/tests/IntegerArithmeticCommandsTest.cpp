#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/GaussianDeviate.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
constexpr std::int32_t kMin = INT32_MIN;
constexpr std::int32_t kMax = INT32_MAX;
constexpr std::int32_t kOk = ScriptError::kContinue;
constexpr std::int32_t kFail = ScriptError::kError;

class IntegerArithmeticCommandsTest : public CommandFixture {};

// Ints bottom first; 99 below the operands must stay.
CommandRow Row(std::uint16_t opcode, std::vector<std::int32_t> operands, std::int32_t result)
{
    operands.insert(operands.begin(), 99);
    return {opcode, 0, {operands}, kOk, {{99, result}}};
}
CommandRow Fails(std::uint16_t opcode, std::vector<std::int32_t> operands, const char* error)
{
    return {opcode, 0, {operands}, kFail, {}, error};
}

TEST_F(IntegerArithmeticCommandsTest, Rows)
{
    const std::vector<CommandRow> rows = {
        Row(271, {kMax, 1}, kMin),               // int_add wraps
        Row(505, {10, 3}, 7),                    // int_sub
        Row(505, {kMin, 1}, kMax),
        Row(415, {65536, 65537}, 65536),         // int_multiply: low 32 bits
        Row(1200, {-7, 2}, -3),                  // divide truncates
        Row(1200, {kMin, -1}, kMin),             // the quotient that does not fit
        Fails(1200, {5, 0}, "%s: Divide by 0!"),
        Row(2066, {-7, 2}, -1),                  // int_modulo: the dividend's sign
        Row(2066, {7, -2}, 1),
        Row(2066, {kMin, -1}, 0),
        Fails(2066, {5, 0}, "%s: Divide by 0!"),
        Row(0, {0, 0}, 0),                       // int_power
        Row(0, {0, -3}, 0),
        Row(0, {3, 2}, 9),
        Row(0, {2, 31}, kMin),
        Row(0, {2, -1}, 0),
        Row(0, {-1, -1}, -1),
        Row(0, {-2, 31}, kMin),
        Row(504, {27, 3}, 3),                    // int_root
        Row(504, {-8, 3}, -2),
        Row(504, {16, 0}, kMax),
        Row(504, {0, 0}, 0),
        Row(504, {0, -7}, 0),
        Row(504, {-4, 2}, kMin),
        Row(504, {81, 4}, 3),
        Row(504, {-16, 4}, kMin),
        Row(504, {32, 5}, 2),
        Row(504, {-32, 5}, kMin),
        Row(504, {-5, 1}, -5),
        Row(504, {4, -2}, 0),
        Row(1671, {17}, 4),                      // int_square_root
        Row(1671, {-1}, kMin),
        Row(1697, {3, -4}, -4),                  // int_min, int_max
        Row(2026, {3, -4}, 3),
        Row(1821, {-5}, 5),                      // int_abs
        Row(1821, {kMin}, kMin),
        Row(1204, {1000000, 1000, 3000}, 3000000),  // int_scale: value, divisor, multiplier
        Row(1204, {kMax, 1, kMax}, 1),           // low 32 bits of the 64-bit quotient
        Row(1204, {kMin, -1, 1}, kMin),
        Row(1204, {-7, 2, 1}, -3),
        Fails(1204, {5, 0, 1}, "Divide by zero error"),
        Row(1712, {0, 100, 0, 10, 5}, 50),       // int_interpolate: y0, y1, x0, x1, x
        Row(1712, {10, 0, 0, 3, 1}, 7),
        Row(1712, {0, kMin, 0, -1, 1}, kMin),
        Fails(1712, {1, 2, 3, 3, 4}, "Divide by zero error"),
        Row(472, {200, 15}, 230),                // int_add_percent
        Row(472, {-7, 50}, -10),
        Row(778, {12, 10}, 8),                   // and, or, not
        Row(136, {12, 10}, 14),
        Row(1352, {0}, -1),
        Row(295, {-1}, 32),                      // int_count_set_bits
        Row(295, {0x01010101}, 4),
        Row(147, {0, 33}, 2),                    // bit numbers count modulo 32
        Row(147, {0, 31}, kMin),
        Row(512, {-1, 31}, kMax),
        Row(1348, {0, -1}, kMin),
        Row(560, {kMin, 31}, 1),                 // int_bit_is_set: logical shift
        Row(560, {-1, 32}, 1),
        Row(560, {2, 0}, 0),
        Row(735, {5, 0, 31}, 5),                 // the full range is an empty mask
        Row(735, {0, 4, 7}, 240),
        Row(735, {0, 5, 2}, -32),                // high below low: the width wraps
        Row(299, {-1, 0, 31}, -1),
        Row(299, {-1, 4, 7}, -241),
        Row(1866, {-1, 4, 7}, 15),               // int_bits_value
        Row(1866, {-123456, 0, 31}, -123456),
        Row(1866, {0x1230, 4, 11}, 0x23),
        Row(655, {0, 9, 0, 2}, 7),               // int_with_bits_replaced: v clamped to the field
        Row(655, {0xff, 2, 0, 3}, 0xf2),
        Row(655, {0, -1, 4, 7}, -16),            // a negative v spills above the field
        Row(655, {0x55, 3, 0, 31}, 0x55),        // full range: an empty field, v clamped to 0
        Row(1119, {2048}, 11585),                // int_sine, int_cosine
        Row(1119, {4096}, 16384),
        Row(1119, {8192}, 0),
        Row(580, {-4096}, 0),
        Row(580, {8192}, -16384),
        Row(2145, {1, 0}, 4096),                 // int_atan2: y pushed first
        Row(2145, {0, -1}, 8192),
        Row(2145, {-1, 0}, 12288),
        Row(2145, {-1, -1}, 10240),
        Row(2145, {0, 0}, 0),
        Row(2145, {1, 1}, 2048),
        Row(198, {0}, 0),                        // int_random of 0
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

// A failed division has popped its operands and pushed nothing; a short stack fails before anything
// is taken.
TEST_F(IntegerArithmeticCommandsTest, FailuresPopAndShortStacksTakeNothing)
{
    for (std::uint16_t opcode : {1200, 2066}) {
        Load({{1, 5, 0}});
        EXPECT_EQ(Run(opcode).code, kFail);
        EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{1}));
    }
    for (std::uint16_t opcode : {271, 1204, 1712, 655, 235}) {
        Load({{1}});
        EXPECT_EQ(Run(opcode).code, kFail) << opcode;
        EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{1})) << opcode;
    }
}

// The commands that only combine two ints hand the interpreter their function, which it calls in
// place of the handler: for every pair it must give what the handler pushes. The commands that can
// fail, draw random numbers or take other counts hand none.
TEST_F(IntegerArithmeticCommandsTest, PlainFunctionsGiveWhatTheirHandlersPush)
{
    const CommandTable& table = g_commandTable;
    const std::vector<std::int32_t> values = {0, 1, -1, 2, 3, 7, -8, 31, 32, 100, -100, 65536, kMin, kMax};
    for (std::uint16_t opcode : {271, 505, 415, 0, 504, 1697, 2026, 472, 778, 136, 147, 512, 1348, 560, 2145}) {
        SCOPED_TRACE(opcode);
        const IntBinaryFunction function = table.entries[opcode].intBinary;
        ASSERT_NE(function, nullptr);
        for (std::int32_t a : values)
            for (std::int32_t b : values) {
                Load({{99, a, b}});
                ASSERT_EQ(Run(opcode).code, kOk);
                ASSERT_EQ(Stacks().ints, (std::vector<std::int32_t>{99, function(a, b)})) << a << " " << b;
            }
    }
    for (std::uint16_t opcode : {1200, 2066, 198, 1105, 235, 1671, 1204, 655})
        EXPECT_EQ(table.entries[opcode].intBinary, nullptr) << opcode;
}

TEST_F(IntegerArithmeticCommandsTest, SineAndCosineOfEveryAngle)
{
    const double step = 2.0 * std::numbers::pi / 16384.0;
    for (std::int32_t t = 0; t < 16384; ++t) {
        // Only the low 14 bits count: the cosine is asked three turns on.
        Load({{t, t + 16384 * 3}});
        ASSERT_EQ(Run(580).code, kOk);
        std::swap(State().m_intStack[0], State().m_intStack[1]);
        ASSERT_EQ(Run(1119).code, kOk);
        const std::vector<std::int32_t> expected = {static_cast<std::int32_t>(std::trunc(std::cos(t * step) * 16384.0)),
                                                    static_cast<std::int32_t>(std::trunc(std::sin(t * step) * 16384.0))};
        ASSERT_EQ(Stacks().ints, expected) << t;
    }
}

// (r / 32767) x n in single precision on the client's 15-bit values, n + 1 for the inclusive form.
TEST_F(IntegerArithmeticCommandsTest, RandomFollowsTheRunTimeGenerator)
{
    m_crtRandom.Seed(12345);
    math::CrtRandom reference;
    reference.Seed(12345);
    for (std::uint16_t opcode : {198, 1105}) {
        for (std::int32_t n : {0, 7, -10}) {
            for (int i = 0; i < 300; ++i) {
                Load({{n}});
                ASSERT_EQ(Run(opcode).code, kOk);
                const float factor = static_cast<float>(opcode == 198 ? n : n + 1);
                const float r = static_cast<float>(reference.Next());
                const auto expected = static_cast<std::int32_t>(r / 32767.0f * factor);
                ASSERT_EQ(Stacks().ints, (std::vector<std::int32_t>{expected})) << opcode << " " << n;
            }
        }
    }
}

// The Gaussian generator: the standard engine at its default seed, one per client.
TEST_F(IntegerArithmeticCommandsTest, GaussianDeviates)
{
    std::mt19937 generator = CommandSides{}.gaussianRandom;
    generator.discard(9999);
    EXPECT_EQ(generator(), 4123659995u);

    auto draw = [this](int count) {
        std::vector<std::int32_t> values;
        for (int i = 0; i < count; ++i) {
            Load({{kMin, kMax, 0, 1000}});  // lo, hi, mean, deviation
            EXPECT_EQ(Run(235).code, kOk);
            values.push_back(Stacks().ints.at(0));
        }
        return values;
    };
    const std::vector<std::int32_t> first = draw(10000);
    double sum = 0.0;
    double squares = 0.0;
    for (std::int32_t value : first) {
        sum += value;
        squares += static_cast<double>(value) * value;
    }
    const double mean = sum / 10000.0;
    const double deviation = std::sqrt(squares / 10000.0 - mean * mean);
    EXPECT_NEAR(mean, 0.0, 50.0);
    EXPECT_NEAR(deviation, 1000.0, 50.0);
    m_sides.gaussianRandom = CommandSides{}.gaussianRandom;  // another client, fresh
    EXPECT_EQ(draw(10000), first);

    // No spread: the mean as a single-precision value, clamped; the maximum wins over the minimum.
    RunRow({235, 0, {{kMin, kMax, 16777217, 0}}, kOk, {{16777216}}});
    RunRow({235, 0, {{5, 9, 100, 0}}, kOk, {{9}}});
    RunRow({235, 0, {{5, 9, -100, 0}}, kOk, {{5}}});
    RunRow({235, 0, {{20, 10, 15, 0}}, kOk, {{10}}});
}

// Pairs off an axis and outside the circle are drawn again; a tiny radius takes the rescaled branch
// and agrees with the deviate computed in double precision.
TEST(GaussianDeviateTest, RedrawsAndTheTinyRadiusBranch)
{
    auto deviateOf = [](std::vector<std::uint32_t> outputs) {
        std::size_t next = 0;
        return PolarDeviate([&] { return outputs.at(next++); });
    };
    auto reference = [](double u, double v) {
        const double q = u * u + v * v;
        return u * std::sqrt(-2.0 * std::log(q) / q);
    };
    // g = 2^31 is exactly 0 on its axis; 0 and 0 are the corner outside the circle.
    const std::uint32_t small = 0x80000000u + 0x100000u;  // u = 2^-11
    const std::uint32_t smaller = 0x80000000u - 0x80000u;  // v = -2^-12
    EXPECT_NEAR(deviateOf({0x80000000u, small, 0, 0, small, smaller}), reference(0x1p-11, -0x1p-12), 1e-5);
    // An ordinary pair: u = 0.5, v = -0.25.
    EXPECT_NEAR(deviateOf({0xC0000000u, 0x60000000u}), reference(0.5, -0.25), 1e-5);
}

TEST(IntegerBitsTest, TruncationAndMasks)
{
    const std::vector<std::pair<double, std::int32_t>> conversions = {
        {2.9, 2}, {-2.9, -2}, {2147483647.9, kMax}, {-2147483648.9, kMin}, {2147483648.0, kMin},
        {-2147483649.0, kMin}, {NAN, kMin}, {INFINITY, kMin}, {-INFINITY, kMin}, {-0.5, 0},
    };
    for (const auto& [value, expected] : conversions)
        EXPECT_EQ(math::TruncateToInt(value), expected) << value;
    EXPECT_EQ(math::BitRangeMask32(0, 31), 0u);
    EXPECT_EQ(math::BitRangeMask32(31, 31), 0x80000000u);
    EXPECT_EQ(math::BitRangeMask32(32, 35), 0xfu);
    EXPECT_EQ(math::BitRangeMask64(0, 63), 0u);
    EXPECT_EQ(math::BitRangeMask64(60, 63), 0xf000000000000000u);
}

}  // namespace
}  // namespace kor::opcode::testing
