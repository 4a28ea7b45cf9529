#pragma once

#include "core/text/String.h"

#include <cstdarg>
#include <string>

namespace kor::util {

// Empties s, keeping its storage, and formats printf-style into it (the rules of
// text::AppendFormatV). Returns s. Any thread.
inline std::string& FormatInto(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline std::string& FormatInto(std::string& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    text::ClearAndFormatV(s, format, args);
    va_end(args);
    return s;
}

}  // namespace kor::util
