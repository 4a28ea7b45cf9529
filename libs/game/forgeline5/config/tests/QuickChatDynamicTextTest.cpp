#include "game/forgeline5/config/QuickChatDynamicText.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

// Item 1234 has a name, item 99 an empty one; enumeration commands answer by key.
bool FakeQuickChatLookup(std::string& out, const config::QuickChatDynamicCommand& command,
                         const std::vector<std::int32_t>& parameters, std::int32_t value)
{
    switch (command.id) {
    case 1:
    case 10:
        out = value == 1234 ? "Rune sword" : "";
        return true;
    case 0:
        out = parameters.empty() ? "" : (value == 7 ? "seven" : "default");
        return true;
    default:
        return false;
    }
}

TEST(QuickChatDynamicTextTest, LookupTextOrSignedDecimal)
{
    const QuickChatDynamicText text(FakeQuickChatLookup);
    struct Case {
        std::int32_t command;
        std::vector<std::int32_t> parameters;
        std::uint64_t value;
        std::string want;
    };
    const Case cases[] = {
        {1, {}, 1234, "Rune sword"},
        {10, {}, 99, "99"},  // an item without a name shows its id
        {1, {}, 99, "99"},
        {2, {}, 2147483647ull, "2147483647"},
        {2, {}, 2147483648ull, "-2147483648"},
        {14, {}, 4294967295ull, "-1"},
        {8, {}, 65535, "65535"},
        {0, {5}, 7, "seven"},
        {0, {5}, 3, "default"},
        {0, {}, 3, "3"},  // empty default text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.command << "/" << c.value);
        const config::QuickChatDynamicCommand* command = config::QuickChatDynamicCommand::Find(c.command);
        ASSERT_NE(command, nullptr);
        std::string out = "stale";
        text.Format(out, *command, c.parameters, c.value);
        EXPECT_EQ(out, c.want);
    }
    // Without a lookup (not installed yet) every part is decimal.
    std::string out;
    QuickChatDynamicText(nullptr).Format(out, *config::QuickChatDynamicCommand::Find(1), {}, 1234);
    EXPECT_EQ(out, "1234");
}

}  // namespace
}  // namespace kor::game
