#include "sk2client/commands/tests/ChatSocialWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class ChatSendingTest : public CommandFixture {
protected:
    // Message 20 as the fixture's codec writes it: length, colour, effect, count, the bytes.
    static SentMessage OpenChat(std::uint8_t colour, std::uint8_t effect, const std::string& cp1252)
    {
        std::vector<std::uint8_t> body{static_cast<std::uint8_t>(3 + cp1252.size()), colour, effect,
                                       static_cast<std::uint8_t>(cp1252.size())};
        body.insert(body.end(), cp1252.begin(), cp1252.end());
        return {20, body};
    }
};

// The words the line starts with become the colour and effect bytes in the client's language; the
// rest goes compressed, converted to Windows-1252.
TEST_F(ChatSendingTest, OpenChatCarriesItsEffectPrefixes)
{
    struct Case {
        std::int32_t language;
        std::string text;
        SentMessage sent;
    };
    const Case cases[] = {
        {0, "red:wave:hello", OpenChat(1, 1, "hello")},
        {0, "Red:wave:hello", OpenChat(1, 1, "hello")},
        {0, "no colon", OpenChat(0, 0, "no colon")},
        {0, "red:blue:hi", OpenChat(1, 0, "blue:hi")},
        {1, "rot:welle:hallo", OpenChat(1, 1, "hallo")},
        {1, "red:hi", OpenChat(0, 0, "red:hi")},
        {0, "glow3:caf\xc3\xa9", OpenChat(11, 0, "caf\xe9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_language = c.language;
        m_sent.clear();
        RunRow({863, 0, {{}, {c.text}}, ScriptError::kContinue, {}});
        ASSERT_EQ(m_sent.size(), 1u);
        EXPECT_EQ(m_sent[0], c.sent);
    }
}

// Before the codec's table arrives the command waits with the text on the stack and sends once it
// has loaded; a gated message is taken and dropped; no codec side or a slot that is no string:
// status 5, nothing taken.
TEST_F(ChatSendingTest, WaitsForTheCodecAndDropsGatedMessages)
{
    bool ready = false;
    net::HuffmanCodec late([&ready](std::vector<std::uint8_t>& lengths) {
        lengths.assign(256, 8);
        return ready;
    });
    m_sides.chatCodec = &late;
    RunRow({863, 0, {{}, {"hi"}}, ScriptError::kSuspend, {{}, {"hi"}}});
    EXPECT_TRUE(m_sent.empty());
    ready = true;
    ASSERT_EQ(Run(863).code, ScriptError::kContinue);
    EXPECT_EQ(Stacks(), StackImage{});
    EXPECT_EQ(m_sent, (std::vector<SentMessage>{OpenChat(0, 0, "hi")}));
    m_sides.chatCodec = &m_chatCodec;

    m_sent.clear();
    m_chatAllowed = false;
    RunRow({863, 0, {{}, {"red:hi"}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_sent.empty());
    m_chatAllowed = true;

    m_sides.chatCodec = nullptr;
    RunRow({863, 0, {{}, {"hi"}}, ScriptError::kError, {}});
    m_sides.chatCodec = &m_chatCodec;
    Load({});
    State().m_stringStack[State().m_stringCount++] = game::ScriptValue(5);
    EXPECT_EQ(Run(863).code, ScriptError::kError);
    EXPECT_EQ(State().m_stringCount, 1u);
    EXPECT_TRUE(m_sent.empty());
}

// The message's length is one byte: a text whose message would need more is not sent (a wrapped
// length would misframe the messages after it); the longest that fits goes.
TEST_F(ChatSendingTest, MessagesThatOutgrowTheirLengthByteStayUnsent)
{
    // Counts of 128 and more take two bytes: 2 + 2 + 251 = 255.
    const std::string fits(251, 'a');
    RunRow({863, 0, {{}, {fits}}, ScriptError::kContinue, {}});
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].body.size(), 256u);
    EXPECT_EQ(m_sent[0].body[0], 255);
    m_sent.clear();
    RunRow({863, 0, {{}, {fits + "a"}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_sent.empty());
}


// The history's commands: records of a type oldest first, links, the newest uid and clearing; the
// time as local clock text.
class ChatHistoryCommandsTest : public ChatSocialWorld {
protected:
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        m_zone = zone ? std::optional<std::string>(zone) : std::nullopt;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override
    {
        if (m_zone)
            setenv("TZ", m_zone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> m_zone;
};

TEST_F(ChatHistoryCommandsTest, RecordsOfATypeOldestFirst)
{
    m_wallSeconds = 1700000000;  // 22:13:20 UTC
    for (std::int32_t i = 0; i < 201; ++i)
        RunRow({1801, 0, {{3, i}, {std::to_string(i)}}, ScriptError::kContinue, {}});
    RunRow({1521, 0, {{}, {"plain"}}, ScriptError::kContinue, {}});
    RunRow({1130, 0, {{3}}, ScriptError::kContinue, {{200}}});
    RunRow({1130, 0, {{0}}, ScriptError::kContinue, {{1}}});
    // 201 filed: the first is gone, index 0 is the second filed.
    RunRow({1500, 0, {{3, 0}}, ScriptError::kContinue, {{1, 1, -1, -1}, {"22:13:20", "", "", "", "", "1"}}});
    RunRow({1500, 0, {{3, 199}}, ScriptError::kContinue, {{200, 200, -1, -1}, {"22:13:20", "", "", "", "", "200"}}});
    const StackImage none{{-1, 0, 0, -1}, {"", "", "", "", "", ""}};
    for (const std::int32_t index : {200, -1}) {
        SCOPED_TRACE(index);
        RunRow({1500, 0, {{3, index}}, ScriptError::kContinue, none});
    }
    RunRow({1500, 0, {{9, 0}}, ScriptError::kContinue, none});
    RunRow({849, 0, {{201}}, ScriptError::kContinue, {{0, 0, -1, -1, 0}, {"22:13:20", "", "", "", "", "plain"}}});
    RunRow({849, 0, {{0}}, ScriptError::kContinue, {{-1, 0, 0, -1, 0}, {"", "", "", "", "", ""}}});
    RunRow({1490, 0, {}, ScriptError::kContinue, {{201}}});
    RunRow({1486, 0, {{5}}, ScriptError::kContinue, {{6}}});
    RunRow({685, 0, {{5}}, ScriptError::kContinue, {{4}}});
    RunRow({685, 0, {{1}}, ScriptError::kContinue, {{-1}}});  // the record before it was dropped
    RunRow({1486, 0, {{0}}, ScriptError::kContinue, {{-1}}});
    RunRow({1828, 0, {}, ScriptError::kContinue, {}});
    RunRow({1490, 0, {}, ScriptError::kContinue, {{-1}}});
    RunRow({1130, 0, {{3}}, ScriptError::kContinue, {{0}}});
}

// Console lines go to the console, not the history; console input only outside the live
// environment, and nothing runs it.
TEST_F(ChatHistoryCommandsTest, TypedMessagesForTheConsole)
{
    RunRow({1801, 0, {{99, 0}, {"one"}}, ScriptError::kContinue, {}});
    RunRow({1801, 0, {{96, 0}, {"five"}}, ScriptError::kContinue, {}});
    RunRow({1801, 0, {{98, 0}, {"typed"}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_console, (std::vector<std::pair<std::int32_t, std::string>>{{1, "one"}, {5, "five"}}));
    EXPECT_EQ(m_consoleInput, "");
    m_sides.liveEnvironment = false;
    RunRow({1801, 0, {{98, 0}, {"typed"}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_consoleInput, "typed");
    RunRow({1490, 0, {}, ScriptError::kContinue, {{-1}}});
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(ChatHistoryCommandsTest, FiltersAndTheLocalName)
{
    RunRow({2134, 0, {{4, 5, 6}}, ScriptError::kContinue, {}});
    RunRow({2131, 0, {}, ScriptError::kContinue, {{4}}});
    RunRow({46, 0, {}, ScriptError::kContinue, {{5}}});
    RunRow({1869, 0, {}, ScriptError::kContinue, {{6}}});
    EXPECT_EQ(m_social.secondChatMode, 5);
    RunRow({1120, 0, {}, ScriptError::kContinue, {{}, {"Self Name"}}});
    m_sides.localPlayerName = nullptr;
    RunRow({1120, 0, {}, ScriptError::kContinue, {{}, {""}}});
}

// Private chat: the recipient as a string, then the text compressed, behind a two-byte length; the
// gate drops it.
TEST_F(ChatHistoryCommandsTest, PrivateChat)
{
    RunRow({545, 0, {{}, {"Bo", "hi"}}, ScriptError::kContinue, {}});
    EXPECT_EQ(m_sent, (std::vector<SentMessage>{{14, {0, 6, 'B', 'o', 0, 2, 'h', 'i'}}}));
    m_sent.clear();
    m_chatAllowed = false;
    RunRow({545, 0, {{}, {"Bo", "hi"}}, ScriptError::kContinue, {}});
    EXPECT_TRUE(m_sent.empty());
}

}  // namespace
}  // namespace kor::opcode::testing
