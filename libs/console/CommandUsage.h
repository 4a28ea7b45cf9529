#pragma once

#include <string>
#include <string_view>

namespace kor {

class DevConsole;

// The usage line of a registered command, with markup ("usage: 'name <...>' for example: '...'"),
// as PrintUsage shows it; empty for an unknown command or one that declares no parameters and no
// example.
std::string DescribeConsoleCommand(const DevConsole& console, std::string_view name);

}  // namespace kor
