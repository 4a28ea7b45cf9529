/*
 * Checks the read commands for player stats, the slot table and the member tables against small
 * tables built in each test. The tests point the fixture's sides at these local objects, run the
 * opcodes and compare what is left on the stacks. Indexes outside the data and a missing table are
 * covered too: they yield fixed answers and no error.
 */
#include "game/forgeline5/config/PlayerStats.h"
#include "sk2client/commands/opcodes/ClientRecords.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
constexpr std::int32_t kRead = ScriptError::kContinue;

class StatSlotTableMemberTableCommandsTest : public CommandFixture {
protected:
    // The sides point at locals of a test body that no longer exist at this point, so the pointers
    // are cleared before the base fixture is torn down.
    ~StatSlotTableMemberTableCommandsTest() override
    {
        m_sides.stats = nullptr;
        m_sides.slotTable = nullptr;
        m_sides.memberTables = nullptr;
    }
};

// Stat 0: capped entry (xp cap 130,344,310 in tenths, cap level 50); stat 1: the same entry with the
// tenths flag; stat 2: an entry without an xp cap; stat 3: no entry.
TEST_F(StatSlotTableMemberTableCommandsTest, StatsCappedOnFreeWorlds)
{
    config::LevelTables::Entry capped;
    capped.capped = true;
    capped.capLevel = 50;
    capped.maximumValue = 130344310;
    // The copy keeps the cap level of 50 and changes only the xp cap. Stat 2 still reads base
    // level 99, so an xp cap of -1 switches off the level cap as well.
    config::LevelTables::Entry uncapped = capped;
    uncapped.maximumValue = -1;
    game::PlayerStats stats;
    // After the entry and the tenths flag come xp, base level and current level. The records hold
    // pointers, so the two entries must outlive them.
    stats.records = {{&capped, false, 20000000, 99, 98},
                     {&capped, true, 200000000, 99, 97},
                     {&uncapped, false, 20000000, 99, 96},
                     {nullptr, false, 5, 2, 1}};
    m_sides.stats = &stats;
    struct Case {
        std::int32_t stat;
        bool members;
        std::vector<std::int32_t> expected;  // current, base, xp, base capped, xp capped
    };
    // Without the tenths flag the cap is 130344310 / 10 = 13034431, below the 20000000 held. With
    // it the full 130344310 applies, below the 200000000 held. The first three answers are the
    // same on both kinds of world; only the last two are capped.
    const std::vector<Case> cases = {
        {0, false, {98, 99, 20000000, 50, 13034431}},   // the cap over 10 without tenths
        {0, true, {98, 99, 20000000, 99, 20000000}},    // members: the plain values
        {1, false, {97, 99, 200000000, 50, 130344310}}, // tenths: the cap as it stands
        {2, false, {96, 99, 20000000, 99, 20000000}},   // xp cap -1: never capped
        {3, false, {1, 2, 5, 2, 5}},
        {4, false, {0, 0, 0, 0, 0}},                    // outside the records
        {-1, false, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        m_sides.membersWorld = c.members;
        Load({});
        for (std::uint16_t opcode : {566, 1667, 1139, 344, 825}) {
            // The operand is pushed by hand because Load would wipe the earlier answers. They pile
            // up in the order of the opcodes, which must match the order in expected.
            State().m_intStack[State().m_intCount++] = c.stat;
            ASSERT_EQ(Run(opcode).code, kRead);
        }
        EXPECT_EQ(Stacks().ints, c.expected) << c.stat << " " << c.members;
    }
    m_sides.membersWorld = false;
}

TEST_F(StatSlotTableMemberTableCommandsTest, SlotTable)
{
    game::SlotTable table;
    // The two amounts do not fit in 32 bits and are answered on the long stack. The count
    // 0xffffffff comes back as -1 on the int stack.
    table.pages[2][7] = {5, true, 65535, -9000000000, 0xffffffffu, 12, 7000000000};
    table.pages[0][1] = {2, false, 4, 1, 2, 3, 4};
    m_sides.slotTable = &table;
    struct Case {
        std::int32_t slot;
        std::int32_t page;
        // flag, item, count, second count, empty, state 1, 2, 5
        std::vector<std::int32_t> ints;
        std::vector<std::int64_t> longs;  // amount, total
    };
    // Slot 0 of page 0 was not filled and answers 1 for empty. A slot outside the table answers 0
    // there, so a 0 does not mean that the slot is in use.
    const std::vector<Case> cases = {
        {7, 2, {1, 65535, -1, 12, 0, 0, 0, 1}, {-9000000000, 7000000000}},
        {1, 0, {0, 4, 2, 3, 0, 0, 1, 0}, {1, 4}},
        {0, 0, {0, 0, 0, 0, 1, 0, 0, 0}, {0, 0}},
        {8, 0, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}},  // outside the table: 0 everywhere
        {0, 3, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}},
        {-1, -1, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        Load({});
        // Ten opcodes leave eight ints and two longs on separate stacks, each in the order in
        // which its opcodes run.
        for (std::uint16_t opcode : {817, 1062, 1453, 1829, 1893, 787, 1740, 1020, 646, 1150}) {
            State().m_intStack[State().m_intCount++] = c.slot;
            State().m_intStack[State().m_intCount++] = c.page;
            ASSERT_EQ(Run(opcode).code, kRead);
        }
        EXPECT_TRUE(Stacks() == (StackImage{c.ints, {}, c.longs})) << Describe(Stacks());
    }
}

TEST_F(StatSlotTableMemberTableCommandsTest, MemberTables)
{
    constexpr std::int32_t kUnset = game::MemberTables::kUnset;
    game::MemberTables tables;
    // After the id come the keys, the member ids, one number for each member, and then one row of
    // values for each member with a column for each key. Member 1 therefore has 0 for key 0 and 2
    // for key 1. For the numbers -1 and 0, opcode 298 answers 0 and 1.
    tables.tables.push_back({40, {7, 8}, {100, 200, 300}, {-1, 5, 0}, {{1, kUnset}, {0, 2}, {kUnset, kUnset}}});
    tables.tables.push_back({41, {}, {}, {}, {}});
    // Repeats the id 40, so that a search for it can show that it stops at index 0.
    tables.tables.push_back({40, {9}, {1}, {1}, {{9}}});
    m_sides.memberTables = &tables;
    // An unset value and a stored 0 both read as 0 through 2117. 1245 tells them apart, with 0 for
    // unset and 1 for stored.
    const std::vector<CommandRow> rows = {
        {152, 0, {}, kRead, {{3}}},
        {1506, 0, {{40}}, kRead, {{0}}},   // the first match
        {1506, 0, {{42}}, kRead, {{-1}}},
        {1719, 0, {{2}}, kRead, {{40}}},
        {143, 0, {{0}}, kRead, {{3}}},
        {252, 0, {{0, 300}}, kRead, {{2}}},  // t, then the member id
        {252, 0, {{0, 400}}, kRead, {{-1}}},
        {1096, 0, {{0, 1}}, kRead, {{200}}},
        {298, 0, {{0, 0}}, kRead, {{0}}},
        {298, 0, {{0, 2}}, kRead, {{1}}},
        {1349, 0, {{0}}, kRead, {{2}}},
        {1329, 0, {{0, 8}}, kRead, {{1}}},
        {354, 0, {{0, 1}}, kRead, {{8}}},
        {2117, 0, {{0, 0, 0}}, kRead, {{1}}},  // t, member, key
        {2117, 0, {{0, 0, 1}}, kRead, {{0}}},  // unset reads 0
        {1245, 0, {{0, 0, 1}}, kRead, {{0}}},
        {2117, 0, {{0, 1, 0}}, kRead, {{0}}},  // a stored 0
        {1245, 0, {{0, 1, 0}}, kRead, {{1}}},
        {2117, 0, {{0, 1, 1}}, kRead, {{2}}},
        // Outside the records: 0, the searches -1.
        {1719, 0, {{5}}, kRead, {{0}}},
        {143, 0, {{-1}}, kRead, {{0}}},
        {252, 0, {{3, 100}}, kRead, {{-1}}},
        {1096, 0, {{0, 3}}, kRead, {{0}}},
        {354, 0, {{1, 0}}, kRead, {{0}}},
        {2117, 0, {{0, 3, 0}}, kRead, {{0}}},
        {1245, 0, {{0, 0, 2}}, kRead, {{0}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    // With no tables at all the answers are those for an index outside the records: a count of 0,
    // and -1 from a search.
    m_sides.memberTables = nullptr;
    RunRow({152, 0, {}, kRead, {{0}}});
    RunRow({1329, 0, {{0, 8}}, kRead, {{-1}}});
}

}  // namespace
}  // namespace kor::opcode::testing
