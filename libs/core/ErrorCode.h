#pragma once

#include <cstdint>
#include <string>

namespace kor::hal {

// Failure record of the file and system operations; both 0 means success.
struct ErrorCode {
    std::int32_t crtError = 0;      // C run-time error number (errno)
    std::int32_t windowsError = 0;  // system error or status code in the Windows numbering
};

}  // namespace kor::hal

namespace kor::core {

// Text of a system error or status code in the Windows numbering, from the program's own table
// of the codes it uses. Codes up to 255 read "Error (%u)" followed by the text when there is one;
// a larger code without a text gives an empty string. Never fails.
std::string FormatWindowsError(std::uint32_t code);

// windowsError's text when set, else the C run-time's text for crtError, else "Error (%d)".
std::string FormatErrorCode(const hal::ErrorCode& error);

}  // namespace kor::core
