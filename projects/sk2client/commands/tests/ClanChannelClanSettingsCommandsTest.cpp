/*
 * Runs the clan channel and clan settings opcodes against one channel and one settings record,
 * both placed in slot 0. Placing them selects nothing: a test first runs 2231 for the channel or
 * 614 for the settings, and later reads use that selection. Channel requests name a member by
 * index and are checked through m_sent. The base-36 conversion needs neither object.
 */
#include "core/io/ByteReader.h"
#include "sk2client/commands/tests/ChatSocialWorld.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class ClanCommandsTest : public ChatSocialWorld {
protected:
    void SetUp() override
    {
        m_channel0 = MakeShared<game::ClanChannel>();
        m_channel0->name = "Clan Chat";
        m_channel0->rankA = 3;
        m_channel0->rankB = -4;
        // The stored order differs from the sorted one: by name it is Alpha, mike, zed, so the
        // sorted indices are 1, 2, 0. Only Alpha has a first value other than -1, which makes it
        // the member that requests must skip.
        m_channel0->members = {{-1, 301, 0, "zed", false}, {5, 302, 0, "Alpha", false}, {-1, 303, 0, "mike", false}};
        m_clans.channels[0] = m_channel0;
        m_settings0 = MakeShared<game::ClanSettingsRecord>();
        m_settings0->name = "Clan";
        m_settings0->time = 100;
        m_settings0->value = 200;
        m_settings0->small1 = 1;
        m_settings0->small2 = 2;
        m_settings0->small3 = -3;
        m_settings0->flagA = true;
        // Sorting has to ignore case to put alice ahead of Bob, since 'B' precedes 'a' in byte
        // order. The third values feed the bit-range reads: 0x1f0 has bits 4 to 8 set, the other
        // all 32.
        m_settings0->members = {{"Bob", 10, 0x1f0, 7, true}, {"alice", 126, 0xffffffffu, 8, false}};
        m_settings0->bannedNames = {"x"};
        m_clans.settings[0] = m_settings0;
    }
    shared_ptr<game::ClanChannel> m_channel0;
    shared_ptr<game::ClanSettingsRecord> m_settings0;
};

// Without a selected channel or settings every reader gives its empty answer.
TEST_F(ClanCommandsTest, NothingSelected)
{
    // Slot 0 is filled but not selected, so the empty answers come from the missing selection.
    // Opcode 96 is the exception: it fails with status 5 and a message. The two selecting opcodes
    // answer 0 for slots that hold nothing.
    const CommandRow rows[] = {
        {2221, 0, {}, 0, {{}, {""}}}, {452, 0, {}, 0, {{0}}},       {1511, 0, {}, 0, {{0}}},
        {1695, 0, {{0}}, 0, {{-1}}},  {1129, 0, {{0}}, 0, {{}, {""}}}, {280, 0, {{0}}, 0, {{-1}}},
        {1168, 0, {{0}}, 0, {{-1}}},  {430, 0, {{}, {"zed"}}, 0, {{-1}}},
        {96, 0, {{0}}, 5, {}, "No active clan channel, unable to kick user."},
        {2168, 0, {}, 0, {{}, {""}}}, {1429, 0, {}, 0, {{0}}},       {1485, 0, {{0, 0, 31}}, 0, {{0}}},
        {1941, 0, {{0}}, 0, {{}, {""}}}, {1688, 0, {{0}}, 0, {{-1}}}, {553, 0, {{}, {"Bob"}}, 0, {{-1}}},
        {10, 0, {}, 0, {{0}}},        {1519, 0, {{0}}, 0, {{}, {""}}}, {89, 0, {}, 0, {{0}}},
        {2231, 0, {{2}}, 0, {{0}}},   {482, 0, {}, 0, {{0}}},          {1134, 0, {}, 0, {{0}}},
        {614, 0, {{1}}, 0, {{0}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(ClanCommandsTest, ChannelReadsAndRequests)
{
    RunRow({2231, 0, {{256}}, 0, {{1}}});  // the slot's low 8 bits: slot 0
    RunRow({2231, 0, {{2}}, 0, {{0}}});    // the selection stays
    // A bad index is handled in two ways: 1695 and 1168 quietly give -1, while 1129 and 280 report
    // status 5 and still push their empty answer. The name lookup 430 is exact, so "Mike" does not
    // find "mike".
    const CommandRow rows[] = {
        {2221, 0, {}, 0, {{}, {"Clan Chat"}}},
        {452, 0, {}, 0, {{3}}},
        {2220, 0, {}, 0, {{-4}}},
        {1511, 0, {}, 0, {{3}}},
        {1695, 0, {{0}}, 0, {{1}}},
        {1695, 0, {{2}}, 0, {{0}}},
        {1695, 0, {{3}}, 0, {{-1}}},
        {1129, 0, {{1}}, 0, {{}, {"Alpha"}}},
        {1129, 0, {{3}}, 5, {{}, {""}}, "%s: Invalid user slot: %d"},
        {1129, 0, {{-1}}, 5, {{}, {""}}, "%s: Invalid user slot: %d"},
        {1168, 0, {{1}}, 0, {{5}}},
        {1168, 0, {{-1}}, 0, {{-1}}},
        {280, 0, {{2}}, 0, {{303}}},
        {280, 0, {{-1}}, 5, {{-1}}, "%s: Invalid user slot: %d"},
        {430, 0, {{}, {"mike"}}, 0, {{2}}},
        {430, 0, {{}, {"Mike"}}, 0, {{-1}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);

    // Only users of value -1, only channel slots 0 and 1.
    RunRow({96, 0, {{0}}, 0, {}});
    // Alpha's value is 5, so nothing is sent, yet the command still continues; the index past the
    // end below behaves the same.
    RunRow({96, 0, {{1}}, 0, {}});
    RunRow({96, 0, {{7}}, 0, {}});
    RunRow({1528, 0, {{0, 2}}, 0, {}});
    RunRow({1528, 0, {{0, 1}}, 0, {}});
    RunRow({1528, 0, {{1, 2}}, 0, {}});  // no channel in slot 1
    RunRow({1528, 0, {{2, 0}}, 0, {}});
    RunRow({2056, 0, {{0, 0, 1}}, 0, {}});
    RunRow({2056, 0, {{0, 2, 0}}, 0, {}});
    RunRow({2056, 0, {{2, 0, 1}}, 0, {}});  // slot 2 names no channel
    // Each body starts with the count of bytes after it. For zed in message 94 that is three
    // bytes, the last two being the member index, plus four for the name and its zero: 7. Message
    // 11 has one more byte for the flag, giving 8.
    EXPECT_EQ(m_sent, (std::vector<SentMessage>{
                          {94, {7, 0, 0, 0, 'z', 'e', 'd', 0}},
                          {45, {8, 0, 0, 2, 'm', 'i', 'k', 'e', 0}},
                          {11, {8, 0, 0, 0, 1, 'z', 'e', 'd', 0}},
                          {11, {9, 0, 0, 2, 0, 'm', 'i', 'k', 'e', 0}},
                      }));
}

// The sorted order is the channel's own, dropped when an update renames a member: a rename that
// keeps the member count still reorders.
TEST_F(ClanCommandsTest, SortedOrderAfterARename)
{
    RunRow({2231, 0, {{0}}, 0, {{1}}});
    // This read makes the channel build its sorted order before the update; without it, the reads
    // after the rename could not reveal a stale order.
    RunRow({1695, 0, {{0}}, 0, {{1}}});
    // Update 0: operation 5 renames member 2 ("mike") to "aaaa".
    const std::vector<std::uint8_t> update = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 2, 0xff,
                                              1, 47, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'a', 'a', 'a', 0, 0, 0};
    io::ByteReader reader(update);
    // The update is applied to the same object that was selected, so the reads below see it
    // without selecting again.
    ASSERT_TRUE(game::ClanChannelDelta::Decode(reader).ApplyTo(*m_channel0));
    RunRow({1695, 0, {{0}}, 0, {{2}}});
    // "aaaa" now precedes "Alpha" only because case is ignored; byte order would put the capital
    // first.
    RunRow({1695, 0, {{1}}, 0, {{1}}});
}

TEST_F(ClanCommandsTest, SettingsReads)
{
    RunRow({614, 0, {{0}}, 0, {{1}}});
    // Compares addresses: the binding must point at the record's own variables, not at a copy.
    EXPECT_EQ(State().m_bindings[0].Find(7), &m_settings0->GetVariables());
    // Opcode 1485 takes a member index, a first bit and a last bit. For 0, 4, 7 the mask up to bit
    // 7 is 0xff, 0x1f0 & 0xff is 0xf0, and shifting right by 4 gives 15. A full 32-bit value comes
    // back as a signed integer, hence -1 for alice.
    const CommandRow rows[] = {
        {2168, 0, {}, 0, {{}, {"Clan"}}},
        {246, 0, {}, 0, {{1}}},
        {1925, 0, {}, 0, {{0}}},
        {89, 0, {}, 0, {{100}}},
        {919, 0, {}, 0, {{200}}},
        {1743, 0, {}, 0, {{1}}},
        {1466, 0, {}, 0, {{2}}},
        {520, 0, {}, 0, {{-3}}},
        {1429, 0, {}, 0, {{2}}},
        {1941, 0, {{1}}, 0, {{}, {"alice"}}},
        {1941, 0, {{2}}, 0, {{}, {""}}},
        {2181, 0, {{0}}, 0, {{10}}},
        {1283, 0, {{0}}, 0, {{7}}},
        {18, 0, {{0}}, 0, {{1}}},
        {18, 0, {{-1}}, 0, {{0}}},
        {1485, 0, {{0, 4, 7}}, 0, {{15}}},
        {1485, 0, {{0, 0, 31}}, 0, {{0x1f0}}},
        {1485, 0, {{1, 0, 31}}, 0, {{-1}}},
        {1485, 0, {{1, 28, 31}}, 0, {{15}}},   // unsigned: no sign comes down
        {1485, 0, {{0, 36, 7}}, 0, {{15}}},    // shift counts wrap at 32
        {1485, 0, {{0, 0, 63}}, 0, {{0}}},     // 2^64 - 1 wraps to an empty mask
        {1485, 0, {{5, 0, 31}}, 0, {{0}}},
        {553, 0, {{}, {"alice"}}, 0, {{1}}},
        {553, 0, {{}, {"Alice"}}, 0, {{-1}}},
        {1688, 0, {{0}}, 0, {{1}}},
        {1688, 0, {{2}}, 0, {{-1}}},
        {10, 0, {}, 0, {{1}}},
        {1519, 0, {{0}}, 0, {{}, {"x"}}},
        {1519, 0, {{1}}, 0, {{}, {""}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

TEST_F(ClanCommandsTest, Base36)
{
    // The value -1 gives empty text rather than "-1", while other negatives keep their sign. 36 *
    // 36 + 1 has the digits 1, 0, 1.
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {{35, "Z"}, {-36, "-10"}, {0, "0"}, {-1, ""}, {36 * 36 + 1, "101"}};
    for (const auto& c : cases)
        RunRow({911, 0, {{}, {}, {c.value}}, 0, {{}, {c.text}}});
    // The smallest 64-bit value has no positive counterpart in its type, so a conversion that
    // simply negates it would overflow.
    Load({{}, {}, {std::numeric_limits<std::int64_t>::min()}});
    ASSERT_EQ(Run(911).code, ScriptError::kContinue);
    const std::string text = Stacks().strings.at(0);
    // Stops here on empty text, where substr(1) below would throw.
    ASSERT_EQ(text[0], '-');
    // The digits are parsed as unsigned because 2^63 is one more than a signed 64-bit integer can
    // hold.
    EXPECT_EQ(std::stoull(text.substr(1), nullptr, 36), 9223372036854775808ull);
}

}  // namespace
}  // namespace kor::opcode::testing
