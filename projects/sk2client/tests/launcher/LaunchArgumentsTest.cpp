#include "sk2client/launcher/LaunchArguments.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

ArgList Args(std::vector<std::string> words)
{
    words.insert(words.begin(), "/path/to/client");
    return ArgList(std::move(words));
}

TEST(LaunchArgumentsTest, WithoutArgumentsTheStartIsNotTheLaunchersAndEntriesAreFirst)
{
    LaunchArguments arguments;
    EXPECT_EQ(arguments.GetEnvironment(), nullptr);
    EXPECT_FALSE(arguments.Parse(Args({})));
    EXPECT_EQ(arguments.GetEnvironment(), &LaunchArguments::kEnvironments[0]);
    EXPECT_EQ(arguments.GetProduct(), &LaunchArguments::kProducts[0]);
    EXPECT_EQ(arguments.GetLanguage(), &LaunchArguments::kLanguages[0]);
}

TEST(LaunchArgumentsTest, ValidWithMainServerNumberAndHost)
{
    LaunchArguments arguments;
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
    EXPECT_EQ(LaunchArguments::ParseNumber("  -42x"), -42);
    EXPECT_EQ(LaunchArguments::ParseNumber("abc"), 0);
    EXPECT_EQ(LaunchArguments::ParseHex("1a2B"), 0x1A2Bu);
    EXPECT_EQ(LaunchArguments::ParseHex("ffz9"), 0xFFu);
    EXPECT_EQ(LaunchArguments::ParseHex("0x10"), 0u);
}

TEST(LaunchArgumentsTest, EdgeCasesOfTheHandOff)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::function<void(const LaunchArguments&)> check;
    };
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
    EXPECT_EQ(std::vector<std::int32_t>(first.begin(), first.end()), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6}));
    const std::span<const std::int32_t> second = LaunchArguments::GetLanguageGroup(LaunchArguments::kLanguages[6]);
    EXPECT_EQ(std::vector<std::int32_t>(second.begin(), second.end()), (std::vector<std::int32_t>{3, 4, 5, 6}));
}

}  // namespace
}  // namespace kor
