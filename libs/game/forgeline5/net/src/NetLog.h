#pragma once

#include "core/log/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kor::net {

// One formatted line to the process log from the game connection code.
[[gnu::format(printf, 2, 3)]] inline void NetLogLine(int level, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    core::Logger::Get().Write(std::string("net: ") + line, level);
}

}  // namespace kor::net
