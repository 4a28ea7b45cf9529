/*
 * Tests the achievement script commands by opcode against a small achievement archive whose
 * outcomes can be worked out by hand. The helpers at the top encode records, GroupZero gives each
 * achievement one property to test, and the fixture loads the archive and connects definitions,
 * variables, stats, lists and a wall clock to the command sides. Most tests are tables of rows:
 * ints and strings in, status and stacks out. The list tests also depend on call order, because
 * the commands share one cursor. The last test sweeps the command manifest and checks the stack
 * effect of every row of the three achievement families.
 */
#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/PlayerStats.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "sk2client/commands/opcodes/AchievementLists.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/OpcodeManifestRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace achievement_commands {
namespace {

using config::testing::RecordWriter;
using game::ScriptError;
constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kFailed = ScriptError::kError;

// The wall clock of the fixture is on day 7930 (days since 2002-02-27); its midnight is at
// 1700006400 s.
constexpr std::int32_t kToday = 7930;
// The first second of day 7931: 1700006400 / 86400 is 19676 days since 1970, and 2002-02-27 is day
// 11745 of that count.
constexpr std::int64_t kMidnight = 1700006400;

// ---- Achievement records (the content's encodings)

RecordWriter& StatRecord(RecordWriter& w, std::uint32_t group, std::uint32_t value, std::initializer_list<std::uint32_t> ids,
                         std::string_view text = "")
{
    // The caller writes the list's opcode and record count first; this adds one record: group,
    // threshold, text, then the ids whose levels are summed. The threshold is a single byte here,
    // so it can't exceed 255.
    w.U8(group).U8(value).VersionedString(text).SmartNumber(static_cast<std::int32_t>(ids.size()));
    for (const std::uint32_t id : ids)
        w.U16(id);
    // Returning the writer lets a second record be nested around the first.
    return w;
}

// A variable or varbit total (values below 32768).
RecordWriter& VarRecord(RecordWriter& w, std::uint32_t group, std::uint32_t value, std::initializer_list<std::uint32_t> ids,
                        std::string_view text = "")
{
    // Same layout as a stat record except that the threshold takes two bytes.
    w.U8(group).U16(value).VersionedString(text).SmartNumber(static_cast<std::int32_t>(ids.size()));
    for (const std::uint32_t id : ids)
        w.U16(id);
    return w;
}

// A record that tests one bit of one variable: value is what the bit must be (0 or 1) and bit its
// number. There is no id count, as it names a single id.
RecordWriter& BitRecord(RecordWriter& w, std::uint32_t group, std::uint32_t id, std::uint32_t value, std::uint32_t bit,
                        std::string_view text = "")
{
    return w.U8(group).U16(id).U8(value).VersionedString(text).U8(bit);
}

RecordWriter& RefRecords(RecordWriter& w, std::uint8_t opcode, std::initializer_list<std::uint32_t> ids)
{
    // Unlike the helpers above, this one writes the list's opcode and count itself, and puts each
    // reference in group 0.
    w.U8(opcode).SmartNumber(static_cast<std::int32_t>(ids.size()));
    for (const std::uint32_t id : ids)
        w.U8(0).U16(id);
    return w;
}

// Achievements, group 0 of archive 57:
//   0 "Full": category 8 sub 2, every field and every list (each with group 0; achievement prerequisites 2, 1, 4;
//     requirements naming achievement 2 twice and 900), tracked: the second varp requirement;
//   1 "Later": category 7 sub 3, starts tomorrow, 5 points, never complete;
//   2 "Done": category 7 sub 2, 3 points, complete at stat 0 level 1;
//   3 "Off": excluded, category 7;
//   4 "Locked": prerequisite stat 0 at 200, never complete;
//   5 "Far": its only stat prerequisite in group 2;
//   6 "Partial": one stat requirement, stat 0 at 10.
// Group 1 (a short group 0 before it): 128 and 129, category 7, complete, 20 points each.
std::vector<content::testing::Bytes> GroupZero()
{
    // The position in this vector is the achievement's id, so a new record belongs at the end;
    // inserting one would shift the ids the tests use.
    std::vector<content::testing::Bytes> records;
    RecordWriter full;
    // After the name come two keyed texts, 3 and 9. Key 5 is left out, so the tests can ask for a
    // missing one.
    full.U8(1).VersionedString("Full").U8(2).U8(2).U8(3).VersionedString("three").U8(9).VersionedString("nine");
    full.U8(3).U16(8).U8(16).U16(2).U8(4).SmartId(500).U8(5).U8(10).U8(7).VersionedString("second");
    full.U8(18).U8(4).U8(19).U8(26).U16(33).U8(27).U8(32).U8(1).U8(0).U8(1);
    // Levels 4 and 16 add up to exactly 20, so this prerequisite is met with nothing to spare, and
    // one level less breaks it.
    StatRecord(full.U8(8).SmartNumber(1), 0, 20, {0, 1}, "Stats");
    VarRecord(full.U8(9).SmartNumber(1), 0, 5, {1}, "Varp");
    VarRecord(full.U8(10).SmartNumber(1), 0, 7, {0}, "Varbit");
    BitRecord(full.U8(22).SmartNumber(1), 0, 1, 1, 33, "Varp bit");
    BitRecord(full.U8(24).SmartNumber(1), 0, 0, 1, 0, "Varbit bit");
    // The three references cover three outcomes: 2 is complete, 1 has not started yet, 4 is
    // locked.
    RefRecords(full, 11, {2, 1, 4});
    RefRecords(full, 20, {0});
    StatRecord(full.U8(12).SmartNumber(1), 0, 10, {0}, "Stat req");
    // The inner call runs first, so "First" is record 0 and "Twice" record 1. "Twice" lists
    // variable 1 two times and so counts its value double.
    VarRecord(VarRecord(full.U8(13).SmartNumber(2), 0, 3, {1}, "First"), 0, 9, {1, 1}, "Twice");
    VarRecord(full.U8(14).SmartNumber(1), 0, 7, {0}, "Bits");
    BitRecord(full.U8(23).SmartNumber(1), 0, 1, 0, 2, "Varp bit req");
    BitRecord(full.U8(25).SmartNumber(1), 0, 0, 1, 1, "Varbit bit req");
    // Achievement 2 appears twice to show that duplicates are kept, and 900 does not exist in the
    // archive.
    RefRecords(full, 15, {2, 2, 900});
    RefRecords(full, 21, {0});
    records.push_back(full.End().Take());
    RecordWriter later;
    later.U8(1).VersionedString("Later").U8(3).U16(7).U8(16).U16(3).U8(5).U8(5).U8(6).U16(kToday + 1);
    // Stat 0 stands at 4, so a need of 99 keeps it incomplete once its day has come.
    StatRecord(later.U8(12).SmartNumber(1), 0, 99, {0});
    records.push_back(later.End().Take());
    RecordWriter done;
    done.U8(1).VersionedString("Done").U8(3).U16(7).U8(16).U16(2).U8(5).U8(3);
    StatRecord(done.U8(12).SmartNumber(1), 0, 1, {0});
    records.push_back(done.End().Take());
    RecordWriter off;
    off.U8(1).VersionedString("Off").U8(3).U16(7).U8(17);
    records.push_back(off.End().Take());
    RecordWriter locked;
    locked.U8(1).VersionedString("Locked");
    // No stat reaches 200 in these tests, so the prerequisite stays unmet.
    StatRecord(locked.U8(8).SmartNumber(1), 0, 200, {0});
    StatRecord(locked.U8(12).SmartNumber(1), 0, 99, {0});
    records.push_back(locked.End().Take());
    RecordWriter far;
    far.U8(1).VersionedString("Far");
    // Naming only group 2 makes a prerequisite list of three groups whose first two are empty.
    StatRecord(far.U8(8).SmartNumber(1), 2, 1, {0});
    records.push_back(far.End().Take());
    RecordWriter partial;
    partial.U8(1).VersionedString("Partial");
    // With stat 0 at level 4 this is 4 of 10, a progress that is neither nothing nor complete.
    StatRecord(partial.U8(12).SmartNumber(1), 0, 10, {0});
    records.push_back(partial.End().Take());
    return records;
}

// An achievement of category 7 worth 20 points. A negative startDay leaves the start field out, so
// it counts as started.
content::testing::Bytes LateAchievement(std::int32_t startDay)
{
    RecordWriter late;
    late.U8(1).VersionedString("Late").U8(3).U16(7).U8(5).U8(20);
    if (startDay >= 0)
        late.U8(6).U16(static_cast<std::uint32_t>(startDay));
    // No ids and a threshold of 0: the total of nothing is 0, which already meets it, so the
    // achievement is complete at once.
    StatRecord(late.U8(12).SmartNumber(1), 0, 0, {});
    return late.End().Take();
}

// The achievement archive with groups 0 and 1; lateCount achievements in group 1.
content::testing::SyntheticArchive AchievementArchive(std::size_t lateCount, std::int32_t lateStartDay = -1)
{
    content::testing::ArchiveBuilder archive(57);
    content::testing::GroupSpec first;
    first.id = 0;
    first.files = GroupZero();
    archive.AddGroup(first);
    content::testing::GroupSpec second;
    second.id = 1;
    // The files are identical copies and differ only by id. Ids run in blocks of 128 per group, so
    // file 0 of group 1 is 128, although group 0 holds just seven files.
    second.files.assign(lateCount, LateAchievement(lateStartDay));
    archive.AddGroup(second);
    return archive.Build();
}

// Quest 0 finishes when variable 1 reaches 3.
config::testing::DefinitionWorldOptions AchievementWorldOptions()
{
    config::testing::DefinitionWorldOptions options;
    // One file, hence only quest 0, the one that achievement 0 refers to both as a prerequisite
    // and as a requirement.
    options.configFiles[35] = {RecordWriter().U8(1).VersionedString("Q").U8(3).U8(1).U16(1).I32(1).I32(3).End().Take()};
    return options;
}

// Connects a loaded achievement world to the command sides. The sides hold plain pointers into
// this class, so tests that replace one must keep its target alive while commands run.
class AchievementCommandsTest : public CommandFixture {
protected:
    AchievementCommandsTest()
    {
        m_world.Load({AchievementArchive(2)}, AchievementWorldOptions());
        // The store needs the definitions before SetVariable can be used.
        m_store.SetDefinitions(m_world.definitions.get());
        m_sides.definitions = m_world.manager.get();
        m_sides.playerVars = &m_store;
        // Two stats, at levels 4 and 16; the thresholds in the records are chosen around these.
        m_stats.records.resize(2);
        m_stats.records[0].level = 4;
        m_stats.records[1].level = 16;
        m_sides.stats = &m_stats;
        m_sides.achievementLists = &m_lists;
        // One hour before midnight, still day 7930. Setting the clock to kMidnight moves the tests
        // on to the next day.
        m_wallSeconds = kMidnight - 3600;
    }
    ~AchievementCommandsTest() override
    {
        // The members below are destroyed before the base fixture, so the pointers to them are
        // cleared while both still exist.
        m_sides.definitions = nullptr;
        m_sides.playerVars = nullptr;
        m_sides.stats = nullptr;
        m_sides.achievementLists = nullptr;
    }

    void RunRows(const std::vector<CommandRow>& rows)
    {
        for (const CommandRow& row : rows)
            RunRow(row);
    }
    void SetVariable(std::int32_t id, std::int32_t value)
    {
        // Goes through the variable's definition in domain 0, so the id must exist in the loaded
        // world.
        m_store.SetValue(m_world.manager->GetVarType(config::VarDomain::ById(0), id), game::ScriptValue(value));
    }
    // The ids list_next hands out until -1.
    std::vector<std::int32_t> TakeAll()
    {
        // Consumes the shared cursor: a second call right after the first returns nothing. The
        // limit of 20 ends the loop even if -1 never comes; longer lists would be cut.
        std::vector<std::int32_t> ids;
        for (int guard = 0; guard < 20; ++guard) {
            // Empties the stacks, so that slot 0 is the id just pushed.
            Load({});
            EXPECT_EQ(Run(404).code, kRan);
            const std::int32_t id = Stacks().ints.at(0);
            if (id == -1)
                break;
            ids.push_back(id);
        }
        return ids;
    }

    // Declared before the store, which uses its definitions, and therefore destroyed after it.
    game::testing::LoadedDefinitionWorld m_world;
    game::ClientVarStore m_store{[] { return std::uint64_t{0}; }};
    game::PlayerStats m_stats;
    game::AchievementLists m_lists;
};

// ---- Fields and evaluation

TEST_F(AchievementCommandsTest, FieldsSetAndDefaults)
{
    // Achievement 0 has the fields set, 6 has almost none and 5000 does not exist. The last two
    // must answer with the same kind of defaults: -1, 0 or an empty text, depending on the field.
    RunRows({
        {886, 0, {{0}}, kRan, {{}, {"Full"}}},
        {1372, 0, {{0, 9}}, kRan, {{}, {"nine"}}},
        {1372, 0, {{0, 5}}, kRan, {{}, {""}}},
        {1259, 0, {{0}}, kRan, {{}, {"second"}}},
        {2090, 0, {{0}}, kRan, {{10}}},
        {822, 0, {{1}}, kRan, {{kToday + 1}}},
        {73, 0, {{0}}, kRan, {{8}}},
        {45, 0, {{0}}, kRan, {{2}}},
        {1272, 0, {{0}}, kRan, {{500}}},
        {1778, 0, {{3}}, kRan, {{1}}},
        {353, 0, {{0}}, kRan, {{4}}},
        {494, 0, {{0}}, kRan, {{0}}},
        {1886, 0, {{0}}, kRan, {{33}}},
        {1922, 0, {{0}}, kRan, {{1}}},
        {1092, 0, {{0}}, kRan, {{9}}},
        {444, 0, {{0}}, kRan, {{10}}},
        {1870, 0, {{0}}, kRan, {{1}}},
        {1870, 0, {{5}}, kRan, {{3}}},
        // Defaults: a loaded achievement without the fields, and one that does not exist.
        {822, 0, {{6}}, kRan, {{-1}}},
        {73, 0, {{6}}, kRan, {{-1}}},
        {1272, 0, {{6}}, kRan, {{-1}}},
        {1778, 0, {{6}}, kRan, {{0}}},
        {494, 0, {{6}}, kRan, {{1}}},
        {1922, 0, {{6}}, kRan, {{0}}},
        {886, 0, {{5000}}, kRan, {{}, {""}}},
        {45, 0, {{5000}}, kRan, {{-1}}},
        {1886, 0, {{5000}}, kRan, {{-1}}},
    });
    // Before the definitions are there every achievement is the default one.
    m_sides.definitions = nullptr;
    // The ids that gave real values above now give the defaults, and the completed score falls to
    // 0.
    RunRows({
        {886, 0, {{0}}, kRan, {{}, {""}}},
        {73, 0, {{0}}, kRan, {{-1}}},
        {2090, 0, {{0}}, kRan, {{0}}},
        {494, 0, {{0}}, kRan, {{1}}},
        {1823, 0, {{0}}, kRan, {{0}}},
        {377, 0, {}, kRan, {{0}}},
    });
}

// -4 excluded, -3 not before its day, -2 complete, -1 prerequisites unmet, else progress; the
// completed score sums complete achievements up to the id bound, leaving out those that start
// after day 0.
TEST_F(AchievementCommandsTest, EvaluationsAndCompletedScore)
{
    // Progress is counted in ten-thousandths: 4 of 10 gives 4000. The score adds 3 for achievement
    // 2 and 20 each for 128 and 129; achievement 0 is incomplete and adds none of its 10 points.
    RunRows({
        {1823, 0, {{3}}, kRan, {{-4}}},
        {1823, 0, {{1}}, kRan, {{-3}}},
        {1823, 0, {{2}}, kRan, {{-2}}},
        {1823, 0, {{4}}, kRan, {{-1}}},
        {1823, 0, {{6}}, kRan, {{4000}}},
        {644, 0, {{4}}, kRan, {{0}}},
        {644, 0, {{6}}, kRan, {{1}}},
        {907, 0, {{4, 0}}, kRan, {{0}}},
        {907, 0, {{6, 0}}, kRan, {{1}}},
        // Group 2 of achievement 5 has a met record but lies outside its needs table (one group).
        {907, 0, {{5, 2}}, kRan, {{0}}},
        {377, 0, {}, kRan, {{3 + 20 + 20}}},
    });
    // Across midnight achievement 1 is due and, still incomplete, shows its progress (4 of 99).
    m_wallSeconds = kMidnight;
    // 4 * 10000 / 99 is 404 in whole numbers.
    RunRow({1823, 0, {{1}}, kRan, {{404}}});
}

// The tracked record's total and threshold; -1, -1 without one.
TEST_F(AchievementCommandsTest, TrackedRequirement)
{
    // The tracked record lists variable 1 twice, so 3 counts as 6 against the threshold of 9.
    SetVariable(1, 3);
    RunRows({{456, 0, {{0}}, kRan, {{6, 9}}}, {456, 0, {{6}}, kRan, {{-1, -1}}}, {456, 0, {{5000}}, kRan, {{-1, -1}}}});
}

// ---- Lists

TEST_F(AchievementCommandsTest, ListsAndCursor)
{
    // Category 7 by id up to the id bound: the excluded one left out, 128 and 129 past the short
    // group 0.
    RunRows({
        {1467, 0, {{7}}, kRan, {{4}}},
        {362, 0, {{7, 2}}, kRan, {{1}}},
        {362, 0, {{7, 3}}, kRan, {{1}}},
        {362, 0, {{8, 2}}, kRan, {{1}}},
        {1467, 0, {{8}}, kRan, {{1}}},
        {1467, 0, {{9}}, kRan, {{0}}},
        {528, 0, {{7}}, kRan, {{4}}},
    });
    // The last row above, 528, put the category list under the cursor; 404 then walks it.
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{1, 2, 128, 129}));
    // A list that has been walked to its end keeps answering -1.
    EXPECT_EQ(TakeAll(), std::vector<std::int32_t>{});
    // 1261 goes back to the start of the current list and pushes its length.
    RunRow({1261, 0, {}, kRan, {{4}}});
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{1, 2, 128, 129}));
    // Starting another list replaces the one under the cursor.
    RunRow({1929, 0, {{7, 2}}, kRan, {{1}}});
    EXPECT_EQ(TakeAll(), std::vector<std::int32_t>{2});
    // Achievement 0 names achievement 2 twice.
    RunRows({{492, 0, {{2}}, kRan, {{2}}}, {492, 0, {{900}}, kRan, {{1}}}, {1308, 0, {{2}}, kRan, {{2}}}});
    // One entry for each requirement that names the achievement, so id 0 comes twice. Its
    // prerequisite on achievement 2 is not counted, or there would be three.
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{0, 0}));

    // A main-state change leaves the cursor without a list.
    m_lists.cursor.Clear();
    // Going back to the start without a list gives length 0 and must not bring the old list back.
    RunRows({{404, 0, {}, kRan, {{-1}}}, {1261, 0, {}, kRan, {{0}}}, {404, 0, {}, kRan, {{-1}}}});
}

// Lists are built once: achievements that come later do not join, except the upcoming list, built
// again when the day changes.
TEST_F(AchievementCommandsTest, ListsBuiltOnceUpcomingPerDay)
{
    // These calls build the lists that the rest of the test expects to be kept. Achievement 1 is
    // the only one that starts after today.
    RunRows({{1467, 0, {{7}}, kRan, {{4}}}, {1532, 0, {}, kRan, {{1}}}, {123, 0, {}, kRan, {{1}}}});
    EXPECT_EQ(TakeAll(), std::vector<std::int32_t>{1});

    game::testing::LoadedDefinitionWorld more;
    // A later state of the definitions: three achievements in group 1 and not two, all starting on
    // day 7935.
    more.Load({AchievementArchive(3, kToday + 5)}, AchievementWorldOptions());
    m_sides.definitions = more.manager.get();
    // Category 7 would now have five members (1, 2, 128, 129, 130), but the kept list still says
    // 4; the upcoming list also stays, as the day is the same.
    RunRows({{1467, 0, {{7}}, kRan, {{4}}}, {1532, 0, {}, kRan, {{1}}}});
    // On day 7931 achievement 1 has started and leaves the upcoming list, while the three of day
    // 7935 join it. The category list does not follow the day and stays at 4.
    m_wallSeconds = kMidnight;
    RunRows({{1467, 0, {{7}}, kRan, {{4}}}, {1532, 0, {}, kRan, {{3}}}, {123, 0, {}, kRan, {{3}}}});
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{128, 129, 130}));
    // The second world is local to this test and goes before the fixture does, so the sides must
    // not be left pointing at it.
    m_sides.definitions = m_world.manager.get();
}

// Before the achievement list exists (or without the client's lists) the list commands answer 0,
// keep nothing and leave the cursor without a list.
TEST_F(AchievementCommandsTest, ListsBeforeTheDefinitions)
{
    // No definitions yet: the zeros answered here must not be stored as finished lists.
    m_sides.definitions = nullptr;
    RunRows({
        {1467, 0, {{7}}, kRan, {{0}}},
        {528, 0, {{7}}, kRan, {{0}}},
        {404, 0, {}, kRan, {{-1}}},
        {1261, 0, {}, kRan, {{0}}},
        {1532, 0, {}, kRan, {{0}}},
        {492, 0, {{2}}, kRan, {{0}}},
    });
    m_sides.definitions = m_world.manager.get();
    // The same category now gives 4, which shows that the earlier empty answer was not kept.
    RunRows({{1467, 0, {{7}}, kRan, {{4}}}, {528, 0, {{7}}, kRan, {{4}}}});
    m_sides.definitions = nullptr;
    // Without definitions even a list already built answers 0, and the failed start takes the
    // previous list off the cursor.
    RunRows({{528, 0, {{7}}, kRan, {{0}}}, {404, 0, {}, kRan, {{-1}}}});
    m_sides.definitions = m_world.manager.get();
    // The other missing side: definitions are present, but there is nowhere to keep lists.
    m_sides.achievementLists = nullptr;
    RunRows({{1467, 0, {{7}}, kRan, {{0}}}, {528, 0, {{7}}, kRan, {{0}}}, {404, 0, {}, kRan, {{-1}}}});
}

// ---- Prerequisite and requirement records

TEST_F(AchievementCommandsTest, PrerequisiteRecordTests)
{
    // The value 2 is 10 in binary. The rows take achievement, group and index; the count commands
    // leave out the index.
    SetVariable(1, 2);  // bit 1 set; below 5
    RunRows({
        {1203, 0, {{0, 0, 0}}, kRan, {{1}}},  // 4 + 16 = 20
        {1387, 0, {{0, 0, 0}}, kRan, {{0}}},
        {1469, 0, {{0, 0, 0}}, kRan, {{1}}},  // the default gives 7
        {1638, 0, {{0, 0, 0}}, kRan, {{1}}},  // bit 33 tests bit 1
        {2022, 0, {{0, 0, 0}}, kRan, {{1}}},
        {312, 0, {{0, 0, 0}}, kRan, {{1}}},   // -2
        {312, 0, {{0, 0, 1}}, kRan, {{1}}},   // -3
        {312, 0, {{0, 0, 2}}, kRan, {{0}}},   // -1
        {83, 0, {{0, 0, 2}}, kRan, {{4}}},
        {709, 0, {{0, 0, 0}}, kRan, {{0}}},
        {642, 0, {{0, 0, 0}}, kRan, {{0}}},
        {1753, 0, {{0, 0, 0}}, kRan, {{}, {"Stats"}}},
        {491, 0, {{0, 0, 0}}, kRan, {{}, {"Varp bit"}}},
        {679, 0, {{0, 0}}, kRan, {{1}}},
        {1643, 0, {{0, 0}}, kRan, {{3}}},
        {679, 0, {{0, 1}}, kRan, {{0}}},
        {679, 0, {{0, -1}}, kRan, {{0}}},
        // Only group 2 named: three groups, 0 and 1 empty.
        {679, 0, {{5, 2}}, kRan, {{1}}},
        {679, 0, {{5, 0}}, kRan, {{0}}},
        {1203, 0, {{5, 2, 0}}, kRan, {{1}}},
        {1203, 0, {{5, 0, 0}}, kFailed, {}, "_achievement_stat_prereq_met: invalid index for %s. Expected index in range 0 to %zu but got %d"},
        {1203, 0, {{0, -1, 0}}, kFailed, {}, "_achievement_stat_prereq_met: invalid group for %s. Expected group in range 0 to %zu but got %d"},
    });
    // Turns the outcomes around: 4 + 15 is 19, below 20. Variable 1 at 5 reaches its threshold of
    // 5, has bit 1 clear (101 in binary) and is past the 3 that finishes the quest.
    m_stats.records[1].level = 15;
    SetVariable(1, 5);
    RunRows({
        {1203, 0, {{0, 0, 0}}, kRan, {{0}}},
        {1387, 0, {{0, 0, 0}}, kRan, {{1}}},
        {1638, 0, {{0, 0, 0}}, kRan, {{0}}},
        {709, 0, {{0, 0, 0}}, kRan, {{1}}},
    });
}

// Requirement commands take an achievement and an index but no group, so their rows are one int
// shorter than the prerequisite rows.
TEST_F(AchievementCommandsTest, RequirementRecordTests)
{
    // The value 3 is 11 in binary: it meets "First" exactly, leaves bit 2 clear and finishes quest
    // 0. Stat 0 at 4 still falls short of 10.
    SetVariable(1, 3);
    RunRows({
        {1084, 0, {{0}}, kRan, {{1}}},
        {1496, 0, {{0}}, kRan, {{2}}},
        {1371, 0, {{0}}, kRan, {{3}}},
        {11, 0, {{0, 0}}, kRan, {{0}}},
        {2093, 0, {{0, 0}}, kRan, {{1}}},
        {2093, 0, {{0, 1}}, kRan, {{0}}},  // 3 + 3 below 9
        {1662, 0, {{0, 0}}, kRan, {{1}}},
        {1662, 0, {{0, 1}}, kFailed, {}, "_achievement_varbit_req_met: invalid index for %s. Expected index in range 0 to %zu but got %d"},
        {1195, 0, {{0, 0}}, kRan, {{1}}},  // bit 2 of 3 is clear, as expected
        {1415, 0, {{0, 0}}, kRan, {{1}}},
        {816, 0, {{0, 0}}, kRan, {{1}}},
        {816, 0, {{0, 2}}, kRan, {{0}}},
        {264, 0, {{0, 2}}, kRan, {{900}}},
        {585, 0, {{0, 0}}, kRan, {{1}}},
        {1852, 0, {{0, 0}}, kRan, {{0}}},
        {1320, 0, {{0, 1}}, kRan, {{}, {"Twice"}}},
        {1455, 0, {{0, 0}}, kRan, {{}, {"Varbit bit req"}}},
    });
    // The default achievement: counts 0, every record command the empty-list failure.
    m_sides.definitions = nullptr;
    // With no definitions the counts are 0 and still succeed, whereas asking for a record fails,
    // because its list is empty.
    RunRows({{1084, 0, {{0}}, kRan, {{0}}}, {1022, 0, {{0}}, kRan, {{0}}}});
    RunRow({585, 0, {{0, 0}}, kFailed, {}, "_achievement_quest_req_met: questReqs for %s is empty"});
}

// Every failure text, on achievement 6 (no prerequisites; one stat requirement) and achievement 0
// (one record per list but three achievement ones): empty list, invalid group, invalid index.
TEST_F(AchievementCommandsTest, FailureTexts)
{
    // One row per command. Exactly one of the two list names is set, and it decides both the
    // branch taken below and the list named in the expected text.
    struct RecordCommand {
        std::uint16_t opcode;
        const char* name;
        const char* prerequisites;  // null for a requirement command
        const char* requirements;
    };
    const std::vector<RecordCommand> commands = {
        {1203, "_achievement_stat_prereq_met", "statPrereqs", nullptr},
        {1753, "_achievement_stat_prereq_description", "statPrereqs", nullptr},
        {1387, "_achievement_varp_prereq_met", "varpPrereqs", nullptr},
        {1817, "_achievement_varp_prereq_description", "varpPrereqs", nullptr},
        {1469, "_achievement_varbit_prereq_met", "varbitPrereqs", nullptr},
        {821, "_achievement_varbit_prereq_description", "varbitPrereqs", nullptr},
        {1638, "_achievement_varp_testbit_prereq_met", "varpTestbitPrereqs", nullptr},
        {491, "_achievement_varp_testbit_prereq_description", "varpTestbitPrereqs", nullptr},
        {2022, "_achievement_varbit_testbit_prereq_met", "varbitTestbitPrereqs", nullptr},
        {2218, "_achievement_varbit_testbit_prereq_description", "varbitTestbitPrereqs", nullptr},
        {312, "_achievement_achievement_prereq_met", "achievementPrereqs", nullptr},
        {83, "_achievement_achievement_prereq", "achievementPrereqs", nullptr},
        {709, "_achievement_quest_prereq_met", "questPrereqs", nullptr},
        {642, "_achievement_quest_prereq", "questPrereqs", nullptr},
        {11, "_achievement_stat_req_met", nullptr, "statReqs"},
        {1464, "_achievement_stat_req_description", nullptr, "statReqs"},
        {2093, "_achievement_varp_req_met", nullptr, "varpReqs"},
        {1320, "_achievement_varp_req_description", nullptr, "varpReqs"},
        {1662, "_achievement_varbit_req_met", nullptr, "varbitReqs"},
        {2102, "_achievement_varbit_req_description", nullptr, "varbitReqs"},
        {1195, "_achievement_varp_testbit_req_met", nullptr, "varpTestbitReqs"},
        {169, "_achievement_varp_testbit_req_description", nullptr, "varpTestbitReqs"},
        {1415, "_achievement_varbit_testbit_req_met", nullptr, "varbitTestbitReqs"},
        {1455, "_achievement_varbit_testbit_req_description", nullptr, "varbitTestbitReqs"},
        {816, "_achievement_achievement_req_met", nullptr, "achievementReqs"},
        {264, "_achievement_achievement_req", nullptr, "achievementReqs"},
        {585, "_achievement_quest_req_met", nullptr, "questReqs"},
        {1852, "_achievement_quest_req", nullptr, "questReqs"},
    };
    // These four report an invalid index in another wording, with the given index before the
    // range, so the loop picks their text by name.
    const std::set<std::string> bitTestRequirementTexts = {
        "_achievement_varp_testbit_req_met", "_achievement_varp_testbit_req_description",
        "_achievement_varbit_testbit_req_met", "_achievement_varbit_testbit_req_description"};
    for (const RecordCommand& command : commands) {
        // Adds the command's name to a failure, since all the commands share the same few lines.
        SCOPED_TRACE(command.name);
        const std::string name = std::string(command.name) + ": ";
        // Achievement 0 has three achievement references in each of its two lists, so the first
        // invalid index is 3 there and not 1.
        const bool achievementKind = std::string(command.name).find("achievement_achievement") != std::string::npos;
        const std::int32_t count = achievementKind ? 3 : 1;
        if (command.prerequisites) {
            // A row keeps only a pointer to the text, so these strings must live until the runs
            // below are done.
            const std::string empty = name + command.prerequisites + " for %s is empty";
            const std::string group = name + "invalid group for %s. Expected group in range 0 to %zu but got %d";
            const std::string index =
                name + (command.opcode == 2022 ? "invalid indexfor" : "invalid index for") +
                " %s. Expected index in range 0 to %zu but got %d";
            // The emptiness check comes before the group and index checks: achievement 6 has no
            // prerequisites at all, and group 0 of nothing is reported as an empty list.
            RunRow({command.opcode, 0, {{6, 0, 0}}, kFailed, {}, empty.c_str()});
            // Achievement 0 has group 0 only, which makes 1 the first invalid group.
            RunRow({command.opcode, 0, {{0, 1, 0}}, kFailed, {}, group.c_str()});
            // Both edges of the range: count is one past the last index, and -1 must be refused
            // and not wrap round to a large one.
            RunRow({command.opcode, 0, {{0, 0, count}}, kFailed, {}, index.c_str()});
            RunRow({command.opcode, 0, {{0, 0, -1}}, kFailed, {}, index.c_str()});
        } else {
            // Achievement 6 has a stat requirement only; achievement 5 none at all.
            const std::int32_t emptyId = command.opcode == 11 || command.opcode == 1464 ? 5 : 6;
            const std::string empty = name + command.requirements + " for %s is empty";
            const std::string index =
                name + (bitTestRequirementTexts.count(command.name) ? "invalid index for %s. Got %d, expected 0 to %d"
                                                                    : "invalid index for %s. Expected index in range 0 to %zu but got %d");
            // Variable requirements are the exception with two records ("First" and "Twice"), so
            // index 1 is still valid there and 2 is the first that fails.
            const std::int32_t size = std::string(command.requirements) == "varpReqs" ? 2 : count;
            RunRow({command.opcode, 0, {{emptyId, 0}}, kFailed, {}, empty.c_str()});
            RunRow({command.opcode, 0, {{0, size}}, kFailed, {}, index.c_str()});
            RunRow({command.opcode, 0, {{0, -1}}, kFailed, {}, index.c_str()});
        }
    }
}

// The counts of every row of the three families, on achievement 0 with zeros (group 0, index 0).
TEST_F(AchievementCommandsTest, StackEffectsOfTheFamilies)
{
    // The manifest states how many values each command pops and pushes; this test holds the real
    // handlers to those numbers.
    const std::set<std::string> families = {"game/AchievementDefinitionsLists", "game/AchievementPrerequisites",
                                            "game/AchievementRequirements"};
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (!families.count(row.family))
            continue;
        SCOPED_TRACE(row.name);
        // A row without counts, or one marked pending, stops the test here, because nothing could
        // be compared.
        ASSERT_TRUE(row.hasCounts && !row.pending);
        StackImage in;
        // One int more than the command pops, so that a handler which takes too many shows up in
        // the size check. Zeros name achievement 0, group 0, index 0, and that achievement has a
        // record in every list, so each command can succeed.
        in.ints.assign(static_cast<std::size_t>(row.pops[0]) + 1, 0);
        Load(in);
        EXPECT_EQ(Run(static_cast<std::uint16_t>(row.opcode)).code, kRan);
        // For example, a command that pops 3 and pushes 1 starts with 4 ints and must leave 2.
        EXPECT_EQ(Stacks().ints.size(), in.ints.size() - row.pops[0] + row.pushes[0]);
        // The string stack starts empty, so what is on it afterwards is what the command pushed.
        EXPECT_EQ(Stacks().strings.size(), static_cast<std::size_t>(row.pushes[1]));
        ++swept;
    }
    // Without this total the test would also pass if the manifest came back empty or a family name
    // no longer matched. It has to change along with the number of rows in these families.
    EXPECT_EQ(swept, 73u);
}

}  // namespace
}  // namespace achievement_commands
}  // namespace kor::opcode::testing
