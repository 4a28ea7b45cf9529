#pragma once

#include "core/ArgList.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor {

// What the process entry hands the application: the initial client size, the start flag, the
// module handle and the argument list (program path first, then the command-line words).
// Copied by value.
struct LaunchSettings {
    std::int32_t width = 1280;
    std::int32_t height = 720;
    // Passed through to the application and its window settings unchanged.
    bool startFlag = true;
    void* moduleHandle = nullptr;
    ArgList arguments;

    // The value word after the option name in the argument list, or empty (see ArgList).
    std::string FindOption(std::string_view name) const { return arguments.GetArgument(name); }
};

}  // namespace kor
