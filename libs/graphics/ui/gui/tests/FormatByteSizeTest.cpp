/*
 * Checks the text on either side of the unit limits and that the result lives in the caller's
 * string.
 */
#include "graphics/ui/gui/FormatByteSize.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

TEST(FormatByteSizeTest, UnitBoundaries)
{
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // A larger unit starts only above its size: 1024 stays in bytes, while 1025 / 1024 = 1.00098
    // rounds to 1.001KB.
    const Case cases[] = {
        {1048577, "1.000MB"}, {1048576, "1024.000KB"}, {1025, "1.001KB"},
        {1024, "1024 bytes"}, {0, "0 bytes"},          {5ull * 1024 * 1024 * 1024, "5120.000MB"},
    };
    std::string out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const char* text = FormatByteSize(out, c.bytes);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(text, out.c_str());
    }
}

}  // namespace
}  // namespace kor::graphics
