/*
 * Formats printf-style text in a fixed local buffer, then assigns it to the caller's string.
 */
#include "content/kx5/src/formats/FormatError.h"

#include <cstdarg>
#include <cstdio>

namespace kor::Kx5::detail {

void SetError(std::string* error, const char* format, ...)
{
    if (!error)
        return;
    // vsnprintf cuts longer text at 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    *error = text;
}

}  // namespace kor::Kx5::detail
