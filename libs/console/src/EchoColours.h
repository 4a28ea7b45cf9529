#pragma once

#include "console/DevConsole.h"

#include <cstddef>
#include <cstdint>

namespace kor::console_detail {

// What a level's echoed line starts and ends with: its colour code and "[Console] " padded to 16
// bytes, and its colour's end and the line feed padded to 8. A line stores each in one write and
// advances by its length.
struct EchoColour {
    char head[16];
    std::size_t headSize;
    char tail[8];
    std::size_t tailSize;
};

// By level, 0 to 7.
inline constexpr EchoColour kEchoColours[] = {
    {"[Console] ", 10, "\n", 1},
    {"[Console] ", 10, "\n", 1},
    {"\033[32m[Console] ", 15, "\033[39m\n", 6},
    {"\033[32m[Console] ", 15, "\033[39m\n", 6},
    {"\033[33m[Console] ", 15, "\033[39m\n", 6},
    {"\033[31m[Console] ", 15, "\033[39m\n", 6},
    {"\033[31m[Console] ", 15, "\033[39m\n", 6},
    {"[Console] ", 10, "\n", 1},
};
static_assert(sizeof(kEchoColours) / sizeof(kEchoColours[0]) == DevConsole::kLevelEcho + 1);

// The head and tail of a line of level (not kLevelEcho, which is not echoed): any level outside 0 to
// 6 is uncoloured, as level 7's entry is.
inline const EchoColour& EchoColourOf(std::int32_t level)
{
    const auto index = static_cast<std::uint32_t>(level);
    return kEchoColours[index < DevConsole::kLevelEcho ? index : DevConsole::kLevelEcho];
}

}  // namespace kor::console_detail
