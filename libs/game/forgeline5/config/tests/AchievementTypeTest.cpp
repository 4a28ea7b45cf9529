/*
 * Tests how achievements are decoded, how missing group counts are derived after decoding, and how
 * requirements are evaluated against stats, variables, quests and other achievements. The decoding
 * tests write one record with the entry helpers and run it through Decoded. The evaluation tests
 * share a fixture that serves a numbered set of achievements, fixes the stats and variables, and
 * installs a replaceable quest test that it takes out again at the end. Their expected numbers
 * depend on that fixture state, so a change in SetUp reaches many tests.
 */
#include "game/forgeline5/config/AchievementType.h"

#include "game/forgeline5/config/PlayerStats.h"
#include "game/forgeline5/config/testing/StatRecords.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/config/tests/OwnTypesFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace kor::config {
namespace {

using owntypes::Bytes;
using owntypes::StreamWriter;

// ---- Entry encodings

void StatEntry(StreamWriter& w, std::uint32_t group, std::uint32_t value, const std::string& text,
               std::vector<std::uint32_t> ids)
{
    // The value is a single byte here, so a stat entry cannot ask for more than 255; the ids
    // follow their own count as two bytes each.
    w.U8(group).U8(value).Text(text).Smart(static_cast<std::uint32_t>(ids.size()));
    for (std::uint32_t id : ids)
        w.U16(id);
}

void VarEntry(StreamWriter& w, std::uint32_t group, std::uint32_t value, const std::string& text,
              std::vector<std::uint32_t> ids)
{
    // Same layout as a stat entry except for the wider value, which lets the tests ask for 40000
    // or 100000.
    w.U8(group).BigSmart(value).Text(text).Smart(static_cast<std::uint32_t>(ids.size()));
    for (std::uint32_t id : ids)
        w.U16(id);
}

void BitEntry(StreamWriter& w, std::uint32_t group, std::uint32_t id, std::uint32_t value, std::uint32_t bit)
{
    // One id without a count, and the bit number comes after the text, which these tests leave
    // empty.
    w.U8(group).U16(id).U8(value).Text("").U8(bit);
}

// The shortest form: the stream carries no value, text or bit, so the decoded entry keeps -1, an
// empty string and -1 for them.
void RefEntry(StreamWriter& w, std::uint32_t group, std::uint32_t id) { w.U8(group).U16(id); }

// Decodes one stream into a new achievement with id 7. With finish false PostDecode is skipped, so
// the fields show what the opcodes stored before any group defaults are derived. The result is
// handed out as a pointer that the cut-stream test reads after the achievement is destroyed, so
// DecodeAll has to refer to a result that outlives the object.
std::unique_ptr<AchievementType> Decoded(const Bytes& bytes, bool finish = true, const LoadResult** result = nullptr)
{
    auto achievement = std::make_unique<AchievementType>(nullptr, 7);
    io::ByteReader reader(bytes.data(), bytes.size());
    const LoadResult& decoded = achievement->DecodeAll(reader);
    if (result)
        *result = &decoded;
    if (finish)
        achievement->PostDecode();
    return achievement;
}

// ---- Decoding

struct OpcodeCase {
    std::uint8_t opcode;
    // Writes what follows the opcode byte; the loop of the test writes the opcode itself.
    std::function<void(StreamWriter&)> payload;
    std::function<void(const AchievementType&)> check;
};

TEST(AchievementDecodeTest, EveryOpcodeReadsItsPayloadAndSetsItsField)
{
    const std::vector<OpcodeCase> cases = {
        {1, [](StreamWriter& w) { w.Text("Rune lore"); }, [](const AchievementType& a) { EXPECT_EQ(a.GetName(), "Rune lore"); }},
        {2, [](StreamWriter& w) { w.U8(3).U8(5).Text("first").U8(3).Text("three").U8(5).Text("second"); },
         [](const AchievementType& a) {
             // The payload gives key 5 twice, first with "first" and later with "second"; the
             // earlier text is kept.
             const std::map<std::int32_t, std::string> expected{{3, "three"}, {5, "first"}};
             EXPECT_EQ(a.GetTexts(), expected);
         }},
        {3, [](StreamWriter& w) { w.U16(0xBEEF); }, [](const AchievementType& a) { EXPECT_EQ(a.GetOp3Value(), 0xBEEF); }},
        {4, [](StreamWriter& w) { w.SmartId(70000); }, [](const AchievementType& a) { EXPECT_EQ(a.GetOp4Id(), 70000); }},
        {5, [](StreamWriter& w) { w.U8(200); }, [](const AchievementType& a) { EXPECT_EQ(a.GetPoints(), 200); }},
        {6, [](StreamWriter& w) { w.U16(9000); }, [](const AchievementType& a) { EXPECT_EQ(a.GetReleaseDay(), 9000); }},
        {7, [](StreamWriter& w) { w.Text("more"); }, [](const AchievementType& a) { EXPECT_EQ(a.GetSecondText(), "more"); }},
        {8, [](StreamWriter& w) { w.Smart(2); StatEntry(w, 1, 10, "t", {3, 4}); StatEntry(w, 0, 5, "", {7}); },
         [](const AchievementType& a) {
             // Prerequisites are stored as one list per group, indexed by group number. The entry
             // of group 1 comes first in the stream and still lands at index 1.
             ASSERT_EQ(a.GetStatPrereqs().size(), 2u);
             ASSERT_EQ(a.GetStatPrereqs()[1].size(), 1u);
             const AchievementRequirement& e = a.GetStatPrereqs()[1][0];
             EXPECT_EQ(e.group, 1);
             EXPECT_EQ(e.ids, (std::vector<std::int32_t>{3, 4}));
             EXPECT_EQ(e.value, 10);
             EXPECT_EQ(e.text, "t");
             // A stat entry has no bit number, which reads as -1.
             EXPECT_EQ(e.bit, -1);
             EXPECT_EQ(a.GetStatPrereqs()[0][0].ids, (std::vector<std::int32_t>{7}));
         }},
        {9, [](StreamWriter& w) { w.Smart(2); VarEntry(w, 0, 40000, "v", {300}); VarEntry(w, 0, 2, "", {1, 2}); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetVarpPrereqs().size(), 2u);  // at least the entry count
             ASSERT_EQ(a.GetVarpPrereqs()[0].size(), 2u);
             EXPECT_EQ(a.GetVarpPrereqs()[0][0].value, 40000);
             EXPECT_EQ(a.GetVarpPrereqs()[0][0].ids, (std::vector<std::int32_t>{300}));
             // Both entries name group 0, so the second list exists but holds nothing.
             EXPECT_TRUE(a.GetVarpPrereqs()[1].empty());
         }},
        {10, [](StreamWriter& w) { w.Smart(1); VarEntry(w, 2, 9, "", {65535}); },
         [](const AchievementType& a) {
             // A single entry in group 2 still makes three lists, because the group number has to
             // be a valid index.
             ASSERT_EQ(a.GetVarbitPrereqs().size(), 3u);
             EXPECT_EQ(a.GetVarbitPrereqs()[2][0].ids, (std::vector<std::int32_t>{65535}));
         }},
        {11, [](StreamWriter& w) { w.Smart(2); RefEntry(w, 2, 0x1234); RefEntry(w, 0, 5); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetAchievementPrereqs().size(), 3u);
             const AchievementRequirement& e = a.GetAchievementPrereqs()[2][0];
             EXPECT_EQ(e.ids, (std::vector<std::int32_t>{0x1234}));
             EXPECT_EQ(e.value, -1);
             EXPECT_EQ(e.bit, -1);
             EXPECT_TRUE(e.text.empty());
         }},
        {12, [](StreamWriter& w) { w.Smart(2); StatEntry(w, 3, 10, "a", {1}); StatEntry(w, 0, 1, "b", {2}); },
         [](const AchievementType& a) {
             // Requirements, unlike prerequisites, stay in one flat list in stream order, and the
             // group is kept inside the entry: group 3 comes before group 0 here.
             ASSERT_EQ(a.GetStatReqs().size(), 2u);
             EXPECT_EQ(a.GetStatReqs()[0].group, 3);
             EXPECT_EQ(a.GetStatReqs()[1].text, "b");
         }},
        {13, [](StreamWriter& w) { w.Smart(1); VarEntry(w, 1, 100000, "", {9}); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetVarpReqs().size(), 1u);
             EXPECT_EQ(a.GetVarpReqs()[0].value, 100000);
         }},
        {14, [](StreamWriter& w) { w.Smart(1); VarEntry(w, 1, 3, "", {8, 9}); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetVarbitReqs().size(), 1u);
             EXPECT_EQ(a.GetVarbitReqs()[0].ids, (std::vector<std::int32_t>{8, 9}));
         }},
        {15, [](StreamWriter& w) { w.Smart(1); RefEntry(w, 4, 77); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetAchievementReqs().size(), 1u);
             EXPECT_EQ(a.GetAchievementReqs()[0].group, 4);
             EXPECT_EQ(a.GetAchievementReqs()[0].ids, (std::vector<std::int32_t>{77}));
         }},
        {16, [](StreamWriter& w) { w.U16(0xFFFF); }, [](const AchievementType& a) { EXPECT_EQ(a.GetOp16Value(), 0xFFFF); }},
        {17, [](StreamWriter&) {}, [](const AchievementType& a) { EXPECT_TRUE(a.IsDisabled()); }},
        {18, [](StreamWriter& w) { w.U8(250); }, [](const AchievementType& a) { EXPECT_EQ(a.GetOp18Value(), 250); }},
        {19, [](StreamWriter&) {}, [](const AchievementType& a) { EXPECT_FALSE(a.GetOp19Flag()); }},
        {20, [](StreamWriter& w) { w.Smart(1); RefEntry(w, 1, 33); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetQuestPrereqs().size(), 2u);
             EXPECT_EQ(a.GetQuestPrereqs()[1][0].ids, (std::vector<std::int32_t>{33}));
         }},
        {21, [](StreamWriter& w) { w.Smart(1); RefEntry(w, 0, 34); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetQuestReqs().size(), 1u);
             EXPECT_EQ(a.GetQuestReqs()[0].ids, (std::vector<std::int32_t>{34}));
         }},
        {22, [](StreamWriter& w) { w.Smart(1); BitEntry(w, 1, 300, 1, 7); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetVarpTestbitPrereqs().size(), 2u);
             const AchievementRequirement& e = a.GetVarpTestbitPrereqs()[1][0];
             EXPECT_EQ(e.ids, (std::vector<std::int32_t>{300}));
             // A wanted value of 1 on bit 7 of variable 300; the value and the bit number are
             // separate fields and must not be swapped.
             EXPECT_EQ(e.value, 1);
             EXPECT_EQ(e.bit, 7);
         }},
        {23, [](StreamWriter& w) { w.Smart(1); BitEntry(w, 0, 301, 0, 31); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetVarpTestbitReqs().size(), 1u);
             EXPECT_EQ(a.GetVarpTestbitReqs()[0].bit, 31);
         }},
        {24, [](StreamWriter& w) { w.Smart(1); BitEntry(w, 0, 302, 1, 2); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetVarbitTestbitPrereqs().size(), 1u);
             EXPECT_EQ(a.GetVarbitTestbitPrereqs()[0][0].ids, (std::vector<std::int32_t>{302}));
         }},
        {25, [](StreamWriter& w) { w.Smart(1); BitEntry(w, 5, 303, 1, 4); },
         [](const AchievementType& a) {
             ASSERT_EQ(a.GetVarbitTestbitReqs().size(), 1u);
             EXPECT_EQ(a.GetVarbitTestbitReqs()[0].group, 5);
         }},
        {26, [](StreamWriter& w) { w.U16(0x1234); }, [](const AchievementType& a) { EXPECT_EQ(a.GetOp26Value(), 0x1234); }},
        {27, [](StreamWriter&) {}, [](const AchievementType& a) { EXPECT_TRUE(a.GetOp27Flag()); }},
        {28, [](StreamWriter& w) { w.Smart(2).Smart(1).Smart(200); },
         [](const AchievementType& a) { EXPECT_EQ(a.GetPrereqGroupCounts(), (std::vector<std::int32_t>{1, 200})); }},
        {29, [](StreamWriter& w) { w.U8(3); }, [](const AchievementType& a) { EXPECT_EQ(a.GetPrereqGroupsRequired(), 3); }},
        {30, [](StreamWriter& w) { w.Smart(3).Smart(0).Smart(300).Smart(2); },
         [](const AchievementType& a) { EXPECT_EQ(a.GetReqGroupCounts(), (std::vector<std::int32_t>{0, 300, 2})); }},
        {31, [](StreamWriter& w) { w.U8(2); }, [](const AchievementType& a) { EXPECT_EQ(a.GetReqGroupsRequired(), 2); }},
        {32, [](StreamWriter& w) { w.U8(1).U8(2).U8(3); },
         [](const AchievementType& a) {
             // Three different values, so fields read in the wrong order would show.
             EXPECT_EQ(a.GetTrackedKind(), 1);
             EXPECT_EQ(a.GetTrackedGroup(), 2);
             EXPECT_EQ(a.GetTrackedIndex(), 3);
         }},
    };
    // Fails when a row is dropped; a new opcode needs both a row and a new number here.
    ASSERT_EQ(cases.size(), 32u);
    for (const OpcodeCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.opcode));
        // Sentinels on both sides show a payload read too short or too long.
        StreamWriter w;
        // Opcode 26 gets no leading sentinel, since its own payload would replace 0x4321 with
        // 0x1234.
        if (c.opcode != 26)
            w.U8(26).U16(0x4321);
        w.U8(c.opcode);
        c.payload(w);
        // Opcode 18 gets no trailing sentinel, since 0x5A would replace the tested 250 before the
        // check runs.
        if (c.opcode != 18)
            w.U8(18).U8(0x5A);
        const LoadResult* result = nullptr;
        // PostDecode is left out so that the group counts of opcodes 28 and 30 are compared as
        // they were read.
        const auto decoded = Decoded(w.Finished(), false, &result);
        const AchievementType& a = *decoded;
        EXPECT_TRUE(result->IsReady());
        c.check(a);
        if (c.opcode != 26) {
            EXPECT_EQ(a.GetOp26Value(), 0x4321);
        }
        if (c.opcode != 18) {
            EXPECT_EQ(a.GetOp18Value(), 0x5A);
        }
    }
}

TEST(AchievementDecodeTest, DefaultsGroupFormsStringsAndCutStreams)
{
    // Never decoded, so these are the values a record has when it lacks the opcode.
    const AchievementType fresh(nullptr, 1);
    EXPECT_EQ(fresh.GetOp3Value(), -1);
    EXPECT_EQ(fresh.GetOp4Id(), -1);
    EXPECT_EQ(fresh.GetPoints(), 0);
    // This flag starts out true and opcode 19 clears it, the reverse of the flags set by opcodes
    // 17 and 27.
    EXPECT_TRUE(fresh.GetOp19Flag());
    EXPECT_EQ(fresh.GetTrackedKind(), -1);
    EXPECT_EQ(fresh.GetReleaseDay(), -1);
    // Here -1 means not given; PostDecode later turns it into a real number of groups.
    EXPECT_EQ(fresh.GetPrereqGroupsRequired(), -1);
    EXPECT_EQ(fresh.GetReqGroupsRequired(), -1);

    // Five entries in group 0: the varp list has five groups, the stat list one.
    StreamWriter five;
    five.U8(9).Smart(5);
    for (int i = 0; i < 5; ++i)
        VarEntry(five, 0, 1, "", {1});
    five.U8(8).Smart(5);
    for (int i = 0; i < 5; ++i)
        StatEntry(five, 0, 1, "", {1});
    const auto groupedHolder = Decoded(five.Finished(), false);
    const AchievementType& grouped = *groupedHolder;
    // The varp list is as long as the larger of the entry count and the highest group plus one: 5
    // against 0 + 1.
    EXPECT_EQ(grouped.GetVarpPrereqs().size(), 5u);
    EXPECT_EQ(grouped.GetVarpPrereqs()[0].size(), 5u);
    // The stat list goes by the highest group alone, so five entries in group 0 still make one
    // list.
    EXPECT_EQ(grouped.GetStatPrereqs().size(), 1u);

    // A versioned string whose version byte is not 0 is empty and takes that byte only.
    StreamWriter versioned;
    versioned.U8(1).U8(1).U8(5).U8(9);
    const auto namedHolder = Decoded(versioned.Finished(), false);
    const AchievementType& named = *namedHolder;
    EXPECT_TRUE(named.GetName().empty());
    // If the decoder went on reading text after the version byte, it would swallow the 5 and the 9
    // as characters and the points would stay 0.
    EXPECT_EQ(named.GetPoints(), 9);

    // A stream cut inside a payload is unreadable.
    for (const Bytes& cut : {Bytes{3, 0x12}, Bytes{12, 1, 0, 10, 0}, Bytes{2, 2, 5, 0, 'a'}, Bytes{32, 1, 2}}) {
        // The four streams stop after one byte of a two-byte value, inside the text of a stat
        // entry, inside the first of two keyed texts, and one byte short of the three that opcode
        // 32 needs.
        const LoadResult* result = nullptr;
        Decoded(cut, false, &result);
        EXPECT_TRUE(result->IsFailed()) << static_cast<int>(cut[0]);
    }
}

TEST(AchievementDecodeTest, PostDecodeDerivesTheGroupDefaults)
{
    // Nothing: no prerequisite groups, one requirement group of size 0.
    const auto emptyHolder = Decoded({0});
    // The stream holds just the closing opcode, so everything checked here comes from PostDecode.
    const AchievementType& empty = *emptyHolder;
    EXPECT_TRUE(empty.GetPrereqGroupCounts().empty());
    EXPECT_EQ(empty.GetPrereqGroupsRequired(), 0);
    EXPECT_EQ(empty.GetReqGroupCounts(), (std::vector<std::int32_t>{0}));
    // One group is required even though it is empty, whereas the prerequisite side above requires
    // none.
    EXPECT_EQ(empty.GetReqGroupsRequired(), 1);
    EXPECT_EQ(empty.GetReqGroupSizes(), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(empty.CountPrerequisites(), 0);

    // Prerequisites in groups 0 and 2 without opcode 28: one group holding them all.
    StreamWriter prereqs;
    prereqs.U8(8).Smart(2);
    StatEntry(prereqs, 0, 1, "", {1});
    StatEntry(prereqs, 2, 1, "", {1});
    prereqs.U8(11).Smart(1);
    RefEntry(prereqs, 2, 4);
    const auto severalHolder = Decoded(prereqs.Finished());
    const AchievementType& several = *severalHolder;
    // Two stat entries and one achievement reference: the count runs across the different
    // prerequisite lists.
    EXPECT_EQ(several.CountPrerequisites(), 3);
    EXPECT_EQ(several.GetPrereqGroupCounts(), (std::vector<std::int32_t>{3}));
    // The number of required groups follows the number of counts, which is one here although the
    // entries name two groups.
    EXPECT_EQ(several.GetPrereqGroupsRequired(), 1);

    // Opcode 30 with 0, 3 over groups of 2 and 4 entries (spread over three lists).
    StreamWriter groups;
    groups.U8(12).Smart(3);
    StatEntry(groups, 0, 1, "", {1});
    StatEntry(groups, 1, 1, "", {1});
    StatEntry(groups, 1, 1, "", {1});
    groups.U8(15).Smart(2);
    RefEntry(groups, 0, 1);
    RefEntry(groups, 1, 2);
    groups.U8(23).Smart(1);
    BitEntry(groups, 1, 3, 1, 0);
    groups.U8(30).Smart(2).Smart(0).Smart(3);
    const auto twoGroupsHolder = Decoded(groups.Finished());
    const AchievementType& twoGroups = *twoGroupsHolder;
    // Group 0 holds a stat entry and a reference, group 1 two stat entries, a reference and a bit
    // test. The count 0 of group 0 is replaced by its size 2, while the given 3 of group 1 is kept
    // below its size 4.
    EXPECT_EQ(twoGroups.GetReqGroupCounts(), (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(twoGroups.GetReqGroupSizes(), (std::vector<std::int32_t>{2, 4}));
    // Without opcode 31 both counted groups are required.
    EXPECT_EQ(twoGroups.GetReqGroupsRequired(), 2);

    // Opcode 30 with the single entry 0 stays 0; the size is the total, whatever the groups.
    StreamWriter single;
    single.U8(12).Smart(2);
    StatEntry(single, 0, 1, "", {1});
    StatEntry(single, 4, 1, "", {1});
    single.U8(30).Smart(1).Smart(0);
    const auto zeroHolder = Decoded(single.Finished());
    const AchievementType& zero = *zeroHolder;
    EXPECT_EQ(zero.GetReqGroupCounts(), (std::vector<std::int32_t>{0}));
    // The entry in group 4 is included as well: with a single count the group numbers play no part
    // in the size.
    EXPECT_EQ(zero.GetReqGroupSizes(), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(zero.GetReqGroupsRequired(), 1);

    // Three counts without opcode 31: all three groups required.
    StreamWriter three;
    three.U8(30).Smart(3).Smart(1).Smart(1).Smart(1);
    EXPECT_EQ(Decoded(three.Finished())->GetReqGroupsRequired(), 3);
}

TEST(AchievementMemoTest, FindsSetsOverwritesAndGrowsPastItsFirstRoom)
{
    AchievementMemo memo;
    EXPECT_EQ(memo.GetSlotCount(), 16384u);
    EXPECT_EQ(memo.Find(35), nullptr);
    memo.Set(35, -2);
    // Setting an id again replaces its value without adding an entry, so the count below stays at
    // 1.
    memo.Set(35, 40);
    ASSERT_NE(memo.Find(35), nullptr);
    EXPECT_EQ(*memo.Find(35), 40);
    EXPECT_EQ(memo.GetCount(), 1u);
    // The ids 0, 7, 14 and so on include 35, which is overwritten once more, so the memo ends up
    // with 8192 entries: exactly half of its 16384 slots, and not yet enough to make it grow.
    for (std::int32_t id = 0; id < 8192; ++id)
        memo.Set(id * 7, id);
    EXPECT_EQ(memo.GetSlotCount(), 16384u);
    // -9 is no multiple of 7, so it is entry 8193 and the first to pass half of the slots. It also
    // shows that a negative id works as a key.
    memo.Set(-9, 1);
    EXPECT_GT(memo.GetSlotCount(), 16384u);
    // Growing must carry the old entries over, so each one is looked up again in the larger table.
    for (std::int32_t id = 0; id < 8192; ++id)
        ASSERT_EQ(*memo.Find(id * 7), id);
    EXPECT_EQ(*memo.Find(-9), 1);
    EXPECT_EQ(memo.GetCount(), 8193u);
}

TEST(AchievementLimitsTest, DataOutsideTheLimitsDividesByNothingAndReadsNothingPast)
{
    game::PlayerStats stats = game::testing::StatsAtLevels({4, 7});
    game::PlainVarStore store;
    // Evaluates one stream with stat 0 at level 4 and stat 1 at level 7. Full progress is 10000:
    // it is divided by the number of required groups, then by the group's count, and what is left
    // is scaled by level over wanted value. With two required groups of count 1, stat 0 at 4 of 10
    // gives 5000 x 4 / 10 = 2000. The day is 0, which does not matter because these streams set no
    // release day.
    auto evaluate = [&](auto fill) {
        StreamWriter w;
        fill(w);
        return Decoded(w.Finished())->EvaluateRequirements(stats, store, 0);
    };
    // No groups required: no quotient; no done group matches the 0 required, as the rule says.
    EXPECT_EQ(evaluate([](StreamWriter& w) { w.U8(12).Smart(1); StatEntry(w, 0, 10, "", {0}); w.U8(31).U8(0); }), -3);
    // A group without entries weighs 0; the other counts alone.
    EXPECT_EQ(evaluate([](StreamWriter& w) { w.U8(12).Smart(1); StatEntry(w, 0, 10, "", {0}); w.U8(30).Smart(2).Smart(1).Smart(1); }),
              2000);
    // Five groups required of two: base 2000, the two there are summed (800 + 1400).
    EXPECT_EQ(evaluate([](StreamWriter& w) {
                  // The share comes from the five required groups, not from the two that exist, so
                  // even two finished groups would reach no more than 4000.
                  w.U8(12).Smart(2);
                  StatEntry(w, 0, 10, "", {0});
                  StatEntry(w, 1, 10, "", {1});
                  w.U8(30).Smart(2).Smart(1).Smart(1).U8(31).U8(5);
              }),
              2200);
    // No requirement entries at all: one group of size 0.
    EXPECT_EQ(evaluate([](StreamWriter&) {}), 0);
    // A negative sum adds no progress.
    stats.records[0].level = -5;
    // 10000 x -5 / 10 would be -5000, and negative results stand for states such as complete or
    // disabled, so the sum must not come out below 0.
    EXPECT_EQ(evaluate([](StreamWriter& w) { w.U8(12).Smart(1); StatEntry(w, 0, 10, "", {0}); }), 0);
    // Groups beyond the inline room are kept on the heap.
    EXPECT_EQ(evaluate([](StreamWriter& w) {
                  w.U8(12).Smart(1);
                  // Stat 1 is used because stat 0 was lowered to -5 just above. At 7 of 10, with
                  // one group required, the last group alone gives 7000.
                  StatEntry(w, 199, 10, "", {1});
                  w.U8(30).Smart(200);
                  // The 200 counts make groups 0 to 199, so the entry sits in the very last one.
                  for (int g = 0; g < 200; ++g)
                      w.Smart(1);
                  w.U8(31).U8(1);
              }),
              7000);
}

// ---- Evaluation over a hand-built set

// Counts the variable reads of the evaluation.
class CountingStore final : public game::VarDomainStorage {
public:
    const game::ScriptValue& GetValue(const shared_ptr<VarType>& definition) override
    {
        // Counted before passing the call on; writes are not counted. Tests set the number back to
        // 0 before the part they measure.
        ++reads;
        return plain.GetValue(definition);
    }
    void SetValue(const shared_ptr<VarType>& definition, const game::ScriptValue& value) override
    {
        plain.SetValue(definition, value);
    }
    game::PlainVarStore plain;
    int reads = 0;
};

// Ids of the quests that TestQuestMet reports as met. It lives in a function-level static because
// the installed test is a plain function without state of its own; it therefore outlasts a single
// test, and SetUp has to clear it.
std::set<std::int32_t>& MetQuests()
{
    static std::set<std::int32_t> quests;
    return quests;
}

// Ignores the variable store, so quest results depend on MetQuests alone while this is installed.
bool TestQuestMet(const QuestType& quest, game::VarDomainStorage&) { return MetQuests().count(quest.GetId()) != 0; }

// Days on either side of the release day 100 that achievements 2 and 3 carry.
enum : std::int32_t { kDay = 50, kLater = 200 };

// Serves achievements 0 to 21, each built for one rule of the evaluation, and holds the stats, the
// variable store and the quest test that the cases run against. Several achievements refer to
// others by id, so changing one record can change the result of another.
class AchievementEvaluationTest : public owntypes::OwnTypesFixture {
protected:
    void SetUp() override
    {
        OwnTypesFixture::SetUp();
        owntypes::OwnTypesContent served;
        served.configGroups[60] = std::vector<Bytes>(16, Bytes{3, 1, 0});
        // Varbit 0: bits 0-7 of variable 1; varbit 1: bits 8-15 of variable 1.
        served.configGroups[69] = {Bytes{1, 0, 0, 1, 2, 0, 7, 0}, Bytes{1, 0, 0, 1, 2, 8, 15, 0}};
        // Ids 0 to 3 exist as empty records and record 1 is filled in next; quest 9, which
        // achievement 19 asks for, stays absent.
        served.configGroups[35] = std::vector<Bytes>(4, Bytes{0});
        // Quest 1 progresses on variable 4, from 1, completed at 10.
        served.configGroups[35][1] = Bytes{3, 1, 0, 4, 0, 0, 0, 1, 0, 0, 0, 10, 0};
        auto& a = served.achievements;
        auto stream = [](auto fill) {
            StreamWriter w;
            fill(w);
            return w.Finished();
        };
        // 0: disabled, though its requirement is met.
        a[0] = stream([](StreamWriter& w) { w.U8(17).U8(5).U8(5).U8(12).Smart(1); StatEntry(w, 0, 1, "", {0}); });
        // 1: stat 4 of 10 in a group of two, the other entry the disabled 0.
        a[1] = stream([](StreamWriter& w) {
            // Both entries are in group 0, so each is worth 5000. The stat gives 5000 x 4 / 10 =
            // 2000 and the reference to the disabled achievement gives nothing.
            w.U8(12).Smart(1);
            StatEntry(w, 0, 10, "", {0});
            w.U8(15).Smart(1);
            RefEntry(w, 0, 0);
        });
        // 2: released on day 100, stat 4 of 10.
        a[2] = stream([](StreamWriter& w) { w.U8(6).U16(100).U8(12).Smart(1); StatEntry(w, 0, 10, "", {0}); });
        // 3: released on day 100, complete (stat 4 of 3), 10 points.
        a[3] = stream([](StreamWriter& w) { w.U8(5).U8(10).U8(6).U16(100).U8(12).Smart(1); StatEntry(w, 0, 3, "", {0}); });
        // 4: stat prerequisite 4 of 50 not met.
        a[4] = stream([](StreamWriter& w) {
            // Opcode 8 is the prerequisite and opcode 12 the requirement; both use stat 0, so
            // raising one level affects both.
            w.U8(8).Smart(1);
            StatEntry(w, 0, 50, "", {0});
            w.U8(12).Smart(1);
            StatEntry(w, 0, 10, "", {0});
        });
        // 5: completable only through 2 (-3 before day 100).
        a[5] = stream([](StreamWriter& w) { w.U8(15).Smart(1); RefEntry(w, 0, 2); });
        // 6: two groups, one required: 4 of 10 and 7 of 10.
        a[6] = stream([](StreamWriter& w) {
            // With one of two groups required each group can reach the full 10000, so they stand
            // at 4000 and 7000 and the better one is the result.
            w.U8(12).Smart(2);
            StatEntry(w, 0, 10, "", {0});
            StatEntry(w, 1, 10, "", {1});
            w.U8(30).Smart(2).Smart(1).Smart(1).U8(31).U8(1);
        });
        // 7: requirement bit tests: value 0 (met whatever bit 3 is), value 1 on bit 0 of variable 2; 20 points.
        a[7] = stream([](StreamWriter& w) {
            // Two entries share the group, so each bit test is worth 5000. Clearing variable 2
            // breaks just the second test, which is how a later check arrives at 5000.
            w.U8(5).U8(20).U8(23).Smart(2);
            BitEntry(w, 0, 2, 0, 3);
            BitEntry(w, 0, 2, 1, 0);
        });
        // 8: prerequisite bit test: bit 0 of variable 3 must be 1.
        a[8] = stream([](StreamWriter& w) {
            // A bit test on the prerequisite side decides between -1 and the normal result; the
            // 4000 comes from the stat entry below.
            w.U8(22).Smart(1);
            BitEntry(w, 0, 3, 1, 0);
            w.U8(12).Smart(1);
            StatEntry(w, 0, 10, "", {0});
        });
        // 9 and 10: required count 0; 9 also references the complete 3.
        a[9] = stream([](StreamWriter& w) {
            // Differs from 10 by its reference to 3. With a required count of 0 the reference is
            // what brings the result to -2, while 10 stops at 10000 with its stat entry alone.
            w.U8(12).Smart(1);
            StatEntry(w, 0, 3, "", {0});
            w.U8(15).Smart(1);
            RefEntry(w, 0, 3);
            w.U8(30).Smart(1).Smart(0);
        });
        a[10] = stream([](StreamWriter& w) { w.U8(12).Smart(1); StatEntry(w, 0, 3, "", {0}); w.U8(30).Smart(1).Smart(0); });
        // 11: references 12 twice.
        a[11] = stream([](StreamWriter& w) { w.U8(15).Smart(2); RefEntry(w, 0, 12); RefEntry(w, 0, 12); });
        // 12: variable 4 (6) of 10.
        a[12] = stream([](StreamWriter& w) { w.U8(13).Smart(1); VarEntry(w, 0, 10, "", {4}); });
        // 13: tracks the second varp entry of group 2.
        a[13] = stream([](StreamWriter& w) {
            // The tracked index counts within the group: group 2 holds the entries {5} and {5, 6}
            // with one of group 0 between them in the stream, so index 1 means {5, 6}. Its value
            // is the sum of both variables, 2 + 3 = 5.
            w.U8(13).Smart(3);
            VarEntry(w, 2, 100, "", {5});
            VarEntry(w, 0, 100, "", {6});
            VarEntry(w, 2, 100, "", {5, 6});
            w.U8(30).Smart(3).Smart(1).Smart(1).Smart(1).U8(32).U8(1).U8(2).U8(1);
        });
        // 14 -> 15 -> 16 -> 14.
        a[14] = stream([](StreamWriter& w) { w.U8(15).Smart(1); RefEntry(w, 0, 15); });
        // Together with 14 and 16 this closes a ring of references that has no other requirement,
        // so nothing in it can ever add progress.
        a[15] = stream([](StreamWriter& w) { w.U8(15).Smart(1); RefEntry(w, 0, 16); });
        a[16] = stream([](StreamWriter& w) { w.U8(15).Smart(1); RefEntry(w, 0, 14); });
        // 17: varbits 0 and 1 (2 + 3) of 10.
        a[17] = stream([](StreamWriter& w) { w.U8(14).Smart(1); VarEntry(w, 0, 10, "", {0, 1}); });
        // 18: quest 1.
        a[18] = stream([](StreamWriter& w) { w.U8(21).Smart(1); RefEntry(w, 0, 1); });
        // 19: what cannot be had: achievement 99, varbit 50, quest 9, stat 1000.
        a[19] = stream([](StreamWriter& w) {
            // Each entry points at something the fixture does not serve. The varbit entry asks for
            // 0 and would count as met at once if a missing variable read as 0, so a result of 0
            // shows that it was skipped.
            w.U8(15).Smart(1);
            RefEntry(w, 0, 99);
            w.U8(14).Smart(1);
            VarEntry(w, 0, 0, "", {50});
            w.U8(21).Smart(1);
            RefEntry(w, 0, 9);
            w.U8(12).Smart(1);
            StatEntry(w, 0, 1, "", {1000});
        });
        // 20: tracks a third varp entry of group 2 that does not exist.
        a[20] = stream([](StreamWriter& w) {
            // Group 2 holds one entry, at index 0, while the tracked index is 1, so the tracked
            // value is -1.
            w.U8(13).Smart(1);
            VarEntry(w, 2, 100, "", {5});
            w.U8(32).U8(1).U8(2).U8(1);
        });
        // 21: met stat prerequisites in groups 0 and 1 without opcode 28: one count of 2, tested on group 0.
        a[21] = stream([](StreamWriter& w) {
            // Without given counts the two entries make a single count of 2, but group 0 holds one
            // of them. The prerequisites therefore fail although both stats are high enough.
            w.U8(8).Smart(2);
            StatEntry(w, 0, 1, "", {0});
            StatEntry(w, 1, 1, "", {1});
        });
        // The records have to be served and loaded before the SetVarp calls below, which look up
        // their variables through the manager.
        Serve(served);
        Load();

        stats = game::testing::StatsAtLevels({4, 7});
        // The low byte gives varbit 0 the value 2 and the next byte gives varbit 1 the value 3;
        // achievement 17 adds them up to 5 of 10.
        SetVarp(1, 0x0302);
        SetVarp(2, 1);
        SetVarp(3, 1);
        // 6 of 10 for achievement 12, and also the progress of quest 1, which starts at 1 and
        // completes at 10.
        SetVarp(4, 6);
        SetVarp(5, 2);
        SetVarp(6, 3);
        // The setter returns the test that was installed before, and TearDown needs it to undo
        // this change for the tests that follow.
        previousQuestTest = SetQuestRequirementTest(&TestQuestMet);
        MetQuests().clear();
    }
    // Runs for tests that installed something else in between as well, so the test from before
    // SetUp comes back in either case.
    void TearDown() override { SetQuestRequirementTest(previousQuestTest); }

    void SetVarp(std::int32_t id, std::int32_t value)
    {
        // The variable is looked up by domain 0 and id, so the id needs a definition among the
        // served records.
        store.SetValue(manager->GetVarType(VarDomain::ById(0), id), game::ScriptValue(value));
    }
    shared_ptr<AchievementType> Get(std::int32_t id) { return Fetch<AchievementType>(85, id); }
    std::int32_t Evaluate(std::int32_t id, std::int32_t day = kLater)
    {
        const shared_ptr<AchievementType> achievement = Get(id);
        EXPECT_TRUE(achievement) << id;
        // -100 matches no expected result, so an achievement that failed to load shows as a failed
        // comparison and not as a null access.
        return achievement ? achievement->EvaluateRequirements(stats, store, day) : -100;
    }

    game::PlayerStats stats;
    CountingStore store;
    QuestRequirementTest previousQuestTest = nullptr;
};

TEST_F(AchievementEvaluationTest, ResultsOfTheHandBuiltSet)
{
    struct Case {
        std::int32_t id;
        std::int32_t day;
        std::int32_t expected;
    };
    // Results of 0 and above are progress up to 10000. Below that, -1 means prerequisites not met,
    // -2 complete, -3 held back by a release day, directly or through a reference, and -4
    // disabled. Completion wins over the release day: 3 gives -2 on day 50, while the unfinished 2
    // gives -3.
    const Case cases[] = {
        {0, kLater, -4},   // disabled
        {1, kLater, 2000},  // 4 x 5000 / 10; the disabled reference adds nothing
        {2, kDay, -3},     // before its release day
        {2, kLater, 4000},
        {3, kDay, -2},     // complete before its release day
        {4, kLater, -1},   // prerequisite not met
        {4, kDay, -1},     // no release day
        {5, kDay, -3},     // completable only through a -3 reference
        {5, kLater, 4000},  // the reference's progress x 10000 / 10000
        {6, kLater, 7000},  // the larger group, not the sum
        {7, kLater, -2},   // both bit tests met
        {8, kLater, 4000},  // prerequisite bit equals 1
        {9, kLater, -2},   // required count 0: done through the achievement entry
        {10, kLater, 10000},  // required count 0 never done through a stat entry
        {12, kLater, 6000},
        {17, kLater, 5000},  // varbits 2 + 3 of 10
        {18, kLater, 0},     // quest not met
        {19, kLater, 0},     // nothing that cannot be had counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(Evaluate(c.id, c.day), c.expected) << c.id << " on day " << c.day;

    // Bit tests: in requirements the bit must reach the value; in prerequisites equal it.
    SetVarp(2, 0);
    // With variable 2 at 0 the test that wants 1 fails and the one that wants 0 still holds, so
    // half of the progress is left.
    EXPECT_EQ(Evaluate(7), 5000);
    SetVarp(3, 0);
    // The prerequisite wants bit 0 of variable 3 to be 1; once it is 0 the result is -1 and the
    // stat progress no longer shows.
    EXPECT_EQ(Evaluate(8), -1);
    // The quest is the sole requirement of 18, so meeting it completes the achievement in one
    // step.
    MetQuests().insert(1);
    EXPECT_EQ(Evaluate(18), -2);
}

// Without a test of its own, a quest entry is met once the quest's progress variable reaches its end.
TEST_F(AchievementEvaluationTest, QuestEntriesAskTheQuestWhetherItIsCompleted)
{
    // Null removes the test that SetUp installed, so MetQuests has no say here.
    SetQuestRequirementTest(nullptr);
    EXPECT_EQ(Evaluate(18), 0);  // variable 4 is 6: started, not completed
    // 10 is the completing value in the record of quest 1.
    SetVarp(4, 10);
    EXPECT_EQ(Evaluate(18), -2);
}

TEST_F(AchievementEvaluationTest, PrerequisitesTrackedValuesAndCycles)
{
    AchievementMemo memo;
    // A disabled achievement answers false even though it lists no prerequisites at all.
    EXPECT_FALSE(Get(0)->ArePrerequisitesMet(stats, store, kLater, memo));
    EXPECT_FALSE(Get(0)->IsPrerequisiteGroupMet(stats, store, kLater, 0));
    EXPECT_TRUE(Get(1)->ArePrerequisitesMet(stats, store, kLater, memo));  // none
    EXPECT_FALSE(Get(4)->ArePrerequisitesMet(stats, store, kLater, memo));
    EXPECT_FALSE(Get(4)->IsPrerequisiteGroupMet(stats, store, kLater, 0));
    // The one prerequisite of 8 is in group 0; asking for a group that does not exist gives false,
    // not an error.
    EXPECT_FALSE(Get(8)->IsPrerequisiteGroupMet(stats, store, kLater, 1));  // no group 1
    EXPECT_TRUE(Get(8)->IsPrerequisiteGroupMet(stats, store, kLater, 0));
    // Level 50 just reaches the wanted 50, so the comparison includes the value itself.
    stats.records[0].level = 50;
    // The memo is the one used before the level changed, and the answer still turns from false to
    // true: a stat prerequisite is checked anew.
    EXPECT_TRUE(Get(4)->ArePrerequisitesMet(stats, store, kLater, memo));
    // Put back because the calls below share these stats.
    stats.records[0].level = 4;

    EXPECT_EQ(Get(13)->GetTrackedValue(stats, store), 5);  // variables 5 and 6
    EXPECT_EQ(Get(12)->GetTrackedValue(stats, store), -1);  // tracks nothing
    EXPECT_EQ(Get(20)->GetTrackedValue(stats, store), -1);  // no such entry
    EXPECT_EQ(Get(21)->GetPrereqGroupCounts(), (std::vector<std::int32_t>{2}));
    EXPECT_FALSE(Get(21)->ArePrerequisitesMet(stats, store, kLater, memo));

    // The cycle ends; each member is evaluated once.
    store.reads = 0;
    EXPECT_EQ(Evaluate(14), 0);
    // Entering the ring at another member gives the same 0, so the result does not depend on where
    // the evaluation starts.
    EXPECT_EQ(Evaluate(16), 0);

    // The second reference to 12 is answered by the memo: one variable read.
    store.reads = 0;
    // Two entries in one group are worth 5000 each, and 12 stands at 6000 of 10000, so each adds
    // 3000.
    EXPECT_EQ(Evaluate(11), 6000);
    EXPECT_EQ(store.reads, 1);
}

TEST_F(AchievementEvaluationTest, TotalCompletedPointsAddsTheCompleteOnes)
{
    // 3 (10 points) and 7 (20 points) complete; the disabled 0 (5 points) does not count.
    EXPECT_EQ(AchievementType::TotalCompletedPoints(stats, store, *manager->GetList(85)), 30);
    // Clearing variable 2 drops 7 back to half progress, so its 20 points go and the 10 of
    // achievement 3 remain. Achievement 9 is complete too, but its record sets no points.
    SetVarp(2, 0);
    EXPECT_EQ(AchievementType::TotalCompletedPoints(stats, store, *manager->GetList(85)), 10);
}

}  // namespace
}  // namespace kor::config
