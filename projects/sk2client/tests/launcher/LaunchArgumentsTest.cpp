/*
 * Pins down how a command line becomes launch settings. Words come in pairs, a name (a number from
 * 0 to 59 or a word such as launcher or steam) and its value. Parse stores the values, keeps the
 * first error and says whether the result is valid; the getters are read after it. Other questions
 * are answered apart from validity: DescribeMissing tells what the start still lacks,
 * NamesAnyParameter whether the launcher spoke at all, and DescribeUnreadWord which word would go
 * unread.
 */
#include "sk2client/launcher/LaunchArguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace kor {
namespace {

// Puts a program path in front, as in a real command line, so the words a test lists are counted
// from 1 in the messages.
ArgList Args(std::vector<std::string> words)
{
    words.insert(words.begin(), "/path/to/client");
    return ArgList(std::move(words));
}

TEST(LaunchArgumentsTest, WithoutArgumentsTheStartIsNotTheLaunchersAndEntriesAreFirst)
{
    LaunchArguments arguments;
    // Before Parse there is no entry at all. Afterwards even an invalid, empty command line leaves
    // the first entry of each table selected.
    EXPECT_EQ(arguments.GetEnvironment(), nullptr);
    EXPECT_FALSE(arguments.Parse(Args({})));
    EXPECT_EQ(arguments.GetEnvironment(), &LaunchArguments::kEnvironments[0]);
    EXPECT_EQ(arguments.GetProduct(), &LaunchArguments::kProducts[0]);
    EXPECT_EQ(arguments.GetLanguage(), &LaunchArguments::kLanguages[0]);
}

TEST(LaunchArgumentsTest, ValidWithMainServerNumberAndHost)
{
    LaunchArguments arguments;
    // A main server number and a host are enough for Parse to return true. The ports are not part
    // of that; DescribeMissing is what asks for them.
    EXPECT_TRUE(arguments.Parse(Args({"27", "5", "35", "world1.example.net", "29", "token-x", "6", "2", "25", "4"})));
    EXPECT_EQ(arguments.GetNumber(27), 5);
    EXPECT_EQ(arguments.GetText(29), "token-x");
    EXPECT_STREQ(arguments.GetLanguage()->code, "fr");
    EXPECT_EQ(arguments.GetEnvironmentIndex(), 4);
    EXPECT_FALSE(arguments.IsSecureHost());
}

TEST(LaunchArgumentsTest, WordConversions)
{
    EXPECT_TRUE(LaunchArguments::ParseFlag("true"));
    for (const char* word : {"True", "1", "TRUE", "true ", ""})
        EXPECT_FALSE(LaunchArguments::ParseFlag(word)) << word;
    // Leading spaces and one sign are allowed, but the word must be used up to its end: "  -42" is
    // read and "  -42x" is not. The limits are those of 64 bits, so 9223372036854775807 passes and
    // the next number up gives no value.
    EXPECT_EQ(LaunchArguments::ParseDecimal("  -42"), -42);
    EXPECT_EQ(LaunchArguments::ParseDecimal("+7"), 7);
    EXPECT_EQ(LaunchArguments::ParseDecimal("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(LaunchArguments::ParseDecimal("-9223372036854775808"), INT64_MIN);
    for (const char* word : {"  -42x", "abc", "", "-", "4 2", "0x10", "9223372036854775808", "1e3"})
        EXPECT_FALSE(LaunchArguments::ParseDecimal(word)) << word;
    EXPECT_EQ(LaunchArguments::ParseHex("1a2B"), 0x1A2Bu);
    EXPECT_EQ(LaunchArguments::ParseHex("ffffffffffffffff"), UINT64_MAX);
    // Hex takes bare digits only, without a 0x prefix, and at most 16 of them; the last word has
    // one too many.
    for (const char* word : {"ffz9", "0x10", "", "1ffffffffffffffff"})
        EXPECT_FALSE(LaunchArguments::ParseHex(word)) << word;
}

// A word that cannot be read is an error naming the parameter and the word, never a wrapped or zero
// value; an error makes the arguments invalid whatever else they hold.
TEST(LaunchArgumentsTest, MalformedNumbersAreErrorsNotWrappedValues)
{
    const std::vector<std::string> base = {"27", "1", "35", "host", "45", "43594"};
    struct Case {
        const char* name;
        const char* value;
        const char* error;  // empty: read
    };
    // Several values are chosen because a narrowing cast would make them look good: 65536 cut to
    // 16 bits is 0, and 4294967297 is 2^32 + 1, which cut to 32 bits is 1. Parameter 11 takes the
    // full signed 32-bit range, while server numbers and times start at 0. The last case shows
    // that a line break in a word is printed as a question mark, which keeps the message on one
    // line.
    const Case cases[] = {
        {"45", "65535", ""},
        {"45", "65536", "launch parameter 45 \"65536\" is not a port (0 to 65535)"},
        {"46", "-1", "launch parameter 46 \"-1\" is not a port (0 to 65535)"},
        {"47", "http", "launch parameter 47 \"http\" is not a port (0 to 65535)"},
        {"27", "4294967297", "launch parameter 27 \"4294967297\" is not a server number (0 to 2147483647)"},
        {"38", "12abc", "launch parameter 38 \"12abc\" is not a server number (0 to 2147483647)"},
        {"57", "-5", "launch parameter 57 \"-5\" is not a time in milliseconds (0 to 2147483647)"},
        {"11", "-2147483648", ""},
        {"11", "2147483648", "launch parameter 11 \"2147483648\" is not a number (-2147483648 to 2147483647)"},
        {"5", "x", "launch parameter 5 \"x\" is not a product (0 to 5)"},
        {"25", "11", "launch parameter 25 \"11\" is not an environment (0 to 10)"},
        {"6", "9", ""},
        {"6", "en", "launch parameter 6 \"en\" is not a language index"},
        {"launcher", "1A2B", ""},
        {"launcher", "zz", "launcher identifier \"zz\" is not 1 to 16 hexadecimal digits"},
        {"launcher", "10000000000000000",
         "launcher identifier \"10000000000000000\" is not 1 to 16 hexadecimal digits"},
        {"45", "1\n2", "launch parameter 45 \"1?2\" is not a port (0 to 65535)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        std::vector<std::string> words = base;
        // A name already in base gets its value replaced, because giving it twice would be a
        // different test. For 45 the iterator stands on "45", so named[1] is "43594".
        auto named = std::find(words.begin(), words.end(), c.name);  // names only: values here are no names
        if (named == words.end()) {
            words.push_back(c.name);
            words.push_back(c.value);
        } else {
            named[1] = c.value;
        }
        LaunchArguments arguments;
        const bool valid = arguments.Parse(Args(words));
        EXPECT_EQ(arguments.GetError(), c.error);
        EXPECT_EQ(valid, *c.error == 0);
    }
    // The first error is the one kept, and a later clean parse clears it.
    LaunchArguments arguments;
    EXPECT_FALSE(arguments.Parse(Args({"45", "x", "46", "y"})));
    EXPECT_EQ(arguments.GetError(), "launch parameter 45 \"x\" is not a port (0 to 65535)");
    // The same object is parsed again, so this shows that nothing of the failed parse is left
    // over.
    EXPECT_TRUE(arguments.Parse(Args(base)));
    EXPECT_EQ(arguments.GetError(), "");
}

TEST(LaunchArgumentsTest, WhatTheStartNeedsAndWhetherTheLauncherSpoke)
{
    struct Case {
        std::vector<std::string> words;
        const char* missing;
        bool namesParameter;
    };
    // The lacks are reported one at a time, in the order number, host, ports, and one port of the
    // two is enough: 46 alone passes. A name counts only in a name's place and in its exact form,
    // so "59" as the value of "x" does not count, nor do 60 and 007.
    const Case cases[] = {
        {{}, "launch parameter 27 (main server number) is missing or 0", false},
        {{"-debugger", "1"}, "launch parameter 27 (main server number) is missing or 0", false},
        {{"launcher", "1A"}, "launch parameter 27 (main server number) is missing or 0", true},
        {{"27", "1"}, "launch parameter 35 (main server host) is missing", true},
        {{"27", "1", "35", "h"}, "launch parameters 45 and 46 (main server ports) are missing or 0", true},
        {{"27", "1", "35", "h", "46", "443"}, "", true},
        {{"x", "59"}, "launch parameter 27 (main server number) is missing or 0", false},
        {{"60", "1", "007", "1"}, "launch parameter 27 (main server number) is missing or 0", false},
        {{"steam", "0"}, "launch parameter 27 (main server number) is missing or 0", true},
    };
    for (const Case& c : cases) {
        const ArgList list = Args(c.words);
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
        LaunchArguments arguments;
        // The result is ignored because many of these lists are invalid on purpose; the
        // description has to work for them as well.
        arguments.Parse(list);
        EXPECT_EQ(arguments.DescribeMissing(), c.missing);
        EXPECT_EQ(LaunchArguments::NamesAnyParameter(list), c.namesParameter);
    }
}

// Every word of a command line is read, or the start is refused: the forms the launcher, the test
// world and a user's options give pass, anything else is named.
TEST(LaunchArgumentsTest, WordsTheStartWouldNotReadAreNamed)
{
    const std::string_view options[] = {"-server", "-debugger"};
    // Starts with the quote that closes the word, so each case below adds only its position and
    // the word itself.
    const std::string unknown =
        "\" is neither a launch address, a launcher parameter (0 to 59, launcher, steam, automate_ip, "
        "automate_port) nor an option";
    struct Case {
        std::vector<std::string> words;
        std::string unread;  // empty: every word is read
    };
    // Words are taken in pairs, so positions 1, 3, 5 must be names and any value passes, even an
    // empty one. In the case with "2" given twice, the second stands at word 5 and is refused with
    // a pointer back to word 1; repeating the same value does not help, as the launcher case
    // shows. Option names must match exactly, including upper and lower case.
    const Case cases[] = {
        {{}, ""},
        {{"27", "1", "35", "host", "45", "43594", "0", "", "59", "x"}, ""},
        {{"launcher", "1A", "steam", "1", "automate_ip", "10.0.0.1", "automate_port", "99"}, ""},
        {{"27", "1", "-server", "s", "-debugger", "1"}, ""},
        {{"3", ""}, ""},
        {{"foo"}, "word 1 \"foo" + unknown},
        {{"27", "1", "foo"}, "word 3 \"foo" + unknown},
        {{"27", "1", "foo", "bar"}, "word 3 \"foo" + unknown},
        {{"60", "1"}, "word 1 \"60" + unknown},
        {{"007", "1"}, "word 1 \"007" + unknown},
        {{"", "1"}, "word 1 \"" + unknown},
        {{"-Server", "s"}, "word 1 \"-Server" + unknown},
        {{"-port", "1"}, "word 1 \"-port" + unknown},
        {{"--slow-content", "1"}, "word 1 \"--slow-content" + unknown},
        {{"27", "1", "35"}, "word 3 \"35\" names a value but none follows it"},
        {{"2", "1", "27", "1", "2", "notaport"}, "word 5 \"2\" is given a second time (first as word 1)"},
        {{"launcher", "1A", "launcher", "1A"}, "word 3 \"launcher\" is given a second time (first as word 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0] + " ... " + c.words.back());
        EXPECT_EQ(LaunchArguments::DescribeUnreadWord(Args(c.words), options), c.unread);
    }
}

TEST(LaunchArgumentsTest, EdgeCasesOfTheHandOff)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::function<void(const LaunchArguments&)> check;
    };
    // These fix how single values are read. steam is true for "1" but not for "10", so the whole
    // word counts and not its first character. Language index 9 is accepted and gives en, unlike
    // products and environments, where an index that is too high is an error.
    const Case cases[] = {
        {"language 9 selects en", {"6", "9"}, [](const LaunchArguments& a) { EXPECT_STREQ(a.GetLanguage()->code, "en"); }},
        {"steam 10 is false", {"steam", "10"}, [](const LaunchArguments& a) { EXPECT_FALSE(a.IsStorePlatform()); }},
        {"steam 1 is true", {"steam", "1"}, [](const LaunchArguments& a) { EXPECT_TRUE(a.IsStorePlatform()); }},
        {"launcher id", {"launcher", "1a2B"}, [](const LaunchArguments& a) { EXPECT_EQ(a.GetLauncherId(), 0x1A2Bu); }},
        {"https host is secure", {"35", "https://host:443/x"}, [](const LaunchArguments& a) { EXPECT_TRUE(a.IsSecureHost()); }},
        {"http host is not", {"35", "http://host/x"}, [](const LaunchArguments& a) { EXPECT_FALSE(a.IsSecureHost()); }},
        {"matched by number", {"57", "1500", "1", "9"}, [](const LaunchArguments& a) {
             EXPECT_EQ(a.GetNumber(57), 1500);
             EXPECT_EQ(a.GetNumber(1), 9);
         }},
        {"flag True is 0", {"17", "True"}, [](const LaunchArguments& a) { EXPECT_FALSE(a.GetFlag(17)); }},
        {"automation", {"automate_ip", "10.1.1.1", "automate_port", "99"}, [](const LaunchArguments& a) {
             EXPECT_EQ(a.GetAutomateHost(), "10.1.1.1");
             EXPECT_EQ(a.GetAutomatePort(), "99");
         }},
        {"parameter 59 is kept", {"59", "last"}, [](const LaunchArguments& a) { EXPECT_EQ(a.GetText(59), "last"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchArguments arguments;
        // Most of these lists lack the server number and host, so the result is not checked: the
        // getters must give the values read even when the arguments as a whole are invalid.
        arguments.Parse(Args(c.words));
        c.check(arguments);
    }
}

// Indices beyond the product (6) and environment (11) tables leave the entry unset, so the
// arguments are invalid rather than pointing past the tables.
TEST(LaunchArgumentsTest, IndicesBeyondTheTablesAreRefused)
{
    const std::vector<std::string> base = {"27", "1", "35", "host"};
    struct Case {
        const char* parameter;
        const char* value;
        bool valid;
    };
    // Tries the last good index of both tables and the one after it. 4294967295 would turn into -1
    // if it were cut to 32 bits, and must be refused as the large number it is.
    const Case cases[] = {{"5", "5", true}, {"5", "6", false}, {"5", "-1", false},
                          {"25", "10", true}, {"25", "11", false}, {"25", "4294967295", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + "=" + c.value);
        std::vector<std::string> words = base;
        words.push_back(c.parameter);
        words.push_back(c.value);
        LaunchArguments arguments;
        EXPECT_EQ(arguments.Parse(Args(words)), c.valid);
        EXPECT_EQ(arguments.IsValid(), c.valid);
    }
}

TEST(LaunchArgumentsTest, LanguageGroupsReadTheEnvironmentTable)
{
    const std::span<const std::int32_t> first = LaunchArguments::GetLanguageGroup(LaunchArguments::kLanguages[0]);
    // Copied into vectors because std::span has no comparison of its own.
    EXPECT_EQ(std::vector<std::int32_t>(first.begin(), first.end()), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6}));
    const std::span<const std::int32_t> second = LaunchArguments::GetLanguageGroup(LaunchArguments::kLanguages[6]);
    EXPECT_EQ(std::vector<std::int32_t>(second.begin(), second.end()), (std::vector<std::int32_t>{3, 4, 5, 6}));
}

}  // namespace
}  // namespace kor
