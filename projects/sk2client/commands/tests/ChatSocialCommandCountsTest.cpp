#include "sk2client/commands/tests/ChatSocialWorld.h"
#include "sk2client/commands/tests/OpcodeManifestRows.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using ChatSentMessage = CommandFixture::SentMessage;

const std::set<std::string> kChatSocialFamilies = {
    "game/ChatHistoryFiltersSending", "game/QuickChatPhrasesEmoji", "game/ClanChannelClanSettingsCommands",
    "game/ChatChannelCommands", "game/FriendsIgnoreListCommands"};

class ChatSocialCountsTest : public ChatSocialWorld {
protected:
    void SetUp() override
    {
        // Phrase 0 answers every phrase row; a selected channel lets the kick run.
        auto phrase = AddPhrase(0, {0}, {"a", "b"}, {{7}});
        phrase->responses = {5};
        m_channelForSweep = MakeShared<game::ClanChannel>();
        m_channelForSweep->members.push_back({0, 1, 0, "User", false});
        m_clans.channels[0] = m_channelForSweep;
    }
    shared_ptr<game::ClanChannel> m_channelForSweep;
};

// Every row of these families, with zeros and empty texts (an emoji text where one is needed), a
// known phrase 0 and a selected clan channel: each stack changes by exactly its pushes less its
// pops and the command continues. The suspending sends and emoji_replace have rows of their own.
TEST_F(ChatSocialCountsTest, StackEffectsOfEveryRow)
{
    const std::map<std::string, std::string> text = {{"emoji_add", ":)"}};
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (!kChatSocialFamilies.count(row.family))
            continue;
        SCOPED_TRACE(std::to_string(row.opcode) + " " + row.name);
        ASSERT_TRUE(row.hasCounts && !row.pending);
        State().m_activeClanChannel = m_channelForSweep;
        StackImage in;
        in.ints.assign(static_cast<std::size_t>(row.pops[0]) + 5, 0);
        in.strings.assign(static_cast<std::size_t>(row.pops[1]) + 2, "");
        if (const auto found = text.find(row.name); found != text.end())
            in.strings.back() = found->second;
        in.longs.assign(static_cast<std::size_t>(row.pops[2]) + 1, 0);
        Load(in);
        EXPECT_EQ(Run(static_cast<std::uint16_t>(row.opcode)).code, ScriptError::kContinue);
        const StackImage out = Stacks();
        EXPECT_EQ(static_cast<std::int32_t>(out.ints.size() - in.ints.size()), row.pushes[0] - row.pops[0]);
        EXPECT_EQ(static_cast<std::int32_t>(out.strings.size() - in.strings.size()), row.pushes[1] - row.pops[1]);
        EXPECT_EQ(static_cast<std::int32_t>(out.longs.size() - in.longs.size()), row.pushes[2] - row.pops[2]);
        ++swept;
    }
    EXPECT_EQ(swept, 124u);

    // Before the codec's table arrives both chat sends wait with their texts on the stack.
    net::HuffmanCodec late([](std::vector<std::uint8_t>&) { return false; });
    m_sides.chatCodec = &late;
    m_sent.clear();
    RunRow({863, 0, {{}, {"hi"}}, ScriptError::kSuspend, {{}, {"hi"}}});
    RunRow({545, 0, {{}, {"Friend", "hi"}}, ScriptError::kSuspend, {{}, {"Friend", "hi"}}});
    EXPECT_TRUE(m_sent.empty());
    m_sides.chatCodec = &m_chatCodec;
    // emoji_replace takes its text only when the table has entries.
    RunRow({1295, 0, {{}, {"a :)"}}, ScriptError::kContinue, {{}, {"a :)"}}});
    m_emoji.Add(":)", 4, 0);
    RunRow({1295, 0, {{}, {"x", "a :)"}}, ScriptError::kContinue, {{}, {"x", "a <sprite=4>"}}});
}

struct MessageCase {
    const char* what;
    std::uint16_t opcode;
    StackImage in;
    std::vector<ChatSentMessage> sent;
    std::function<void(ChatSocialWorld&)> setup{};
    std::int32_t status = ScriptError::kContinue;
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> bytes;
    for (int v : values)
        bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
}

// The client messages the commands write: opcode and payload behind its length field. A payload
// its one-byte length cannot hold is not sent and the command goes on; without a connection
// nothing is sent.
TEST_F(ChatSocialCountsTest, ClientMessages)
{
    const std::string long501(501, 'x');
    // The name, code - 1, the flag, then only the text's first 80 bytes; a friend's note keeps 30.
    std::vector<std::uint8_t> nameCode = Bytes({86, 'B', 'o', 0, 2, 1});
    nameCode.insert(nameCode.end(), 80, 't');
    nameCode.push_back(0);
    std::vector<std::uint8_t> note = Bytes({34, 'B', 'o', 0});
    note.insert(note.end(), 30, 'n');
    note.push_back(0);
    const std::string name300(300, 'n');
    const auto phraseOf = [](std::vector<std::int32_t> kinds, std::vector<std::int32_t> values) {
        return [kinds, values](ChatSocialWorld& world) {
            world.AddPhrase(7, kinds);
            world.State().m_activeChatPhrase =
                std::make_unique<game::ScriptChatPhrase>(7, world.m_phrases[7]);
            world.State().m_activeChatPhrase->values = values;
        };
    };
    const MessageCase cases[] = {
        {"join", 445, {{}, {"abc"}}, {{42, Bytes({4, 0x61, 0x62, 0x63, 0})}}},
        {"join without a name", 445, {{}, {""}}, {}},
        {"leave", 2206, {}, {{42, Bytes({0})}}},
        {"two texts, value 1", 162, {{1}, {"a", "b"}}, {{73, Bytes({0, 7, 0x7f, 0, 'b', 0, 0, 'a', 0})}}},
        {"two texts, value 0", 162, {{0}, {"a", "b"}}, {{73, Bytes({0, 7, 0x80, 0, 'b', 0, 0, 'a', 0})}}},
        {"two texts over 500 characters", 162, {{0}, {long501, "b"}}, {}},
        {"filters", 2134, {{1, 0, 1}}, {{62, Bytes({1, 0, 1})}}},
        {"mode", 1878, {{3}}, {{116, Bytes({3, 0})}}},
        {"clan-affined mode", 1287, {{9}}, {{116, Bytes({2, 9})}}},
        {"mode 2 refused", 1878, {{2}}, {}, {}, ScriptError::kError},
        {"phrase kinds 4 and 6", 2060, {}, {{105, Bytes({3, 0, 7, 0x09})}}, phraseOf({4, 6}, {9, 1234})},
        {"phrase sent privately", 97, {{}, {"Bo"}}, {{39, Bytes({7, 'B', 'o', 0, 0, 7, 0x12, 0x34})}}, phraseOf({0}, {0x1234})},
        {"phrase of 302 bytes", 2060, {}, {}, phraseOf(std::vector<std::int32_t>(150, 0), std::vector<std::int32_t>(150, 1)),
         ScriptError::kError},
        {"name, code and text", 801, {{3, 1}, {"Bo", std::string(100, 't')}}, {{68, nameCode}}},
        {"friend rank", 959, {{0x105}, {"Bo"}}, {{74, Bytes({4, 'B', 'o', 0, 5})}}},
        {"friend rank of a name too long to frame", 959, {{1}, {name300}}, {}},
        {"channel join too long to frame", 445, {{}, {name300}}, {}},
        {"friend note", 1601, {{}, {"Bo", std::string(40, 'n')}}, {{89, note}}},
        {"ignore note, note first", 814, {{}, {"Bo", "hi"}}, {{7, Bytes({6, 'h', 'i', 0, 'B', 'o', 0})}}},
        {"no connection", 2206, {}, {}, [](ChatSocialWorld& world) { world.m_sides.sendMessage = nullptr; }},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_sent.clear();
        if (c.setup)
            c.setup(*this);
        Load(c.in);
        EXPECT_EQ(Run(c.opcode).code, c.status);
        EXPECT_EQ(m_sent, c.sent);
    }
}

}  // namespace
}  // namespace kor::opcode::testing
