#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kor::util {

// Parses an integer with the C library's strtol rules in the given base (leading white space, an
// optional sign, a base prefix where the base allows one); characters after the number are ignored.
// On success stores the value, clamped to the 32-bit range, and returns true; returns false and
// leaves out untouched when no digit could be read. Any thread.
bool ParseInteger(std::string_view text, std::int32_t& out, int base = 10);

// Parses a float with the C library's strtof rules (leading white space, sign, decimal or
// hexadecimal digits, exponent, "inf" and "nan"); characters after the number are ignored. Stores the
// value and returns true when at least one character was read; else returns false and leaves out
// untouched. Any thread.
bool ParseFloat(std::string_view text, float& out);

// Room FormatInteger needs: a sign, ten digits and the terminator.
constexpr std::size_t kFormatIntegerSize = 12;

// Writes the decimal text of value (a minus sign first for negatives) and a terminating zero into
// buffer, which holds at least kFormatIntegerSize bytes. Returns buffer. Any thread.
char* FormatInteger(char* buffer, std::int32_t value);

}  // namespace kor::util
