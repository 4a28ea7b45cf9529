#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kor::opcode::testing
