#pragma once

#include <cstdint>

namespace kor {

// The program's build time as seconds since 1970, read as local time without daylight saving; 0
// when the stamped date or time text cannot be read. The texts come from one stamp object that
// the client and the build-time tools link alike, so that they agree on it.
std::int64_t GetBuildDate();
// The stamp's texts: the compiler's date "Mmm d yyyy" and time "hh:mm:ss".
const char* GetBuildDateText();
const char* GetBuildTimeText();

// The same conversion for a date text "Mmm d yyyy" (an English three-letter month, the day and the
// year, separated by spaces) and a time text "hh:mm:ss". 0 when either cannot be read.
std::int64_t ParseBuildDate(const char* date, const char* time);

}  // namespace kor
