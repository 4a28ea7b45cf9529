// Day numbers (days since 2002-02-27, day d starting at (d + 11745) x 86,400 s UTC), minute numbers
// (Unix minutes) and their texts. Instants before 1970 do not convert: the texts are empty and the
// calendar date is 0, 0, 0. Calendar dates convert for the years 1970 to 3000.
#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/DateText.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Script commands that turn the client's clock into day and minute numbers, format them as text,
// and convert day numbers to and from calendar dates. A handler pops its arguments from the script
// stack, computes in 64-bit seconds and pushes the answer, with a stack fault when arguments, room
// or the clock are lacking. The clock and the language come from the state's CommandSides. Day
// numbers follow UTC, while the current year and the date-to-day conversion go through the
// machine's local time zone.
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kFirstDay = 11745;  // the Unix day of day 0
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 3000;

std::int32_t LanguageOf(const CommandSides& sides) { return sides.language ? sides.language() : 0; }

// The clock with the offset, as the day commands read it.
std::int64_t DayClock(const CommandSides& sides) { return sides.clockSeconds() + sides.clockOffsetMs / 1000; }

// Null when there are no sides or no clock is set; the callers answer both with a stack fault.
CommandSides* ClockSides(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->clockSeconds ? sides : nullptr;
}

// The UTC day, offset included: a clock of 1,014,854,400 s with no offset gives 11746 - 11745 = 1.
const ScriptError& Today(Client&, ScriptState& state)
{
    CommandSides* sides = ClockSides(state);
    if (!sides || !PushInt(state, static_cast<std::int32_t>(DayClock(*sides) / kSecondsPerDay - kFirstDay)))
        return StackFault();
    return game::kScriptContinue;
}

const ScriptError& NowMinutes(Client&, ScriptState& state)
{
    CommandSides* sides = ClockSides(state);
    // Reads the clock without the offset that the day commands add.
    if (!sides || !PushInt(state, static_cast<std::int32_t>(sides->clockSeconds() / 60)))
        return StackFault();
    return game::kScriptContinue;
}

const ScriptError& DayToMinutes(Client&, ScriptState& state)
{
    std::int32_t day = 0;
    if (!PopInt(state, day))
        return StackFault();
    // 16912800 is 11745 x 1440, the Unix minute at which day 0 starts, so day 1 gives 16914240.
    // The push needs no check because the pop has just freed a slot.
    PushInt(state, math::WrapAdd(math::WrapMul(day, 1440), 16912800));
    return game::kScriptContinue;
}

template <bool WithTime>
const ScriptError& FormatCommand(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    std::int32_t value = 0;
    // Room for the text is checked before the pop, so a full string stack faults with the int
    // still in place.
    if (state.m_stringCount >= ScriptState::kStackSize || !PopInt(state, value))
        return StackFault();
    const std::int32_t language = sides ? LanguageOf(*sides) : 0;
    // Both branches compute in 64 bits, so no int overflows. Day -11745 gives 0 s and still has a
    // text; day -11746 gives -86400 s and an empty one.
    const std::int64_t seconds = WithTime ? std::int64_t{value} * 60 : (value + kFirstDay) * kSecondsPerDay;
    std::string text;
    if (seconds >= 0)
        text = WithTime ? FormatDateTime(seconds, language) : FormatDate(seconds, language);
    return PushStringResult(state, text);
}

bool IsLeapYear(std::int32_t y)
{
    // Negative years count without a year 0, so -1, -5 and -9 are leap years.
    if (y < 0)
        return (std::int64_t{y} + 1) % 4 == 0;
    // Before 1582 the Julian rule holds: 1500 is a leap year here, while 1900 below is not.
    if (y < 1582)
        return y % 4 == 0;
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

const ScriptError& LeapYear(Client&, ScriptState& state)
{
    std::int32_t year = 0;
    if (!PopInt(state, year))
        return StackFault();
    PushInt(state, IsLeapYear(year) ? 1 : 0);
    return game::kScriptContinue;
}

// Local noon of the date, normalised, moved onto the same date in UTC when the zone is more than
// 12 hours off.
std::int32_t DayOfCalendarDate(std::int32_t year, std::int32_t month, std::int32_t dayOfMonth)
{
    std::tm local{};
    local.tm_mday = dayOfMonth;
    // Months count from 0, as in std::tm, so February is 1. mktime carries excess over: month 12
    // becomes January of the next year.
    local.tm_mon = month;
    local.tm_year = static_cast<int>(std::int64_t{year} - 1900);
    local.tm_hour = 12;
    local.tm_isdst = -1;
    // The subtraction can leave the int range for years near INT32_MIN; the year is then clamped
    // instead of wrapping to a false one.
    if (std::int64_t{year} - 1900 != local.tm_year)
        local.tm_year = year < 0 ? INT32_MIN : INT32_MAX;
    std::int64_t t = std::mktime(&local);
    const std::int64_t normalisedYear = std::int64_t{local.tm_year} + 1900;
    if (t == -1 || normalisedYear < kFirstYear || normalisedYear > kLastYear) {
        // With t at -1 the division below gives 0, so a year before 1970 answers -11746, and a
        // later year out of range answers -11745.
        t = -1;
    } else {
        const std::time_t asTime = static_cast<std::time_t>(t);
        std::tm utc{};
        if (gmtime_r(&asTime, &utc) && utc.tm_mday != local.tm_mday) {
            // At UTC+13 local noon is 23:00 UTC of the day before, so a day is added. The month
            // and year tests catch 1 March against 28 February and 1 January against 31 December,
            // where the day numbers do not differ by one.
            const bool ahead = local.tm_mday == utc.tm_mday + 1 || local.tm_mon == utc.tm_mon + 1 ||
                               local.tm_year == utc.tm_year + 1;
            t += ahead ? kSecondsPerDay : -kSecondsPerDay;
        }
    }
    const std::int64_t before1970 = normalisedYear < kFirstYear ? 1 : 0;
    return static_cast<std::int32_t>(t / kSecondsPerDay - before1970 - kFirstDay);
}

const ScriptError& FromCalendar(Client&, ScriptState& state)
{
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t dayOfMonth = 0;
    if (!PopInts(state, year, month, dayOfMonth))
        return StackFault();
    PushInt(state, DayOfCalendarDate(year, month, dayOfMonth));
    return game::kScriptContinue;
}

const ScriptError& ToCalendar(Client&, ScriptState& state)
{
    std::int32_t day = 0;
    // One int goes and three come, so two free slots are needed up front.
    if (state.m_intCount + 2 > ScriptState::kStackSize || !PopInt(state, day))
        return StackFault();
    const std::int64_t seconds = (day + kFirstDay) * kSecondsPerDay;
    const std::time_t asTime = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (seconds < 0 || !gmtime_r(&asTime, &utc)) {
        for (int i = 0; i < 3; ++i)
            PushInt(state, 0);
        return game::kScriptContinue;
    }
    PushInt(state, utc.tm_mday);
    PushInt(state, utc.tm_mon);
    // The year ends on top, the order in which FromCalendar pops, so one command's answer can feed
    // the other.
    PushInt(state, static_cast<std::int32_t>(std::int64_t{utc.tm_year} + 1900));
    return game::kScriptContinue;
}

const ScriptError& CurrentYear(Client&, ScriptState& state)
{
    CommandSides* sides = ClockSides(state);
    if (!sides || state.m_intCount >= ScriptState::kStackSize)
        return StackFault();
    // Takes the clock with its offset, but reads the year in the local zone, so around New Year it
    // can differ from the UTC year. A negative or unconvertible time answers 0.
    const std::time_t now = static_cast<std::time_t>(DayClock(*sides));
    std::tm local{};
    const bool converted = now >= 0 && localtime_r(&now, &local);
    PushInt(state, converted ? local.tm_year + 1900 : 0);
    return game::kScriptContinue;
}

}  // namespace

void RegisterDateTimeCommands(CommandTable& table)
{
    Register(table, 443, &Today);
    Register(table, 1702, &NowMinutes);
    Register(table, 671, &DayToMinutes);
    Register(table, 1648, &FormatCommand<false>);
    Register(table, 1484, &FormatCommand<true>);
    Register(table, 21, &LeapYear);
    Register(table, 599, &FromCalendar);
    Register(table, 2199, &ToCalendar);
    Register(table, 1246, &CurrentYear);
}

}  // namespace kor::opcode
