/*
 * Runs the date, time and leap year commands under chosen time zones and a set clock. A
 * ScopedTimeZone must be alive while the rows run, because the text commands and the current year
 * depend on the local zone, while the calendar conversions must give the same answers in each one.
 * The clock tests set m_wallSeconds and m_sides.clockOffsetMs before the command reads them.
 */
#include "core/testing/ScopedTimeZone.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
constexpr std::int32_t kDone = ScriptError::kContinue;

using ZoneScope = kor::testing::ScopedTimeZone;

class DateTimeCommandsTest : public CommandFixture {};

// Rows that hold in every zone: the calendar conversions are UTC dates whatever the local zone.
TEST_F(DateTimeCommandsTest, CalendarInEveryZone)
{
    // Day 0 is 27 February 2002 and months count from 0, so 8037 is 29 February 2024 and -11745 is
    // 1 January 1970. Minutes count from 1970: day 0 gives 11745 * 1440 = 16912800. For INT32_MAX
    // the product wraps to 11744 * 1440 = 16911360.
    const std::vector<CommandRow> rows = {
        {2199, 0, {{8037}}, kDone, {{29, 1, 2024}}},   // date_tocalendar: day, month, year
        {2199, 0, {{0}}, kDone, {{27, 1, 2002}}},
        {2199, 0, {{-11745}}, kDone, {{1, 0, 1970}}},
        {2199, 0, {{-11746}}, kDone, {{0, 0, 0}}},     // before 1970
        {2199, 0, {{INT32_MIN}}, kDone, {{0, 0, 0}}},
        {599, 0, {{29, 1, 2024}}, kDone, {{8037}}},    // date_fromcalendar: day, month, year pushed
        {599, 0, {{27, 1, 2002}}, kDone, {{0}}},
        {599, 0, {{0, 2, 2002}}, kDone, {{1}}},        // the day before 1 March
        {599, 0, {{1, 0, 1970}}, kDone, {{-11745}}},
        {599, 0, {{1, 12, 2001}}, kDone, {{-57}}},     // month 12 is January of the next year
        {599, 0, {{1, 0, 3000}}, kDone, {{364455}}},
        {599, 0, {{31, 11, 1969}}, kDone, {{-11746}}}, // outside 1970-3000: the conversion fails
        {599, 0, {{1, 0, 3001}}, kDone, {{-11745}}},
        {599, 0, {{1, 0, INT32_MIN}}, kDone, {{-11746}}},
        {599, 0, {{1, 0, INT32_MAX}}, kDone, {{-11745}}},
        {671, 0, {{0}}, kDone, {{16912800}}},          // date_daytominutes wraps in 32 bits
        {671, 0, {{INT32_MAX}}, kDone, {{16911360}}},
        {671, 0, {{INT32_MIN}}, kDone, {{16912800}}},
    };
    // POSIX zone strings give the offset to add to reach UTC, so "<-10>10" is ten hours behind UTC
    // and "<+14>-14" fourteen ahead.
    for (const char* zone : {"UTC0", "<-10>10", "<+14>-14"}) {
        SCOPED_TRACE(zone);
        ZoneScope scope(zone);
        for (const CommandRow& row : rows)
            RunRow(row);
    }
}

TEST_F(DateTimeCommandsTest, TextsInTheLocalZone)
{
    struct Case {
        const char* zone;
        std::int32_t language;
        std::int32_t day;
        std::string date;
        std::int32_t minute;
        std::string dateTime;
    };
    // Minute 16912861 is 61 minutes into day 0, so 01:01 in UTC; ten hours behind it is 15:01 the
    // day before, fourteen ahead 15:01 the same day.
    const std::vector<Case> cases = {
        {"UTC0", 0, 0, "27-Feb-2002", 16912861, "27-Feb-2002 01:01"},
        {"UTC0", 3, 0, "27/02/02", 16912861, "27/02/02 01:01"},
        {"<-10>10", 0, 0, "26-Feb-2002", 16912861, "26-Feb-2002 15:01"},
        {"<+14>-14", 6, 0, "27-Feb-2002", 16912861, "27-Feb-2002 15:01"},
        {"UTC0", 0, -11746, "", -1, ""},                          // before 1970
        {"<-10>10", 0, -11745, "31-Dec-1969", 0, "31-Dec-1969 14:00"},  // instant 0 converts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneScope scope(c.zone);
        m_language = c.language;
        RunRow({1648, 0, {{c.day}}, kDone, {{}, {c.date}}});
        RunRow({1484, 0, {{c.minute}}, kDone, {{}, {c.dateTime}}});
    }
}

TEST_F(DateTimeCommandsTest, ClockAndLeapYears)
{
    ZoneScope scope("<+14>-14");
    m_wallSeconds = 1700006400;  // the first second of day 7931
    // An offset of -999 ms holds no whole second and leaves the day alone; -1000 steps back over
    // midnight.
    const std::vector<std::pair<std::int64_t, std::int32_t>> offsets = {{0, 7931}, {-999, 7931}, {-1000, 7930}};
    for (const auto& [offset, day] : offsets) {
        m_sides.clockOffsetMs = offset;
        RunRow({443, 0, {}, kDone, {{day}}});
    }
    m_sides.clockOffsetMs = 0;
    RunRow({1702, 0, {}, kDone, {{28333440}}});  // no offset for minutes
    m_wallSeconds = 1704024000;                  // 31 Dec 2023 12:00 UTC: 2024 at +14
    RunRow({1246, 0, {}, kDone, {{2024}}});
    // Up to 1582 every fourth year is a leap year, so 1500 and 1100 are; 1700 and 1900 follow the
    // century rule. Negative years are shifted by one before the test: -1 counts as 0 and -5 as
    // -4, both leap.
    const std::vector<std::pair<std::int32_t, std::int32_t>> years = {
        {1900, 0}, {2000, 1}, {2024, 1}, {1500, 1}, {1582, 0}, {1584, 1}, {1700, 0}, {1100, 1},
        {0, 1}, {-1, 1}, {-2, 0}, {-5, 1}, {INT32_MIN, 0}, {INT32_MAX, 0}};
    for (const auto& [year, leap] : years)
        RunRow({21, 0, {{year}}, kDone, {{leap}}});
}

}  // namespace
}  // namespace kor::opcode::testing
