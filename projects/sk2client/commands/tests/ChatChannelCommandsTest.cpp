/*
 * Runs the chat channel opcodes against the fixture's channel, history and list of sent messages.
 * One test reads the channel before and after Enter fills it, so the order of those two halves
 * matters. The other provokes requests that are refused, finds their notices in the history, then
 * checks that valid ones reach m_sent instead.
 */
#include "sk2client/commands/tests/ChatSocialWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class ChatChannelCommandsTest : public ChatSocialWorld {
protected:
    void Enter()
    {
        m_channel.firstName = "Lounge";
        m_channel.secondName = "Owner";
        m_channel.localRank = 2;
        // Opcode 1825 reads this byte as signed: 0xfe comes back as 254 - 256 = -2.
        m_channel.rankByte = 0xfe;
        // Given in reverse key order on purpose: "other" sorts before "self_name", so index 0 must
        // read Other. 40000 exceeds a signed 16-bit value and must still come back positive.
        m_channel.SetMembers({{"Self Name", "self_name", 12, 2, "World 12"}, {"Other", "other", 40000, -1, "Far"}});
    }
};

TEST_F(ChatChannelCommandsTest, ChannelAndMembers)
{
    // Outside a channel every read is empty, whatever the index.
    const CommandRow outside[] = {
        {2086, 0, {}, 0, {{0}}}, {2235, 0, {}, 0, {{}, {""}}}, {2042, 0, {{0}}, 0, {{}, {""}}},
        {707, 0, {{0}}, 0, {{0}}}, {1582, 0, {{0}}, 0, {{0}}},
    };
    // With a member at index 0, an index check alone would find Ghost; the empty answers must come
    // from being outside a channel.
    m_channel.members = {{"Ghost", "ghost", 1, 1, "W"}};
    for (const CommandRow& row : outside)
        RunRow(row);
    Enter();
    const CommandRow inside[] = {
        {2086, 0, {}, 0, {{2}}},
        {2235, 0, {}, 0, {{}, {"Lounge"}}},
        {79, 0, {}, 0, {{}, {"Owner"}}},
        {1306, 0, {}, 0, {{2}}},
        {1825, 0, {}, 0, {{-2}}},
        {2042, 0, {{1}}, 0, {{}, {"Self Name"}}},  // members in name-key order
        {720, 0, {{0}}, 0, {{}, {"Other"}}},
        {2042, 0, {{-1}}, 0, {{}, {""}}},
        {2042, 0, {{2}}, 0, {{}, {""}}},
        {707, 0, {{0}}, 0, {{40000}}},
        {631, 0, {{0}}, 0, {{-1}}},
        {631, 0, {{5}}, 0, {{0}}},
        {1868, 0, {{1}}, 0, {{}, {"World 12"}}},
        {1582, 0, {{1}}, 0, {{1}}},
        {1582, 0, {{0}}, 0, {{0}}},
    };
    for (const CommandRow& row : inside)
        RunRow(row);
}

// A request that cannot go shows its notice as a chat line of the notice's type, in the client's
// language (Dutch and Spanish of Spain have none).
TEST_F(ChatChannelCommandsTest, NoticesInTheClientLanguage)
{
    const struct {
        std::int32_t language;
        const char* noChannel;
        const char* noUser;
    } languages[] = {
        {0, "The channel you tried to join does not exist.", "That user is not in this channel."},
        {1, "Der von dir gew\xc3\xbcnschte Chatraum existiert nicht.", "Dieser Benutzer befindet sich nicht in diesem Chatraum."},
        {4, "", ""},
        {6, "El canal al que intentas unirte no existe.", "Ese usuario no est\xc3\xa1 en este canal."},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        m_language = l.language;
        // Restarts the line ids at 0, which the ById lookups below rely on in each language.
        m_history.Clear();
        // Leaves the channel that Enter filled for the previous language, so the first three
        // requests run outside one again.
        m_channel.Clear();
        RunRow({445, 0, {{}, {""}}, 0, {}});
        RunRow({1508, 0, {{}, {""}}, 0, {}});  // outside a channel: type 33 even for no name
        RunRow({1508, 0, {{}, {"Other"}}, 0, {}});
        Enter();
        RunRow({1508, 0, {{}, {""}}, 0, {}});
        const std::pair<std::int32_t, const char*> expected[] = {
            {15, l.noChannel}, {33, l.noUser}, {33, l.noUser}, {30, l.noUser}};
        // Language 4 still files a line for each refusal, only with empty text.
        for (std::int32_t i = 0; i < 4; ++i) {
            const game::ChatMessage* line = m_history.ById(i);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->type, expected[i].first);
            EXPECT_EQ(line->text, expected[i].second);
        }
        EXPECT_TRUE(m_sent.empty());
    }
    // The last Enter still holds, so a named request goes out: length 6 is five letters plus the
    // terminating zero.
    RunRow({1508, 0, {{}, {"Other"}}, 0, {}});
    RunRow({2206, 0, {}, 0, {}});
    EXPECT_EQ(m_sent, (std::vector<SentMessage>{{77, {6, 'O', 't', 'h', 'e', 'r', 0}}, {42, {0}}}));
}

}  // namespace
}  // namespace kor::opcode::testing
