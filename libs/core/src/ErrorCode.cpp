/*
 * Turns error numbers into readable text. FormatErrorCode takes the windowsError value when it is
 * not zero and otherwise asks the C library about crtError. FormatWindowsError searches a fixed
 * table, so its texts do not depend on the platform the program runs on.
 */
#include "core/ErrorCode.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace kor::core {
namespace {

// Some texts hold printf placeholders; the code here treats them as plain strings, never as a
// format.
struct SystemMessage {
    std::uint32_t code;
    const char* text;
};

// The system and status codes this program produces or reports, with the system's texts.
constexpr SystemMessage kSystemMessages[] = {
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {32, "The process cannot access the file because it is being used by another process."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {145, "The directory is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {267, "The directory name is invalid."},
    {1006, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {0xC0000005u, "The instruction at 0x%p referenced memory at 0x%p. The memory could not be %s."},
    {0xC0000135u,
     "The code execution cannot proceed because %s was not found. Reinstalling the program may fix this problem."},
};

constexpr std::uint32_t kDllNotFound = 0xC0000135u;

const char* FindSystemMessage(std::uint32_t code)
{
    for (const SystemMessage& message : kSystemMessages)
        if (message.code == code)
            return message.text;
    return nullptr;
}

}  // namespace

std::string FormatWindowsError(std::uint32_t code)
{
    const char* found = FindSystemMessage(code);
    std::string text = found ? found : "";
    // Small codes carry their number: 5 gives "Error (5) Access is denied." and an unlisted 200
    // gives "Error (200)". Above 255 only the text is returned, so an unlisted 300 gives an empty
    // string.
    if (code <= 255) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "Error (%u)", code);
        return text.empty() ? std::string(prefix) : std::string(prefix) + " " + text;
    }
    if (code == kDllNotFound) {
        // The text names the missing component; the status carries no name, so it says "a dll".
        std::size_t insert = text.find("%s");
        if (insert != std::string::npos)
            text.replace(insert, 2, "a dll");
    }
    return text;
}

std::string FormatErrorCode(const hal::ErrorCode& error)
{
    if (error.windowsError != 0)
        return FormatWindowsError(static_cast<std::uint32_t>(error.windowsError));
    char buffer[512];
    buffer[0] = '\0';
    // This form of strerror_r returns the text and may leave the buffer untouched, so the returned
    // pointer is read and not the buffer.
    const char* text = strerror_r(error.crtError, buffer, sizeof buffer);
    if (text && text[0] != '\0')
        return std::string(text, strnlen(text, sizeof buffer));
    // Reached only when the library gave no text, so the buffer can be reused for the bare number.
    std::snprintf(buffer, sizeof buffer, "Error (%d)", error.crtError);
    return buffer;
}

}  // namespace kor::core
