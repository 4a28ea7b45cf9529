#pragma once

#include <cstdint>

namespace kor {

// The program's compile time as seconds since 1970, read as local time without daylight saving;
// 0 when the stored date or time text cannot be read.
std::int64_t GetBuildDate();

// The same conversion for a date text "Mmm d yyyy" (an English three-letter month, the day and the
// year, separated by spaces) and a time text "hh:mm:ss". 0 when either cannot be read.
std::int64_t ParseBuildDate(const char* date, const char* time);

}  // namespace kor
