/*
 * These tests check how a quest record is decoded from opcodes and how the decoded quest then
 * judges a player's state. The decoding tests build byte payloads with RecordWriter and compare
 * the resulting fields. The logic tests fill a QuestType by hand and split its surroundings in
 * two: the source says which variables and varbits are known and hands out other quests by id,
 * while the provider holds the player's current values. Several checks reuse the state left by the
 * lines before them, so their order matters.
 */
#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/config/testing/OpcodeTable.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "game/forgeline5/config/tests/FakeDefinitionSource.h"
#include "game/forgeline5/config/tests/ValueTablesScope.h"

#include <gtest/gtest.h>

namespace kor::config {
namespace {

using testing::DecodeRecord;
using testing::RecordWriter;

// GoogleTest builds a new fixture object for each test, so ids and values entered in these fakes
// by one test do not reach the next.
class QuestTypeTest : public testing::ValueTablesTest {
protected:
    testing::FakeDefinitionSource source;
    testing::FakeVariableProvider provider;
};

TEST_F(QuestTypeTest, OpcodesSetEveryField)
{
    // The record sets no field, so these checks see the defaults, where -1 marks an absent setting
    // or location.
    auto d = DecodeRecord<QuestType>({0});
    EXPECT_EQ(d->settingT, -1);
    EXPECT_EQ(d->settingX, -1);
    EXPECT_EQ(d->location.level, -1);
    EXPECT_FALSE(d->flagW);

    // The check expects 2, the second payload's value, so a 1 left over from the first payload
    // fails it.
    const testing::SentinelOpcode<QuestType> sentinel{15, RecordWriter().U16(1).Take(), RecordWriter().U16(2).Take(),
                                                      [](const QuestType& q) { EXPECT_EQ(q.requiredPoints, 2); }};
    testing::RunOpcodeTable<QuestType>(
        sentinel,
        {
            {"1", 1, RecordWriter().VersionedString("Name").Take(), [](const QuestType& q) { EXPECT_EQ(q.name, "Name"); }},
            {"2", 2, RecordWriter().VersionedString("List").Take(), [](const QuestType& q) { EXPECT_EQ(q.listName, "List"); }},
            {"3", 3, RecordWriter().U8(1).U16(7).I32(1).I32(10).Take(),
             [](const QuestType& q) {
                 // ASSERT leaves the lambda on a wrong size, so the indexing below never touches
                 // an empty vector.
                 ASSERT_EQ(q.progressVariables.size(), 1u);
                 EXPECT_EQ(q.progressVariables[0].id, 7);
                 EXPECT_EQ(q.progressVariables[0].end, 10);
             }},
            {"4", 4, RecordWriter().U8(1).U16(8).I32(2).I32(3).Take(),
             [](const QuestType& q) { EXPECT_EQ(q.progressVarbits.at(0).start, 2); }},
            {"5", 5, RecordWriter().U16(500).Take(), [](const QuestType& q) { EXPECT_EQ(q.settingT, 500); }},
            {"6", 6, RecordWriter().U8(6).Take(), [](const QuestType& q) { EXPECT_EQ(q.settingU, 6); }},
            {"7", 7, RecordWriter().U8(7).Take(), [](const QuestType& q) { EXPECT_EQ(q.settingV, 7); }},
            {"8", 8, {}, [](const QuestType& q) { EXPECT_TRUE(q.flagW); }},
            {"9", 9, RecordWriter().U8(3).Take(), [](const QuestType& q) { EXPECT_EQ(q.points, 3); }},
            {"10", 10, RecordWriter().U8(2).I32(-1).I32((2 << 28) | (100 << 14) | 200).Take(),
             [](const QuestType& q) {
                 ASSERT_EQ(q.locations.size(), 2u);
                 // A packed -1 means no location: the level stays -1 and x is 0, not the set bits
                 // that plain unpacking would give.
                 EXPECT_EQ(q.locations[0].level, -1);
                 EXPECT_EQ(q.locations[0].x, 0);
                 // The packed integer holds the level from bit 28, x from bit 14 and z below that,
                 // so (2 << 28) | (100 << 14) | 200 unpacks to 2, 100 and 200.
                 EXPECT_EQ(q.locations[1].level, 2);
                 EXPECT_EQ(q.locations[1].x, 100);
                 EXPECT_EQ(q.locations[1].z, 200);
             }},
            {"12", 12, RecordWriter().I32((1 << 28) | (3 << 14) | 4).Take(),
             [](const QuestType& q) { EXPECT_EQ(q.location.level, 1); EXPECT_EQ(q.location.z, 4); }},
            {"13", 13, RecordWriter().U8(2).U16(4).U16(5).Take(),
             [](const QuestType& q) { EXPECT_EQ(q.prerequisites, (std::vector<std::int32_t>{4, 5})); }},
            {"14", 14, RecordWriter().U8(1).U8(3).U8(40).Take(),
             [](const QuestType& q) { EXPECT_EQ(q.skillRequirements.at(0).level, 40); }},
            {"17", 17, RecordWriter().SmartId(70000).Take(), [](const QuestType& q) { EXPECT_EQ(q.settingX, 70000); }},
            {"18", 18, RecordWriter().U8(1).I32(9).I32(5).I32(5).String("five").Take(),
             [](const QuestType& q) { EXPECT_EQ(q.variableRequirements.at(0).description, "five"); }},
            {"19", 19, RecordWriter().U8(1).I32(2).I32(0).I32(1).String("").Take(),
             [](const QuestType& q) { EXPECT_EQ(q.varbitRequirements.at(0).maximum, 1); }},
            {"249", 249, RecordWriter().Params({{1, Variant(std::int32_t{2})}}).Take(),
             [](const QuestType& q) { EXPECT_EQ(q.GetParams()->Find(1)->GetInt32(), 2); }},
            {"unknown 11", 11, {}, nullptr},
        });
}

TEST_F(QuestTypeTest, TheListNameDefaultsToTheName)
{
    // Opcode 2 is left out, so the list name can only come from the name.
    auto q = DecodeRecord<QuestType>(RecordWriter().U8(1).VersionedString("Dragon").End().Take());
    q->PostDecode();
    EXPECT_EQ(q->listName, "Dragon");
}

TEST_F(QuestTypeTest, ProgressDecidesStartedAndCompleted)
{
    source.knownVariables[7] = true;
    // A quest without progress entries counts as neither started nor completed.
    QuestType none(nullptr, 1);
    EXPECT_FALSE(none.IsStarted(provider, source));
    EXPECT_FALSE(none.IsCompleted(provider, source));

    QuestType quest(nullptr, 2);
    // The entry is id, start, end. Value 10 reaches the end, 9 is only past the start of 1, and 0
    // is below both.
    quest.progressVariables.push_back({7, 1, 10});
    provider.variables[7] = Variant(std::int32_t{10});
    EXPECT_TRUE(quest.IsStarted(provider, source));
    EXPECT_TRUE(quest.IsCompleted(provider, source));
    provider.variables[7] = Variant(std::int32_t{9});
    EXPECT_TRUE(quest.IsStarted(provider, source));
    EXPECT_FALSE(quest.IsCompleted(provider, source));
    provider.variables[7] = Variant(std::int32_t{0});
    EXPECT_FALSE(quest.IsStarted(provider, source));
    // A long where an integer belongs reads as -1, never ends the client.
    provider.variables[7] = Variant(std::int64_t{50});
    // Read as an integer, 50 would pass the start of 1; -1 does not.
    EXPECT_FALSE(quest.IsStarted(provider, source));

    // Varbits are asked after the variables.
    source.knownVarbits[3] = true;
    // Variable 7 still holds the long and so completes nothing; varbit 3 at its end value of 4 is
    // enough by itself.
    quest.progressVarbits.push_back({3, 2, 4});
    provider.varbits[3] = 4;
    EXPECT_TRUE(quest.IsCompleted(provider, source));
}

// The quest is first brought to a state that meets every requirement, then one value at a time is
// broken and put back, so each refusal has a single cause.
TEST_F(QuestTypeTest, RequirementsFailOnEachKind)
{
    source.knownVariables[7] = true;
    source.knownVariables[9] = true;
    source.knownVarbits[3] = true;
    // Quest 4 counts as completed once variable 7 reaches 5; the quest under test names it by id
    // only.
    auto prerequisite = MakeShared<QuestType>(nullptr, 4);
    prerequisite->progressVariables.push_back({7, 1, 5});
    source.quests[4] = prerequisite;

    QuestType quest(nullptr, 1);
    quest.requiredPoints = 10;
    quest.skillRequirements.push_back({2, 40});
    quest.prerequisites.push_back(4);
    // Bounds are inclusive: variable 9 must be exactly 5, and varbit 3 may be 1 or 2.
    quest.variableRequirements.push_back({9, 5, 5, ""});
    quest.varbitRequirements.push_back({3, 1, 2, ""});

    std::vector<QuestSkill> skills(3);
    // Stored level 45, live level 30, live level valid; the index is the skill id used in the
    // requirement.
    skills[2] = {45, 30, true};
    provider.questPoints = 10;
    provider.variables[7] = Variant(std::int32_t{5});
    provider.variables[9] = Variant(std::int32_t{5});
    provider.varbits[3] = 2;
    // The live level 30 is below 40 unless only stored levels count.
    EXPECT_FALSE(quest.MeetsRequirements(provider, source, skills, false));
    EXPECT_TRUE(quest.MeetsRequirements(provider, source, skills, true));
    // With the live level marked invalid, the stored 45 is compared even though the flag is false.
    // The checks below rely on this.
    skills[2].liveValid = false;
    EXPECT_TRUE(quest.MeetsRequirements(provider, source, skills, false));

    provider.questPoints = 9;
    EXPECT_FALSE(quest.MeetsRequirements(provider, source, skills, false));
    provider.questPoints = 10;
    // At 4 the prerequisite is started but not completed, which is not enough.
    provider.variables[7] = Variant(std::int32_t{4});
    EXPECT_FALSE(quest.MeetsRequirements(provider, source, skills, false));
    provider.variables[7] = Variant(std::int32_t{5});
    for (std::int32_t value : {4, 6}) {
        provider.variables[9] = Variant(value);
        EXPECT_FALSE(quest.MeetsRequirements(provider, source, skills, false)) << value;
    }
    provider.variables[9] = Variant(std::int32_t{5});
    provider.varbits[3] = 3;
    EXPECT_FALSE(quest.MeetsRequirements(provider, source, skills, false));
    // The lower bound itself passes, which also shows that the values broken above were restored.
    provider.varbits[3] = 1;
    EXPECT_TRUE(quest.MeetsRequirements(provider, source, skills, false));
    // A prerequisite the list cannot give counts as not completed; a skill past the table reads 0.
    source.quests.erase(4);
    EXPECT_FALSE(quest.MeetsRequirements(provider, source, skills, false));
    EXPECT_FALSE(quest.MeetsRequirements(provider, source, {}, false));
}

}  // namespace
}  // namespace kor::config
