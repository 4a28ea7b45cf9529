#pragma once

#include "console/SmallVector.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kor {

// The arguments after a command word: views into the line being executed, valid for the duration
// of the handler call only.
using ConsoleArgs = SmallVector<std::string_view, 4>;

// How the usage text describes one parameter: "int", "string", or "" for one it does not describe;
// optional parameters are shown in square brackets.
struct ConsoleParam {
    const char* typeName = "";
    bool optional = false;
};

// One failed argument. expected is the expected type name, or a complete message when received is
// empty; received is the argument as typed ("<lt>null<gt>" when it is missing).
struct ConsoleArgError {
    std::string_view expected;
    std::string_view received;
    std::int32_t argIndex = 0;
};

using ConsoleArgErrors = SmallVector<ConsoleArgError, 4>;

// The received text of an argument that is missing.
inline constexpr std::string_view kConsoleNullArg = "<lt>null<gt>";

// One entry of the command table. The handler converts its own arguments (ConsoleArgReader) and
// reports bad ones through PrintUsage; params, paramNames and example only feed the usage text.
struct ConsoleCommand {
    // Flag bits.
    static constexpr std::uint32_t kRunsFromServerLine = 1u << 0;  // a server line may run it

    std::function<void(ConsoleArgs& args)> handler;
    // -1: no hidden arguments. n >= 0: only the first n arguments stay readable in echoed lines,
    // and history lines that hold the command are never stored.
    std::int32_t clearArgCount = -1;
    std::vector<ConsoleParam> params;
    std::vector<const char*> paramNames;
    const char* example = nullptr;
    std::uint32_t flags = 0;
};

}  // namespace kor
