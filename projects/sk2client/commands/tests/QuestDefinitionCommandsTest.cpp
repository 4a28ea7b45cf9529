#include "game/forgeline5/config/PlayerStats.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/OpcodeManifestRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace quest_commands {
namespace {

using config::testing::RecordWriter;
using game::ScriptError;
constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kFailed = ScriptError::kError;
constexpr const char* kBadIndex = "%s: invalid index. Got %d, expected 0 to %d";

// Quests: 0 "Dragon" with every field the commands read (progress on variable 1 from 1 to 5;
// quests 1 and 2, stat 0 at 50 and stat 1 at 10, 7 points, variable 1 in [5, 5] and varbit 0 in
// [6, 7] required); 1 "Started" (variable 1 from 1 to 5); 2 "Done" (varbit 0 from 1 to 7, which
// its base variable's default of -1 reaches); 3 "Plain" without progress. Varbit 0 is bits 3-5 of
// variable 0.
config::testing::DefinitionWorldOptions QuestWorld()
{
    config::testing::DefinitionWorldOptions options;
    std::vector<std::vector<std::uint8_t>>& quests = options.configFiles[35];
    RecordWriter dragon;
    dragon.U8(1).VersionedString("Dragon").U8(2).VersionedString("Dragon list");
    dragon.U8(3).U8(1).U16(1).I32(1).I32(5).U8(6).U8(3).U8(7).U8(4).U8(8).U8(9).U8(2);
    dragon.U8(13).U8(2).U16(1).U16(2).U8(14).U8(2).U8(0).U8(50).U8(1).U8(10).U8(15).U16(7);
    dragon.U8(18).U8(1).I32(1).I32(5).I32(5).String("Exactly five");
    dragon.U8(19).U8(1).I32(0).I32(6).I32(7).String("High bits");
    quests.push_back(dragon.End().Take());
    RecordWriter started;
    started.U8(1).VersionedString("Started").U8(3).U8(1).U16(1).I32(1).I32(5);
    quests.push_back(started.End().Take());
    RecordWriter done;
    done.U8(1).VersionedString("Done").U8(4).U8(1).U16(0).I32(1).I32(7);
    quests.push_back(done.End().Take());
    RecordWriter plain;
    plain.U8(1).VersionedString("Plain");
    quests.push_back(plain.End().Take());
    return options;
}

class QuestDefinitionCommandsTest : public CommandFixture {
protected:
    QuestDefinitionCommandsTest()
    {
        m_world.Load({}, QuestWorld());
        m_store.SetDefinitions(m_world.definitions.get());
        m_sides.definitions = m_world.manager.get();
        m_sides.playerVars = &m_store;
        m_stats.records.resize(2);
        m_stats.records[0].level = 60;
        m_stats.records[1].level = 10;
        m_sides.stats = &m_stats;
    }
    ~QuestDefinitionCommandsTest() override
    {
        m_sides.definitions = nullptr;
        m_sides.playerVars = nullptr;
        m_sides.stats = nullptr;
        m_sides.extendedLimits = {};
    }

    void RunRows(const std::vector<CommandRow>& rows)
    {
        for (const CommandRow& row : rows)
            RunRow(row);
    }
    void SetVariable(std::int32_t id, std::int32_t value)
    {
        m_store.SetValue(m_world.manager->GetVarType(config::VarDomain::ById(0), id), game::ScriptValue(value));
    }
    // Stat 0 capped at level 40.
    void CapStat0()
    {
        m_cap.capped = true;
        m_cap.capLevel = 40;
        m_stats.records[0].entry = &m_cap;
    }

    game::testing::LoadedDefinitionWorld m_world;
    game::ClientVarStore m_store{[] { return std::uint64_t{0}; }};
    game::PlayerStats m_stats;
    config::LevelTables::Entry m_cap;
};

// Each field set (quest 0), at its default (quest 3) and on a quest that does not exist (the empty
// quest; the id is consumed). The second text falls back to the name when the quest has none.
TEST_F(QuestDefinitionCommandsTest, FieldsAndListsSetAndDefaults)
{
    RunRows({
        {1067, 0, {{0}}, kRan, {{}, {"Dragon"}}},
        {1067, 0, {{500}}, kRan, {{}, {""}}},
        {400, 0, {{0}}, kRan, {{}, {"Dragon list"}}},
        {400, 0, {{3}}, kRan, {{}, {"Plain"}}},
        {400, 0, {{500}}, kRan, {{}, {""}}},
        {843, 0, {{0}}, kRan, {{3}}},
        {843, 0, {{3}}, kRan, {{0}}},
        {1931, 0, {{0}}, kRan, {{4}}},
        {1097, 0, {{0}}, kRan, {{1}}},
        {1097, 0, {{3}}, kRan, {{0}}},
        {1076, 0, {{0}}, kRan, {{2}}},
        {1076, 0, {{500}}, kRan, {{0}}},
        {628, 0, {{0}}, kRan, {{7}}},
        {628, 0, {{3}}, kRan, {{0}}},
        {1683, 0, {{0}}, kRan, {{2}}},
        {1683, 0, {{3}}, kRan, {{0}}},
        {222, 0, {{0, 1}}, kRan, {{2}}},
        {2015, 0, {{0}}, kRan, {{2}}},
        {1196, 0, {{0, 1}}, kRan, {{1}}},
        {60, 0, {{0, 0}}, kRan, {{50}}},
        {113, 0, {{0}}, kRan, {{1}}},
        {1053, 0, {{0, 0}}, kRan, {{}, {"Exactly five"}}},
        {304, 0, {{0}}, kRan, {{1}}},
        {268, 0, {{0, 0}}, kRan, {{}, {"High bits"}}},
        {304, 0, {{500}}, kRan, {{0}}},
    });
}

// The index commands check the index before popping: out of range (count and -1) they fail with
// both arguments left; the stat test answers 0 instead.
TEST_F(QuestDefinitionCommandsTest, IndexBounds)
{
    for (const std::uint16_t opcode : {222, 1412, 1196, 60}) {
        SCOPED_TRACE(opcode);
        RunRow({opcode, 0, {{0, 2}}, kFailed, {{0, 2}}, kBadIndex});
        RunRow({opcode, 0, {{0, -1}}, kFailed, {{0, -1}}, kBadIndex});
    }
    for (const std::uint16_t opcode : {1053, 2101, 268, 2111}) {
        SCOPED_TRACE(opcode);
        RunRow({opcode, 0, {{0, 1}}, kFailed, {{0, 1}}, kBadIndex});
        RunRow({opcode, 0, {{3, 0}}, kFailed, {{3, 0}}, kBadIndex});
    }
    RunRows({{853, 0, {{0, 2}}, kRan, {{0}}}, {853, 0, {{0, -1}}, kRan, {{0}}}, {853, 0, {{3, 0}}, kRan, {{0}}}});
}

// Started and finished by the progress variables and varbits; a quest without progress is neither.
TEST_F(QuestDefinitionCommandsTest, StartedAndFinished)
{
    RunRows({{755, 0, {{1}}, kRan, {{0}}}, {1408, 0, {{1}}, kRan, {{0}}}});
    SetVariable(1, 1);
    RunRows({{755, 0, {{1}}, kRan, {{1}}}, {1408, 0, {{1}}, kRan, {{0}}}, {1412, 0, {{0, 0}}, kRan, {{0}}}});
    SetVariable(1, 5);
    RunRows({
        {755, 0, {{1}}, kRan, {{1}}},
        {1408, 0, {{1}}, kRan, {{1}}},
        {1412, 0, {{0, 0}}, kRan, {{1}}},
        {1408, 0, {{2}}, kRan, {{1}}},
        {1412, 0, {{0, 1}}, kRan, {{1}}},
        {755, 0, {{3}}, kRan, {{0}}},
        {1408, 0, {{3}}, kRan, {{0}}},
        {1408, 0, {{500}}, kRan, {{0}}},
    });
}

// A varp requirement [5, 5] holds at 5 only; the varbit requirement reads the varbit's bits.
TEST_F(QuestDefinitionCommandsTest, VariableRanges)
{
    for (const auto& [value, met] : std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 0}, {5, 1}, {6, 0}}) {
        SetVariable(1, value);
        RunRow({2101, 0, {{0, 0}}, kRan, {{met}}});
    }
    RunRow({2111, 0, {{0, 0}}, kRan, {{1}}});  // the default -1 gives bits 3-5 = 7
    SetVariable(0, 5 << 3);
    RunRow({2111, 0, {{0, 0}}, kRan, {{0}}});
}

// A capped stat counts at its cap unless the account lifts the caps; the player's points are the
// store's cached total, computed once.
TEST_F(QuestDefinitionCommandsTest, StatCapsPointsAndAllRequirements)
{
    std::int32_t evaluations = 0;
    std::int32_t points = 7;
    m_store.SetRequirementEvaluator([&](game::ClientVarStore&) -> std::optional<std::int32_t> {
        ++evaluations;
        return points;
    });
    SetVariable(1, 5);
    RunRows({{853, 0, {{0, 0}}, kRan, {{1}}}, {1924, 0, {{0}}, kRan, {{1}}}, {1933, 0, {{0}}, kRan, {{1}}}});
    EXPECT_EQ(evaluations, 1);

    CapStat0();
    RunRows({{853, 0, {{0, 0}}, kRan, {{0}}}, {1933, 0, {{0}}, kRan, {{0}}}, {853, 0, {{0, 1}}, kRan, {{1}}}});
    bool extended = true;
    m_sides.extendedLimits = [&extended] { return extended; };
    RunRows({{853, 0, {{0, 0}}, kRan, {{1}}}, {1933, 0, {{0}}, kRan, {{1}}}});
    // A cap of -1 is no cap.
    extended = false;
    m_cap.capLevel = -1;
    RunRow({853, 0, {{0, 0}}, kRan, {{1}}});

    // Each other requirement in turn.
    SetVariable(1, 6);
    RunRow({1933, 0, {{0}}, kRan, {{0}}});
    m_store.Clear();
    SetVariable(1, 5);
    points = 6;
    const std::int32_t before = evaluations;
    RunRows({{1924, 0, {{0}}, kRan, {{0}}}, {1933, 0, {{0}}, kRan, {{0}}}});
    EXPECT_EQ(evaluations, before + 1);
    // A quest without requirements meets them all.
    RunRow({1933, 0, {{3}}, kRan, {{1}}});
}

// The counts of every row, on quest 0 with index 0.
TEST_F(QuestDefinitionCommandsTest, StackEffectsOfTheFamily)
{
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (row.family != "game/QuestDefinitionCommands")
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.hasCounts && !row.pending);
        StackImage in;
        in.ints.assign(static_cast<std::size_t>(row.pops[0]) + 1, 0);
        Load(in);
        EXPECT_EQ(Run(static_cast<std::uint16_t>(row.opcode)).code, kRan);
        EXPECT_EQ(Stacks().ints.size(), in.ints.size() - row.pops[0] + row.pushes[0]);
        EXPECT_EQ(Stacks().strings.size(), static_cast<std::size_t>(row.pushes[1]));
        ++swept;
    }
    EXPECT_EQ(swept, 24u);
}

}  // namespace
}  // namespace quest_commands
}  // namespace kor::opcode::testing
