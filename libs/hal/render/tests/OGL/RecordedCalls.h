#pragma once

#include <algorithm>
#include <string>
#include <vector>

// Questions about the calls a recording driver logged, one text per call.
namespace kor::render {

// How many logged calls start with prefix.
inline int CountPrefix(const std::vector<std::string>& calls, const std::string& prefix)
{
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// Whether any logged call starts with prefix.
inline bool Contains(const std::vector<std::string>& calls, const std::string& prefix)
{
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

}  // namespace kor::render
