/*
 * Writes each log line to m_out in a terminal colour chosen in two steps, level to colour class
 * and class to ANSI escape, so level 2 gives class 3 and prints red.
 */
#include "core/log/ConsoleLogSink.h"

namespace kor::core {
namespace {

struct LevelColour {
    int level;
    int colourClass;
};

// Levels not listed are class 0.
constexpr LevelColour kLevelColours[] = {{1, 4}, {2, 3}, {3, 2}, {4, 2}, {8, 1}};

}  // namespace

int ConsoleLogSink::GetColourClass(int level)
{
    for (const LevelColour& entry : kLevelColours) {
        if (entry.level == level)
            return entry.colourClass;
    }
    return 0;
}

void ConsoleLogSink::Write(const std::string& text, int level) { Print(text, GetColourClass(level)); }

void ConsoleLogSink::Print(const std::string& text, int colourClass)
{
    const char* colour = nullptr;
    switch (colourClass) {
    case 0:
        colour = "\x1b[32m";
        break;
    case 2:
        colour = "\x1b[33m";
        break;
    case 3:
    case 4:
        colour = "\x1b[31m";
        break;
    // Class 1, which level 8 maps to, has no escape and prints plain.
    default:
        break;
    }
    // The trailing escape restores the default foreground, so later output isn't tinted.
    if (colour)
        std::fprintf(m_out, "%s%s%s\n", colour, text.c_str(), "\x1b[39m");
    else
        std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
}

}  // namespace kor::core
