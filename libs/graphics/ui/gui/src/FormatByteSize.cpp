/*
 * Writes a byte count as text in MB, KB or bytes into the caller's string and returns a pointer
 * into it, valid until that string changes.
 */
#include "graphics/ui/gui/FormatByteSize.h"

#include <cstdio>

namespace kor::graphics {

const char* FormatByteSize(std::string& out, std::uint64_t bytes)
{
    char text[64];
    // Strictly greater: 1048576 gives "1024.000KB" and 1024 gives "1024 bytes".
    if (bytes > 1048576) {
        const float megabytes = static_cast<float>(bytes) / 1024.0f / 1024.0f;
        std::snprintf(text, sizeof text, "%.3fMB", static_cast<double>(megabytes));
    } else if (bytes > 1024) {
        const float kilobytes = static_cast<float>(bytes) / 1024.0f;
        std::snprintf(text, sizeof text, "%.3fKB", static_cast<double>(kilobytes));
    } else {
        std::snprintf(text, sizeof text, "%d bytes", static_cast<std::int32_t>(bytes));
    }
    out = text;
    return out.c_str();
}

}  // namespace kor::graphics
