#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace kor::core {

// The lines of a crash report's text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line))
        lines.push_back(line);
    return lines;
}

}  // namespace kor::core
