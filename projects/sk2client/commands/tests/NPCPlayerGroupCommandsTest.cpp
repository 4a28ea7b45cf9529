/*
 * Runs the NPC and player-group script commands by opcode and compares the pushed integers,
 * strings and longs with expected rows. The commands reach their data through m_sides, whose hooks
 * the fixture points at small maps of NPCs, a hand-built group, loaded definitions and a settable
 * clock. NPC readers work on the current subject, which one command selects and later rows keep
 * using, so the order of rows matters. Group readers go through a hook that can answer with no
 * group at all, and the tests change the group in place between rows.
 */
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "game/forgeline5/social/PlayerGroup.h"
#include "sk2client/commands/opcodes/ClientValueSides.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/FamilyCountSweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace npc_group_commands {
namespace {

using game::ScriptError;
constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kFailed = ScriptError::kError;

// The client values the age command reads: a settable clock and the login record's time base.
class GroupClockValues final : public ClientValueSide {
public:
    std::int64_t GetMilliseconds() const override { return nowMs; }
    bool HasDomain6Store() const override { return false; }
    std::optional<LoginRecordView> GetLoginRecord() const override { return std::nullopt; }
    // Hands out the address of the member, so a test that changes info.timeBase is seen by the
    // next command. The login record above stays empty, which makes this the source of the time
    // base.
    const PlayerInfoView* GetPlayerInfo() const override { return &info; }
    std::optional<PlayerEntityView> GetPlayerEntity() const override { return std::nullopt; }
    std::string GetPlayerSlotName() const override { return {}; }
    std::int32_t GetStatsByteValue() const override { return 0; }
    std::int32_t GetStatsShortValue() const override { return 0; }
    void SetLoadingFocusKey(std::int32_t, std::int32_t, std::int32_t) override {}
    void SetLoadingThresholds(std::int32_t, std::int32_t) override {}
    std::int32_t GetLoadingPercent() const override { return 0; }
    bool IsLoading() const override { return false; }
    void SetShaderPreloadEnabled(bool) override {}
    std::int32_t GetShaderPreloadPercent() const override { return 0; }

    std::int64_t nowMs = 0;
    PlayerInfoView info;
};

// Player variables (domain 0): 0 int, 1 long, 2 string, 3 a coordinate. Varbits: 0 bits 3..5 of
// variable 0, 1 all 32 bits of it. NPCs: 0 "Guard", which shows NPC 1 "Captain" whatever variable 0
// holds; 2 "Cook", not active.
config::testing::DefinitionWorldOptions GroupWorld()
{
    config::testing::DefinitionWorldOptions options;
    // The position of a file in the list is the id the tests use, so inserting an entry would
    // shift the ids that follow it.
    options.ownArchiveFiles[18] = {{2, 'G', 'u', 'a', 'r', 'd', 0, 118, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 1, 0},
                                   {2, 'C', 'a', 'p', 't', 'a', 'i', 'n', 0, 0},
                                   {2, 'C', 'o', 'o', 'k', 0, 107, 0}};
    options.configFiles[60] = {{3, 0, 0}, {3, 110, 0}, {3, 36, 0}, {3, 50, 0}};
    options.configFiles[69] = {{1, 0, 0, 0, 2, 3, 5, 0}, {1, 0, 0, 0, 2, 0, 31, 0}};
    return options;
}

// Fills in the three fields most tests vary. The rest keep their defaults, and a test sets them on
// the member afterwards.
game::PlayerGroupMember Member(std::string name, std::int32_t rank, std::int32_t status)
{
    game::PlayerGroupMember member;
    member.displayName = std::move(name);
    member.rank = rank;
    member.status = status;
    return member;
}

// NPCs: index 4 the guard (type 0, level 30), index 5 the cook (type 2), index 6 one whose
// definition has not arrived (type 77). The group: three members of ranks 2, 5, 5.
class NPCPlayerGroupCommandsTest : public CommandFixture {
protected:
    NPCPlayerGroupCommandsTest()
    {
        // The definitions are loaded before the manager pointer is taken from the world on the
        // next line.
        m_world.Load({}, GroupWorld());
        m_sides.definitions = m_world.manager.get();
        m_sides.clientValues = &m_values;
        m_npcs[4] = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{1}, 0);
        m_npcs[5] = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{1}, 0);
        m_npcs[6] = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{1}, 0);
        // Views are keyed by the address of the entity. This one carries type 0, level 30 and two
        // lists of seven stats, so stat 6 reads as the pair 7 and 14.
        m_views[m_npcs[4].Get()] = NpcCommandView{0, 30, {1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14}};
        m_views[m_npcs[5].Get()] = NpcCommandView{2, 12, {}, {}};
        m_views[m_npcs[6].Get()] = NpcCommandView{77, 3, {}, {}};
        // An index without an NPC gives an empty pointer, which the select command answers with 0.
        m_sides.npcAtIndex = [this](std::int32_t index) {
            const auto it = m_npcs.find(index);
            return it == m_npcs.end() ? shared_ptr<game::Entity>() : it->second;
        };
        // An entity that was not registered in m_views has no view and gives an empty optional.
        m_sides.npcView = [this](const game::Entity& entity) -> std::optional<NpcCommandView> {
            const auto it = m_views.find(&entity);
            return it == m_views.end() ? std::nullopt : std::optional<NpcCommandView>(it->second);
        };
        m_group.name = "Crew";
        m_group.flag = true;
        // Read back as a signed 16-bit number: 65534 - 65536 = -2.
        m_group.value16 = 0xFFFE;
        // This is 1859999, one short of 31 * 60000, so the expected answer of 30 shows that the
        // division cuts off the remainder.
        m_group.id = 600000 * 3 + 59999;
        m_group.members = {Member("Ann", 2, 1), Member("Bo", 5, 0), Member("Cy", 5, 3)};
        m_group.members[0].flag = true;
        m_group.members[1].worldFlag = true;
        // World 0xFFFF is expected back as -1, while the last byte of 200 on the next line stays
        // 200, so one is sign-extended and the other is not.
        m_group.members[2].world = 0xFFFF;
        m_group.members[2].lastByte = 200;
        // Two entries make stats 0 and 1 valid and stat 2 the first one outside.
        m_group.members[0].stats.resize(2);
        m_group.members[0].stats[1].experience = 1234;
        m_group.members[0].stats[1].level = 17;
        m_group.texts = {"first", "second"};
        // Has to follow the member list, because the owner is worked out from the ranks: Bo and Cy
        // both have 5, and the first of them, index 1, wins.
        m_group.UpdateOwner();
        // The flag is tested on each call, so a test can take the group away after construction by
        // clearing m_hasGroup.
        m_sides.playerGroup = [this] { return m_hasGroup ? &m_group : nullptr; };
    }
    ~NPCPlayerGroupCommandsTest() override
    {
        // m_sides comes from the base class and outlives the members declared here, so its
        // pointers to the world and the clock are cleared before those are destroyed.
        m_sides.definitions = nullptr;
        m_sides.clientValues = nullptr;
    }

    // Rows run in order on the same state, so a subject selected by one row is still in place for
    // the next.
    void RunRows(const std::vector<CommandRow>& rows)
    {
        for (const CommandRow& row : rows)
            RunRow(row);
    }

    game::testing::LoadedDefinitionWorld m_world;
    GroupClockValues m_values;
    std::map<std::int32_t, shared_ptr<game::Entity>> m_npcs;
    std::map<const game::Entity*, NpcCommandView> m_views;
    game::PlayerGroup m_group;
    bool m_hasGroup = true;
};

// With an NPC subject and a group every counted row continues with its counts; the member variable
// pushes by its variable's type and is swept by MemberVariables.
TEST_F(NPCPlayerGroupCommandsTest, StackCountsOfEveryRow)
{
    // Set directly because the NPC readers fail without a subject, and the sweep expects its rows
    // to succeed.
    State().m_subject = m_npcs[4];
    EXPECT_EQ(SweepFamilyCounts(*this, {"game/NPCPlayerGroupCommands"}), 27u);
    // The sweep is repeated without a group because the empty answers must still push as many
    // values as the real ones. A reader that pushed nothing would upset the script's stack.
    m_hasGroup = false;
    EXPECT_EQ(SweepFamilyCounts(*this, {"game/NPCPlayerGroupCommands"}), 27u);
}

TEST_F(NPCPlayerGroupCommandsTest, SelectingAndReadingNpcs)
{
    // No subject yet: every reader fails.
    for (std::uint16_t opcode : {1428, 1728, 2092, 1227, 1341})
        RunRow({opcode, 0, {}, kFailed, {}, "%s: Entity is not an NPC"});
    // Kept out of the loop above because it takes a stat index.
    RunRow({2034, 0, {{0}}, kFailed, {}, "%s: Entity is not an NPC"});
    // Selecting index 4 feeds the rows up to the next selection. The guard shows the name of the
    // other NPC, yet 1341 still answers its own type 0. Index 6 has a view but no definition, so
    // its type 77 can be read while its name is empty.
    RunRows({
        {249, 0, {{4}}, kRan, {{1}}},
        {249, 0, {{77}}, kRan, {{0}}},  // no NPC there: the subject stays
        {1428, 0, {}, kRan, {{}, {"Captain"}}},  // the transformed name
        {1728, 0, {}, kRan, {{30}}},
        {2092, 0, {}, kRan, {{1}}},
        {1227, 0, {}, kRan, {{1}}},
        {1341, 0, {}, kRan, {{0}}},
        {2034, 0, {{6}}, kRan, {{7, 14}}},
        {2034, 0, {{7}}, kRan, {{0, 0}}},  // past the seven stats
        {2034, 0, {{-1}}, kRan, {{0, 0}}},
        {249, 0, {{5}}, kRan, {{1}}},
        {1428, 0, {}, kRan, {{}, {"Cook"}}},
        {2092, 0, {}, kRan, {{0}}},
        {1728, 0, {}, kRan, {{12}}},
        {249, 0, {{6}}, kRan, {{1}}},
        {1227, 0, {}, kRan, {{0}}},  // its definition has not arrived
        {1428, 0, {}, kRan, {{}, {""}}},
        {2092, 0, {}, kRan, {{0}}},
        {1341, 0, {}, kRan, {{77}}},
    });
    // A player as the subject is not an NPC.
    State().m_subject = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{2}, 0);
    // Having a subject is not enough: an entity built with kind 2, unlike the kind 1 NPCs, gets
    // the same error as no subject.
    RunRow({1341, 0, {}, kFailed, {}, "%s: Entity is not an NPC"});
}

TEST_F(NPCPlayerGroupCommandsTest, GroupAndMembers)
{
    // The expected values come from the constructor. For opcode 2195 the arguments are member,
    // stat and a selector, where 1 reads the level (17) and 0 the experience (1234).
    RunRows({
        {1833, 0, {}, kRan, {{1}}},
        {1263, 0, {}, kRan, {{3}}},
        {1576, 0, {}, kRan, {{1}}},  // ranks 2, 5, 5: the first of the highest
        {1169, 0, {{1}}, kRan, {{1}}},
        {1169, 0, {{2}}, kRan, {{0}}},
        {2027, 0, {{1}}, kRan, {{5}}},
        {584, 0, {{2}}, kRan, {{200}}},
        {1116, 0, {{2}}, kRan, {{-1}}},  // sign-extended
        {184, 0, {{2}}, kRan, {{3}}},
        {1906, 0, {{1}}, kRan, {{1}}},
        {522, 0, {{0}}, kRan, {{1}}},
        {522, 0, {{1}}, kRan, {{0}}},
        {1068, 0, {{2}}, kRan, {{}, {"Cy"}}},
        {2195, 0, {{0, 1, 1}}, kRan, {{17}}},
        {2195, 0, {{0, 1, 0}}, kRan, {{1234}}},
        {2195, 0, {{0, 2, 1}}, kRan, {{0}}},  // no such stat
        {265, 0, {}, kRan, {{2}}},
        {589, 0, {{1}}, kRan, {{}, {"second"}}},
        {589, 0, {{2}}, kRan, {{}, {""}}},
        {805, 0, {}, kRan, {{}, {"Crew"}}},
        {1075, 0, {}, kRan, {{-2}}},
        {274, 0, {}, kRan, {{1}}},
        {1628, 0, {}, kRan, {{30}}},
    });
    // Members outside the record read their empty values.
    for (std::int32_t index : {-1, 3, 1000}) {
        // The indices are one before the first member, one past the last of three, and far
        // outside. The world reads 0 here, not the -1 of a stored 0xFFFF, and the variable reader
        // still pushes a string because the variable's type decides the stack.
        RunRows({
            {2027, 0, {{index}}, kRan, {{0}}},
            {1116, 0, {{index}}, kRan, {{0}}},
            {1068, 0, {{index}}, kRan, {{}, {""}}},
            {2195, 0, {{index, 0, 1}}, kRan, {{0}}},
            {1611, 0, {{index, 1, 2}}, kRan, {{}, {""}}},
        });
    }
}

TEST_F(NPCPlayerGroupCommandsTest, MembersState)
{
    // The answer is neither the lowest nor the highest state, nor simply that of the first member:
    // {3, 0, 0} gives 3, while {1, 0, 3} gives 0. An empty group gives 0.
    const std::vector<std::pair<std::vector<std::int32_t>, std::int32_t>> cases = {
        {{1, 0, 3}, 0}, {{3, 0, 0}, 3}, {{2, 1, 1}, 2}, {{1, 4, 1}, 1}, {{}, 0}};
    for (const auto& [states, answer] : cases) {
        m_group.members.clear();
        for (std::int32_t s : states)
            m_group.members.push_back(Member("m", 0, s));
        // The members were just replaced, so the owner has to be worked out again or it would
        // still describe the previous list.
        m_group.UpdateOwner();
        RunRow({2141, 0, {}, kRan, {{answer}}});
    }
    // The last case left the group without members, and an existing but empty group has owner -1.
    RunRow({1576, 0, {}, kRan, {{-1}}});
}

TEST_F(NPCPlayerGroupCommandsTest, WithoutAGroupEveryReaderIsEmpty)
{
    m_hasGroup = false;
    // Most readers fall back to 0 or an empty string, but the owner index falls back to -1. Asking
    // whether member -1 is the owner must still give 0, so the two -1 values may not be taken for
    // a match.
    RunRows({
        {1833, 0, {}, kRan, {{0}}},
        {1263, 0, {}, kRan, {{0}}},
        {1576, 0, {}, kRan, {{-1}}},
        {1169, 0, {{-1}}, kRan, {{0}}},
        {2141, 0, {}, kRan, {{0}}},
        {265, 0, {}, kRan, {{0}}},
        {589, 0, {{0}}, kRan, {{}, {""}}},
        {805, 0, {}, kRan, {{}, {""}}},
        {1075, 0, {}, kRan, {{0}}},
        {274, 0, {}, kRan, {{0}}},
        {1628, 0, {}, kRan, {{0}}},
        {1149, 0, {}, kRan, {{0}}},
        {184, 0, {{0}}, kRan, {{0}}},
        {1611, 0, {{0, 1, 0}}, kRan, {{0}}},
        {1611, 0, {{0, 0, 1}}, kRan, {{0}}},
    });
}

TEST_F(NPCPlayerGroupCommandsTest, AgeOnTheClientClock)
{
    m_group.id = 5000;
    m_values.info.timeBase = 1000;
    // The age is the clock minus the time base and the group id, in whole seconds: 48999 - 1000 -
    // 5000 = 42999 ms, which is cut to 42.
    m_values.nowMs = 5000 + 1000 + 42999;
    RunRow({1149, 0, {}, kRan, {{42}}});
    // This clock value does not fit in 32 bits, so the subtraction and division must be done in 64
    // bits. Only the quotient, 1099511621, fits in the pushed integer.
    m_values.nowMs = std::int64_t{1} << 40;
    RunRow({1149, 0, {}, kRan, {{static_cast<std::int32_t>(((std::int64_t{1} << 40) - 6000) / 1000)}}});
}

TEST_F(NPCPlayerGroupCommandsTest, MemberVariables)
{
    // The reference points into the member vector, so that vector must not be resized while the
    // test uses it.
    game::PlayerGroupMember& member = m_group.members[1];
    member.sameWorldVariables[0] = Variant(std::int32_t{-0x5A5A5A5B});
    member.sameWorldVariables[1] = Variant(std::int64_t{1} << 40);
    member.sameWorldVariables[2] = Variant(std::string_view("note"));
    // The arguments are the member, 1 for a variable or 0 for a varbit, and the id. The integer,
    // string and long answers each land on their own stack. The coordinate variable and the
    // undefined id 99 both fail with the same message.
    RunRows({
        {1611, 0, {{1, 1, 0}}, kRan, {{-0x5A5A5A5B}}},
        {1611, 0, {{1, 1, 1}}, kRan, {{}, {}, {std::int64_t{1} << 40}}},
        {1611, 0, {{1, 1, 2}}, kRan, {{}, {"note"}}},
        {1611, 0, {{1, 1, 3}}, kFailed, {}, "%s: Unknown base var type"},
        {1611, 0, {{1, 1, 99}}, kFailed, {}, "%s: Unknown base var type"},
        {1611, 0, {{0, 1, 0}}, kRan, {{0}}},  // the other member has none
    });
    // A stored value of another kind than its variable's reads as the variable's empty value.
    member.sameWorldVariables[0] = Variant(std::string_view("text"));
    // Together with the line above this swaps the kinds: text under the integer variable and a
    // number under the string variable.
    member.sameWorldVariables[2] = Variant(std::int32_t{5});
    RunRows({
        {1611, 0, {{1, 1, 0}}, kRan, {{0}}},
        {1611, 0, {{1, 1, 2}}, kRan, {{}, {""}}},
    });
    // Varbits: bits 3..5, then all 32 bits, against a mask worked out apart.
    for (std::int32_t value : {-0x5A5A5A5B, 0x38, 0x7FFFFFFF, -1, 0}) {
        member.sameWorldVariables[0] = Variant(value);
        // Shifting the unsigned copy keeps the sign bit from being drawn in. For 0x38 the three
        // bits give 7, and for -0x5A5A5A5B, which is 0xA5A5A5A5, they give 4.
        const auto bits = static_cast<std::uint32_t>(value);
        RunRow({1611, 0, {{1, 0, 0}}, kRan, {{static_cast<std::int32_t>((bits >> 3) % 8u)}}});
        // The full-width varbit must return the value unchanged, negative ones included. A width
        // of 32 is the edge case for a mask, since shifting a 32-bit 1 by 32 is undefined in C++.
        RunRow({1611, 0, {{1, 0, 1}}, kRan, {{value}}});
    }
}

}  // namespace
}  // namespace npc_group_commands
}  // namespace kor::opcode::testing
