/*
 * Pins the script commands that format, compare, search and convert text and characters, then
 * calls the lenient decoder and the chat prefix parser directly. Most commands are plain rows of
 * input stacks and one expected result, run by the fixture. Commands that depend on the language
 * or the local player have tests of their own, because that state has to be set before the opcode
 * runs.
 */
#include "core/text/Cp1252.h"
#include "core/text/ScriptText.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
constexpr std::int32_t kOn = ScriptError::kContinue;

class StringCharacterCommandsTest : public CommandFixture {};

// Expects the script to go on with one string pushed and no int.
CommandRow ToText(std::uint16_t opcode, StackImage in, std::string out)
{
    return {opcode, 0, std::move(in), kOn, {{}, {std::move(out)}}};
}
CommandRow ToInt(std::uint16_t opcode, StackImage in, std::int32_t out)
{
    return {opcode, 0, std::move(in), kOn, {{out}}};
}

// Spelled as bytes, so the expected text does not depend on how the compiler reads the source. The
// lengths are two, three and three bytes, which tells character counts from byte counts.
const std::string kE = "\xC3\xA9";            // é
const std::string kEuro = "\xE2\x82\xAC";     // €
const std::string kHangul = "\xED\x95\x9C";   // 한

// Positions and lengths count characters. In é한abab the needle ab is found at 2, although it
// starts at byte 5. Searches clamp their start: 100 in abcde gives 5 for an empty needle, and -4
// searches from 0. The substring command 1851 differs, since a negative start gives an empty text.
// The edit distance from é to e is 1, not 2.
TEST_F(StringCharacterCommandsTest, Rows)
{
    // Opcode 1369 returns a sign: bytes 195 and 97 differ by 98 but give 1. For 119, both 321 and
    // -191 have the low byte 65, yet only -191 is accepted. For 29, 65633 is cut to 16 bits,
    // leaving 97, whose upper case is 65. In the 1564 row é and € become their single Cp1252 bytes
    // E9 and 80, while the Hangul character has none and turns into a question mark, %3F.
    const std::vector<CommandRow> rows = {
        ToText(1897, {{-1}, {"n="}}, "n=4294967295"),
        ToText(122, {{-1}, {"n="}}, "n=-1"),
        ToText(1143, {{}, {"ab", "cd"}}, "abcd"),
        ToText(1214, {{255, 16}}, "FF"),  // v, then the radix
        ToText(1214, {{-255, 16}}, "-FF"),
        ToText(1214, {{-255, 10}}, "-255"),
        ToText(1214, {{255, 37}}, "255"),
        ToText(1214, {{0, 2}}, "0"),
        ToText(1214, {{INT32_MIN, 36}}, "-ZIK0ZK"),
        ToText(1177, {{36}, {}, {INT64_MIN}}, "-1Y2P0IJ32E8E8"),
        ToText(1177, {{2}, {}, {INT64_MIN}}, "-1" + std::string(63, '0')),
        ToText(717, {{}, {}, {INT64_MIN}}, "-9223372036854775808"),
        ToInt(1369, {{}, {"abc", "abd"}}, -1),
        ToInt(1369, {{}, {"ab", "a"}}, 1),
        ToInt(1369, {{}, {"a", "ab"}}, -1),
        ToInt(1369, {{}, {"\xC3", "a"}}, 1),  // bytes compare unsigned
        ToInt(1369, {{}, {"x", "x"}}, 0),
        ToText(590, {{}, {"his", "hers"}}, "his"),  // no player
        ToText(1157, {{}, {"a<b>c\x80"}}, "a<lt>b<gt>c"),  // the stray byte becomes its low 7 bits (0: nothing)
        ToText(1696, {{0}, {"a"}}, "a?"),
        ToText(1696, {{233}, {"a"}}, "a" + kE),
        ToText(1696, {{70000}, {"a"}}, "a"),
        {1696, 0, {{-1}, {"a"}}, ScriptError::kError, {}, "%s: Null char"},
        ToInt(1914, {{160}}, 1), ToInt(1914, {{150}}, 0), ToInt(1914, {{8364}}, 1), ToInt(1914, {{127}}, 0),
        ToInt(285, {{160}}, 0), ToInt(285, {{150}}, 1), ToInt(285, {{8364}}, 1), ToInt(285, {{8212}}, 1),
        ToInt(285, {{256}}, 0), ToInt(285, {{127}}, 0),
        ToInt(119, {{321}}, 0), ToInt(119, {{-191}}, 1), ToInt(124, {{'7'}}, 1), ToInt(997, {{'z'}}, 1),
        ToInt(997, {{255}}, 0),
        ToInt(427, {{}, {"a" + kE + kHangul}}, 3),
        ToInt(427, {{}, {"ab\xE9"}}, 3),  // a cut-off sequence counts one
        ToInt(427, {{}, {""}}, 0),
        ToText(1851, {{1, 3}, {"a" + kE + "cd"}}, kE + "c"),  // start, then end
        ToText(1851, {{2, 1}, {"abc"}}, ""),
        ToText(1851, {{1, 100}, {"abc"}}, "bc"),
        ToText(1851, {{-1, 2}, {"abc"}}, ""),
        ToText(463, {{}, {"a<col=ff0000>b</col>c"}}, "abc"),
        ToText(463, {{}, {"a>b"}}, "ab"),
        ToText(463, {{}, {"a<b"}}, "a"),
        ToInt(517, {{'c', 1}, {kE + "bcc"}}, 2),  // c, then start
        ToInt(517, {{'c', 3}, {kE + "bcc"}}, 3),
        ToInt(517, {{0, 0}, {"a"}}, -1),
        ToInt(517, {{'a', -1}, {"a"}}, -1),
        ToInt(1764, {{0}, {kE + kHangul + "abab", "ab"}}, 2),  // start; haystack, needle
        ToInt(1764, {{3}, {kE + kHangul + "abab", "ab"}}, 4),
        ToInt(1764, {{100}, {"abcde", ""}}, 5),
        ToInt(1764, {{-4}, {"abcde", "cd"}}, 2),
        ToInt(1764, {{0}, {"abcde", "x"}}, -1),
        ToInt(1773, {{'Q'}}, 'q'), ToInt(1773, {{233}}, 233), ToInt(29, {{65601 + 32}}, 65),
        ToInt(29, {{233}}, 233),
        ToText(2097, {{1234567, 0}}, "1234567"),
        ToText(2097, {{1234567, 1}}, "1,234,567"),
        ToText(2097, {{-1000, 1}}, "-1,000"),
        ToText(2097, {{999, 1}}, "999"),
        ToText(1587, {{1}, {}, {INT64_MIN}}, "-9,223,372,036,854,775,808"),
        ToInt(1882, {{}, {"kitten", "sitting"}}, 3),
        ToInt(1882, {{}, {"flaw", "lawn"}}, 2),
        ToInt(1882, {{}, {"", "abc"}}, 3),
        ToInt(1882, {{}, {kE, "e"}}, 1),
        ToText(1902, {{255}}, "<col=ff>"),
        ToText(1902, {{-1}}, "<col=ffffffff>"),
        ToText(905, {{}, {"AbC" + kE + "\xC3\x89"}}, "abc" + kE + "\xC3\x89"),
        ToText(1564, {{}, {kE + kEuro + kHangul + " a*-._Z~"}}, "%E9%80%3F+a*-._Z%7E"),
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

TEST_F(StringCharacterCommandsTest, GroupingByLanguage)
{
    // The literals are split after \xA0 because a hex escape takes every hex digit that follows;
    // unsplit, it would swallow the 234.
    const std::vector<std::pair<std::int32_t, std::string>> languages = {
        {0, "1,234,567"}, {1, "1.234.567"}, {2, "1\xC2\xA0" "234\xC2\xA0" "567"}, {3, "1.234.567"}, {6, "1.234.567"}};
    for (const auto& [language, text] : languages) {
        m_language = language;
        RunRow(ToText(2097, {{1234567, 1}}, text));
    }
    // Four digits are already enough for a separator.
    m_language = 2;
    RunRow(ToText(2097, {{1000, 1}}, "1\xC2\xA0" "000"));
}

TEST_F(StringCharacterCommandsTest, GenderAndValueSelect)
{
    LocalPlayerView player;
    m_sides.localPlayer = &player;
    // Only gender 1 takes the upper string; 0 and -1 take the deeper one, as happens without a
    // player.
    for (const auto& [gender, text] : std::vector<std::pair<std::int32_t, std::string>>{{1, "his"}, {0, "hers"}, {-1, "hers"}}) {
        player.gender = gender;
        RunRow(ToText(590, {{}, {"hers", "his"}}, text));
    }
    // The player is a local of this test, so the link must go before it does.
    m_sides.localPlayer = nullptr;
    // Values of any kind: flag 1 keeps the deeper one.
    for (std::int32_t flag : {1, 0, 2}) {
        Load({{flag}, {"deep"}});
        // Put on the stack by hand, so that a string and a long lie side by side on m_stringStack.
        State().m_stringStack[State().m_stringCount++] = game::ScriptValue(std::int64_t{9});
        ASSERT_EQ(Run(19).code, kOn);
        ASSERT_EQ(State().m_stringCount, 1u);
        if (flag == 1)
            EXPECT_EQ(State().m_stringStack[0].GetString(), "deep");
        else
            EXPECT_EQ(State().m_stringStack[0].GetInt64(), 9);
        // The slot above the new top must be emptied, so a dropped value does not live on there.
        EXPECT_EQ(State().m_stringStack[1].GetType(), game::ScriptValue::Type::Empty);
    }
}

// The decoding step: a stray continuation byte is its low 7 bits (0x80 gives 0), a cut-off lead gives 0
// and moves one byte, a four-byte lead reads as a three-byte one.
TEST(DecodingStepTest, LenientSteps)
{
    struct Step {
        std::string text;
        std::vector<std::uint32_t> characters;
        std::vector<std::size_t> ends;
    };
    // E2 without its third byte gives 0, then 82 on its own gives 2. F0 9F 98 is read as three
    // bytes: 0, 1F shifted by 6 and 18 make 7D8, and the 80 left over gives 0.
    const std::vector<Step> steps = {
        {"\x80", {0}, {1}},
        {"a\xC3", {'a', 0}, {1, 2}},
        {"\xE2\x82", {0, 2}, {1, 2}},
        {"\xF0\x9F\x98\x80", {0x7D8, 0}, {3, 4}},
        {"\xC3\xA9\xE2\x82\xAC", {0xE9, 0x20AC}, {2, 5}},
    };
    for (const Step& step : steps) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < step.characters.size(); ++i) {
            // The call moves at forward itself, so the steps must run in order on the same offset.
            EXPECT_EQ(text::NextCodePointLenient(step.text, at), step.characters[i]) << i;
            EXPECT_EQ(at, step.ends[i]) << i;
        }
        EXPECT_EQ(at, step.text.size());
    }
}

// The walk takes leading words up to a colon while they fill a free place. Colour 0 is both yellow
// and none, so in yellow:red:hi the second word still sets colour 1, whereas in red:blue:hi the
// colour is taken and blue: stays in the text.
TEST(ChatEffectPrefixesTest, Table)
{
    struct Case {
        const char* text;
        std::int32_t language;
        std::int32_t colour;
        std::int32_t effect;
        const char* rest;
    };
    const std::vector<Case> cases = {
        {"Red:wave:hello", 0, 1, 1, "hello"},
        {"yellow:red:hi", 0, 1, 0, "hi"},
        {"red:blue:hi", 0, 1, 0, "blue:hi"},
        {"wave:shake:x", 0, 0, 1, "shake:x"},
        {"no colon", 0, 0, 0, "no colon"},
        {"glow3:slide:red:x", 0, 11, 5, "red:x"},  // both found: the walk stops
        {"gr\xC3\xBCn:welle2:x", 1, 2, 2, "x"},
        {"GR\xC3\x9CN:x", 1, 0, 0, "GR\xC3\x9CN:x"},  // lowering is byte-wise: \xC3\x9C stays
        {"d\xC3\xA9roulement:rouge:x", 2, 1, 4, "x"},
        {"red:x", 4, 0, 0, "red:x"},                   // no words in entry 4
        {"rojo:onda2:x", 6, 1, 2, "x"},
    };
    for (const Case& c : cases) {
        const text::ChatEffects parsed = text::ParseChatEffectPrefixes(c.text, c.language);
        EXPECT_EQ(parsed.colour, c.colour) << c.text;
        EXPECT_EQ(parsed.effect, c.effect) << c.text;
        EXPECT_EQ(parsed.text, c.rest) << c.text;
    }
}

}  // namespace
}  // namespace kor::opcode::testing
