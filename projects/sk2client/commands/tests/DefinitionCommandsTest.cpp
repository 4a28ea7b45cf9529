/*
 * Runs the script commands that read definitions, enumerations, parameters and database tables
 * against a small world built in memory. CommandWorld writes the records as bytes; the fixture
 * loads them and wires the definition manager, the enumeration lookup and the index cache into
 * m_sides, so the commands read them by their normal path. Search results, the row cursor and the
 * filters live in the script state and survive from one command to the next. A search or query
 * therefore has to run before rows are taken or refined, a filter has to be made before it is
 * named by its index, and the order of rows within a test matters.
 */
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/script/DbFilter.h"
#include "game/forgeline5/script/DbIndexCache.h"
#include "game/forgeline5/script/testing/DbWorld.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
namespace {

using config::testing::DbColumnSpec;
using config::testing::DbRowSpec;
using config::testing::DbTableSpec;
using config::testing::RecordWriter;
using game::ScriptError;
using game::testing::DbField;
constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kRefused = ScriptError::kError;

Variant Iv(std::int32_t value) { return Variant(value); }
Variant Sv(const char* text) { return Variant(std::string_view(text)); }

// A field of table 1. Position -1 names the whole column, so Fd(3) reads both values of pair,
// while Fd(3, 1) reads only its text.
std::int32_t Fd(std::int32_t column, std::int32_t position = -1) { return DbField(1, column, position); }

// Table 1 (rows 0-5): 0 level (int), 1 name (string), 2 tags (a list of ints), 3 pair (int, string)
// with the default entry (7, "seven"), 4 a var reference (0: variable 0 = 4, 1: variable 1 = 9,
// 9: no such variable, -1: unset); column 5 the client does not have. Table 2 (row 6): one int.
DbTableSpec WeaponsTable()
{
    DbTableSpec table;
    table.id = 1;
    table.name = "Weapons";
    // Type 0 goes with int values, 36 with texts and 209 with var references. The third member of
    // pair is the entry a row falls back on when its own list is empty, as in row 1. An empty type
    // list is what makes hidden a column the client lacks, and the rows give it no values.
    table.columns = {DbColumnSpec{"level", {0}, {}}, DbColumnSpec{"name", {36}, {}}, DbColumnSpec{"tags", {0}, {}},
                     DbColumnSpec{"pair", {0, 36}, {Iv(7), Sv("seven")}}, DbColumnSpec{"ref", {209}, {}},
                     DbColumnSpec{"hidden", {}, {}}};
    // Rows 0, 2 and 5 share level 5, which shows how a sort treats equal keys. Rows 2 and 5 have
    // no tags, row 3 lists its tags out of order, and row 5 has an empty name. Expected results in
    // the tests are worked out from these values, so changing one moves many of them.
    table.rows = {
        {0, {{Iv(5)}, {Sv("Axe")}, {Iv(1), Iv(2)}, {Iv(1), Sv("one")}, {Iv(0)}}},
        {1, {{Iv(3)}, {Sv("bow")}, {Iv(2)}, {}, {Iv(1)}}},
        {2, {{Iv(5)}, {Sv("Crossbow")}, {}, {Iv(2), Sv("two")}, {Iv(9)}}},
        {3, {{Iv(1)}, {Sv("dart")}, {Iv(3), Iv(1), Iv(2)}, {Iv(3), Sv("three")}, {Iv(0)}}},
        {4, {{Iv(8)}, {Sv("Axe head")}, {Iv(1)}, {Iv(2), Sv("two")}, {Iv(1)}}},
        {5, {{Iv(5)}, {Sv("")}, {}, {Iv(0), Sv("zero")}, {Iv(-1)}}},
    };
    return table;
}

DbTableSpec SecondTable()
{
    DbTableSpec table;
    table.id = 2;
    table.name = "Other";
    table.columns = {DbColumnSpec{"n", {0}, {}}};
    // Row ids are unique across tables: 6 follows table 1's last row, and command 1656 finds the
    // table from the row id alone.
    table.rows = {{6, {{Iv(1)}}}};
    return table;
}

std::vector<std::uint8_t> Record(RecordWriter& writer) { return writer.End().Take(); }

// The definition world of the commands: the two tables, enumerations, parameter types, items, map
// elements, NPCs, scenery, sequences, quests, parameter records, movement sets, 201 player
// variables and 6 varbits.
config::testing::DefinitionWorldOptions CommandWorld()
{
    // The other definitions are added to the options that already hold the tables. A record's
    // place in its list is its id, so reordering a list renames the definitions in it.
    config::testing::DefinitionWorldOptions options = game::testing::DbWorldOptions({WeaponsTable(), SecondTable()});
    // Enumerations: 0 dense ints (3 -> 5, 7 -> 5, 1 -> 9; default 42); 1 keyed texts (10 "ten", 20
    // "twenty", 30 "ten"; default "none"); 2 none.
    RecordWriter dense;
    // Input type, output type and the default come first, then the pairs in the order 3, 7, 1.
    // Keys 3 and 7 share the value 5, so a reverse lookup has two answers to choose from.
    dense.U8(101).SmartNumber(0).U8(102).SmartNumber(0).U8(4).I32(42).U8(8).U16(8).U16(3);
    dense.U16(3).I32(5).U16(7).I32(5).U16(1).I32(9);
    RecordWriter keyed;
    // The same layout with 32-bit keys and texts. Keys 10 and 30 both give "ten", for the reverse
    // lookup by text.
    keyed.U8(101).SmartNumber(0).U8(102).SmartNumber(36).U8(3).String("none").U8(5).U16(3);
    keyed.I32(10).String("ten").I32(20).String("twenty").I32(30).String("ten");
    RecordWriter none;
    // Has its types but no entries, so its size is 0 although the enumeration exists.
    none.U8(101).SmartNumber(0).U8(102).SmartNumber(0);
    options.ownArchiveFiles[17] = {Record(dense), Record(keyed), Record(none)};
    // Parameter types: 0 int default 5, 1 string default "dflt", 2 int default 7 (3 does not exist).
    options.configFiles[11] = {{1, 'i', 2, 0, 0, 0, 5, 0}, {1, 's', 5, 'd', 'f', 'l', 't', 0, 0}, {1, 'i', 2, 0, 0, 0, 7, 0}};
    RecordWriter item;
    item.U8(249).Params({{0, Iv(77)}, {1, Sv("item text")}});
    // Item 1 is a lone end byte: it exists but sets no parameters, so its lookups fall back to the
    // defaults of the parameter types.
    options.ownArchiveFiles[19] = {Record(item), {0}};
    RecordWriter element;
    // Each value here is read back by its own command: 901 gives 12, 179 the text, 1572 the 2,
    // 1451 the 9, and 1818 the parameter.
    element.U8(1).SmartId(12).U8(3).String("Fort").U8(6).U8(2).U8(19).U16(9).U8(249).Params({{2, Iv(123)}});
    options.configFiles[36] = {Record(element)};
    RecordWriter npcVarbit;
    // 0xFFFF leaves a reference unset. This NPC names only varbit 5 and the next one only player
    // variable 200, so command 1562 is tested on both kinds.
    npcVarbit.U8(106).U16(5).U16(0xFFFF).SmartNumber(0).U16(0xFFFF).U8(249).Params({{0, Iv(31)}});
    RecordWriter npcVarp;
    npcVarp.U8(106).U16(0xFFFF).U16(200).SmartNumber(0).U16(0xFFFF);
    options.ownArchiveFiles[18] = {Record(npcVarbit), Record(npcVarp), {0}};
    RecordWriter loc;
    loc.U8(77).U16(1).U16(0xFFFF).SmartNumber(0).SmartId(-1);
    options.ownArchiveFiles[16] = {Record(loc), {0}};
    // Sequences: 0 frames of 3 and 4 with the pair (2, 10); 1 frames of 5 and 6.
    RecordWriter sequence;
    // The pair changes the answer of command 1447: without one, sequence 1 gives 5 + 6 = 11, while
    // this sequence gives 15 and not 3 + 4 = 7.
    sequence.U8(1).U16(2).U16(3).U16(4).U16(0).U16(0).U16(0).U16(0).U8(26).U16(2).U16(10).U8(249).Params({{2, Iv(66)}});
    RecordWriter plain;
    plain.U8(1).U16(2).U16(5).U16(6).U16(0).U16(0).U16(0).U16(0);
    options.ownArchiveFiles[20] = {Record(sequence), Record(plain)};
    RecordWriter quest;
    quest.U8(249).Params({{0, Iv(8)}});
    options.configFiles[35] = {Record(quest)};
    RecordWriter paramRecord;
    paramRecord.U8(249).Params({{1, Sv("rec")}});
    options.ownArchiveFiles[22] = {Record(paramRecord)};
    // Movement sets: 0 weights 3, 7, 7 (values 10, 11, 12); 1 none, idle sequence 40.
    RecordWriter weighted;
    // The count must match the entries written below it. Two entries share the greatest weight, 7,
    // so the test can tell that the first of them wins.
    weighted.U8(52).U8(3);
    for (const auto& [value, weight] : std::vector<std::pair<int, int>>{{10, 3}, {11, 7}, {12, 7}})
        weighted.U16(static_cast<std::uint32_t>(value)).U8(static_cast<std::uint32_t>(weight)).U8(0);
    RecordWriter idle;
    idle.U8(1).U16(40).U16(0x7FFF);
    options.configFiles[32] = {Record(weighted), Record(idle)};
    // Ids run from 0 to 200, just enough for the variable that NPC 1 names; the six varbits below
    // likewise end at 5, the one NPC 0 names.
    options.configFiles[60].assign(201, {3, 1, 0});
    options.configFiles[69].assign(6, {1, 0, 0, 0, 2, 3, 5, 0});
    return options;
}

// The command world over the loaded definitions, with the runner reading variables through them
// and variables 0 and 1 of domain 0 set to 4 and 9.
class DefinitionCommandsTest : public CommandFixture {
protected:
    DefinitionCommandsTest()
    {
        // Has to come first: the manager and the definitions used below exist only once the world
        // is loaded.
        m_world.Load({}, CommandWorld());
        m_indexes = std::make_unique<game::DbIndexCache>(m_files);
        m_sides.definitions = m_world.manager.get();
        // The client reads enumerations through the definition manager's cache, as here.
        m_sides.enumeration = [this](std::int32_t id) -> shared_ptr<config::EnumType> {
            // FindDefinition needs somewhere to report its status, which is not used here. The
            // lambda looks at m_sides.definitions on each call, so a test that clears that pointer
            // also gets no enumerations.
            const LoadResult* status = nullptr;
            return m_sides.definitions ? config::FindDefinition<config::EnumType>(m_sides.definitions, 8, id, status)
                                       : shared_ptr<config::EnumType>();
        };
        m_sides.dbIndexes = m_indexes.get();
        // Replaces the runner of the base fixture with one that knows the loaded variables. The
        // command sides, m_state and its back pointer must all be set again, or the commands would
        // go on working with the context of the old runner.
        m_runner = std::make_unique<ScriptRunner>(m_client, nullptr, m_world.definitions.get());
        m_runner->m_commandSides = &m_sides;
        m_state = &m_runner->GetContext(0);
        m_state->m_runner = m_runner.get();
        // Column ref is tested against these: a row that refers to 0 reads 4 and one that refers
        // to 1 reads 9.
        m_store.SetValue(m_world.definitions->GetVar(0, 0), game::ScriptValue(4));
        m_store.SetValue(m_world.definitions->GetVar(0, 1), game::ScriptValue(9));
        m_state->m_bindings[0].Bind(0, &m_store);
    }
    // The base part of the fixture outlives the members declared here, so its pointers into them
    // are cleared before they die.
    ~DefinitionCommandsTest() override
    {
        m_sides.definitions = nullptr;
        m_sides.enumeration = {};
        m_sides.dbIndexes = nullptr;
    }

    // Nothing is reset between rows: a search or filter made by one is still there for the next.
    void RunRows(const std::vector<CommandRow>& rows)
    {
        for (const CommandRow& row : rows)
            RunRow(row);
    }
    // Runs a command that must continue from the given ints (and strings), and gives the ints left.
    std::vector<std::int32_t> Ints(std::uint16_t opcode, std::vector<std::int32_t> ints, std::vector<std::string> strings = {})
    {
        Load({std::move(ints), std::move(strings), {}});
        EXPECT_EQ(Run(opcode).code, kRan) << opcode << " " << game::GetLastScriptErrorFormat();
        return Stacks().ints;
    }
    // Runs a command that makes a filter and gives the index it pushed, the number later commands
    // name the filter by. An empty stack gives -1, which the commands refuse as a filter.
    std::int32_t Filter(std::uint16_t opcode, std::vector<std::int32_t> ints, std::vector<std::string> strings = {})
    {
        const std::vector<std::int32_t> out = Ints(opcode, std::move(ints), std::move(strings));
        return out.empty() ? -1 : out.back();
    }
    // Every row db_findnext hands out until -1.
    std::vector<std::int32_t> TakeAll()
    {
        std::vector<std::int32_t> rows;
        // The bound ends the loop if the cursor never reports its end; the tables hold far fewer
        // than 100 rows.
        for (int guard = 0; guard < 100; ++guard) {
            const std::int32_t row = Ints(120, {}).at(0);
            if (row == -1)
                break;
            rows.push_back(row);
        }
        return rows;
    }
    // db_query over a filter: the rows it collected.
    std::vector<std::int32_t> Query(std::int32_t filter, std::int32_t sortField, std::int32_t order, std::int32_t maxRows,
                                    std::int32_t skip)
    {
        // The count the command pushes must equal the number of rows the cursor then hands out.
        // The cursor is at its end afterwards, so a test that wants to look at a result calls
        // command 970 itself.
        const std::vector<std::int32_t> count = Ints(970, {filter, sortField, order, maxRows, skip});
        std::vector<std::int32_t> rows = TakeAll();
        EXPECT_EQ(count, std::vector<std::int32_t>{static_cast<std::int32_t>(rows.size())});
        return rows;
    }

    game::testing::LoadedDefinitionWorld m_world;
    game::ManagerDbIndexFiles m_files{[this] { return m_world.manager.get(); }};
    // Built on m_files and declared after it, so it is destroyed first. m_files asks for the
    // manager through a function on each use.
    std::unique_ptr<game::DbIndexCache> m_indexes;
    game::PlainVarStore m_store;
};

TEST_F(DefinitionCommandsTest, SearchesAndRowValues)
{
    // The last int of a search names the type of its value: 0 takes an int, 2 a text from the
    // string stack, and 4 is refused. Level 5 is in rows 0, 2 and 5, so 510 answers 3. Command
    // 1462 takes (row, field, list index): row 3's tags are 3, 1, 2, so index 1 gives 1. A row
    // without tags reads as 0 at index 0 and -1 alike, while a filled list refuses -1 and its own
    // length. Command 1642 counts entries, and counts row 1's default pair as one.
    RunRows({
        {1301, 0, {{1}}, kRan, {{6}}},
        {1301, 0, {{3}}, kRefused, {}, "%s: No master index for table:%d"},
        {963, 0, {{DbField(3, 0), 5, 0}}, kRefused, {}, "%s: No index for table:%d col:%d"},
        {963, 0, {{Fd(0), 5, 4}}, kRefused, {}, "%s: Could not pop value - no BaseVarType provided."},
        {510, 0, {{Fd(0), 5, 0}}, kRan, {{3}}},
        {510, 0, {{Fd(1), 2}, {"bow"}}, kRan, {{1}}},
        {510, 0, {{Fd(3, 1), 2}, {"two"}}, kRan, {{2}}},
        // Row values: one position, every position, the defaults of an empty list, the table's entry.
        {1462, 0, {{0, Fd(0), 0}}, kRan, {{5}}},
        {1462, 0, {{0, Fd(1), 0}}, kRan, {{}, {"Axe"}}},
        {1462, 0, {{3, Fd(2), 1}}, kRan, {{1}}},
        {1462, 0, {{0, Fd(3), 0}}, kRan, {{1}, {"one"}}},
        {1462, 0, {{0, Fd(3, 1), 0}}, kRan, {{}, {"one"}}},
        {1462, 0, {{1, Fd(3), 0}}, kRan, {{7}, {"seven"}}},
        {1462, 0, {{2, Fd(2), 0}}, kRan, {{0}}},
        {1462, 0, {{2, Fd(2), -1}}, kRan, {{0}}},
        {1462, 0, {{3, Fd(2), 3}}, kRefused, {}, "%s: LIST Index out of bounds - the field you're accessing only has %d entries but you asked for index:%d"},
        {1462, 0, {{3, Fd(2), -1}}, kRefused, {}, "%s: LIST Index out of bounds - the field you're accessing only has %d entries but you asked for index:%d"},
        {1462, 0, {{0, Fd(3, 2), 0}}, kRefused, {}, "%s: tuple index is out of bounds. Value: %d Limit: %d"},
        {1462, 0, {{0, Fd(5), 0}}, kRefused, {}, "%s: Requested non-existent column:%d. Add CLIENTSIDE to this column to make it available on the client."},
        {1642, 0, {{3, Fd(2)}}, kRan, {{3}}},
        {1642, 0, {{2, Fd(2)}}, kRan, {{0}}},
        {1642, 0, {{1, Fd(3)}}, kRan, {{1}}},
        {1642, 0, {{0, Fd(5)}}, kRan, {{0}}},
        {1656, 0, {{4}}, kRan, {{1}}},
        {1656, 0, {{6}}, kRan, {{2}}},
        {1656, 0, {{99}}, kRan, {{0}}},
        {1733, 0, {{7}, {"x"}}, kRan, {}},
    });

    // The cursor and the index: every row once, then -1 for good; db_findskip does not move it.
    Ints(1301, {1});
    // Reading by position does not touch the cursor, which still starts at row 0 below. Positions
    // -1 and 6 lie outside the six rows and give -1.
    EXPECT_EQ(Ints(967, {2}), std::vector<std::int32_t>{2});
    EXPECT_EQ(Ints(967, {-1}), std::vector<std::int32_t>{-1});
    EXPECT_EQ(Ints(967, {6}), std::vector<std::int32_t>{-1});
    EXPECT_EQ(Ints(240, {2}), std::vector<std::int32_t>{0});
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Ints(120, {}), std::vector<std::int32_t>{-1});

    // Refining keeps the listed rows in their order.
    Ints(963, {Fd(0), 5, 0});
    // The search lists rows 0, 2 and 5; of these only row 0 has the tag 2.
    EXPECT_EQ(Ints(2005, {Fd(2), 2, 0}), std::vector<std::int32_t>{1});
    EXPECT_EQ(TakeAll(), std::vector<std::int32_t>{0});
    // The rows build on each other. The refusal for the wrong table leaves the result as it was,
    // tag 9 then empties it, and only because of that does the last row find nothing to refine.
    RunRows({
        {2005, 0, {{DbField(2, 0), 1, 0}}, kRefused, {}, "Invalid dbtable for db_find_refine - not same table!"},
        {2005, 0, {{Fd(2), 9, 0}}, kRan, {{0}}},
        {2005, 0, {{Fd(2), 1, 0}}, kRefused, {}, "No search results to refine!"},
    });
}

TEST_F(DefinitionCommandsTest, FiltersAndQueries)
{
    // Pops are field, value, operator and value type. Operator 4 keeps values of at least the
    // given one: rows 0, 2, 4 and 5 here, and all six for the next filter, since the lowest level
    // is 1.
    const std::int32_t atLeast4 = Filter(1430, {Fd(0), 4, 4, 0});
    const std::int32_t everyRow = Filter(1430, {Fd(0), 1, 4, 0});
    // Sorted by level: equal levels in index order; descending the same array backwards.
    EXPECT_EQ(Query(atLeast4, Fd(0), 1, -1, 0), (std::vector<std::int32_t>{0, 2, 5, 4}));
    EXPECT_EQ(Query(atLeast4, Fd(0), 0, -1, 0), (std::vector<std::int32_t>{4, 5, 2, 0}));
    // A sort field of -1 keeps index order. Three rows are skipped before the limit of two
    // applies, which leaves 3 and 4.
    EXPECT_EQ(Query(everyRow, -1, 1, 2, 3), (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(Query(everyRow, -1, 1, -1, 0), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    // The collected rows by index; max rows 0 keeps them.
    Ints(970, {atLeast4, -1, 1, -1, 0});
    // The query answers 0 but leaves the result before it in place: the rows are still 0, 2, 4 and
    // 5, so position 3 reads row 5.
    EXPECT_EQ(Ints(970, {everyRow, -1, 1, 0, 0}), std::vector<std::int32_t>{0});
    EXPECT_EQ(Ints(967, {3}), std::vector<std::int32_t>{5});
    // On collected rows the skip does move the cursor: it passes rows 0 and 2, and the next two
    // are 4 and 5.
    EXPECT_EQ(Ints(240, {2}), std::vector<std::int32_t>{2});
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{4, 5}));
    // Refused commands use up no filter index: the text filter near the end gets 2, the next after
    // the two made above. Its text comes from the string stack, so it pops only three ints.
    RunRows({
        {970, 0, {{atLeast4, -1, 1, -2, 0}}, kRefused, {}, "Max rows must either be >= 0 to return that many rows, or -1 to signify no limit."},
        {970, 0, {{atLeast4, -1, 1, 1, -1}}, kRefused, {}, "Cannot skip a negative number of rows"},
        {970, 0, {{-1, -1, 1, 1, 0}}, kRefused, {}, "%s: no DBFilter at index %d"},
        {970, 0, {{99, -1, 1, 1, 0}}, kRefused, {}, "%s: no DBFilter at index %d"},
        {659, 0, {{-1, -1, 1}}, kRefused, {}, "%s: no DBFilter at index %d"},
        {970, 0, {{atLeast4, Fd(2), 1, 1, 0}}, kRefused, {}, "Cannot sort by a column that can have multiple values per row (e.g: a LIST column)."},
        {659, 0, {{atLeast4, DbField(2, 0), 1}}, kRefused, {}, "The table that the db filter uses is not the same table that the sort fields belongs to."},
        {1430, 0, {{Fd(0), 4, 0, 0}}, kRefused, {}, "No comparison operation with ID %d"},
        {1430, 0, {{Fd(3, 1), 1, 2}, {"a"}}, kRan, {{2}}},
        {1430, 0, {{Fd(5), 4, 3, 0}}, kRefused, {}, "The db field names a column or position the client does not have."},
    });
    // After a query the result is not tied to a table: refining fails.
    Ints(970, {atLeast4, -1, 1, -1, 0});
    RunRows({{2005, 0, {{Fd(0), 5, 0}}, kRefused, {}, "Invalid dbtable for db_find_refine - not same table!"}});

    // The lazy form: rows as asked, no random access; a failed iteration keeps the last result.
    Ints(659, {atLeast4, Fd(0), 0});
    // Rows are produced only as the cursor asks for them, so there is nothing to read by position.
    EXPECT_EQ(Ints(967, {0}), std::vector<std::int32_t>{-1});
    EXPECT_EQ(Ints(120, {}), std::vector<std::int32_t>{4});
    EXPECT_EQ(Ints(240, {2}), std::vector<std::int32_t>{2});
    // Loaded by hand because Ints expects success. The rows in descending level are 4, 5, 2, 0:
    // one was taken and two skipped, so after the refusal the old iteration must still hand out
    // row 0.
    Load({{atLeast4, Fd(2), 1}, {}, {}});
    EXPECT_EQ(Run(659).code, kRefused);
    EXPECT_EQ(TakeAll(), std::vector<std::int32_t>{0});

    // Var references: the variable each row names against a value, or against another field.
    const std::int32_t refers9 = Filter(1605, {Fd(4), 9, 3, 0});
    EXPECT_EQ(Query(refers9, -1, 1, -1, 0), (std::vector<std::int32_t>{1, 4}));
    // Operator 5 is greater than, applied to each row's own level: 9 > 3 in row 1, 4 > 1 in row 3
    // and 9 > 8 in row 4, but 4 > 5 fails in row 0.
    const std::int32_t varAboveLevel = Filter(1137, {Fd(4), Fd(0), 5});
    EXPECT_EQ(Query(varAboveLevel, -1, 1, -1, 0), (std::vector<std::int32_t>{1, 3, 4}));
    RunRows({
        {1605, 0, {{Fd(4), 9, 1, 0}}, kRan, {{5}}},
        {1605, 0, {{Fd(0), 9, 1, 0}}, kRefused, {}, "Operation %s is not valid for vars of that type."},
        {1137, 0, {{Fd(4), DbField(2, 0), 3}}, kRefused, {}, "The reference db field and the value db field belong to different tables."},
        {1137, 0, {{Fd(4), Fd(5), 3}}, kRefused, {}, "The db field names a column or position the client does not have."},
    });

    // Substrings: lowered unless case-sensitive; the empty one matches every text.
    EXPECT_EQ(Query(Filter(423, {Fd(1), 0}, {"AXE"}), -1, 1, -1, 0), (std::vector<std::int32_t>{0, 4}));
    EXPECT_EQ(Query(Filter(423, {Fd(1), 1}, {"Axe"}), -1, 1, -1, 0), (std::vector<std::int32_t>{0, 4}));
    // With the flag set the text is compared as it is stored, so "axe" misses both names that
    // "AXE" found without it.
    EXPECT_EQ(Query(Filter(423, {Fd(1), 1}, {"axe"}), -1, 1, -1, 0), (std::vector<std::int32_t>{}));
    EXPECT_EQ(Query(Filter(423, {Fd(1), 7}, {""}), -1, 1, -1, 0), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(DefinitionCommandsTest, ArrayAndLogicalFilters)
{
    // The elements and the size are kept apart, and both must be set: array 1, whose size was not,
    // refuses even start index 0.
    State().m_arrays[0].elements = {5, 1, 5, 9, 1};
    State().m_arraySizes[0] = 5;
    // Pops are field, array, start index and count, with -1 for everything from the start on. The
    // levels sought are 5, 1 and 9, which rows 0, 2, 3 and 5 meet; from index 3 only 9 and 1 are
    // left, and just row 3 has one of them.
    EXPECT_EQ(Query(Filter(259, {Fd(0), 0, 0, -1}), -1, 1, -1, 0), (std::vector<std::int32_t>{0, 2, 3, 5}));
    EXPECT_EQ(Query(Filter(259, {Fd(0), 0, 3, 2}), -1, 1, -1, 0), (std::vector<std::int32_t>{3}));
    // The valid starts are 0 to 4, and from index 2 three items remain, so a count of 4 is too
    // many. With the count 0x7FFFFFFF, start plus count would overflow 32 bits, so the count has
    // to be compared with what remains and not added to the start.
    RunRows({
        {259, 0, {{Fd(0), 0, 5, 1}}, kRefused, {}, "The start index (%d) is beyond the end of the array (which has a size of %d)."},
        {259, 0, {{Fd(0), 0, -1, 1}}, kRefused, {}, "The start index (%d) cannot be negative."},
        {259, 0, {{Fd(0), 0, 0, -2}}, kRefused, {}, "The item count (%d) cannot be negative."},
        {259, 0, {{Fd(0), 0, 0, 6}}, kRefused, {}, "There are only %d item(s) in the array, so the item count of %d item(s) is too many."},
        {259, 0, {{Fd(0), 0, 2, 4}}, kRefused, {}, "There are only %d item(s) in the array, so when starting at index %d, the item count of %d is more than the + %d item(s) available."},
        {259, 0, {{Fd(0), 0, 1, 0x7FFFFFFF}}, kRefused, {}, "There are only %d item(s) in the array, so when starting at index %d, the item count of %d is more than the + %d item(s) available."},
        {259, 0, {{Fd(0), 5, 0, 1}}, kRefused, {}, "%s: no local array %d"},
        {259, 0, {{Fd(0), -1, 0, 1}}, kRefused, {}, "%s: no local array %d"},
        {259, 0, {{Fd(0), 1, 0, 1}}, kRefused, {}, "The start index (%d) is beyond the end of the array (which has a size of %d)."},
    });

    const std::int32_t atLeast4 = Filter(1430, {Fd(0), 4, 4, 0});
    // The three filters to combine: at least level 4 gives rows 0, 2, 4 and 5, an "a" in the name
    // 0, 3 and 4, and tag 2 gives 0, 1 and 3.
    const std::int32_t named = Filter(423, {Fd(1), 0}, {"a"});
    const std::int32_t tagged2 = Filter(1430, {Fd(2), 2, 3, 0});
    // Command 773 negates, 1972 needs both filters and 2107 either one.
    EXPECT_EQ(Query(Filter(773, {atLeast4}), -1, 1, -1, 0), (std::vector<std::int32_t>{1, 3}));
    const std::int32_t both = Filter(1972, {atLeast4, named});
    EXPECT_EQ(Query(both, -1, 1, -1, 0), (std::vector<std::int32_t>{0, 4}));
    EXPECT_EQ(Query(Filter(2107, {atLeast4, tagged2}), -1, 1, -1, 0), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    // (A AND B) AND C: one AND with three children.
    const std::int32_t three = Filter(1972, {both, tagged2});
    EXPECT_EQ(Query(three, -1, 1, -1, 0), std::vector<std::int32_t>{0});
    // The cast relies on command 1972 making a DBFilterLogical. Its children are split over two
    // lists, so only the sum shows that the inner AND was taken apart instead of being nested as
    // one child.
    const auto& logical = static_cast<const game::DBFilterLogical&>(*State().m_dbFilters.at(static_cast<std::size_t>(three)));
    EXPECT_EQ(logical.GetIndexed().size() + logical.GetPerRow().size(), 3u);
    const std::int32_t other = Filter(1430, {DbField(2, 0), 1, 3, 0});
    // A filter of -1 is null and has its own message; 99 is an index nothing was stored at.
    // Filters of different tables cannot be joined, since no row could belong to both.
    RunRows({
        {773, 0, {{-1}}, kRefused, {}, "Cannot use NULL %s."},
        {773, 0, {{99}}, kRefused, {}, "%s: no DBFilter at index %d"},
        {1972, 0, {{-1, named}}, kRefused, {}, "Cannot use NULL %s."},
        {2107, 0, {{named, -1}}, kRefused, {}, "Cannot use NULL %s."},
        {2107, 0, {{named, 99}}, kRefused, {}, "%s: no DBFilter at index %d"},
        {1972, 0, {{other, named}}, kRefused, {}, "The two provided filters are associated with two different db tables."},
    });
    // Nesting stops at 32 levels (matching and releasing recurse through them), flattened or not.
    std::int32_t nested = atLeast4;
    // Odd levels negate and even ones AND with named. An AND placed directly in another would be
    // flattened and add no depth, so the negation between them makes each step count.
    for (int level = 1; level <= 32; ++level)
        nested = Filter(level % 2 ? 773 : 1972, level % 2 ? std::vector<std::int32_t>{nested} : std::vector<std::int32_t>{nested, named});
    EXPECT_EQ(State().m_dbFilters.at(static_cast<std::size_t>(nested))->GetDepth(), 32u);
    // One level more is refused, by negation and by OR alike.
    RunRows({
        {773, 0, {{nested}}, kRefused, {}, "%s: DBFilter nesting deeper than %d levels"},
        {2107, 0, {{nested, named}}, kRefused, {}, "%s: DBFilter nesting deeper than %d levels"},
    });
}

TEST_F(DefinitionCommandsTest, Enumerations)
{
    // The order of the types differs between commands: 1432 takes the input type before the output
    // type, 346 the output type first. In enumeration 0 value 5 belongs to keys 3 and 7, so
    // occurrences 0 and 1 exist and 2 is out of bounds. A missing key gives the default, 42 or
    // "none". A missing enumeration fails a type check in 1432 but has size 0 in 437. Id -1 is
    // refused as null by the commands that search by value.
    RunRows({
        {1432, 0, {{0, 0, 0, 3}}, kRan, {{5}}},
        {1432, 0, {{0, 0, 0, 2}}, kRan, {{42}}},
        {1432, 0, {{0, 36, 1, 20}}, kRan, {{}, {"twenty"}}},
        {1432, 0, {{0, 36, 1, 99}}, kRan, {{}, {"none"}}},
        {1432, 0, {{0, 36, 0, 3}}, kRefused, {}, "%s: inputtype or outputtype mismatch %d-%d"},
        {1432, 0, {{0, 0, 9, 3}}, kRefused, {}, "%s: inputtype or outputtype mismatch %d-%d"},
        {1197, 0, {{1, 10}}, kRan, {{}, {"ten"}}},
        {1197, 0, {{1, 11}}, kRan, {{}, {"none"}}},
        {1197, 0, {{0, 3}}, kRefused, {}, "%s: outputtype!=string"},
        {2002, 0, {{0, 0, 5}}, kRan, {{1}}},
        {2002, 0, {{0, 0, 6}}, kRan, {{0}}},
        {2002, 0, {{0, 2, 5}}, kRan, {{0}}},
        {2002, 0, {{0, -1, 5}}, kRefused, {}, "%s: null enum supplied!"},
        {2002, 0, {{36, 0, 5}}, kRefused, {}, "%s: outputtype mismatch: %u != %u"},
        {740, 0, {{1}, {"ten"}}, kRan, {{1}}},
        {740, 0, {{1}, {"eleven"}}, kRan, {{0}}},
        {740, 0, {{0}, {"ten"}}, kRefused, {}, "%s: outputtype mismatch: %u != %u"},
        {1304, 0, {{0, 0, 5}}, kRan, {{2}}},
        {1304, 0, {{0, 0, 6}}, kRan, {{0}}},
        {608, 0, {{1}, {"ten"}}, kRan, {{2}}},
        {608, 0, {{-1}, {"ten"}}, kRefused, {}, "%s: null enum supplied!"},
        {346, 0, {{0, 0, 0, 5, 0}}, kRan, {{3}}},
        {346, 0, {{0, 0, 0, 5, 1}}, kRan, {{7}}},
        {346, 0, {{0, 0, 0, 5, 2}}, kRefused, {}, "%s: index out of bounds: %d is not within 0 - %u"},
        {346, 0, {{0, 0, 0, 6, 0}}, kRefused, {}, "%s: index out of bounds: %d is not within 0 - %u"},
        {346, 0, {{0, 0, 0, 5, -1}}, kRefused, {}, "%s: index out of bounds: %d is not within 0 - %u"},
        {346, 0, {{0, 36, 0, 5, 0}}, kRefused, {}, "%s: inputtype mismatch: %u != %u"},
        {346, 0, {{36, 0, 0, 5, 0}}, kRefused, {}, "%s: outputtype mismatch: %u != %u"},
        {346, 0, {{0, 0, -1, 5, 0}}, kRefused, {}, "%s: null enum supplied!"},
        {1007, 0, {{0, 1, 0}, {"ten"}}, kRan, {{10}}},
        {1007, 0, {{0, 1, 1}, {"ten"}}, kRan, {{30}}},
        {1007, 0, {{36, 1, 0}, {"ten"}}, kRefused, {}, "%s: inputtype mismatch: %u != %u"},
        {1007, 0, {{0, 0, 0}, {"ten"}}, kRefused, {}, "%s: outputtype mismatch: %u != %u"},
        {437, 0, {{0}}, kRan, {{3}}},
        {437, 0, {{1}}, kRan, {{3}}},
        {437, 0, {{2}}, kRan, {{0}}},
        {437, 0, {{9}}, kRan, {{0}}},
    });
    // The string is taken even when the enumeration is refused.
    Load({{-1}, {"ten"}, {}});
    EXPECT_EQ(Run(740).code, kRefused);
    EXPECT_EQ(State().m_stringCount, 0u);
}

TEST_F(DefinitionCommandsTest, ParameterAndDefinitionLookups)
{
    // A parameter the record does not set, or a record that does not exist, gives the default of
    // the parameter type; a missing parameter type is refused. A varbit id is returned with
    // 16777216 added, which tells it from a plain variable: varbit 5 gives 16777221, while
    // variable 200 stays 200. Movement set 0 answers 11, the first value with the greatest weight,
    // and set 1 has no weights and answers its idle sequence, 40.
    RunRows({
        {211, 0, {{0, 0}}, kRan, {{77}}},
        {211, 0, {{0, 1}}, kRan, {{}, {"item text"}}},
        {211, 0, {{0, 2}}, kRan, {{7}}},
        {211, 0, {{1, 1}}, kRan, {{}, {"dflt"}}},
        {211, 0, {{1, 0}}, kRan, {{5}}},
        {1818, 0, {{0, 2}}, kRan, {{123}}},
        {1818, 0, {{5, 2}}, kRan, {{7}}},
        {1818, 0, {{5, 1}}, kRan, {{}, {"dflt"}}},
        {1818, 0, {{0, 3}}, kRefused, {}, "%s: Unable to get param config by ID %d, config is missing"},
        {619, 0, {{0, 0}}, kRan, {{31}}},
        {619, 0, {{1, 0}}, kRan, {{5}}},
        {984, 0, {{0, 1}}, kRan, {{}, {"dflt"}}},
        {807, 0, {{0, 2}}, kRan, {{66}}},
        {1580, 0, {{0, 0}}, kRan, {{8}}},
        {1247, 0, {{0, 1}}, kRan, {{}, {"rec"}}},
        {179, 0, {{0}}, kRan, {{}, {"Fort"}}},
        {179, 0, {{5}}, kRan, {{}, {""}}},
        {901, 0, {{0}}, kRan, {{12}}},
        {901, 0, {{5}}, kRan, {{-1}}},
        {1572, 0, {{0}}, kRan, {{2}}},
        {1572, 0, {{5}}, kRan, {{-1}}},
        {1451, 0, {{0}}, kRan, {{9}}},
        {1451, 0, {{5}}, kRan, {{-1}}},
        {1447, 0, {{0}}, kRan, {{15}}},
        {1447, 0, {{1}}, kRan, {{11}}},
        {1562, 0, {{0}}, kRan, {{16777221}}},
        {1562, 0, {{1}}, kRan, {{200}}},
        {1562, 0, {{2}}, kRefused, {}, "%s: Unknown varp/varbit"},
        {469, 0, {{0}}, kRan, {{16777217}}},
        {469, 0, {{1}}, kRefused, {}, "%s: Unknown varp/varbit"},
        {1323, 0, {{0}}, kRan, {{11}}},
        {1323, 0, {{1}}, kRan, {{40}}},
    });
    // Weights compare unsigned: the top bit makes the greatest.
    const std::vector<std::int32_t> values = {1, 2, 3, 4};
    // Read as signed, 0x80000000 would be the smallest weight and value 2 would win.
    EXPECT_EQ(MaxWeightValue(values, std::vector<std::int32_t>{3, 7, 7, static_cast<std::int32_t>(0x80000000u)}, -1), 4);
    EXPECT_EQ(MaxWeightValue(values, std::vector<std::int32_t>{3, 7, 7}, -1), 2);
    // With no weights at all the last argument is the answer.
    EXPECT_EQ(MaxWeightValue({}, {}, 40), 40);
}

// Without loaded definitions every lookup reads its type's empty definition: defaults, and the
// type checks of enumerations fail.
TEST_F(DefinitionCommandsTest, UnloadedDefinitionsReadAsEmpty)
{
    // Cleared only after the fixture has built its runner, which needed the definitions. The
    // enumeration lookup stays in place and returns null from now on.
    m_sides.definitions = nullptr;
    m_sides.dbIndexes = nullptr;
    // The parameter types are gone as well, so even the text parameter 1 is answered with the int
    // 0 and not with an empty text. Reading a column is refused, yet counting its entries answers
    // 0.
    RunRows({
        {211, 0, {{0, 1}}, kRan, {{0}}},
        {1818, 0, {{0, 2}}, kRan, {{0}}},
        {179, 0, {{0}}, kRan, {{}, {""}}},
        {901, 0, {{0}}, kRan, {{-1}}},
        {1447, 0, {{0}}, kRan, {{0}}},
        {1323, 0, {{0}}, kRan, {{-1}}},
        {1432, 0, {{0, 0, 0, 3}}, kRefused, {}, "%s: inputtype or outputtype mismatch %d-%d"},
        {437, 0, {{0}}, kRan, {{0}}},
        {1462, 0, {{0, Fd(0), 0}}, kRefused, {}, "%s: Requested non-existent column:%d. Add CLIENTSIDE to this column to make it available on the client."},
        {1642, 0, {{0, Fd(0)}}, kRan, {{0}}},
        {1656, 0, {{0}}, kRan, {{0}}},
        {1301, 0, {{1}}, kRefused, {}, "%s: No master index for table:%d"},
        {1562, 0, {{0}}, kRefused, {}, "%s: Unknown varp/varbit"},
    });
}

}  // namespace
}  // namespace kor::opcode::testing
