/*
 * Checks the texts made for Windows error codes and for records that pair a C library error number
 * with a Windows code.
 */
#include "core/ErrorCode.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ErrorCodeTest, WindowsCodes)
{
    // The table pins the edge: 255 has no text but still gives "Error (255)", while 256 gives
    // nothing. Exception codes return their text with the placeholders unfilled.
    const struct {
        std::uint32_t code;
        const char* expected;
    } cases[] = {
        {5, "Error (5) Access is denied."},
        {2, "Error (2) The system cannot find the file specified."},
        {7, "Error (7)"},
        {255, "Error (255)"},
        {183, "Error (183) Cannot create a file when that file already exists."},
        {256, ""},
        {0xC0000005u, "The instruction at 0x%p referenced memory at 0x%p. The memory could not be %s."},
        {0xC0000135u,
         "The code execution cannot proceed because a dll was not found. Reinstalling the program may fix this "
         "problem."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kor::core::FormatWindowsError(c.code), c.expected) << c.code;
}

TEST(ErrorCodeTest, RecordTexts)
{
    // A nonzero second field wins: {2, 5} gives the text of 5, not of 2.
    EXPECT_EQ(kor::core::FormatErrorCode({2, 0}), std::strerror(2));
    EXPECT_EQ(kor::core::FormatErrorCode({2, 5}), "Error (5) Access is denied.");
    EXPECT_EQ(kor::core::FormatErrorCode({-12345, 0}), std::strerror(-12345));
}

}  // namespace
