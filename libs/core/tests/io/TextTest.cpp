/*
 * Tests the text helpers: number parsing and formatting, tag stripping, printf-style building of
 * strings, comparison, wildcard matching and cursor movement by word. Most tests run a table of
 * cases through one function. Output variables often start with a recognisable old value, which
 * shows whether a call replaced it, extended it or left it alone.
 */
#include "core/text/FormatInto.h"
#include "core/text/Integer.h"
#include "core/text/Markup.h"
#include "core/text/String.h"
#include "core/text/TextCursor.h"
#include "core/text/Wildcard.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace kor {
namespace {

TEST(ParseIntegerTest, FollowsStrtolWithin32Bits)
{
    struct Case {
        const char* text;
        int base;
        bool ok;
        std::int32_t value;
    };
    // Parsing stops at the first character that does not fit, so "12ab" succeeds with 12, while
    // text without digits fails. Overflow still counts as success and is clamped: 2147483648 gives
    // INT32_MAX.
    const Case cases[] = {
        {"12ab", 10, true, 12},
        {"ab", 10, false, 0},
        {" -7", 10, true, -7},
        {"+42", 10, true, 42},
        {"", 10, false, 0},
        {"-", 10, false, 0},
        {"0x1F", 16, true, 31},
        {"2147483647", 10, true, INT32_MAX},
        {"2147483648", 10, true, INT32_MAX},
        {"-2147483649", 10, true, INT32_MIN},
        {"99999999999999999999999", 10, true, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 555 is no expected result, so finding it afterwards proves that a failed parse did not
        // write to the output.
        std::int32_t out = 555;
        EXPECT_EQ(util::ParseInteger(c.text, out, c.base), c.ok);
        EXPECT_EQ(out, c.ok ? c.value : 555);
    }
    // The span ends where its length says, not at a terminator.
    std::int32_t out = 0;
    // The characters after the span are digits as well, so a parser that ran on to the terminator
    // would return 1234 instead of 12.
    EXPECT_TRUE(util::ParseInteger(std::string_view("1234", 2), out));
    EXPECT_EQ(out, 12);
}

TEST(ParseFloatTest, FollowsStrtof)
{
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    // The expected values have exact binary forms, which is why plain equality works below. A lone
    // "." has no digit and fails.
    const Case cases[] = {
        {"1.5", true, 1.5f}, {" -2.25x", true, -2.25f}, {"12abc", true, 12.0f},
        {"abc", false, 0.0f}, {"", false, 0.0f},       {".", false, 0.0f},
        {"1e3", true, 1000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        float out = 7.0f;
        EXPECT_EQ(util::ParseFloat(c.text, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.value : 7.0f);
    }
}

TEST(StripTagsTest, DropsTagsAndTurnsBackspacesIntoLineFeeds)
{
    struct Case {
        std::string_view text;
        std::string_view plain;
    };
    // <lt> and <gt> are dropped like other tags and do not turn into angle brackets. The last case
    // needs its explicit length of 6, because a view made from the bare literal would end at the
    // zero byte.
    const Case cases[] = {
        {"<col=CCCCCCFF>- arg 0: </col>expected", "- arg 0: expected"},
        {"a<br>b", "ab"},
        {"<lt>id (int)<gt>", "id (int)"},
        {std::string_view("one\btwo\b", 8), "one\ntwo\n"},
        {"no tags", "no tags"},
        {"x < y", "x < y"},          // no '>' after it: not a tag
        {"a<b>c<d", "ac<d"},
        {"<>", ""},
        {std::string_view("z\0<t>z", 6), std::string_view("z\0z", 3)},
    };
    // One string serves all cases, so text left over from an earlier case would make the next one
    // fail.
    std::string out = "old text";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        text::StripTags(out, c.text);
        EXPECT_EQ(out, c.plain);
    }
}

TEST(FormatIntegerTest, WritesDecimalText)
{
    // The buffer must hold at least 12 characters: "-2147483648" has eleven, plus the terminator.
    // That value is also the one whose negation does not fit in 32 bits.
    char buffer[util::kFormatIntegerSize];
    EXPECT_STREQ(util::FormatInteger(buffer, 0), "0");
    EXPECT_STREQ(util::FormatInteger(buffer, -45), "-45");
    EXPECT_STREQ(util::FormatInteger(buffer, INT32_MIN), "-2147483648");
    EXPECT_STREQ(util::FormatInteger(buffer, INT32_MAX), "2147483647");
}

TEST(StringFormatTest, AppendsAndReplaces)
{
    std::string s = "ab";
    text::AppendFormat(s, "%d", 42);
    EXPECT_EQ(s, "ab42");
    text::AppendFormat(s, "%s", "");
    EXPECT_EQ(s, "ab42");
    const std::string longText(300, 'x');
    // The 302 formatted characters check that long output is neither cut off nor limited by the
    // string's current size.
    text::AppendFormat(s, "<%s>", longText.c_str());
    EXPECT_EQ(s, "ab42<" + longText + ">");
    // 2.25 is an exact tie at one decimal and rounds to the even digit, 2.2. Zeros then pad it to
    // a width of five.
    text::ClearAndFormat(s, "%05.1f|%c", 2.25, 'z');
    EXPECT_EQ(s, "002.2|z");

    // FormatInto replaces the text in the storage the string already has, and hands it back.
    s.reserve(64);
    // The reserve comes first because the ten-character result must fit the existing capacity. If
    // the string had to grow, its storage could move and the pointer comparison would fail.
    const char* storage = s.data();
    // Each "%.*s" takes a length before its text, so only "Twea" and "Misc" are copied.
    std::string& result = util::FormatInto(s, "%.*s##%.*s", 4, "Tweakables", 4, "Misc.Other");
    EXPECT_EQ(&result, &s);
    EXPECT_EQ(s, "Twea##Misc");
    EXPECT_EQ(s.data(), storage);
}

TEST(StringOpsTest, CompareNoCaseAndTrimRight)
{
    // The third argument limits how many characters are compared, so "abc" and "abd" are equal at
    // 2 and differ at 3. A string that ends before the limit sorts first.
    EXPECT_EQ(text::CompareNoCase("Hello", "hELLO", 5), 0);
    EXPECT_EQ(text::CompareNoCase("abc", "abd", 2), 0);
    EXPECT_EQ(text::CompareNoCase("abc", "abd", 3), -1);
    EXPECT_EQ(text::CompareNoCase("b", "A", 1), 1);
    EXPECT_EQ(text::CompareNoCase("ab", "abc", 5), -1);
    // As an unsigned byte 0xE9 is 233 and sorts after "e" (101). As a signed char it would be
    // negative and sort before it.
    EXPECT_EQ(text::CompareNoCase("\xE9", "e", 1), 1);  // unsigned bytes
    std::string s = "name \t \t";
    text::TrimRight(s);
    EXPECT_EQ(s, "name");
    s = " \t";
    text::TrimRight(s);
    EXPECT_EQ(s, "");
}

// The pattern has to cover the whole text, so "ab" does not match "abc". "*" takes any run of
// characters, even none, and "?" takes exactly one.
TEST(WildcardMatchTest, GlobWithLiteralCharacters)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // "*bcd" against "abcbcd" needs a retry: the first "bc" is followed by "b", so the star must
    // grow to "abc" before the rest fits.
    const Case cases[] = {
        {"abc", "a*", true},
        {"abc", "a?", false},
        {"abc", "a??", true},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"", "*", true},
        {"anything at all", "*", true},
        {"", "", true},
        {"a", "", false},
        {"", "?", false},
        {"axb", "a.b", false},  // a dot is an ordinary character
        {"a.b", "a.b", true},
        {"a(b", "a(*", true},  // brackets, braces and backslashes too
        {"a[b]", "a[b]", true},
        {"ab", "a[b]", false},
        {"a\\b", "a\\?", true},
        {"x{2}", "x{2}", true},
        {"mississippi", "*sip*", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*x*", false},
        {"abcbcd", "*bcd", true},
        {"Name", "name", false},
        {"\xC3\xA9t\xC3\xA9", "?t?", true},  // "?" takes a whole character
        {"\xC3\xA9t\xC3\xA9", "*t?", true},
        {"\xC3\xA9", "??", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(util::WildcardMatch(c.text, c.pattern), c.match) << c.text << " vs " << c.pattern;
}

// A pattern that would make a backtracking matcher take exponential time stays quick here.
TEST(WildcardMatchTest, ManyStarsStayFast)
{
    const std::string text(2000, 'a');
    std::string pattern;
    for (int i = 0; i < 30; ++i)
        pattern += "*a";
    // The differing last letters make each way of sharing the text among the 30 stars fail, which
    // is the costly case. No time limit is checked, so a slow matcher shows up as a test that does
    // not finish.
    EXPECT_FALSE(util::WildcardMatch(text + "b", pattern + "c"));
    EXPECT_TRUE(util::WildcardMatch(text, pattern));
}

// Positions run from 0 to the text length, and values outside are clamped to that range. Moving
// back from a word's start goes to the word before it; moving forward with no further word gives
// the length.
TEST(TextCursorTest, WordMovement)
{
    const ui::TextCursor cursor("foo bar");
    EXPECT_EQ(cursor.PrevWordStart(7), 4);
    EXPECT_EQ(cursor.PrevWordStart(4), 0);
    EXPECT_EQ(cursor.PrevWordStart(0), 0);
    EXPECT_EQ(cursor.PrevWordStart(-3), 0);
    EXPECT_EQ(cursor.PrevWordStart(50), 4);  // past the end counts from the end
    EXPECT_EQ(cursor.NextWordStart(0), 4);
    EXPECT_EQ(cursor.NextWordStart(3), 4);
    EXPECT_EQ(cursor.NextWordStart(4), 7);
    EXPECT_EQ(cursor.NextWordStart(-1), 4);
    EXPECT_EQ(cursor.NextWordStart(99), 7);

    // The words start at 2 and 7 and the length is 10. From 2 the cursor skips "go" and three
    // blanks to reach 7; from 7 only a trailing blank is left, so it ends at 10.
    const ui::TextCursor spaced("  go   on ");
    EXPECT_EQ(spaced.PrevWordStart(7), 2);
    EXPECT_EQ(spaced.PrevWordStart(9), 7);
    EXPECT_EQ(spaced.NextWordStart(2), 7);
    EXPECT_EQ(spaced.NextWordStart(7), 10);

    const ui::TextCursor empty("");
    EXPECT_EQ(empty.PrevWordStart(3), 0);
    EXPECT_EQ(empty.NextWordStart(0), 0);
}

}  // namespace
}  // namespace kor
