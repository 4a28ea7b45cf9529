/*
 * Formats into a stack buffer and passes the result to the shared logger.
 */
#include "content/kx5/src/Kx5Log.h"

#include "core/log/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kor {

void Kx5Log(int level, const char* format, ...)
{
    // vsnprintf cuts longer text to 511 characters plus the ending zero.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    core::Logger::Get().Write(text, level);
}

}  // namespace kor
