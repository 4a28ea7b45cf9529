#include "sk2client/services/ClientConfig.h"
#include "sk2client/services/UrlText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kor {
namespace {

ClientConfig ParsePage(std::string_view page)
{
    ClientConfig config;
    config.Parse(page.data(), page.size());
    return config;
}

TEST(ClientConfig, ReadsEntriesOfEachKind)
{
    const ClientConfig config = ParsePage(
        "# server_version=999\r\n"
        "// comment=1\r\n"
        "msg=welcome=Hello\\nWorld\\n\r\n"
        "param=7=a=b\r\n"
        "param=8= spaced \r\n"
        "=x\r\n"
        "server_version=951\r\n"
        "server_branch=beta\n"
        "server_version=952\r\n");
    EXPECT_EQ(config.GetMessages().at("welcome"), "Hello\nWorld\n");
    EXPECT_EQ(config.GetParams().at("7"), "a=b");
    EXPECT_EQ(config.GetParams().at("8"), " spaced ");
    EXPECT_EQ(config.GetValues().at(""), "x");
    EXPECT_EQ(config.GetServerVersion(), 952);
    EXPECT_EQ(config.GetValue("server_branch"), "beta");
    EXPECT_EQ(config.GetValue("stream"), "Live");
    EXPECT_EQ(config.GetValues().size(), 3u);  // "", server_version, server_branch
    EXPECT_EQ(config.GetParams().size(), 2u);
    EXPECT_EQ(config.GetMessages().size(), 1u);
}

TEST(ClientConfig, SkipsMalformedLines)
{
    const ClientConfig config = ParsePage("msg=\nparam=\nmsg=abc\nparam=abc\nno equals\n\r\n\r\r\n");
    EXPECT_TRUE(config.GetMessages().empty());
    EXPECT_TRUE(config.GetParams().empty());
    EXPECT_TRUE(config.GetValues().empty());
    EXPECT_EQ(config.GetServerVersion(), 0);
}

TEST(ClientConfig, CrLfLinesAreReadOnce)
{
    const ClientConfig config = ParsePage("a=1\r\nb=2\r\n\r\nc=3");
    EXPECT_EQ(config.GetValues().size(), 3u);
    EXPECT_EQ(config.GetValue("a"), "1");
    EXPECT_EQ(config.GetValue("c"), "3");
}

TEST(ClientConfig, DecodesWindows1252)
{
    const std::string page = std::string("msg=m=") + "\x80" + "\x81" + "z" + std::string(1, '\0') + "\xE9";
    const ClientConfig config = ParsePage(page);
    // 0x80 is the euro sign; 0x81 and the zero byte have no character and vanish.
    EXPECT_EQ(config.GetMessages().at("m"), "\xE2\x82\xAC" "z\xC3\xA9");
}

TEST(ClientConfig, ServerVersionFollowsAtol)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"server_version=abc", 0}, {"server_version= 12x", 12}, {"server_version=-5", -5},
        {"server_version=+7", 7},  {"server_version=", 0},      {"server_version=99999999999", 2147483647},
    };
    for (const auto& [page, expected] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(ParsePage(page).GetServerVersion(), expected);
    }
}

TEST(ClientConfig, LoginMusicIsADecimalSoundIdOrNone)
{
    const std::pair<const char*, std::int32_t> cases[] = {
        {"login_music=1", 1},    {"login_music=0", 0},   {"", -1},
        {"login_music=", -1},    {"login_music=-3", -1}, {"login_music= 4", -1},
        {"login_music=12x", -1}, {"login_music=+7", -1}, {"login_music=99999999999", -1},
        {"param=login_music=5", -1},
    };
    for (const auto& [page, expected] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(ParsePage(page).GetLoginMusicTrack(), expected);
    }
}

TEST(ClientConfig, ParseReplacesEarlierEntries)
{
    ClientConfig config = ParsePage("a=1\nparam=p=1\n");
    config.Parse("b=2", 3);
    EXPECT_EQ(config.GetValue("a"), "Live");
    EXPECT_TRUE(config.GetParams().empty());
    config.Parse(nullptr, 0);
    EXPECT_TRUE(config.GetValues().empty());
}

TEST(UrlQuery, AppendsPairsUntilAnEmptyKeyOrValue)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const std::pair<const char*, Pairs> cases[] = {
        {"x?a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"x?a=&b=2", {}},
        {"x?a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
        {"x?=1&b=2", {}},
        {"x?a=1&b", {{"a", "1"}}},
        {"x?a=1&", {{"a", "1"}}},
        {"x?a==b", {{"a", "=b"}}},
        {"no query", {}},
        {"x?", {}},
    };
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url);
        Pairs pairs = {{"kept", "first"}};
        ParseUrlQuery(url, pairs);
        Pairs want = {{"kept", "first"}};
        want.insert(want.end(), expected.begin(), expected.end());
        EXPECT_EQ(pairs, want);
    }
}

TEST(UrlScheme, AcceptsOnlyWellFormedHttpAddresses)
{
    const std::pair<const char*, bool> lacks[] = {
        {"https://example.com/page?x=1", false},
        {"http://example.com", false},
        {"http://127.0.0.1:43210/x", false},
        {"https://[::1]:8443/", false},
        {"HTTP://example.com", true},
        {"http:/", true},
        {"http://", true},
        {"https:///path", true},
        {"javascript:alert(1)", true},
        {"file:///etc/passwd", true},
        {"mailto:a@b", true},
        {" https://example.com", true},
        {"https://example.com/a b", true},
        {"https://example.com/\r\nX: y", true},
        {"https://user:pass@example.com/", true},
        {"https://exa_mple.com/", true},
        {"https://example.com:0/", true},
        {"https://example.com:65536/", true},
        {"https://example.com:/", true},
        {"https://[zz]/", true},
        {"https://example.com/\xC3\xA9", true},
        {"", true},
    };
    for (const auto& [text, expected] : lacks) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LacksHttpScheme(text), expected);
    }
    const auto url = ParseHttpUrl("https://[::1]:8443/a?b#c");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->isHttps);
    EXPECT_EQ(url->host, "::1");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->rest, "/a?b#c");
}

TEST(UrlScheme, RecognisesLoopbackHosts)
{
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true},   {"127.0.0.1", true},   {"127.255.3.4", true}, {"::1", true},
        {"128.0.0.1", false},  {"127.0.0", false},    {"127.0.0.1.5", false}, {"127.0.0.256", false},
        {"localhost.example", false}, {"10.0.0.1", false}, {"", false},
    };
    for (const auto& [host, expected] : cases) {
        SCOPED_TRACE(host);
        EXPECT_EQ(IsLoopbackHost(host), expected);
    }
}

TEST(UrlEncodeForm, KeepsTheSafeSetAndEscapesTheRest)
{
    EXPECT_EQ(util::UrlEncodeForm("aZ09*-._ +&=/%\xC3\xA9"), "aZ09*-._+%2B%26%3D%2F%25%E9");
    // Windows-1252 bytes: the euro sign, the tilde, a character without a byte, a cut sequence.
    EXPECT_EQ(util::UrlEncodeForm("a b"), "a+b");
    EXPECT_EQ(util::UrlEncodeForm("x&y~"), "x%26y%7E");
    EXPECT_EQ(util::UrlEncodeForm("\xE2\x82\xAC"), "%80");
    EXPECT_EQ(util::UrlEncodeForm("\xE4\xB8\xAD"), "%3F");
    EXPECT_EQ(util::UrlEncodeForm("a\xC3"), "a%00");
    EXPECT_EQ(util::UrlEncodeForm(""), "");
}

}  // namespace
}  // namespace kor
