/*
 * Fixes the exact texts of the date formatters and the limits of a small integer table and of the
 * list that holds such tables. The date tests set the process's time zone, and one of them its
 * locale, so they depend on global state that has to be put back afterwards. In the table tests,
 * adding returns the new index, or -1 when the id is taken, the place is out of range or the table
 * is full. Rows, keys, hints and cells are then read back to show that they move together.
 */
#include "core/testing/ScopedTimeZone.h"
#include "sk2client/commands/opcodes/DateText.h"
#include "sk2client/services/DataTable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

namespace kor {
namespace {

using kor::testing::ScopedTimeZone;

TEST(DateText, FormatsInTheLocalZone)
{
    struct Case {
        const char* zone;
        std::int64_t seconds;
        std::int32_t language;
        const char* date;
        const char* dateTime;
        const char* time;
    };
    // The zone strings follow POSIX, where the sign counts westward: "UTC-2" is two hours ahead of
    // UTC and "UTC5" five hours behind, so second 0 falls on the evening of the day before. 3661
    // seconds are 1 hour, 1 minute and 1 second.
    const Case cases[] = {
        {"UTC-2", 0, 0, "01-Jan-1970", "01-Jan-1970 02:00", "02:00:00"},
        {"UTC-2", 0, kLanguageBrazilianPortuguese, "01/01/70", "01/01/70 02:00", "02:00:00"},
        {"UTC0", 3661, 0, "01-Jan-1970", "01-Jan-1970 01:01", "01:01:01"},
        {"UTC5", 0, 0, "31-Dec-1969", "31-Dec-1969 19:00", "19:00:00"},
        // A game-calendar day: (day + 11745) x 86400.
        {"UTC0", (100 + 11745) * 86400ll, 1, "07-Jun-2002", "07-Jun-2002 00:00", "00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(FormatDate(c.seconds, c.language), c.date);
        EXPECT_EQ(FormatDateTime(c.seconds, c.language), c.dateTime);
        EXPECT_EQ(FormatTime(c.seconds), c.time);
    }
}

TEST(DateText, MonthNamesIgnoreTheProcessLocale)
{
    ScopedTimeZone zone("UTC0");
    const char* old = std::setlocale(LC_TIME, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    // Any installed locale will do; without one the check still holds for "C".
    std::setlocale(LC_TIME, "de_DE.UTF-8");
    // 62 days after 1 January are 31 for January, 28 for February and 3 more, which gives 4 March.
    EXPECT_EQ(FormatDate(86400 * 31 * 2, 0), "04-Mar-1970");
    std::setlocale(LC_TIME, saved.c_str());
}

TEST(DateText, UnconvertibleTimesGiveEmptyTexts)
{
    ScopedTimeZone zone("UTC0");
    // A year this far out does not fit the calendar fields, so the conversion fails and the text
    // is empty.
    EXPECT_EQ(FormatDate(INT64_MAX, 0), "");
    EXPECT_EQ(FormatTime(INT64_MIN), "");
}

TEST(DataTable, ColumnsAreBoundedAndUnique)
{
    DataTable table(1);
    ASSERT_EQ(table.AddRow(10, -1), 0);
    ASSERT_EQ(table.AddRow(11, -1), 1);
    // Place -1 appends, so the index returned equals the number of columns before the call.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table.AddColumn(100 + i, -1), i);
    EXPECT_EQ(table.AddColumn(200, -1), -1);  // a ninth
    DataTable other(2);
    other.AddColumn(5, -1);
    EXPECT_EQ(other.AddColumn(5, -1), -1);  // duplicate id
    EXPECT_EQ(other.AddColumn(6, 3), -1);   // beyond the end
    EXPECT_EQ(other.AddColumn(6, -2), -1);
    EXPECT_EQ(other.GetColumns().size(), 1u);
}

TEST(DataTable, NewColumnGivesEveryRowAnEmptyCell)
{
    DataTable table(1);
    table.AddColumn(1, -1);
    table.AddRow(10, -1);
    table.AddRow(11, -1);
    table.SetCell(0, 0, 42);
    // Inserting at 0 pushes the existing cells right, so the 42 moves from column 0 to column 1.
    // MoveColumn below brings it back together with its column id.
    EXPECT_EQ(table.AddColumn(2, 0), 0);
    EXPECT_EQ(table.GetRows()[0], (std::vector<std::int32_t>{DataTable::kEmptyCell, 42}));
    EXPECT_EQ(table.GetRows()[1], (std::vector<std::int32_t>{DataTable::kEmptyCell, DataTable::kEmptyCell}));
    table.MoveColumn(1, 0);
    EXPECT_EQ(table.GetColumns(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(table.GetRows()[0], (std::vector<std::int32_t>{42, DataTable::kEmptyCell}));
    table.MoveColumn(0, 5);  // outside: nothing moves
    EXPECT_EQ(table.GetColumns(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_FALSE(table.SetCell(2, 0, 1));
    EXPECT_EQ(table.GetCell(0, 9), DataTable::kEmptyCell);
}

TEST(DataTable, RowsWithHintsKeepTheirPlace)
{
    DataTable table(1);
    table.AddColumn(1, -1);
    const std::int32_t a = 'A', b = 'B', c = 'C';
    table.AddRow(a, -1);
    table.AddRow(b, -1);
    table.SetCell(1, 0, 7);
    table.SetRowHint(1, 1);
    // C at 0 gives C, A, B; then B (hint 1, at index 2) moves up: C, B, A.
    EXPECT_EQ(table.AddRow(c, 0), 0);
    EXPECT_EQ(table.GetRowKeys(), (std::vector<std::int32_t>{c, b, a}));
    // The hint and the cell value 7 belong to row B and travel with it.
    EXPECT_EQ(table.GetRowHints(), (std::vector<std::int32_t>{-1, 1, -1}));
    EXPECT_EQ(table.GetCell(1, 0), 7);
    EXPECT_EQ(table.AddRow(b, -1), -1);
    EXPECT_EQ(table.AddRow(99, 4), -1);
    // A move does not apply the hints: B ends at 0 although its hint is 1.
    table.MoveRow(0, 2);
    EXPECT_EQ(table.GetRowKeys(), (std::vector<std::int32_t>{b, a, c}));
    EXPECT_EQ(table.GetCell(0, 0), 7);
}

TEST(DataTable, RowsAreBounded)
{
    DataTable table(1);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(table.AddRow(i, -1), i);
    EXPECT_EQ(table.AddRow(40, -1), -1);
    EXPECT_EQ(table.GetRowKeys().size(), 40u);
}

TEST(DataTableList, HoldsFiveTablesUniqueById)
{
    DataTableList list;
    // Each table goes in at the front, so the last one added, id 4, comes first.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.Add(DataTable(i), 0), 0);
    // Id 9 is new, so it is the limit of five that refuses it.
    EXPECT_EQ(list.Add(DataTable(9), -1), -1);
    EXPECT_EQ(list.GetTables().front().GetId(), 4);
    // Clearing frees the ids as well as the places, so 3 can be added again, once.
    list.Clear();
    EXPECT_EQ(list.Add(DataTable(3), -1), 0);
    EXPECT_EQ(list.Add(DataTable(3), -1), -1);
    EXPECT_EQ(list.Add(DataTable(4), 2), -1);
    ASSERT_NE(list.Find(3), nullptr);
    EXPECT_EQ(list.Find(4), nullptr);
}

}  // namespace
}  // namespace kor
