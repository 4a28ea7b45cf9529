/*
 * Checks the script commands that take packed coordinates apart, convert them to and from
 * coordinate values, offset those values and report the local player's position. Each case loads
 * the script stacks, runs a command by opcode and compares what is left on them. Coordinate values
 * travel in the string stack's slots, so they are pushed separately, after the load that resets
 * the stacks.
 */
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using Coordinate = game::ScriptValue::Coordinate;

class CoordinateCommandsTest : public CommandFixture {
protected:
    // Writes straight into the next string slot and raises the count, so it must follow Load,
    // which would discard the value.
    void PushValue(const Coordinate& value) { State().m_stringStack[State().m_stringCount++].SetCoordinate(value); }
    // Reads slot 0 without popping it; the count check also catches a command that left its
    // operand behind.
    Coordinate TopValue()
    {
        EXPECT_EQ(State().m_stringCount, 1u);
        const game::ScriptValue& slot = State().m_stringStack[0];
        EXPECT_EQ(slot.GetType(), game::ScriptValue::Type::Coordinate);
        return slot.GetCoordinate();
    }
};

// Floats are compared exactly, with no tolerance, so expected values must be what single precision
// really yields.
void ExpectSame(const Coordinate& a, const Coordinate& b)
{
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

// Level from bit 28, x from bit 14, y in the low 14 bits; both tiles are 3200.
constexpr std::int32_t kTile3200 = 1 << 28 | 3200 << 14 | 3200;

TEST_F(CoordinateCommandsTest, PackedParts)
{
    const std::vector<CommandRow> rows = {
        {106, 0, {{kTile3200}}, ScriptError::kContinue, {{3200}}},
        {59, 0, {{kTile3200}}, ScriptError::kContinue, {{3200}}},
        {605, 0, {{kTile3200}}, ScriptError::kContinue, {{1}}},
        {605, 0, {{-1}}, ScriptError::kContinue, {{15}}},  // unsigned shift: 0..15
        {106, 0, {{-1}}, ScriptError::kContinue, {{0x3fff}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

TEST_F(CoordinateCommandsTest, ValuesFromAndToPacked)
{
    struct Case {
        std::int32_t packed;
        std::int32_t centre;
        Coordinate value;
    };
    // A tile is 512 units wide: 3200 * 512 = 1638400, and a centre argument of exactly 1 adds 256.
    // With 2 nothing is added, so tile 9 gives 4608. Packed -1 keeps level -1 and takes tile 0 on
    // both axes.
    const std::vector<Case> cases = {
        {kTile3200, 1, {1, 1638656.0f, 0.0f, 1638656.0f}},
        {kTile3200, 0, {1, 1638400.0f, 0.0f, 1638400.0f}},
        {-1, 1, {-1, 256.0f, 0.0f, 256.0f}},   // level -1 beside coordpacked_level's 15
        {-1, 0, {-1, 0.0f, 0.0f, 0.0f}},
        {7 << 28 | 5 << 14 | 9, 2, {3, 2560.0f, 0.0f, 4608.0f}},  // level & 3
    };
    for (const Case& c : cases) {
        Load({{c.packed, c.centre}});
        ASSERT_EQ(Run(1589).code, ScriptError::kContinue);
        ExpectSame(TopValue(), c.value);
    }
    // And back: the level and tiles, truncated toward zero.
    const std::vector<std::pair<Coordinate, std::int32_t>> packs = {
        {{1, 1638656.0f, 0.0f, 1638656.0f}, kTile3200},
        {{0, 511.9f, 0.0f, -511.0f}, 0},
        {{0, -600.0f, 0.0f, 0.0f}, static_cast<std::int32_t>(0xffffffffu << 14)},  // a negative tile spills
        {{4, 0.0f, 0.0f, 0.0f}, 1 << 30},                                          // so does a level above 3
        {{0, 16384.0f * 512.0f, 0.0f, 0.0f}, 1 << 28},                             // and a tile above 16383
    };
    // Parts are combined without masking: -600 / 512 truncates to -1, whose shift by 14 also fills
    // the level bits.
    for (const auto& [value, packed] : packs) {
        Load({});
        PushValue(value);
        ASSERT_EQ(Run(1692).code, ScriptError::kContinue);
        EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{packed}));
    }
}

TEST_F(CoordinateCommandsTest, ValuePartsAndOffsets)
{
    const Coordinate value{2, 1.9f, -1.9f, -700.5f};
    // Truncation toward zero shows in the negative parts: -1.9 reads as -1, where rounding down
    // would give -2.
    const std::vector<std::pair<std::uint16_t, std::int32_t>> parts = {{1024, 1}, {1754, -1}, {1107, -700}, {1887, 2}};
    for (const auto& [opcode, expected] : parts) {
        Load({});
        PushValue(value);
        ASSERT_EQ(Run(opcode).code, ScriptError::kContinue);
        EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{expected})) << opcode;
    }
    // Zero offsets must keep the fractions, so the sum is made in floats and not on truncated
    // parts.
    Load({{0, 0, 0, 0}});
    PushValue(value);
    ASSERT_EQ(Run(159).code, ScriptError::kContinue);
    ExpectSame(TopValue(), value);
    Load({{-1, 512, 3, 16777216}});  // dl, dx, dh, dz
    PushValue({2, 0.5f, 0.0f, 1.0f});
    ASSERT_EQ(Run(159).code, ScriptError::kContinue);
    EXPECT_TRUE(Stacks().ints.empty());
    ExpectSame(TopValue(), {1, 512.5f, 3.0f, 16777216.0f});  // single precision: 16777217 rounds
    // A slot of another kind is a fault and takes nothing.
    for (std::uint16_t opcode : {1024, 159, 1692}) {
        Load({{1, 2, 3, 4}, {"text"}});
        EXPECT_EQ(Run(opcode).code, ScriptError::kError) << opcode;
        EXPECT_EQ(Stacks().ints.size(), 4u);
        EXPECT_EQ(Stacks().strings.size(), 1u);
    }
}

TEST_F(CoordinateCommandsTest, LocalPlayer)
{
    RunRow({951, 0, {}, ScriptError::kContinue, {{-1}}});
    Load({});
    ASSERT_EQ(Run(521).code, ScriptError::kContinue);
    ExpectSame(TopValue(), {-1, 0.0f, 0.0f, 0.0f});
    // Packing drops the height and the place within the tile: 1638700 / 512 is about 3200.6, hence
    // tile 3200.
    const LocalPlayerView player{1, 1638700.0f, 12.5f, 1638656.0f};
    m_sides.localPlayer = &player;
    RunRow({951, 0, {}, ScriptError::kContinue, {{kTile3200}}});
    Load({});
    ASSERT_EQ(Run(521).code, ScriptError::kContinue);
    ExpectSame(TopValue(), {1, 1638700.0f, 12.5f, 1638656.0f});
    // The view is a local of this test, so the pointer is cleared before it goes out of scope.
    m_sides.localPlayer = nullptr;
}

}  // namespace
}  // namespace kor::opcode::testing
