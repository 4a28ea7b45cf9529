// The player group's records and its three messages, on payloads written field by field; variable
// ids 1 (int) and 2 (string) have types in both domains, varbit 0 of the loaded definition world is
// bits 3..5 of variable 0.
#include "core/io/ByteWriter.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"
#include "game/forgeline5/social/PlayerGroup.h"
#include "game/forgeline5/social/tests/FieldWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::game {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct GroupWriter : testing::FieldWriter<GroupWriter> {
    // A member record: flags 0, the stat values, one int variable (id 1), world, rank, status, last.
    GroupWriter& Member(const std::string& name, std::vector<std::uint32_t> stats, std::uint8_t rank)
    {
        if (!name.empty())
            S(name);
        U8(0).U8(static_cast<std::uint32_t>(stats.size()));
        for (std::uint32_t value : stats)
            U32(value);
        return U16(1).U16(1).U32(42).U16(3).U8(rank).U8(0).U8(9);
    }
    // A group of version 1 with names, update counter 4, the members given.
    GroupWriter& Group(std::uint32_t counter, const std::vector<std::pair<std::string, std::uint8_t>>& members)
    {
        U8(1).U8(4 | 1).U32(counter).U64(77).S("Party").U16(5).U32(6).U64(7).U16(static_cast<std::uint32_t>(members.size()));
        for (const auto& [name, rank] : members)
            Member(name, {100}, rank);
        return U16(1).S("note").U16(1).U16(2).S("group text");
    }
};

class PlayerGroupTest : public ::testing::Test, public PlayerGroupSink {
protected:
    void SetUp() override
    {
        config::MakeValueTypeHandlers();
        // Two stats on the built-in table, levels 1 to 99.
        for (auto& entry : entries) {
            entry.levelCap = 99;
            entry.firstLevel = 1;
            entry.table = &config::LevelTables::BuiltInTable();
        }
        auto types = [](std::int32_t id) { return config::GetValueTypeHandler(id == 2 ? 2 : id == 1 ? 0 : 99); };
        definitions.stats = entries;
        definitions.groupTypes = types;
        definitions.memberTypes = types;
        AttachPlayerGroupHandlers(server, std::shared_ptr<PlayerGroupSink>(this, [](PlayerGroupSink*) {}));
    }
    void TearDown() override { config::FreeValueTypeHandlers(); }

    PlayerGroup* GetGroup() override { return group.get(); }
    void SetGroup(std::unique_ptr<PlayerGroup> next) override { group = std::move(next); }
    const PlayerGroupDefinitions& GetDefinitions() override { return definitions; }
    ChangeTracker* GetTracker() override { return &tracker; }

    net::HandlerResult Run(std::int32_t opcode, const Bytes& payload)
    {
        buffer.Assign(payload);
        return server.RunHandler(opcode, buffer, nullptr);
    }
    // Message 142: 8 unused bytes, the counter, then the operations and the 0 byte.
    net::HandlerResult Batch(std::uint32_t counter, const GroupWriter& operations)
    {
        GroupWriter message;
        message.U64(0).U32(counter);
        Bytes body = message.Take();
        const Bytes ops = operations.Take();
        body.insert(body.end(), ops.begin(), ops.end());
        body.push_back(0);
        return Run(142, body);
    }

    config::LevelTables::Entry entries[2];
    PlayerGroupDefinitions definitions;
    std::unique_ptr<PlayerGroup> group;
    ChangeTracker tracker;
    net::testing::NullConnectionHost host;
    net::ServerConnection server{host};
    net::Buffer buffer{4096};
};

TEST_F(PlayerGroupTest, GroupRecordAndOwner)
{
    const std::uint32_t before = tracker.GetMarker(7);
    ASSERT_EQ(Run(128, GroupWriter().Group(4, {{"Ada", 2}, {"Bren", 5}, {"Cole", 5}}).Take()), net::HandlerResult::Done);
    ASSERT_TRUE(group);
    EXPECT_GT(tracker.GetMarker(7), before);
    EXPECT_EQ(group->name, "Party");
    EXPECT_TRUE(group->flag);
    EXPECT_EQ(group->updateCounter, 4u);
    EXPECT_EQ(group->id, 77u);
    ASSERT_EQ(group->members.size(), 3u);
    // Equal top ranks: the earlier member owns the group.
    EXPECT_EQ(group->owner, 1);
    const PlayerGroupMember& ada = group->members[0];
    EXPECT_EQ(ada.displayName, "Ada");
    ASSERT_EQ(ada.stats.size(), 2u);
    EXPECT_EQ(ada.stats[0].experience, 100u);
    EXPECT_EQ(ada.stats[1].experience, 0u);  // past the values sent: 0, with its level
    EXPECT_EQ(ada.stats[1].level, 1);
    EXPECT_EQ(ada.stats[1].currentLevel, 1);
    EXPECT_EQ(ada.memberVariables.at(1).GetInt32(), 42);
    EXPECT_EQ(ada.world, 3);
    EXPECT_EQ(ada.lastByte, 9);
    EXPECT_EQ(group->texts, std::vector<std::string>{"note"});
    EXPECT_EQ(group->variables.Find(2)->GetString(), "group text");

    // Version 2: a group at its defaults.
    ASSERT_EQ(Run(128, {2, 0xFF, 0xFF}), net::HandlerResult::Done);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->members.empty());
    EXPECT_EQ(group->owner, -1);

    // Empty: no group; 158 then answers malformed, 142 too.
    ASSERT_EQ(Run(128, {}), net::HandlerResult::Done);
    EXPECT_FALSE(group);
    EXPECT_EQ(Run(158, {0, 0, 1}), net::HandlerResult::Malformed);
    EXPECT_EQ(Batch(0, GroupWriter()), net::HandlerResult::Malformed);
}

TEST_F(PlayerGroupTest, MoreStatValuesThanStatsStopTheMember)
{
    GroupWriter member;
    member.U8(0).U8(3);  // three values for two stats: nothing more of this member is read
    net::Buffer reader(64);
    reader.Assign(member.Take());
    PlayerGroupMember decoded;
    decoded.Decode(reader, false, definitions);
    EXPECT_EQ(reader.Position(), 2u);
    EXPECT_FALSE(reader.HasFailed());
    EXPECT_EQ(decoded.stats.size(), 2u);
    EXPECT_TRUE(decoded.memberVariables.empty());
}

TEST_F(PlayerGroupTest, BatchesCountersAndOperations)
{
    ASSERT_EQ(Run(128, GroupWriter().Group(4, {{"Ada", 5}, {"Bren", 1}}).Take()), net::HandlerResult::Done);
    // A counter one below applies nothing and keeps the counter.
    EXPECT_EQ(Batch(3, GroupWriter().U8(9)), net::HandlerResult::Done);
    EXPECT_EQ(group->members[0].status, 0);
    EXPECT_EQ(group->updateCounter, 4u);
    // An empty batch still advances.
    EXPECT_EQ(Batch(4, GroupWriter()), net::HandlerResult::Done);
    EXPECT_EQ(group->updateCounter, 5u);
    // Operation 5 raises Bren above the owner: the owner stays until an add or remove.
    EXPECT_EQ(Batch(5, GroupWriter().U8(5).U16(1).U8(9)), net::HandlerResult::Done);
    EXPECT_EQ(group->members[1].rank, 9);
    EXPECT_EQ(group->owner, 0);
    EXPECT_EQ(Batch(6, GroupWriter().U8(3).U8(255).S("hello").U8(3).U8(0)), net::HandlerResult::Done);
    EXPECT_EQ(group->texts, (std::vector<std::string>{"note", "hello", ""}));
    EXPECT_EQ(group->owner, 0);
    EXPECT_EQ(Batch(7, GroupWriter().U8(1).U8(0)), net::HandlerResult::Done);
    EXPECT_EQ(group->owner, 1);
    ASSERT_EQ(group->members.size(), 3u);

    // Indexes at or past the lists change nothing: remove, text, rank, world, status, record, last byte.
    GroupWriter outside;
    outside.U8(2).U16(3).U8(4).U16(3).U8(5).U16(3).U8(1).U8(6).U16(7).U16(1).U8(7).U16(3).U8(8).U16(3).U8(1);
    outside.U8(11).U16(3).Member("", {5}, 0).U8(14).U16(9).U8(1);
    EXPECT_EQ(Batch(8, outside), net::HandlerResult::Done);
    EXPECT_EQ(group->members.size(), 3u);
    EXPECT_EQ(group->texts.size(), 3u);
    EXPECT_EQ(group->updateCounter, 9u);

    // Operation 11 takes stats, flag and variables only; 6, 8, 10, 12 and 14 as their table says.
    EXPECT_EQ(Batch(9, GroupWriter()
                           .U8(11).U16(0).Member("", {900}, 0)
                           .U8(6).U16(0).U16(44)
                           .U8(8).U16(1).U8(1)
                           .U8(14).U16(2).U8(7)
                           .U8(12).U16(1).U32(31)
                           .U8(12).U16(0xFFFF)),
              net::HandlerResult::Done);
    EXPECT_EQ(group->members[0].stats[0].experience, 900u);
    EXPECT_EQ(group->members[0].rank, 5);
    EXPECT_EQ(group->members[0].world, 44);
    EXPECT_TRUE(group->members[0].worldFlag);
    EXPECT_EQ(group->members[1].status, 1);
    EXPECT_EQ(group->members[2].lastByte, 7);
    EXPECT_EQ(group->variables.Find(1)->GetInt32(), 31);
    EXPECT_EQ(Batch(10, GroupWriter().U8(10).U8(15).U8(9)), net::HandlerResult::Done);
    EXPECT_EQ(group->members[2].status, 3);  // kind 15 ended the list; kind 9 was not read
}

TEST_F(PlayerGroupTest, SameWorldVariables)
{
    ASSERT_EQ(Run(128, GroupWriter().Group(0, {{"Ada", 1}}).Take()), net::HandlerResult::Done);
    EXPECT_EQ(Run(158, GroupWriter().U16(0).U8(0).U16(1).U32(8).U16(2).S("x").Take()), net::HandlerResult::Done);
    EXPECT_EQ(group->members[0].sameWorldVariables.size(), 2u);
    EXPECT_EQ(Run(158, GroupWriter().U16(0).U8(1).U16(1).U32(9).Take()), net::HandlerResult::Done);
    ASSERT_EQ(group->members[0].sameWorldVariables.size(), 1u);
    EXPECT_EQ(group->members[0].sameWorldVariables.at(1).GetInt32(), 9);
    // A member index past the list is ignored.
    EXPECT_EQ(Run(158, GroupWriter().U16(1).U8(1).Take()), net::HandlerResult::Done);
    EXPECT_EQ(group->members[0].sameWorldVariables.size(), 1u);
    // A variable without a type cannot be skipped: the message is dropped whole.
    EXPECT_EQ(Run(158, GroupWriter().U16(0).U8(1).U16(5).U32(1).Take()), net::HandlerResult::Malformed);
    EXPECT_EQ(group->members[0].sameWorldVariables.size(), 1u);
}

TEST_F(PlayerGroupTest, VarbitsOfTheGroupVariables)
{
    testing::LoadedDefinitionWorld world;
    world.Load();
    definitions.groupVarbits = [&world](std::int32_t id) { return world.definitions->GetVarBit(id); };
    ASSERT_EQ(Run(128, GroupWriter().Group(0, {}).Take()), net::HandlerResult::Done);
    group->variables.SetById(0, ScriptValue(0));
    EXPECT_EQ(Batch(0, GroupWriter().U8(13).U16(0).U32(5)), net::HandlerResult::Done);
    EXPECT_EQ(group->variables.Find(0)->GetInt32(), 5 << 3);
    // 8 does not fit three bits; id 0xFFFF sets nothing and reads no value.
    EXPECT_EQ(Batch(1, GroupWriter().U8(13).U16(0).U32(8).U8(13).U16(0xFFFF)), net::HandlerResult::Done);
    EXPECT_EQ(group->variables.Find(0)->GetInt32(), 5 << 3);
    EXPECT_EQ(group->updateCounter, 2u);
    group.reset();
    world.Unload();
}

}  // namespace
}  // namespace kor::game
