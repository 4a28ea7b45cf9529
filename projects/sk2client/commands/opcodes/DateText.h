#pragma once

#include <cstdint>
#include <string>

// Date and time texts of the script commands. The time is seconds since 1970-01-01 UTC, shown in
// the local time zone with the C locale's names; a time the system cannot convert gives the empty
// text. Any thread (the local zone is read as the C library last loaded it; see tzset).
namespace kor {

// Interface language whose dates are written day/month/year with two-digit years.
inline constexpr std::int32_t kLanguageBrazilianPortuguese = 3;

// "%d/%m/%y" for Brazilian Portuguese, else "%d-%b-%Y" (01-Jan-1970).
std::string FormatDate(std::int64_t seconds, std::int32_t language);

// "%d/%m/%y %H:%M" for Brazilian Portuguese, else "%d-%b-%Y %H:%M".
std::string FormatDateTime(std::int64_t seconds, std::int32_t language);

// "%H:%M:%S".
std::string FormatTime(std::int64_t seconds);

}  // namespace kor
