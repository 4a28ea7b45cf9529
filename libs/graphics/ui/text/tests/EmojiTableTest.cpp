/*
 * Tests a table of text shortcuts that become sprite tags. Adding validates a shortcut and keeps
 * the entries sorted by text, along with the shortest length and the distinct first characters.
 * Replacement then runs over whole strings, leaving tags untouched.
 */
#include "graphics/ui/text/EmojiTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

namespace kor::text {
namespace {

TEST(EmojiTableTest, AddRefusesAndKeepsTheFirst)
{
    struct Case {
        std::string text;
        bool accepted;
    };
    // Ten bytes is the longest accepted text. The other refusals turn on the first byte: "a)"
    // fails, while "@x" passes with its letter in second place.
    const Case cases[] = {
        {":)", true},           {"", false},           {"!0123456789", false},  // 11 bytes
        {"!012345678", true},   {"a)", false},         {"7)", false},
        {"<3", false},          {"`x", false},         {" :", false},
        {"\x7F", true},         {"\x80)", false},      {"\t", false},
        {"~", true},            {"[", true},           {"@x", true},
        {"=", true},            {"/", true},           {";", true},
    };
    EmojiTable table;
    EXPECT_FALSE(table.IsEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t before = table.Entries().size();
        EXPECT_EQ(table.Add(c.text, 1, 0), c.accepted);
        EXPECT_EQ(table.Entries().size(), before + (c.accepted ? 1 : 0));
    }
    // A duplicate still reports success, although its sprite and variant are dropped.
    EXPECT_TRUE(table.Add(":)", 99, 4));  // already there: the first stays
    const auto& entries = table.Entries();
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(entries[i - 1].text, entries[i].text);
    const auto smile = std::find_if(entries.begin(), entries.end(), [](const EmojiEntry& e) { return e.text == ":)"; });
    ASSERT_NE(smile, entries.end());
    EXPECT_EQ(smile->spriteId, 1);
    EXPECT_EQ(table.MinLength(), 1);
    EXPECT_EQ(table.FirstChars().size(), 9u);  // ':' '!' DEL '~' '[' '@' '=' '/' ';' once each

    table.Clear();
    EXPECT_EQ(table.MinLength(), INT_MAX);
    EXPECT_TRUE(table.FirstChars().empty());
}

TEST(EmojiTableTest, ReplaceShortcuts)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    EmojiTable table;
    kor::String out;
    table.ReplaceShortcuts(out, "a <col=ff>:)</col>");
    EXPECT_EQ(out, "a <col=ff>:)</col>");  // empty table: unchanged

    ASSERT_TRUE(table.Add(":)", 5, 0));
    ASSERT_TRUE(table.Add(":-", 6, 2));
    ASSERT_TRUE(table.Add(":-((", 7, 0));
    // A variant of 0 is left out of the tag, while 2 is written after a comma. In "::))" the first
    // colon starts no shortcut and is copied, then the next two characters match.
    const Case cases[] = {
        {"hi :)", "hi <sprite=5>"},
        {":-(( ok", "<sprite=6,2>(( ok"},  // the shorter of two nested shortcuts wins
        {"<img=:)>:)", "<img=:)><sprite=5>"},
        {"a<b :) c", "a<b :) c"},  // an unclosed tag runs to the end
        {"x :", "x :"},  // cut off by the end
        {"::))", ":<sprite=5>)"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        table.ReplaceShortcuts(out, c.text);
        EXPECT_EQ(out, c.expected);
    }
    // Source and destination are the same string here, so the input must be read correctly even
    // though the result replaces it.
    kor::String self = "a:)b";
    table.ReplaceShortcuts(self, self);
    EXPECT_EQ(self, "a<sprite=5>b");
}

}  // namespace
}  // namespace kor::text
