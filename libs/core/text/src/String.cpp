/*
 * Formats printf-style into a std::string, compares text without regard to case and trims trailing
 * blanks. The variadic functions wrap their va_list forms, and all formatting ends in
 * AppendFormatV, which measures the result before it writes.
 */
#include "core/text/String.h"

#include <cctype>
#include <cstdio>

namespace kor::text {

void AppendFormatV(std::string& s, const char* format, va_list args)
{
    va_list measure;
    // Measuring uses up a va_list, so it runs on a copy and leaves args for the real write.
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A format error or an empty result leaves s as it was.
    if (n <= 0)
        return;
    const std::size_t old = s.size();
    // resize() leaves room for the terminator past size(), so n + 1 bytes fit at the tail.
    s.resize(old + static_cast<std::size_t>(n));
    std::vsnprintf(s.data() + old, static_cast<std::size_t>(n) + 1, format, args);
}

void AppendFormat(std::string& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(s, format, args);
    va_end(args);
}

void ClearAndFormatV(std::string& s, const char* format, va_list args)
{
    // The old text is gone before formatting starts, so no argument may point into s.
    s.clear();
    AppendFormatV(s, format, args);
}

void ClearAndFormat(std::string& s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ClearAndFormatV(s, format, args);
    va_end(args);
}

int CompareNoCase(std::string_view a, std::string_view b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Past its end a string reads as 0, so a prefix sorts first: "ab" against "ABC" gives -1
        // for n = 3 and 0 for n = 2.
        const int ca = i < a.size() ? std::tolower(static_cast<unsigned char>(a[i])) : 0;
        const int cb = i < b.size() ? std::tolower(static_cast<unsigned char>(b[i])) : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

void TrimRight(std::string& s)
{
    std::size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t'))
        --end;
    s.resize(end);
}

}  // namespace kor::text
