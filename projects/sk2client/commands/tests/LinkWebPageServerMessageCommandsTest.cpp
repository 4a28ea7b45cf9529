#include "sk2client/commands/opcodes/ClientValueSides.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class LinkCommandsTest : public CommandFixture {
protected:
    LinkCommandsTest()
    {
        m_sides.openUrl = [this](const std::string& address) {
            m_opened.push_back(address);
            return true;
        };
        m_site.site = "skarnveil";
        m_site.topLevelDomain = ".test";
        m_site.suffixes = {"", "-one", "-two", "-three", "", "-five", ""};
        m_site.localLabel = "local";
        m_site.language = 2;
        m_site.affiliate = 4000000000u;
        m_sides.websiteLink = &m_site;
    }

    WebsiteLinkSettings m_site;
    std::vector<std::string> m_opened;
};

// Each message command's opcode and body bytes, through the active connection.
TEST_F(LinkCommandsTest, MessagesCarryTheirValueInTheirWireForm)
{
    struct Case {
        std::uint16_t opcode;
        StackImage in;
        std::int32_t message;
        std::vector<std::uint8_t> body;
    };
    const std::vector<Case> cases = {
        {1579, {{1}, {"x", "y"}}, 48, {0x00, 0x06, 'x', 0, 'y', 0, 0, 0x01}},
        {1579, {{2}, {"x", "y"}}, 48, {0x00, 0x06, 'x', 0, 'y', 0, 0, 0x00}},
        {1723, {{1}, {"x", "y", "z"}}, 48, {0x00, 0x07, 'x', 0, 'y', 0, 'z', 0, 0x03}},
        {1723, {{0}, {"", "", ""}}, 48, {0x00, 0x04, 0, 0, 0, 0x02}},
        // A character outside ASCII goes as its one Windows-1252 byte.
        {777, {{}, {"\xC3\xA9t\xC3\xA9"}}, 55, {0x04, 0xE9, 't', 0xE9, 0}},
        {2036, {{}, {""}}, 88, {0x01, 0}},
        {2126, {{}, {"ab"}}, 8, {0x03, 'a', 'b', 0}},
        {201, {{}, {"12abc"}}, 75, {0, 0, 0, 12}},
        {201, {{}, {"abc"}}, 75, {0, 0, 0, 0}},
        {201, {{}, {"  -7"}}, 75, {0xFF, 0xFF, 0xFF, 0xF9}},
        {201, {{}, {"99999999999"}}, 75, {0x7F, 0xFF, 0xFF, 0xFF}},
        {201, {{}, {"-99999999999"}}, 75, {0x80, 0, 0, 0}},
        {1254, {{}, {"99999999999"}}, 49, {0, 0, 0, 0x17, 0x48, 0x76, 0xE7, 0xFF}},
        {1254, {{}, {"99999999999999999999"}}, 49, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {435, {{65537}}, 93, {0x00, 0x01}},
        {13, {{-2}}, 27, {0xFF, 0xFE}},
        {1009, {}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        m_sent.clear();
        RunRow({c.opcode, 0, c.in, ScriptError::kContinue, {}});
        EXPECT_EQ(m_sent, (std::vector<SentMessage>{{c.message, c.body}}));
    }
}

// A text the size byte cannot count (255 characters and more) is not sent, and nothing fails; 254
// still goes. The same holds for message 48 past its 16-bit count.
TEST_F(LinkCommandsTest, TextsTooLongForTheirSizeFieldAreNotSent)
{
    const std::string fits(254, 'a');
    RunRow({777, 0, {{}, {fits}}, ScriptError::kContinue, {}});
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].body.size(), 256u);
    EXPECT_EQ(m_sent[0].body[0], 255);
    m_sent.clear();
    for (const std::uint16_t opcode : {777, 2036, 2126})
        RunRow({opcode, 0, {{}, {std::string(255, 'a')}}, ScriptError::kContinue, {}});
    RunRow({1723, 0, {{1}, {std::string(40000, 'a'), std::string(30000, 'b'), ""}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_sent.empty());
    // A long request that fits goes whole (past the small body kept on the stack).
    RunRow({1579, 0, {{1}, {std::string(600, 'a'), "b"}}, ScriptError::kContinue, {}});
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].body.size(), 2u + 601 + 2 + 1 + 1);
    EXPECT_EQ(m_sent[0].body.back(), 1);
}

// Without a connection up the commands take their values and send nothing.
TEST_F(LinkCommandsTest, WithoutAnActiveConnectionNothingIsSent)
{
    m_sides.sendMessage = nullptr;
    RunRow({1579, 0, {{1}, {"x", "y"}}, ScriptError::kContinue, {}});
    RunRow({435, 0, {{1}}, ScriptError::kContinue, {}});
    RunRow({1009, 0, {}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_sent.empty());
}

// Only a plain http or https address reaches the browser: no other scheme, no file path, nothing
// with a space or control character that could become a second argument.
TEST_F(LinkCommandsTest, OnlyPlainWebAddressesAreOpened)
{
    for (const char* refused : {"", "/etc/passwd", "file:///etc/passwd", "http://a b", "https://a\n-b",
                                "javascript:alert(1)", "HTTPS://upper.test/", "--new-window"})
        RunRow({703, 0, {{0}, {refused}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_opened.empty());
    RunRow({703, 0, {{0}, {"https://news.example/page?id=3"}}, ScriptError::kContinue, {}});
    RunRow({703, 0, {{0}, {"http://127.0.0.1:8080/"}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_opened, (std::vector<std::string>{"https://news.example/page?id=3", "http://127.0.0.1:8080/"}));
}

// The website link by environment: the prefix, a test environment's suffix, the local label; the
// launch path percent-encoded so that it stays one path part.
TEST_F(LinkCommandsTest, WebsiteLinkFollowsTheEnvironment)
{
    struct Case {
        std::int32_t environment;
        const char* path;
        const char* link;
    };
    const std::vector<Case> cases = {
        {0, "", "https://www.skarnveil.test/l=2/a=4000000000/"},
        {2, "", "https://www-two.skarnveil.test/l=2/a=4000000000/"},
        {5, "", "https://www-five.skarnveil.test/l=2/a=4000000000/"},
        {4, "", "https://local.skarnveil.test/l=2/a=4000000000/"},
        {6, "news", "https://www.skarnveil.test/l=2/a=4000000000/p=news/"},
        {0, "a b/@evil.test?x", "https://www.skarnveil.test/l=2/a=4000000000/p=a%20b%2F%40evil.test%3Fx/"},
    };
    for (const Case& c : cases) {
        m_site.environment = c.environment;
        m_site.pathText = c.path;
        EXPECT_EQ(BuildWebsiteLink(m_site, "www"), c.link) << c.environment;
    }
    m_site.environment = 0;
    m_site.pathText.clear();
    RunRow({1344, 0, {{7}, {"forums"}}, ScriptError::kContinue, {}});
    RunRow({1344, 0, {{7}, {"a b"}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_opened, (std::vector<std::string>{"https://www.skarnveil.test/l=2/a=4000000000/forums"}));
    // Without the site's settings no link is made.
    m_sides.websiteLink = nullptr;
    RunRow({1344, 0, {{7}, {"forums"}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_opened.size(), 1u);
}

}  // namespace
}  // namespace kor::opcode::testing
