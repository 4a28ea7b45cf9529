/*
 * Turns date and time texts such as "Mar 5 2024" and "10:20:30" into seconds since the epoch,
 * taken as local time, with 0 for input that cannot be parsed or converted.
 */
#include "core/BuildDate.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace kor {

std::int64_t ParseBuildDate(const char* date, const char* time)
{
    if (!date || !time)
        return 0;
    char month[4] = {};
    int day = 0;
    int year = 0;
    if (std::sscanf(date, "%3s %d %d", month, &day, &year) < 3)
        return 0;
    static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The length check matters because a shorter text such as "J" would match at offset 0.
    const char* found = std::strlen(month) == 3 ? std::strstr(kMonths, month) : nullptr;
    // Only a whole month name counts ("anF" is inside the table too).
    if (!found || (found - kMonths) % 3 != 0)
        return 0;

    int hour = 0;
    int minute = 0;
    int second = 0;
    if (std::sscanf(time, "%d:%d:%d", &hour, &minute, &second) < 3)
        return 0;

    std::tm calendar{};
    calendar.tm_year = year - 1900;
    // "Mar" is found at offset 6, which gives month 2, as tm_mon counts from 0.
    calendar.tm_mon = static_cast<int>((found - kMonths) / 3);
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    calendar.tm_isdst = 0;
    std::time_t seconds = std::mktime(&calendar);
    return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace kor
