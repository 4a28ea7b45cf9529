#pragma once

#include <string>

namespace kor::core {

// A source path as reports show it: separators made '/', the root of this source tree removed
// ("libs/heap/src/Memory.cpp"), and compiler and third-party library paths shown as "<...>".
std::string ShortenSourcePath(const char* path);

// "" for a null file; else the shortened path followed by "(%d) " with the line.
std::string FormatSourceLocation(const char* file, int line);

}  // namespace kor::core
