#pragma once

#include <cstddef>

namespace kor::core::crash {

// Writes the qualified name of a mangled C++ symbol, without its parameter list and return
// type ("kor::core::CallStack::Capture", "std::vector<int, std::allocator<int> >::push_back"),
// into out, cut to fit. Symbols that are not mangled, or that use forms this reader does not
// know, are copied as they are. No heap and no lock: it runs inside the crash handler.
// Returns true when the symbol was demangled.
bool DemangleName(const char* symbol, char* out, std::size_t capacity);

}  // namespace kor::core::crash
