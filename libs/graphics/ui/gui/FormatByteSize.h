#pragma once

#include <cstdint>
#include <string>

namespace kor::graphics {

// The short text of a byte count for the developer overlays: "%.3fMB" above 1,048,576 bytes,
// "%.3fKB" above 1,024, else "%d bytes"; computed in single precision. Writes it into out and
// returns out's characters. Any thread; touches only out.
const char* FormatByteSize(std::string& out, std::uint64_t bytes);

}  // namespace kor::graphics
