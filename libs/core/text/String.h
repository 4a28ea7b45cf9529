#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace kor {

// The program's string: UTF-8 bytes with their own length and a terminating zero. Its storage comes
// from the global allocation entries, which sit on the allocator stack.
using String = std::string;

}  // namespace kor

namespace kor::text {

// Appends printf-formatted text (the C library's vsnprintf rules). A format that produces nothing, or
// fails, leaves the string unchanged. Any thread.
void AppendFormatV(std::string& s, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void AppendFormat(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Empties the string, then appends as above.
void ClearAndFormatV(std::string& s, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void ClearAndFormat(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Compares at most n bytes, each lowered with the C library's ASCII rules, as unsigned bytes; the end
// of a text compares as a zero byte. Returns -1, 0 or 1.
int CompareNoCase(std::string_view a, std::string_view b, std::size_t n);

// Removes trailing spaces and tabs.
void TrimRight(std::string& s);

}  // namespace kor::text
