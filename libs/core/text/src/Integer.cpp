/*
 * Converts between text and numbers with the C library's parsers and std::to_chars, copying the
 * input where a terminator is needed.
 */
#include "core/text/Integer.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <string>

namespace kor::util {

bool ParseInteger(std::string_view text, std::int32_t& out, int base)
{
    const std::string terminated(text);  // strtol needs the terminator the span lacks
    const char* begin = terminated.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, base);
    // Nothing was parsed, so out keeps its old value. Text after a valid number is ignored: "12px"
    // in base 10 gives 12.
    if (end == begin)
        return false;
    // long is wider than 32 bits here; clamp as a 32-bit strtol would.
    if (value > INT32_MAX)
        out = INT32_MAX;
    else if (value < INT32_MIN)
        out = INT32_MIN;
    else
        out = static_cast<std::int32_t>(value);
    return true;
}

bool ParseFloat(std::string_view text, float& out)
{
    const std::string terminated(text);
    const char* begin = terminated.c_str();
    char* end = nullptr;
    const float value = std::strtof(begin, &end);
    if (end == begin)
        return false;
    out = value;
    return true;
}

char* FormatInteger(char* buffer, std::int32_t value)
{
    // One byte is held back because to_chars writes no terminator; the caller must supply at least
    // kFormatIntegerSize bytes.
    const auto result = std::to_chars(buffer, buffer + kFormatIntegerSize - 1, value);
    *result.ptr = '\0';
    return buffer;
}

}  // namespace kor::util
