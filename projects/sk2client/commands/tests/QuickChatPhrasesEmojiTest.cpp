/*
 * Checks quick chat categories, phrases, the active phrase and its sending, phrase search, and the
 * emoji table. Each test fills the containers of the shared chat world, runs command rows against
 * them, and reads back the stacks, the sent messages or the emoji entries. Several commands work
 * on state left by earlier ones: a phrase is made active before its parts are set and sent, and a
 * search is run before its results are fetched one by one. The order of rows in those tests
 * therefore matters.
 */
#include "sk2client/commands/tests/ChatSocialWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// Adds nothing to the shared world; it only gives these tests a suite name of their own.
class QuickChatCommandsTest : public ChatSocialWorld {};

TEST_F(QuickChatCommandsTest, CategoryLists)
{
    auto category = MakeShared<config::QuickChatCategoryType>(3);
    category->name = "Greetings";
    // Each entry is an id and a key byte. 200 does not fit a signed byte and reads back as 200 -
    // 256 = -56.
    category->subCategories = {{11, 'a'}, {12, 200}};
    // Two phrases share a key on purpose, so that the lookup by key has to choose between them.
    category->phrases = {{21, 'b'}, {22, 'b'}};
    m_categories[3] = category;
    // An index outside the list, an unknown key and a missing category all answer -1 without an
    // error; the name of a missing category is empty.
    const CommandRow rows[] = {
        {1305, 0, {{3}}, 0, {{}, {"Greetings"}}},
        {1305, 0, {{4}}, 0, {{}, {""}}},
        {424, 0, {{3}}, 0, {{2}}},
        {1052, 0, {{3}}, 0, {{2}}},
        {1332, 0, {{3, 1}}, 0, {{12}}},
        {1332, 0, {{3, 2}}, 0, {{-1}}},
        {1717, 0, {{3, 2}}, 0, {{-1}}},  // the size itself is outside
        {1717, 0, {{3, -1}}, 0, {{-1}}},
        {364, 0, {{3, 1}}, 0, {{-56}}},  // key byte 200 as a signed byte
        {550, 0, {{3, 0}}, 0, {{'b'}}},
        {550, 0, {{3, 5}}, 0, {{-1}}},
        {1267, 0, {{3, 'a' + 256}}, 0, {{11}}},  // the key's low 8 bits
        {683, 0, {{3, 'b'}}, 0, {{21}}},         // the first entry of that key
        {683, 0, {{3, -1}}, 0, {{-1}}},
        {1267, 0, {{9, 'a'}}, 0, {{-1}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

TEST_F(QuickChatCommandsTest, PhraseParts)
{
    // Three parts of kinds 0, 4 and 3 with the text pieces between them. The whole text joins the
    // pieces with "...", so three pieces give two gaps.
    auto phrase = AddPhrase(5, {0, 4, 3}, {"I have ", " of ", ""}, {{40}, {41}, {}});
    // The second response is negative, so it is refused although index 1 lies inside the list.
    phrase->responses = {8, -2};
    // A phrase with no parts, for which index 0 is already out of range.
    AddPhrase(6, {});
    // Unlike the category lists, a part index outside the phrase is an error here. A parameter
    // index past the end of kind 0 still answers -1, while kind 4 is refused as a bad command even
    // though it has a parameter.
    const CommandRow rows[] = {
        {2152, 0, {{5}}, 0, {{}, {"I have ... of ..."}}},
        {2152, 0, {{6}}, 0, {{}, {""}}},
        {641, 0, {{5}}, 0, {{3}}},
        {762, 0, {{5, 1}}, 0, {{4}}},
        {762, 0, {{5, 2}}, 0, {{-1}}},  // kind 3 has no command
        {762, 0, {{5, 3}}, 5, {}, "%s: command not found at index %d"},
        {762, 0, {{5, -1}}, 5, {}, "%s: command not found at index %d"},
        {762, 0, {{6, 0}}, 5, {}, "%s: command not found at index %d"},
        {2119, 0, {{5, 0, 0}}, 0, {{40}}},
        {2119, 0, {{5, 0, 1}}, 0, {{-1}}},
        {2119, 0, {{5, 1, 0}}, 5, {}, "%s: bad command: %d"},
        {2119, 0, {{5, 3, 0}}, 5, {}, "%s: command not found at index %d"},
        {478, 0, {{5}}, 0, {{2}}},
        {1006, 0, {{5, 0}}, 0, {{8}}},
        {1006, 0, {{5, 1}}, 5, {}, "%s: response ID (%d) is invalid, but the command expects to find a valid one"},
        {1006, 0, {{5, 2}}, 5, {}, "%s: response ID (%d) is invalid, but the command expects to find a valid one"},
        {1006, 0, {{5, -1}}, 5, {}, "%s: response ID (%d) is invalid, but the command expects to find a valid one"},
        {1006, 0, {{6, 0}}, 5, {}, "%s: response ID (%d) is invalid, but the command expects to find a valid one"},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

// The active phrase holds its definition: a store that drops the record does not take the parts
// away; without a phrase, or for a part outside it, send and set do nothing.
TEST_F(QuickChatCommandsTest, ActivePhrase)
{
    RunRow({2060, 0, {}, 0, {}});
    RunRow({1884, 0, {{0, 9}}, 0, {}});
    RunRow({65, 0, {{44}}, 0, {}});  // no such phrase
    RunRow({2060, 0, {}, 0, {}});
    // The send that takes a name also does nothing without an active phrase.
    RunRow({97, 0, {{}, {"Bo"}}, 0, {}});
    EXPECT_TRUE(m_sent.empty());

    // Two parts, of kinds 2 and 1, so indexes 2 and -1 below are outside.
    AddPhrase(7, {2, 1});
    RunRow({65, 0, {{7}}, 0, {}});
    m_phrases.clear();
    RunRow({1884, 0, {{0, -7}}, 0, {}});
    RunRow({2136, 0, {{1, 0x102}}, 0, {}});
    RunRow({1884, 0, {{2, 5}}, 0, {}});
    RunRow({1884, 0, {{-1, 5}}, 0, {}});
    RunRow({2060, 0, {}, 0, {}});
    // The leading 8 equals the number of bytes after it: two for phrase 7, four for -7 (ff ff ff
    // f9) and two for 0x102, high byte first. The ignored sets leave no trace.
    EXPECT_EQ(m_sent, (std::vector<SentMessage>{{105, {8, 0, 7, 0xff, 0xff, 0xff, 0xf9, 0x01, 0x02}}}));
}

TEST_F(QuickChatCommandsTest, PhraseSearch)
{
    for (std::int32_t i = 0; i < 51; ++i)
        m_phraseIndex.push_back({i, "Hello " + std::to_string(100 - i), true});
    // Matches the search text but has its flag false, so it must not be counted.
    m_phraseIndex.push_back({60, "hidden hello", false});
    // Takes one of the 51 out of the matches, leaving exactly 50, the largest number of hits that
    // is accepted.
    m_phraseIndex[50].text = "Goodbye";
    RunRow({2000, 0, {{}, {"HELLO"}}, 0, {{50}}});
    // Results come in text order, not numeric order: '1' sorts before '5', so 100 precedes 51.
    RunRow({1834, 0, {}, 0, {{0}}});  // "Hello 100" sorts first, then "Hello 51"
    RunRow({1834, 0, {}, 0, {{49}}});
    // Goes back to the first result without a new search; the next fetch gives 0 again.
    RunRow({2031, 0, {}, 0, {}});
    RunRow({1834, 0, {}, 0, {{0}}});
    // Now 51 phrases match, one too many: the search answers -1 and leaves nothing to fetch.
    m_phraseIndex[50].text = "Hello again";
    RunRow({2000, 0, {{}, {"hello"}}, 0, {{-1}}});
    RunRow({1834, 0, {}, 0, {{-1}}});
    // With no search available the count is 0, which differs from the -1 for too many hits.
    m_sides.searchPhrases = nullptr;
    RunRow({2000, 0, {{}, {"hello"}}, 0, {{0}}});
}

TEST_F(QuickChatCommandsTest, EmojiStartsAndLengths)
{
    // Byte 0x7f is accepted as well, though the error message does not list it; '<' and '`' are
    // absent from both.
    const std::string accepted = "!\"#$%&'()*+,-./:;=>?@[\\]^_{|}~\x7f";
    for (std::int32_t b = 0; b < 256; ++b) {
        // Built from a count and a character, so that byte 0 also makes a string of length one.
        const std::string text(1, static_cast<char>(b));
        SCOPED_TRACE(b);
        // Emptied on each round, so the size below tells whether this one byte was added.
        m_emoji.Clear();
        Load({{1, 0}, {text}});
        const bool ok = accepted.find(static_cast<char>(b)) != std::string::npos && b != 0;
        EXPECT_EQ(Run(1317).code, ok ? ScriptError::kContinue : ScriptError::kError);
        EXPECT_EQ(m_emoji.Entries().size(), ok ? 1u : 0u);
        if (!ok) {
            EXPECT_STREQ(game::GetLastScriptErrorFormat(),
                         "%s: Invalid starting character for emoji '%s'. Must be one of: !\"#$%&'()*+,-./:;=>?@[\\]^_{|}~");
        }
    }
    m_emoji.Clear();
    RunRow({1317, 0, {{1, 0}, {""}}, 5, {}, "%s: Emoji must be 1 to 10 characters but '%s' was given"});
    // Eleven characters are one too many; the next row has exactly ten and is accepted.
    RunRow({1317, 0, {{1, 0}, {":2345678901"}}, 5, {}, "%s: Emoji must be 1 to 10 characters but '%s' was given"});
    RunRow({1317, 0, {{1, 0}, {":234567890"}}, 0, {}});
    RunRow({1317, 0, {{7, 0}, {":)"}}, 0, {}});
    RunRow({1317, 0, {{8, 3}, {":)"}}, 0, {}});  // the first stays
    ASSERT_EQ(m_emoji.Entries().size(), 2u);
    // Entries are kept sorted by text: ')' comes before '2', so ":)" stands ahead of the longer
    // entry added earlier. Sprite 7 also shows that the duplicate with 8 was dropped.
    EXPECT_EQ(m_emoji.Entries()[0].spriteId, 7);
    RunRow({1722, 0, {{}, {":)"}}, 0, {}});
    // Removing an entry that is already gone is no error and takes nothing else away.
    RunRow({1722, 0, {{}, {":)"}}, 0, {}});
    EXPECT_EQ(m_emoji.Entries().size(), 1u);
    // 2 switches emoji on just as well, so the argument need not be exactly 1.
    RunRow({603, 0, {{2}}, 0, {}});
    EXPECT_TRUE(m_emoji.IsEnabled());
    RunRow({1917, 0, {}, 0, {}});
    EXPECT_TRUE(m_emoji.Entries().empty());
}

TEST_F(QuickChatCommandsTest, EmojiReplace)
{
    RunRow({1317, 0, {{5, 0}, {":)"}}, 0, {}});
    // Has ":)" as its beginning, so the order in which entries are tried decides which one
    // matches.
    RunRow({1317, 0, {{6, 2}, {":))"}}, 0, {}});
    RunRow({1317, 0, {{9, 0}, {";("}}, 0, {}});
    // Only the sprite id appears in the inserted tag; the second integer given with each emoji
    // does not. Text that matches no entry passes through unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<col=ff:)>:)", "<col=ff:)><sprite=5>"},  // inside a tag kept, after it replaced
        {":))", "<sprite=5>)"},                     // the shorter entry sorts first
        {"a;(b", "a<sprite=9>b"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        RunRow({1295, 0, {{}, {c.in}}, 0, {{}, {c.out}}});
}

}  // namespace
}  // namespace kor::opcode::testing
