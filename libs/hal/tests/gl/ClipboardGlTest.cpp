#include "hal/platform/Clipboard.h"

#include <gtest/gtest.h>

namespace kor::hal {
namespace {

// The desktop clipboard round-trips UTF-8 text (outside the 8-bit range too) and can be emptied.
TEST(ClipboardGlTest, DesktopClipboardKeepsUtf8Text)
{
    std::string error;
    auto clipboard = MakeSdlClipboard(&error);
    ASSERT_NE(clipboard, nullptr) << error;
    const std::string text = "caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\x80";
    ASSERT_TRUE(CopyTextToClipboard(*clipboard, text));
    EXPECT_EQ(clipboard->GetText(), text);
    ASSERT_TRUE(CopyTextToClipboard(*clipboard, ""));
    const auto emptied = clipboard->GetText();
    EXPECT_TRUE(!emptied || emptied->empty());
}

}  // namespace
}  // namespace kor::hal
