#pragma once

#include <cstddef>
#include <string>

namespace kor {

// Replaces out with the UTF-8 form of UTF-16 text from the operating system (paths, the module name).
// Stops after count units or at a zero unit, whichever comes first; returns the number of units
// consumed, the zero unit not counted. A surrogate without its other half is dropped. Any thread.
std::size_t Utf16ToUtf8(const char16_t* units, std::size_t count, std::string& out);

}  // namespace kor
