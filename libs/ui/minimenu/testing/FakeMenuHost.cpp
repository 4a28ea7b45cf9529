/*
 * Gives the fake host a simple form encoder and address check, so wiki searches run in tests
 * without a real browser or encoder.
 */
#include "ui/minimenu/testing/FakeMenuHost.h"

#include <cstdio>

namespace kor::ui::testing {

std::string FakeMenuHost::EncodeForm(std::string_view text) const
{
    // ASCII form encoding (the tests' texts are ASCII).
    std::string out;
    for (unsigned char c : text) {
        if (c == ' ') {
            out.push_back('+');
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                   c == '-' || c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[4];
            // Four bytes hold the percent sign, two hex digits and the terminator: '&' becomes
            // %26.
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out.append(escape);
        }
    }
    return out;
}

bool FakeMenuHost::IsOpenableAddress(std::string_view url) const
{
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        return false;
    // Spaces, control characters and bytes above 0x7E refuse the whole address.
    for (unsigned char c : url)
        if (c <= 0x20 || c > 0x7E)
            return false;
    return true;
}

}  // namespace kor::ui::testing
